// LrxSettingsSave and LrxSettingsLoad on the test producer: the argument checks, a save -> load
// round trip of a transport layer's and an interface's features, the file's module elements and
// the results of files that cannot be used. Each start-up runs in a process of its own.
#include "FeatureRequests.h"
#include "Global.h"
#include "HandleEncoding.h"
#include "LrxC.h"
#include "OwnProcess.h"
#include "Proxy.h"
#include "RequestIds.h"
#include "TestFiles.h"

#include "llk/AutoreleasePool.h"
#include "llk/ObjectList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace lrx;
using test::InOwnProcess;

pProxy* First(uint32_t classCode)
{
    llk::cObjectList* list = llk::cObjectList::New(4, true);
    GetGlobal()->ListByClass(classCode, list);
    return list->Count() ? static_cast<pProxy*>(list->ObjectAt(0)) : nullptr;
}

int32_t SetInt(pProxy* proxy, const char* name, int64_t value)
{
    Request::FeatureSetData set;
    set.name = name;
    set.dataType = LrxFeatureDataInt;
    set.value = &value;
    return proxy->SendFeatureRequest(Request::kFeatureSetTag, &set);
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
        const fs::path copy = fs::path(dir / "TestProducerU3V.cti");
        fs::copy_file(std::string(TP_DIR) + "/TestProducerU3V.cti", copy);
        list = configuration.string() + ":" + copy.string();
    }
    test::TempDir dir;
    fs::path configuration;
    std::string list;
};

TEST_F(SettingsExports, ArgumentChecks)
{
    const std::string file = dir / "s.xml";
    const std::string folder = dir.path();
    const std::string broken = dir / "broken.xml";
    const std::string invalid = dir / "invalid.xml";
    test::WriteText(broken, "<ModuleSettings><SettingsStruct>");
    test::WriteText(invalid, "<ModuleSettings><Stream Id='s'/></ModuleSettings>");
    const std::string noStream = dir / "nostream.xml";
    test::WriteText(noStream, "<ModuleSettings><SettingsStruct><PersistType Value='0'/><MaxIterations Value='1'/>"
                              "<LoggingLevel Value='0'/></SettingsStruct><TransportLayer Id='x' Model='y'/></ModuleSettings>");
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 100;
        const LrxHandle tl = First(kClassSystemProxy)->Handle();
        const LrxFeaturePersistSettings good{0, 1, 0, 0};
        const LrxFeaturePersistSettings badType{3, 1, 0, 0}, badFlags{0, 256, 0, 0}, badLevel{0, 1, 0, 5};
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
            {true, tl, nullptr, nullptr, 0, LrxErrorInvalidParameter},
            {true, tl, file.c_str(), &good, 15, LrxErrorInvalidStructSize},
            {true, tl, file.c_str(), &badType, 16, LrxErrorInvalidParameter},
            {true, tl, file.c_str(), &badFlags, 16, LrxErrorInvalidParameter},
            {true, tl, file.c_str(), &badLevel, 16, LrxErrorInvalidParameter},
            {true, tl, (folder + "/none/s.xml").c_str(), nullptr, 0, LrxErrorIO},
            {false, LRXC_SUPERVISOR_HANDLE, file.c_str(), nullptr, 0, LrxErrorWrongType},
            {false, 0, nullptr, nullptr, 0, LrxErrorInvalidParameter},
            {false, 0, file.c_str(), &good, 17, LrxErrorInvalidStructSize},
            {false, 0, file.c_str(), &badLevel, 16, LrxErrorInvalidParameter},
            {false, 0, (folder + "/missing.xml").c_str(), nullptr, 0, LrxErrorIO},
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
        LrxShutdown();
        return 0;
    });
}

TEST_F(SettingsExports, TransportLayerAndInterfaceRoundTrip)
{
    const fs::path file = fs::path(dir / "tl.settings");
    const fs::path itfFile = fs::path(dir / "itf.xml");
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 100;
        pProxy* tl = First(kClassSystemProxy);
        pProxy* itf = First(kClassInterfaceProxy);
        if (!tl || !itf)
            return 1;
        const int32_t a = SetInt(tl, "ModuleEventData", 42), b = SetInt(itf, "ModuleEventData", 17);
        if (a != 0 || b != 0) {
            std::fprintf(stderr, "set %d %d\n", a, b);
            return 2;
        }
        // Another extension is only a warning.
        if (LrxSettingsSave(tl->Handle(), file.c_str(), nullptr, 0) != 0)
            return 3;
        const std::string text = Read(file);
        if (text.find("<TransportLayer Id=") == std::string::npos ||
            text.find(R"(<Feature Name="ModuleEventData" Value="42" Type="Int" />)") == std::string::npos ||
            text.find("<Interface") != std::string::npos || text.find(R"(<MaxIterations Description=)") == std::string::npos)
            return 4;
        const LrxFeaturePersistSettings all{0, 3, 0, 0};
        if (LrxSettingsSave(itf->Handle(), itfFile.c_str(), &all, 16) != 0)
            return 5;
        const std::string both = Read(itfFile);
        if (both.find("<TransportLayer") == std::string::npos || both.find("<Interface Id=") == std::string::npos ||
            both.find(R"(<Feature Name="ModuleEventData" Value="17" Type="Int" />)") == std::string::npos ||
            both.find(R"x(<MaxIterations Description="How often implementation shall try to write values to specific feature (due to complex feature dependencies, multiple write operations are sometimes necessary)" Value="5" />)x") == std::string::npos)
            return 6;
        if (SetInt(tl, "ModuleEventData", 7) != 0 || SetInt(itf, "ModuleEventData", 8) != 0)
            return 7;
        // Without a handle the modules are found from the file.
        if (LrxSettingsLoad(0, file.c_str(), nullptr, 0) != 0 || GetInt(tl, "ModuleEventData") != 42 ||
            GetInt(itf, "ModuleEventData") != 8)
            return 8;
        // Flags 2 pass the transport layer over.
        SetInt(tl, "ModuleEventData", 7);
        const LrxFeaturePersistSettings interfaceOnly{0, 2, 0, 0};
        if (LrxSettingsLoad(0, itfFile.c_str(), &interfaceOnly, 16) != 0 || GetInt(tl, "ModuleEventData") != 7 ||
            GetInt(itf, "ModuleEventData") != 17)
            return 9;
        if (LrxSettingsLoad(itf->Handle(), itfFile.c_str(), nullptr, 0) != 0 || GetInt(tl, "ModuleEventData") != 42)
            return 10;
        LrxShutdown();
        return 0;
    });
}

} // namespace
