// Information answers of a faulty producer through the shared library, each scenario in a process
// of its own (ApiProcess.h): a wrong data type, a size query answered with SIZE_MAX, a text
// without its NUL, a size written back beyond or below what was filled. The library refuses what
// it cannot use and never reads or writes past a buffer of its own.
#include "ApiProcess.h"
#include "GenTL.h"
#include "LorixC.h"
#include "TestProducerFaults.h"

#include <chrono>
#include <ctime>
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
std::function<std::string(const fs::path&)> LoadedFirst(const std::string& variant, tSetInfoFaults* setFaults,
                                                        tSetDescriptionReadTimeouts* setReadTimeouts = nullptr)
{
    return [variant, setFaults, setReadTimeouts](const fs::path& root) {
        const fs::path copy = root / (variant + ".cti");
        fs::copy_file(Producer(variant), copy);
        void* library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        *setFaults =
            library ? reinterpret_cast<tSetInfoFaults>(dlsym(library, "TestProducerSetInfoFaults")) : nullptr;
        if (setReadTimeouts)
            *setReadTimeouts = library ? reinterpret_cast<tSetDescriptionReadTimeouts>(
                                             dlsym(library, "TestProducerSetDescriptionReadTimeouts"))
                                       : nullptr;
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
// refused. A camera without a stream is not opened, nor one without a description: it would have
// no features and take no frames.
TEST(ProducerAnswers, CameraOpeningSurvivesStreamIdsAndUrlsThatAreNoText)
{
    const struct
    {
        const char* function;
        uint32_t faults;
        int32_t opened;
    } cases[] = {{"DevGetDataStreamID", kInfoTextUnterminated, LrxErrorNotFound},
                 {"GCGetPortURL", kInfoSizeHuge, LrxErrorUnexpectedFault},
                 {"GCGetPortURL", kInfoTextUnterminated, LrxErrorOther}};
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

// A camera whose description read times out (a GigE Vision camera on a lossy link, after the
// producer's own retries): a read that fails once is read again and the camera opens with its
// features; one that keeps failing refuses the opening with the time-out, and leaves the camera
// free for the next opening.
TEST(ProducerAnswers, ACameraWhoseDescriptionCannotBeReadIsNotOpened)
{
    const struct
    {
        const char* variant;
        uint32_t timeouts;
        int32_t opened;
    } cases[] = {{"TestProducerGEVCamera", 1, 0},
                 {"TestProducerGEVCamera", 1000, LrxErrorTimeout},
                 {"TestProducerU3V", 1000, LrxErrorTimeout}};
    for (const auto& c : cases) {
        tSetInfoFaults setFaults = nullptr;
        tSetDescriptionReadTimeouts setReadTimeouts = nullptr;
        InOwnProcess(LoadedFirst(c.variant, &setFaults, &setReadTimeouts), [&](const fs::path&) {
            CHECK(setReadTimeouts != nullptr);
            CHECK(LrxStartup() == 0);
            LrxCameraInfo cameras[4];
            uint32_t found = 0;
            CHECK(LrxCamerasList(cameras, 4, &found, sizeof(LrxCameraInfo)) == 0 && found > 0);
            setReadTimeouts(c.timeouts);
            LrxHandle camera = nullptr;
            const int32_t opened = LrxCameraOpen(cameras[0].cameraId, LrxAccessModeFull, &camera);
            uint32_t features = 0;
            const int32_t listed = opened == 0 ? LrxFeaturesList(camera, nullptr, 0, &features, sizeof(LrxFeatureInfo))
                                               : LrxErrorNotFound;
            if (opened == 0)
                LrxCameraClose(camera);
            if (opened != c.opened || (opened == 0 && (listed != 0 || features == 0)))
                return std::string(c.variant) + " with " + std::to_string(c.timeouts) + " time-outs: open " +
                       std::to_string(opened) + ", features " + std::to_string(listed) + " (" +
                       std::to_string(features) + ")";
            setReadTimeouts(0);
            CHECK(LrxCameraOpen(cameras[0].cameraId, LrxAccessModeFull, &camera) == 0);
            CHECK(LrxCameraClose(camera) == 0);
            return std::string();
        });
    }
}

// A producer that answers the new-buffer event's EVENT_SIZE_MAX with a size no memory holds: the
// capture start is refused, as for an event whose size cannot be read, no listener turns on it
// (with one thread per event, or one waiting on the producer's union; a pooled block that could
// not take the size made the thread turn with the listener's mutex held, and the capture end
// waited for that mutex for ever), and the capture end and the close return. Once the producer
// answers sizes again, the camera captures.
TEST(ProducerAnswers, AnEventSizeNoMemoryHoldsRefusesTheCaptureStart)
{
    for (const char* variant : {"TestProducerU3V", "TestProducerGEV"}) {
        tSetInfoFaults setFaults = nullptr;
        InOwnProcess(LoadedFirst(variant, &setFaults), [&](const fs::path&) {
            alarm(30); // a capture end that never returns fails the scenario
            CHECK(setFaults != nullptr);
            CHECK(LrxStartup() == 0);
            LrxHandle camera = nullptr;
            if (std::string failure = OpenListedCamera(&camera); !failure.empty())
                return failure;
            // A capture first leaves data blocks in the listener's pool.
            CHECK(LrxCaptureStart(camera) == 0);
            CHECK(LrxCaptureEnd(camera) == 0);
            setFaults("EventGetInfo", EVENT_SIZE_MAX, kInfoSizeValueHuge, 0);
            const int32_t started = LrxCaptureStart(camera);
            const std::clock_t before = std::clock();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const double busy = double(std::clock() - before) / CLOCKS_PER_SEC;
            const int32_t ended = LrxCaptureEnd(camera);
            setFaults(nullptr, kInfoEveryCommand, 0, 0);
            const int32_t again = LrxCaptureStart(camera);
            const int32_t endedAgain = LrxCaptureEnd(camera);
            const int32_t closed = LrxCameraClose(camera);
            if (started != LrxErrorResources || busy > 0.25 || again != 0 || endedAgain != 0 || closed != 0)
                return std::string(variant) + ": capture start " + std::to_string(started) + ", " +
                       std::to_string(busy) + " s of CPU in 0.5 s, end " + std::to_string(ended) +
                       ", start again " + std::to_string(again) + ", end " + std::to_string(endedAgain) +
                       ", close " + std::to_string(closed);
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
