// Information answers of a faulty producer through the shared library, each scenario in a process
// of its own (ApiProcess.h): a wrong data type, a size query answered with SIZE_MAX, a text
// without its NUL, a size written back beyond or below what was filled. The library refuses what
// it cannot use and never reads or writes past a buffer of its own.
#include "ApiProcess.h"
#include "GenTL.h"
#include "LorixC.h"
#include "TestProducerFaults.h"

#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <thread>

namespace {

using namespace lrx::test;
using namespace testproducer;

constexpr uint64_t kEventRegister = 0x120;                // writing N makes the camera send event N
constexpr int64_t kEventTimestamp = 0x0000000100000002ll; // ... with this timestamp
constexpr int64_t kEventBlockId = 7;                      // ... and this block id

// Copies the producer variant into the working directory and loads it there before the library
// does, so that its faults can be set at any time: the library's own load finds this one.
std::function<std::string(const fs::path&)> LoadedFirst(const std::string& variant, tSetInfoFaults* setFaults)
{
    return [variant, setFaults](const fs::path& root) {
        const fs::path copy = root / (variant + ".cti");
        fs::copy_file(Producer(variant), copy);
        void* library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        *setFaults =
            library ? reinterpret_cast<tSetInfoFaults>(dlsym(library, "TestProducerSetInfoFaults")) : nullptr;
        return std::string();
    };
}

std::string OpenListedCamera(LrxHandle* camera)
{
    LrxCameraInfo cameras[4];
    uint32_t found = 0;
    CHECK(LrxCamerasList(cameras, 4, &found, sizeof(LrxCameraInfo)) == 0 && found > 0);
    CHECK(LrxCameraOpen(cameras[0].cameraId, LrxAccessModeFull, camera) == 0);
    for (int i = 0; i < 500; ++i) {
        uint32_t count = 0;
        if (LrxFeaturesList(*camera, nullptr, 0, &count, sizeof(LrxFeatureInfo)) == 0 && count > 0)
            return std::string();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "the camera's features never came";
}

// The transport-layer type decides whether a producer is used: an answer that is no text of at
// most 32 bytes leaves the producer out.
TEST(ProducerAnswers, StartUpLeavesOutAProducerWhoseTypeIsNoText)
{
    const struct
    {
        uint32_t faults;
        int32_t result;
    } cases[] = {
        {kInfoTypeWrong, LrxErrorNoTransportLayers},
        {kInfoSizeHuge, LrxErrorNoTransportLayers},
        {kInfoTextUnterminated, LrxErrorNoTransportLayers},
        {kInfoSizeOverstated, 0},
    };
    for (const auto& c : cases) {
        tSetInfoFaults setFaults = nullptr;
        InOwnProcess(LoadedFirst("TestProducerU3V", &setFaults), [&](const fs::path&) {
            CHECK(setFaults != nullptr);
            setFaults("GCGetInfo", TL_INFO_TLTYPE, c.faults, 0);
            const int32_t answer = LrxStartup();
            if (answer != c.result)
                return "faults " + std::to_string(c.faults) + ": " + std::to_string(answer);
            return std::string();
        });
    }
}

// Texts of the interface and its cameras: one of another type is left out, one without its NUL
// ends within the library's buffer.
TEST(ProducerAnswers, InterfaceAndCameraTextsEndWithinTheLibrarysBuffers)
{
    tSetInfoFaults setFaults = nullptr;
    InOwnProcess(LoadedFirst("TestProducerU3V", &setFaults), [&](const fs::path&) {
        CHECK(setFaults != nullptr);
        CHECK(LrxStartup() == 0);
        setFaults("IFGetInfo", kInfoEveryCommand, kInfoTypeWrong, 0);
        LrxInterfaceInfo iface{};
        uint32_t found = 0;
        CHECK(LrxInterfacesList(&iface, 1, &found, sizeof iface) == 0 && found == 1);
        CHECK(iface.interfaceName == nullptr && iface.serialNumber == nullptr);

        setFaults("IFGetDeviceInfo", kInfoEveryCommand, kInfoTextUnterminated | kInfoSizeOverstated, 0);
        LrxCameraInfo cameras[4] = {};
        found = 0;
        CHECK(LrxCamerasList(cameras, 4, &found, sizeof(LrxCameraInfo)) == 0 && found == 3);
        for (const char* text : {cameras[0].cameraId, cameras[0].cameraName, cameras[0].modelName}) {
            CHECK(text != nullptr);
            CHECK(std::strlen(text) < 512);
        }
        CHECK(std::string(cameras[0].cameraId).rfind("DEV_TP0001#", 0) == 0);
        // An identifier cut within the buffer names no camera: none is listed.
        setFaults("IFGetDeviceID", kInfoEveryCommand, kInfoTextUnterminated, 0);
        CHECK(LrxCamerasList(cameras, 4, &found, sizeof(LrxCameraInfo)) == 0 && found == 0);
        return std::string();
        return std::string();
    });
}

// The stream's identifier and the description's URL: one without its NUL is cut within the
// library's buffer (and names no stream, or no description), one of a size no buffer holds is
// refused. A camera without a stream is not opened; one without a description is, without its
// features.
TEST(ProducerAnswers, CameraOpeningSurvivesStreamIdsAndUrlsThatAreNoText)
{
    const struct
    {
        const char* function;
        uint32_t faults;
        int32_t opened;
    } cases[] = {{"DevGetDataStreamID", kInfoTextUnterminated, LrxErrorNotFound},
                 {"GCGetPortURL", kInfoSizeHuge, 0},
                 {"GCGetPortURL", kInfoTextUnterminated, 0}};
    for (const auto& c : cases) {
        tSetInfoFaults setFaults = nullptr;
        InOwnProcess(LoadedFirst("TestProducerU3V", &setFaults), [&](const fs::path&) {
            CHECK(setFaults != nullptr);
            CHECK(LrxStartup() == 0);
            LrxCameraInfo cameras[4];
            uint32_t found = 0;
            CHECK(LrxCamerasList(cameras, 4, &found, sizeof(LrxCameraInfo)) == 0 && found > 0);
            setFaults(c.function, kInfoEveryCommand, c.faults, 0);
            LrxHandle camera = nullptr;
            const int32_t opened = LrxCameraOpen(cameras[0].cameraId, LrxAccessModeFull, &camera);
            if (opened == 0)
                LrxCameraClose(camera);
            if (opened != c.opened)
                return std::string(c.function) + " " + std::to_string(c.faults) + ": " +
                       std::to_string(opened);
            return std::string();
        });
    }
}

// GigE Vision event entries are read within the data the event brought: a value the producer
// names shorter than an entry is dropped, and one it names longer does not make a 16-byte entry
// one of 24 bytes.
TEST(ProducerAnswers, GigEVisionEventEntriesAreReadWithinTheEventsData)
{
    tSetInfoFaults setFaults = nullptr;
    InOwnProcess(LoadedFirst("TestProducerGEVCamera", &setFaults), [&](const fs::path&) {
        CHECK(setFaults != nullptr);
        CHECK(LrxStartup() == 0);
        LrxHandle camera = nullptr;
        if (std::string failure = OpenListedCamera(&camera); !failure.empty())
            return failure;
        const auto send = [&](uint32_t id) {
            uint32_t done = 0;
            return LrxMemoryWrite(camera, kEventRegister, 4, reinterpret_cast<const char*>(&id), &done) == 0;
        };
        const auto waitFor = [&](const char* feature, int64_t wanted) {
            int64_t value = 0;
            for (int i = 0; i < 500 && value != wanted; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (LrxFeatureIntGet(camera, feature, &value) != 0)
                    return false;
            }
            return value == wanted;
        };
        // The next value names half its size. Events are served in order: once the start event
        // is in, the trigger event was seen.
        setFaults("EventGetDataInfo", EVENT_DATA_VALUE, kInfoSizeUnderstated, 1);
        CHECK(send(40002) && send(40000));
        CHECK(waitFor("EventStartTimestamp", kEventTimestamp));
        int64_t trigger = -1;
        CHECK(LrxFeatureIntGet(camera, "EventFrameTriggerTimestamp", &trigger) == 0 && trigger == 0);
        setFaults("EventGetDataInfo", EVENT_DATA_VALUE, kInfoSizeOverstated, 0);
        CHECK(send(40002));
        CHECK(waitFor("EventFrameTriggerTimestamp", kEventTimestamp));
        int64_t frame = 0;
        CHECK(LrxFeatureIntGet(camera, "EventFrameTriggerFrameID", &frame) == 0 && frame == kEventBlockId);
        return std::string();
    });
}

} // namespace
