// LrxSettingsSave and LrxSettingsLoad on the test producer: the argument checks, the results of
// files that cannot be used, and a save -> load round trip of a camera's remote device with and
// without the camera's persistence commands. Each start-up runs in a process of its own.
#include "FeatureRequests.h"
#include "Global.h"
#include "DeviceModule.h"
#include "HandleEncoding.h"
#include "OpenCameraTable.h"
#include "LrxC.h"
#include "OwnProcess.h"
#include "Proxy.h"
#include "RequestIds.h"
#include "TestFiles.h"
#include "TestProducerFaults.h"

#include "llk/AutoreleasePool.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace lrx;
using test::InOwnProcess;

int32_t Set(pProxy* proxy, const char* name, uint32_t dataType, const void* value)
{
    Request::FeatureSetData set;
    set.name = name;
    set.dataType = dataType;
    set.value = value;
    return proxy->SendFeatureRequest(Request::kFeatureSetTag, &set);
}

int32_t SetInt(pProxy* proxy, const char* name, int64_t value)
{
    return Set(proxy, name, LrxFeatureDataInt, &value);
}

int32_t SetEnum(pProxy* proxy, const char* name, const char* entry)
{
    return Set(proxy, name, LrxFeatureDataEnum, entry);
}

int32_t SetString(pProxy* proxy, const char* name, const char* text)
{
    return Set(proxy, name, LrxFeatureDataString, text);
}

std::string GetString(pProxy* proxy, const char* name)
{
    char text[64] = {};
    Request::FeatureGetData get;
    get.name = name;
    get.dataType = LrxFeatureDataString;
    get.value = text;
    get.size = sizeof text;
    return proxy->SendFeatureRequest(Request::kFeatureGetTag, &get) == 0 ? text : "?";
}

// The register word of the camera (the persistence command counters).
uint32_t ReadWord(pProxy* remote, uint64_t address)
{
    uint32_t value = 0, done = 0;
    return remote->MemoryRead(address, &value, 4, &done) == 0 ? value : 0xFFFFFFFF;
}

int64_t GetInt(pProxy* proxy, const char* name)
{
    int64_t value = -1;
    Request::FeatureGetData get;
    get.name = name;
    get.dataType = LrxFeatureDataInt;
    get.value = &value;
    return proxy->SendFeatureRequest(Request::kFeatureGetTag, &get) == 0 ? value : -1;
}

std::string Read(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class SettingsExports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::testing::FLAGS_gtest_death_test_style = "fast";
        configuration = fs::path(dir / "LrxC.xml");
        test::WriteText(configuration,
                        "<Settings><TlLoading><TlVendor vendor-type='*' active='true'/></TlLoading></Settings>");
        list = WithProducer("TestProducerNoStream");
    }
    // The start-up list with the variant copied into the test's directory.
    std::string WithProducer(const std::string& variant)
    {
        const fs::path copy = fs::path(dir / (variant + ".cti"));
        if (!fs::exists(copy))
            fs::copy_file(std::string(TP_DIR) + "/" + variant + ".cti", copy);
        return configuration.string() + ":" + copy.string();
    }

    test::TempDir dir;
    fs::path configuration;
    std::string list;
};

// Starts the library and opens the test camera: 0, or 100 when either fails.
int32_t StartWithCamera(const std::string& producers, LrxAccessModeType mode, LrxHandle* camera)
{
    return LrxStartup(producers.c_str()) == 0 && LrxCameraOpen("DEV_TP0001", mode, camera) == 0 ? 0 : 100;
}

TEST_F(SettingsExports, ArgumentChecks)
{
    const std::string file = dir / "s.xml";
    const std::string folder = dir.path();
    const std::string unwritable = folder + "/none/s.xml";
    const std::string missing = folder + "/missing.xml";
    const std::string broken = dir / "broken.xml";
    const std::string invalid = dir / "invalid.xml";
    test::WriteText(broken, "<ModuleSettings><SettingsStruct>");
    test::WriteText(invalid, "<ModuleSettings><Stream Id='s'/></ModuleSettings>");
    const std::string noStream = dir / "nostream.xml";
    test::WriteText(noStream, "<ModuleSettings><SettingsStruct><PersistType Value='0'/><MaxIterations Value='1'/>"
                              "<LoggingLevel Value='0'/></SettingsStruct><TransportLayer Id='x' Model='y'/></ModuleSettings>");
    InOwnProcess([&] {
        LrxHandle camera = 0;
        if (StartWithCamera(list, LrxAccessModeExclusive, &camera) != 0)
            return 100;
        const LrxFeaturePersistSettings good{0, 4, 0, 0};
        const LrxFeaturePersistSettings badType{3, 4, 0, 0}, badFlags{0, 256, 0, 0}, badLevel{0, 4, 0, 5};
        struct
        {
            bool save;
            LrxHandle handle;
            const char* path;
            const LrxFeaturePersistSettings* settings;
            uint32_t size;
            int32_t expected;
        } cases[] = {
            {true, 0, file.c_str(), nullptr, 0, LrxErrorInvalidHandle},
            {true, LRXC_SUPERVISOR_HANDLE, file.c_str(), nullptr, 0, LrxErrorInvalidHandle},
            {true, MakeHandle(kKindTransportLayer, 77), file.c_str(), nullptr, 0, LrxErrorInvalidHandle},
            {true, camera, nullptr, nullptr, 0, LrxErrorInvalidParameter},
            {true, camera, file.c_str(), &good, 15, LrxErrorInvalidStructSize},
            {true, camera, file.c_str(), &badType, 16, LrxErrorInvalidParameter},
            {true, camera, file.c_str(), &badFlags, 16, LrxErrorInvalidParameter},
            {true, camera, file.c_str(), &badLevel, 16, LrxErrorInvalidParameter},
            {true, camera, unwritable.c_str(), &good, 16, LrxErrorIO},
            {false, LRXC_SUPERVISOR_HANDLE, file.c_str(), nullptr, 0, LrxErrorWrongType},
            {false, 0, nullptr, nullptr, 0, LrxErrorInvalidParameter},
            {false, 0, file.c_str(), &good, 17, LrxErrorInvalidStructSize},
            {false, 0, file.c_str(), &badLevel, 16, LrxErrorInvalidParameter},
            {false, 0, missing.c_str(), nullptr, 0, LrxErrorIO},
            {false, 0, folder.c_str(), nullptr, 0, LrxErrorIO},
            {false, 0, broken.c_str(), nullptr, 0, LrxErrorIO},
            {false, 0, invalid.c_str(), nullptr, 0, LrxErrorXml},
            {false, MakeHandle(kKindTransportLayer, 77), noStream.c_str(), nullptr, 0, LrxErrorInvalidHandle},
        };
        int step = 0;
        for (const auto& c : cases) {
            ++step;
            const int32_t result = c.save ? LrxSettingsSave(c.handle, c.path, c.settings, c.size)
                                          : LrxSettingsLoad(c.handle, c.path, c.settings, c.size);
            if (result != c.expected) {
                std::fprintf(stderr, "case %d: %d\n", step, result);
                return step;
            }
        }
        if (fs::exists(file))
            return 50; // no failed save leaves a file
        // Flags 16 ask for streams the file does not hold; flags 0 take what it holds.
        const LrxFeaturePersistSettings streams{0, 16, 0, 0};
        if (LrxSettingsLoad(0, noStream.c_str(), &streams, 16) != LrxErrorNotFound)
            return 51;
        if (LrxSettingsLoad(0, noStream.c_str(), nullptr, 0) != LrxErrorNotFound) // no transport layer "x"
            return 52;
        LrxCameraClose(camera);
        LrxShutdown();
        return 0;
    });
}

// A camera's remote device saved alone and loaded again: the test camera that knows the
// persistence commands runs them around the save only; the GigE Vision camera lacks them.
TEST_F(SettingsExports, CameraRoundTripWithAndWithoutPersistenceCommands)
{
    for (const std::string variant : {"TestProducerNoStream", "TestProducerGEVNoStream"}) {
        SCOPED_TRACE(variant);
        const std::string producers = WithProducer(variant);
        const fs::path file = fs::path(dir / (variant + ".xml"));
        const bool commands = variant == "TestProducerNoStream";
        InOwnProcess([&] {
            LrxHandle camera = 0;
            if (StartWithCamera(producers, LrxAccessModeExclusive, &camera) != 0)
                return 100;
            llk::pObject* found = GetGlobal()->GetByHandle(camera);
            auto* remote = static_cast<pProxy*>(found);
            if (!remote)
                return 2;
            const bool settable = commands ? SetEnum(remote, "GainSelector", "Red") == 0 &&
                                                 SetInt(remote, "Gain", 5) == 0 &&
                                                 SetEnum(remote, "GainSelector", "Blue") == 0 &&
                                                 SetInt(remote, "Gain", 9) == 0 &&
                                                 SetEnum(remote, "GainSelector", "All") == 0 &&
                                                 SetString(remote, "DeviceUserID", "cam-one") == 0
                                           : true;
            if (!settable || SetInt(remote, "Width", 64) != 0)
                return 3;
            const LrxFeaturePersistSettings remoteOnly{2, 4, 0, 4};
            if (LrxSettingsSave(camera, file.c_str(), &remoteOnly, 16) != 0)
                return 4;
            if (commands && (ReadWord(remote, 0x388) != 1 || ReadWord(remote, 0x38C) != 1)) {
                std::fprintf(stderr, "counts %u %u\n", ReadWord(remote, 0x388), ReadWord(remote, 0x38C));
                return 5;
            }
            const std::string text = Read(file);
            if (text.find("<CameraInfo Id=\"DEV_TP0001\"") == std::string::npos ||
                text.find("<RemoteDevice>") == std::string::npos || text.find("<LocalDevice") != std::string::npos ||
                text.find(R"(<Feature Name="Width" Value="64" Type="Int" />)") == std::string::npos)
                return 6;
            if (commands && (text.find(R"(<SelectorGroup Name="GainSelector" Type="Enum" Value="Red">)") ==
                                 std::string::npos ||
                             text.find(R"(<IgnoredFeature Name="LUTValue" Type="Int" />)") == std::string::npos))
                return 7;
            if (SetInt(remote, "Width", 128) != 0 ||
                (commands && (SetEnum(remote, "GainSelector", "Red") != 0 || SetInt(remote, "Gain", 0) != 0 ||
                              SetString(remote, "DeviceUserID", "other") != 0)))
                return 8;
            // Without a handle the open camera is found by the file's identifier.
            if (LrxSettingsLoad(0, file.c_str(), nullptr, 0) != 0 || GetInt(remote, "Width") != 64)
                return 9;
            if (commands) {
                if (SetEnum(remote, "GainSelector", "Red") != 0 || GetInt(remote, "Gain") != 5 ||
                    SetEnum(remote, "GainSelector", "Blue") != 0 || GetInt(remote, "Gain") != 9 ||
                    GetString(remote, "DeviceUserID") != "cam-one")
                    return 10;
                if (ReadWord(remote, 0x388) != 1 || ReadWord(remote, 0x38C) != 1)
                    return 11; // a load runs no persistence command
            }
            // By the camera's handle, with explicit flags the file answers.
            SetInt(remote, "Width", 256);
            const LrxFeaturePersistSettings flags{2, 4, 3, 0};
            if (LrxSettingsLoad(camera, file.c_str(), &flags, 16) != 0 || GetInt(remote, "Width") != 64)
                return 12;
            const LrxFeaturePersistSettings streams{2, 16, 3, 0};
            if (LrxSettingsLoad(camera, file.c_str(), &streams, 16) != LrxErrorNotFound)
                return 13;
            // The camera found beside them does not make up for the streams asked for.
            for (const uint32_t kinds : {20u, 28u}) {
                const LrxFeaturePersistSettings withStreams{2, kinds, 3, 0};
                if (LrxSettingsLoad(camera, file.c_str(), &withStreams, 16) != LrxErrorNotFound)
                    return 14;
            }
            found->Release();
            LrxCameraClose(camera);
            LrxShutdown();
            return 0;
        });
    }
}

// A camera unplugged while the library still lists it: each register access fails. The save is
// refused as when the camera record is gone, and the earlier file stays whole. Plugged back, the
// camera is saved again (the selectors then stand where the first save left them, so the file
// differs).
TEST_F(SettingsExports, ALostCameraIsNotSavedAndTheEarlierFileStays)
{
    const std::string file = dir / "lost.xml";
    const std::string producer = dir / "TestProducerNoStream.cti";
    InOwnProcess([&] {
        LrxHandle camera = 0;
        if (StartWithCamera(list, LrxAccessModeExclusive, &camera) != 0)
            return 100;
        void* library = dlopen(producer.c_str(), RTLD_NOW | RTLD_NOLOAD);
        const auto setLost =
            library ? reinterpret_cast<testproducer::tSetDevicesLost>(dlsym(library, "TestProducerSetDevicesLost"))
                    : nullptr;
        if (library)
            dlclose(library);
        if (!setLost)
            return 101;
        if (LrxSettingsSave(camera, file.c_str(), nullptr, 0) != 0)
            return 1;
        const std::string earlier = test::ReadText(file);
        setLost(1);
        const int32_t lost = LrxSettingsSave(camera, file.c_str(), nullptr, 0);
        setLost(0);
        if (lost != LrxErrorNotFound)
            return 2;
        if (test::ReadText(file) != earlier)
            return 3;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().rfind("lost.xml.", 0) == 0)
                return 4; // no temporary left behind
        if (LrxSettingsSave(camera, file.c_str(), nullptr, 0) != 0)
            return 5;
        LrxCameraClose(camera);
        LrxShutdown();
        return 0;
    });
}

// A save whose write fails half way (here at the process's file size limit) answers -20 and leaves
// the earlier file as it was.
TEST_F(SettingsExports, AWriteThatFailsHalfWayLeavesTheEarlierFile)
{
    const std::string file = dir / "limited.xml";
    InOwnProcess([&] {
        LrxHandle camera = 0;
        if (StartWithCamera(list, LrxAccessModeExclusive, &camera) != 0)
            return 100;
        if (LrxSettingsSave(camera, file.c_str(), nullptr, 0) != 0)
            return 1;
        const std::string earlier = test::ReadText(file);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{earlier.size() / 2, earlier.size() / 2};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 101;
        if (LrxSettingsSave(camera, file.c_str(), nullptr, 0) != LrxErrorIO)
            return 2;
        if (test::ReadText(file) != earlier)
            return 3;
        LrxCameraClose(camera);
        LrxShutdown();
        return 0;
    });
}

// A save keeps what a plain write of the file kept: a new file gets 0644 less the umask (0600
// under 077), and an earlier file with a second hard link is written in place, keeping its mode.
TEST_F(SettingsExports, ASaveKeepsTheUmaskAndTheLinksOfTheFile)
{
    const std::string fresh = dir / "fresh.xml";
    const std::string linked = dir / "linked.xml";
    const std::string second = dir / "second.xml";
    test::WriteText(linked, "earlier");
    ASSERT_EQ(chmod(linked.c_str(), 0640), 0);
    ASSERT_EQ(link(linked.c_str(), second.c_str()), 0);
    InOwnProcess([&] {
        umask(077);
        LrxHandle camera = 0;
        if (StartWithCamera(list, LrxAccessModeExclusive, &camera) != 0)
            return 100;
        if (LrxSettingsSave(camera, fresh.c_str(), nullptr, 0) != 0 ||
            LrxSettingsSave(camera, linked.c_str(), nullptr, 0) != 0)
            return 1;
        struct stat status = {};
        if (stat(fresh.c_str(), &status) != 0 || (status.st_mode & 07777) != 0600)
            return 2;
        if (stat(linked.c_str(), &status) != 0 || (status.st_mode & 07777) != 0640 || status.st_nlink != 2)
            return 3;
        if (test::ReadText(second) == "earlier")
            return 4;
        LrxCameraClose(camera);
        LrxShutdown();
        return 0;
    });
}

// The streams of a camera take part by flag 16, saved after the remote device and found again by
// their identifiers or, by a stream handle, by position.
TEST_F(SettingsExports, StreamsRoundTrip)
{
    const std::string producers = WithProducer("TestProducerGEV");
    const fs::path file = fs::path(dir / "streams.xml");
    InOwnProcess([&] {
        LrxHandle camera = 0;
        if (StartWithCamera(producers, LrxAccessModeFull, &camera) != 0)
            return 100;
        std::vector<EnableableProxy*> streams;
        if (OpenCameras().CopyStreams(camera, &streams) != 0 || streams.empty())
            return 2;
        pProxy* stream = streams[0];
        if (SetInt(stream, "ModuleEventData", 5) != 0)
            return 3;
        const LrxFeaturePersistSettings remoteAndStreams{2, 20, 0, 0};
        if (LrxSettingsSave(camera, file.c_str(), &remoteAndStreams, 16) != 0)
            return 4;
        const std::string text = Read(file);
        const size_t remote = text.find("<RemoteDevice>"), element = text.find("<Stream Id=\"");
        if (remote == std::string::npos || element == std::string::npos || element < remote ||
            text.find(R"(<Feature Name="ModuleEventData" Value="5" Type="Int" />)", element) == std::string::npos)
            return 5;
        // By the stream's handle: the one element applies to it without comparing identifiers.
        SetInt(stream, "ModuleEventData", 9);
        if (LrxSettingsLoad(stream->Handle(), file.c_str(), nullptr, 0) != 0 || GetInt(stream, "ModuleEventData") != 5)
            return 6;
        // Without a handle: the camera by its identifier, its streams by theirs.
        SetInt(stream, "ModuleEventData", 9);
        const LrxFeaturePersistSettings streamsOnly{2, 16, 0, 0};
        if (LrxSettingsLoad(0, file.c_str(), &streamsOnly, 16) != LrxErrorNotFound) // no camera asked for
            return 7;
        if (LrxSettingsLoad(0, file.c_str(), nullptr, 0) != 0 || GetInt(stream, "ModuleEventData") != 5)
            return 8;
        // A save by the stream's handle with its default flags holds that stream alone.
        if (LrxSettingsSave(stream->Handle(), file.c_str(), nullptr, 0) != 0)
            return 9;
        const std::string alone = Read(file);
        if (alone.find("<CameraInfo") != std::string::npos || alone.find("<Stream Id=") == std::string::npos)
            return 10;
        for (auto* s : streams)
            s->Release();
        LrxCameraClose(camera);
        LrxShutdown();
        return 0;
    });
}

// Every module of a camera in one file, in the fixed order, and back again without a handle; a
// save by the camera's handle without a record holds its local device, remote device and streams.
TEST_F(SettingsExports, EveryModuleOfACamera)
{
    const std::string producers = WithProducer("TestProducerGEV");
    const fs::path all = fs::path(dir / "all.xml"), defaults = fs::path(dir / "defaults.XML");
    InOwnProcess([&] {
        LrxHandle camera = 0;
        if (StartWithCamera(producers, LrxAccessModeFull, &camera) != 0)
            return 100;
        DeviceProxy* local = OpenCameras().GetDevice(camera);
        pProxy* itf = local ? local->Parent() : nullptr;
        pProxy* tl = itf ? itf->Parent() : nullptr;
        if (!tl)
            return 2;
        if (SetInt(tl, "ModuleEventData", 42) != 0 || SetInt(itf, "ModuleEventData", 17) != 0 ||
            SetInt(local, "ModuleEventData", 8) != 0)
            return 3;
        const LrxFeaturePersistSettings everything{0, 31, 0, 0};
        if (LrxSettingsSave(camera, all.c_str(), &everything, 16) != 0)
            return 4;
        const std::string text = Read(all);
        size_t at = 0;
        for (const char* element : {"<TransportLayer Id=", "<Interface Id=", "<CameraInfo Id=", "<LocalDevice>",
                                    "<RemoteDevice>", "<Stream Id="}) {
            const size_t found = text.find(element, at);
            if (found == std::string::npos)
                return 5;
            at = found;
        }
        if (LrxSettingsSave(camera, defaults.c_str(), nullptr, 0) != 0)
            return 6;
        const std::string plain = Read(defaults);
        if (plain.find("<TransportLayer") != std::string::npos || plain.find("<Interface") != std::string::npos ||
            plain.find("<LocalDevice>") == std::string::npos || plain.find("<RemoteDevice>") == std::string::npos ||
            plain.find("<Stream Id=") == std::string::npos)
            return 7;
        SetInt(tl, "ModuleEventData", 1);
        SetInt(itf, "ModuleEventData", 2);
        SetInt(local, "ModuleEventData", 3);
        if (LrxSettingsLoad(0, all.c_str(), nullptr, 0) != 0 || GetInt(tl, "ModuleEventData") != 42 ||
            GetInt(itf, "ModuleEventData") != 17 || GetInt(local, "ModuleEventData") != 8)
            return 8;
        // Flags 8 pass the transport layer, the interface and the remote device over.
        SetInt(tl, "ModuleEventData", 1);
        SetInt(local, "ModuleEventData", 3);
        const LrxFeaturePersistSettings localOnly{0, 8, 0, 0};
        if (LrxSettingsLoad(0, all.c_str(), &localOnly, 16) != 0 || GetInt(tl, "ModuleEventData") != 1 ||
            GetInt(local, "ModuleEventData") != 8)
            return 9;
        local->Release();
        LrxCameraClose(camera);
        LrxShutdown();
        return 0;
    });
}

// A file saved from a transport layer names it by the producer's own id; a load without a handle
// finds the transport layer by that id among the loaded ones.
TEST_F(SettingsExports, TransportLayerFileLoadsWithoutAHandle)
{
    const std::string producers = WithProducer("TestProducerGEV");
    const fs::path file = fs::path(dir / "tl.xml");
    InOwnProcess([&] {
        LrxHandle camera = 0;
        if (StartWithCamera(producers, LrxAccessModeFull, &camera) != 0)
            return 100;
        DeviceProxy* local = OpenCameras().GetDevice(camera);
        pProxy* itf = local ? local->Parent() : nullptr;
        pProxy* tl = itf ? itf->Parent() : nullptr;
        if (!tl)
            return 2;
        if (SetInt(tl, "ModuleEventData", 42) != 0)
            return 3;
        const LrxFeaturePersistSettings transportLayer{0, 1, 0, 0};
        if (LrxSettingsSave(tl->Handle(), file.c_str(), &transportLayer, 16) != 0)
            return 4;
        const std::string text = Read(file);
        const size_t element = text.find("<TransportLayer Id=");
        if (element == std::string::npos || text.compare(element + 20, 12, "TestProducer") != 0 ||
            text.find("<CameraInfo") != std::string::npos)
            return 5;
        SetInt(tl, "ModuleEventData", 1);
        const int32_t loaded = LrxSettingsLoad(0, file.c_str(), nullptr, 0);
        if (loaded != 0) {
            std::fprintf(stderr, "load without a handle: %d\n", loaded);
            return 6;
        }
        if (GetInt(tl, "ModuleEventData") != 42)
            return 7;
        local->Release();
        LrxCameraClose(camera);
        LrxShutdown();
        return 0;
    });
}

// Two open cameras with one identifier, each behind a producer of its own: a file saved with its
// transport layer goes back into the camera of the transport layer it names, whichever of the two
// the library lists first.
TEST_F(SettingsExports, ALoadWithoutAHandleTellsCamerasWithOneIdByTheirTransportLayer)
{
    WithProducer("TestProducerNoStreamOtherId");
    const std::string producers =
        WithProducer("TestProducerNoStream") + ":" + (dir / "TestProducerNoStreamOtherId.cti");
    const std::string files[2] = {dir / "first.xml", dir / "second.xml"};
    InOwnProcess([&] {
        if (LrxStartup(producers.c_str()) != 0)
            return 100;
        // Both transport layers list their cameras during start-up.
        LrxCameraInfo info[8];
        uint32_t found = 0;
        if (LrxCamerasList(info, 8, &found, sizeof info[0]) != 0)
            return 1;
        std::vector<std::string> extended;
        for (uint32_t i = 0; i < found && i < 8; ++i)
            if (std::string(info[i].idString) == "DEV_TP0001")
                extended.push_back(info[i].idExtended);
        if (extended.size() != 2)
            return 2;
        LrxHandle cameras[2] = {};
        for (int i = 0; i < 2; ++i)
            if (LrxCameraOpen(extended[i].c_str(), LrxAccessModeFull, &cameras[i]) != 0)
                return 3;
        int64_t width = 0;
        const LrxFeaturePersistSettings withTransportLayer{2, 5, 0, 0};
        for (int saved = 0; saved < 2; ++saved) {
            if (LrxFeatureIntSet(cameras[saved], "Width", 32) != 0 ||
                LrxSettingsSave(cameras[saved], files[saved].c_str(), &withTransportLayer, 16) != 0)
                return 10 + saved;
            for (LrxHandle camera : cameras)
                if (LrxFeatureIntSet(camera, "Width", 64) != 0)
                    return 20 + saved;
            if (LrxSettingsLoad(0, files[saved].c_str(), nullptr, 0) != 0)
                return 30 + saved;
            for (int i = 0; i < 2; ++i)
                if (LrxFeatureIntGet(cameras[i], "Width", &width) != 0 || width != (i == saved ? 32 : 64)) {
                    std::fprintf(stderr, "file of camera %d: camera %d reads width %lld\n", saved, i,
                                 static_cast<long long>(width));
                    return 40 + saved;
                }
        }
        const std::string both = Read(files[0]) + Read(files[1]);
        if (both.find("<TransportLayer Id=\"TestProducer\"") == std::string::npos ||
            both.find("<TransportLayer Id=\"TestProducerOther\"") == std::string::npos)
            return 50;
        for (LrxHandle camera : cameras)
            LrxCameraClose(camera);
        LrxShutdown();
        return 0;
    });
}

} // namespace
