// Camera opening, the camera's feature map, memory and register functions through the shared
// library against the test producer, each scenario in a process of its own (ApiProcess.h).
#include "ApiProcess.h"
#include "LorixC.h"
#include "SharedNodeGraphs.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lrx::test;

constexpr uint64_t kStackEndAddress = 0xFFFFFFE0ull; // the test producer ends a batch here
constexpr uint64_t kTestEventRegister = 0x120;       // writing N makes the camera send event N

// Starts the library and opens the first listed camera (of the test producer: the one whose
// description is served plain).
std::string OpenFirst(uint32_t access, LrxHandle* camera, std::string* id = nullptr)
{
    CHECK(LrxStartup() == 0);
    LrxCameraInfo cameras[4];
    uint32_t found = 0;
    CHECK(LrxCamerasList(cameras, 4, &found, sizeof(LrxCameraInfo)) == 0 && found > 0);
    if (id)
        *id = cameras[0].cameraId;
    const LrxErrorType r = LrxCameraOpen(cameras[0].cameraId, static_cast<LrxAccessModeType>(access), camera);
    CHECK(r == 0);
    return std::string();
}

// Waits, bounded, until the feature map answers (it is built on a worker after the open).
bool FeaturesReady(LrxHandle camera)
{
    for (int i = 0; i < 500; ++i) {
        uint32_t count = 0;
        if (LrxFeaturesList(camera, nullptr, 0, &count, sizeof(LrxFeatureInfo)) == 0 && count > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

uint32_t FeatureType(LrxHandle camera, const char* name)
{
    LrxFeatureInfo info{};
    return LrxFeatureInfoQuery(camera, name, &info, sizeof info) == 0 ? info.dataType : 0;
}

TEST(CameraTest, FullAccessFallsBackToExclusiveOnUsb3Vision)
{
    // The USB-like producer answers -1003 for control access.
    InOwnProcess(ProducerInDirectory("TestProducerU3V"), [](const fs::path&) {
        LrxHandle camera = nullptr;
        std::string id;
        if (std::string failure = OpenFirst(1, &camera, &id); !failure.empty())
            return failure;
        CHECK(FeaturesReady(camera));
        int64_t width = 0;
        CHECK(LrxFeatureIntGet(camera, "Width", &width) == 0 && width == 64);
        // Other failures are returned at once: the device is in use.
        LrxHandle second = nullptr;
        CHECK(LrxCameraOpen(id.c_str(), 1, &second) == LrxErrorInvalidAccess);
        // The camera's own TLParamsLocked stays: the library's Boolean is added only when missing.
        CHECK(FeatureType(camera, "TLParamsLocked") == LrxFeatureDataInt);
        // The stream module is loaded without replacing: the camera keeps its nodes.
        char model[64] = {};
        CHECK(LrxFeatureStringGet(camera, "DeviceModelName", model, sizeof model, nullptr) == 0);
        CHECK(std::string(model) == "TestCamera");
        CHECK(LrxCameraClose(camera) == 0);
        CHECK(LrxCameraOpen(id.c_str(), 1, &camera) == 0);
        return std::string();
    });
}

// The test producer serves its cameras' description plain and zipped from memory
// ("local:...") and from a file named by a standard file URL with an absolute path and a schema
// version behind it ("file:///dir/TestCamera.xml?SchemaVersion=1.1.0"): each camera gets its
// features.
TEST(CameraTest, EveryDescriptionLocationGivesTheCameraItsFeatures)
{
    const auto withDescriptionFile = [](const fs::path& root) {
        fs::copy_file(fs::path(Producer("TestProducerU3V")).parent_path() / "TestCamera.xml",
                      root / "TestCamera.xml");
        return ProducerInDirectory("TestProducerU3V")(root);
    };
    InOwnProcess(withDescriptionFile, [](const fs::path&) {
        CHECK(LrxStartup() == 0);
        for (const char* id : {"DEV_TP0001", "DEV_TP0002", "DEV_TP0003"}) {
            LrxHandle camera = nullptr;
            CHECK(LrxCameraOpen(id, LrxAccessModeFull, &camera) == 0);
            if (!FeaturesReady(camera))
                return std::string(id) + ": no features";
            int64_t width = 0;
            const LrxErrorType read = LrxFeatureIntGet(camera, "Width", &width);
            if (read != 0 || width != 64)
                return std::string(id) + ": Width gave " + std::to_string(read) + ", " +
                       std::to_string(width);
            CHECK(LrxCameraClose(camera) == 0);
        }
        return std::string();
    });
}

TEST(CameraTest, AccessModesOnUsb3Vision)
{
    InOwnProcess(ProducerInDirectory("TestProducerU3V"), [](const fs::path&) {
        LrxHandle camera = nullptr;
        std::string id;
        // Configuration access is GigE Vision only; the device is not left open behind it.
        CHECK(LrxStartup() == 0);
        LrxCameraInfo cameras[4];
        uint32_t found = 0;
        CHECK(LrxCamerasList(cameras, 4, &found, sizeof(LrxCameraInfo)) == 0 && found > 0);
        id = cameras[0].cameraId;
        CHECK(LrxCameraOpen(id.c_str(), 4, &camera) == LrxErrorNotImplemented);
        CHECK(LrxCameraOpen(id.c_str(), 3, &camera) == LrxErrorNotImplemented);
        // Mode 8: no features, but memory access.
        CHECK(LrxCameraOpen(id.c_str(), 8, &camera) == 0);
        uint32_t count = 0;
        CHECK(LrxFeaturesList(camera, nullptr, 0, &count, sizeof(LrxFeatureInfo)) == LrxErrorAborted);
        char vendor[10] = {};
        uint32_t done = 0;
        CHECK(LrxMemoryRead(camera, 0, 9, vendor, &done) == 0 && done == 9);
        CHECK(std::string(vendor) == "LorixTest");
        CHECK(LrxCameraClose(camera) == 0);
        // Read access: features readable, not writable.
        CHECK(LrxCameraOpen(id.c_str(), 2, &camera) == 0);
        CHECK(FeaturesReady(camera));
        CHECK(LrxFeatureIntSet(camera, "Width", 128) != 0);
        return std::string();
    });
}

TEST(CameraTest, CameraWithoutStreamHasFeaturesAndNoFrames)
{
    InOwnProcess(ProducerInDirectory("TestProducerNoStream"), [](const fs::path&) {
        LrxHandle camera = nullptr;
        if (std::string failure = OpenFirst(1, &camera); !failure.empty())
            return failure;
        CHECK(FeaturesReady(camera));
        int64_t width = 0;
        CHECK(LrxFeatureIntGet(camera, "Width", &width) == 0 && width == 64);
        // An entry's value comes back unsigned; a failed lookup leaves it alone.
        uint64_t entry = 7;
        CHECK(LrxFeatureEnumAsInt(camera, "PixelFormat", "Mono16", &entry) == 0 && entry == 0x01100007u);
        entry = 7;
        CHECK(LrxFeatureEnumAsInt(camera, "PixelFormat", "NoSuchFormat", &entry) != 0 && entry == 7);
        std::vector<char> buffer(64 * 48);
        LrxFrame frame{};
        frame.buffer = buffer.data();
        frame.bufferSize = static_cast<uint32_t>(buffer.size());
        CHECK(LrxFrameAnnounce(camera, &frame, sizeof frame) != 0);
        CHECK(LrxCaptureStart(camera) != 0);
        CHECK(LrxCameraClose(camera) == 0);
        return std::string();
    });
}

TEST(CameraTest, FeatureInvalidationEventsReachCallbacks)
{
    // The test camera sends its device's invalidation event for the name written at 0x1A0; the
    // register's invalidation reaches the feature over it.
    InOwnProcess(ProducerInDirectory("TestProducerU3V"), [](const fs::path&) {
        LrxHandle camera = nullptr;
        if (std::string failure = OpenFirst(1, &camera); !failure.empty())
            return failure;
        CHECK(FeaturesReady(camera));
        static std::atomic<int> widths{0};
        const LrxInvalidationCallback callback = [](const LrxHandle, const char* name, void*) {
            if (std::string(name) == "Width")
                ++widths;
        };
        CHECK(LrxFeatureInvalidationRegister(camera, "Width", callback, nullptr) == 0);
        int64_t width = 0;
        CHECK(LrxFeatureIntGet(camera, "Width", &width) == 0 && width == 64);
        // Changed behind the map's back: the cached value stands until the event invalidates it.
        const uint32_t wider = 128, one = 1;
        const char name[] = "WidthReg";
        uint32_t done = 0;
        CHECK(LrxMemoryWrite(camera, 0x100, 4, reinterpret_cast<const char*>(&wider), &done) == 0);
        CHECK(LrxFeatureIntGet(camera, "Width", &width) == 0 && width == 64);
        CHECK(LrxMemoryWrite(camera, 0x1A0, sizeof name, name, &done) == 0);
        CHECK(LrxMemoryWrite(camera, 0x184, 4, reinterpret_cast<const char*>(&one), &done) == 0);
        for (int i = 0; i < 500 && widths.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        CHECK(widths.load() > 0);
        CHECK(LrxFeatureIntGet(camera, "Width", &width) == 0 && width == 128);
        return std::string();
    });
}

TEST(CameraTest, RegistersReadFillLowerHalvesAndShortBatches)
{
    InOwnProcess(ProducerInDirectory("TestProducerU3V"), [](const fs::path&) {
        LrxHandle camera = nullptr;
        if (std::string failure = OpenFirst(1, &camera); !failure.empty())
            return failure;
        // Registers are big-endian on the wire: 0x100 holds 64 little-endian. A read fills the
        // lower half of each element and leaves the upper half as the caller had it.
        const uint64_t addresses[4] = {0x100, 0x104, 0x108, kStackEndAddress};
        uint64_t values[4] = {~0ull, 0x1234567800000000ull, 0, ~0ull};
        uint32_t done = 99;
        CHECK(LrxRegistersRead(camera, 3, addresses, values, &done) == 0 && done == 3);
        CHECK(values[0] == 0xFFFFFFFF40000000ull && values[1] == 0x1234567830000000ull &&
              values[2] == 0x01000801ull);
        CHECK(values[3] == ~0ull);
        // The camera serves 3 of 4: -19, with the count written.
        done = 99;
        CHECK(LrxRegistersRead(camera, 4, addresses, values, &done) == LrxErrorAborted && done == 3);
        // A write sends the lower halves and leaves the caller's array alone.
        const uint64_t written[2] = {0xFFFFFFFF00000080ull, 0x0000000000000060ull};
        const uint64_t copy[2] = {written[0], written[1]};
        CHECK(LrxRegistersWrite(camera, 2, addresses, written, &done) == 0 && done == 2);
        CHECK(std::memcmp(written, copy, sizeof copy) == 0);
        CHECK(FeaturesReady(camera));
        int64_t width = 0;
        CHECK(LrxFeatureIntGet(camera, "Width", &width) == 0 && width == 0x80000000ll);
        // A failing batch gives its code and no count.
        const uint64_t failing[2] = {0x100, 0x7FFFFFF0ull};
        done = 99;
        CHECK(LrxRegistersRead(camera, 2, failing, values, &done) == LrxErrorOther && done == 99);
        // Memory: the size moved comes back.
        char bytes[4] = {};
        done = 0;
        CHECK(LrxMemoryRead(camera, 0x40, 4, bytes, &done) == 0 && done == 4);
        CHECK(std::string(bytes, 4) == "TP00");
        CHECK(LrxMemoryRead(reinterpret_cast<LrxHandle>(1), 0, 4, bytes, &done) == LrxErrorInvalidAccess);
        CHECK(LrxMemoryRead(reinterpret_cast<LrxHandle>(5000), 0, 4, bytes, &done) == LrxErrorDeviceNotOpen);
        return std::string();
    });
}

TEST(CameraTest, GigEVisionCameraGainsEventAndTransportFeatures)
{
    InOwnProcess(ProducerInDirectory("TestProducerGEVCamera"), [](const fs::path&) {
        LrxHandle camera = nullptr;
        if (std::string failure = OpenFirst(1, &camera); !failure.empty())
            return failure;
        CHECK(FeaturesReady(camera));
        // FrameTrigger (40002): timestamp at 0x58 (8 bytes), frame id at 0x60 (4 bytes) in EventData.
        for (const char* name :
             {"EventFrameTriggerTimestamp", "EventFrameTriggerFrameID", "EventStartTimestamp",
              "EventExposureTimestamp", "EventOverflowTimestamp", "EventErrorFrameID"})
            CHECK(FeatureType(camera, name) == LrxFeatureDataInt);
        CHECK(FeatureType(camera, "EventOtherTimestamp") == 0);
        LrxFeatureInfo info{};
        CHECK(LrxFeatureInfoQuery(camera, "EventFrameTriggerTimestamp", &info, sizeof info) == 0);
        CHECK(std::string(info.category).find("EventData") != std::string::npos);
        // No TLParamsLocked of the camera's own: the library's Boolean, which is no feature, locks
        // Width (the map would not finalise with the reference dangling).
        CHECK(FeatureType(camera, "TLParamsLocked") == 0);
        CHECK(LrxFeatureIntSet(camera, "Width", 128) == 0);
        CHECK(FeatureType(camera, "DeviceUserID") == LrxFeatureDataString);
        CHECK(LrxFeatureInfoQuery(camera, "GevDeviceMACAddress", &info, sizeof info) == 0);
        CHECK(std::string(info.category) == "/Info");
        // Capture locks the transport-layer parameters through the library's Boolean.
        CHECK(LrxCaptureStart(camera) == 0);
        CHECK(LrxFeatureIntSet(camera, "Width", 256) != 0);
        CHECK(LrxCaptureEnd(camera) == 0);
        CHECK(LrxFeatureIntSet(camera, "Width", 256) == 0);
        // The camera's packet-size limits reach the stream module's register.
        int64_t minimum = 0, maximum = 0;
        CHECK(LrxFeatureIntRangeQuery(camera, "GevSCPSPacketSize", &minimum, &maximum) == 0);
        CHECK(minimum == 576 && maximum == 9000);
        CHECK(LrxFeatureIntSet(camera, "GevSCPSPacketSize", 1400) == 0);
        int64_t packet = 0;
        CHECK(LrxFeatureIntGet(camera, "GVSPPacketSize", &packet) == 0 && packet == 1400);

        // An event 40002 lands in slot 2; its features are invalidated (their callbacks run) and
        // read the new values.
        int64_t stamp = -1;
        CHECK(LrxFeatureIntGet(camera, "EventFrameTriggerTimestamp", &stamp) == 0 && stamp == 0);
        static std::atomic<int> invalidated{0};
        const LrxInvalidationCallback callback = [](const LrxHandle, const char*, void*) { ++invalidated; };
        CHECK(LrxFeatureInvalidationRegister(camera, "EventFrameTriggerTimestamp", callback, nullptr) == 0);
        const uint32_t id = 40002;
        uint32_t done = 0;
        CHECK(LrxMemoryWrite(camera, kTestEventRegister, 4, reinterpret_cast<const char*>(&id), &done) == 0);
        int64_t frame = 0;
        for (int i = 0; i < 500 && stamp != 0x0000000100000002ll; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            CHECK(LrxFeatureIntGet(camera, "EventFrameTriggerTimestamp", &stamp) == 0);
        }
        CHECK(stamp == 0x0000000100000002ll);
        CHECK(LrxFeatureIntGet(camera, "EventFrameTriggerFrameID", &frame) == 0 && frame == 7);
        for (int i = 0; i < 500 && invalidated.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        CHECK(invalidated.load() > 0);
        return std::string();
    });
}

// A GigE Vision event entry shorter than 16 bytes carries no timestamp: it is dropped, and the
// event features keep what they read.
TEST(CameraTest, ShortGigEVisionEventEntriesAreDropped)
{
    InOwnProcess(ProducerInDirectory("TestProducerGEVCamera"), [](const fs::path&) {
        LrxHandle camera = nullptr;
        if (std::string failure = OpenFirst(1, &camera); !failure.empty())
            return failure;
        CHECK(FeaturesReady(camera));
        constexpr uint32_t kShort = 0x20000; // the test producer cuts the entry to 12 bytes
        const uint32_t events[] = {40002 | kShort, 40000};
        for (const uint32_t id : events) {
            uint32_t done = 0;
            CHECK(LrxMemoryWrite(camera, kTestEventRegister, 4, reinterpret_cast<const char*>(&id), &done) ==
                  0);
        }
        // Events are served in order: once the whole entry of 40000 is in, the short one was seen.
        int64_t start = 0;
        for (int i = 0; i < 500 && start != 0x0000000100000002ll; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            CHECK(LrxFeatureIntGet(camera, "EventStartTimestamp", &start) == 0);
        }
        CHECK(start == 0x0000000100000002ll);
        int64_t trigger = -1;
        CHECK(LrxFeatureIntGet(camera, "EventFrameTriggerTimestamp", &trigger) == 0);
        if (trigger != 0)
            return "the short entry set the timestamp " + std::to_string(trigger);
        return std::string();
    });
}

TEST(CameraTest, GigEVisionIPAddressIsReadOnceThenCached)
{
    InOwnProcess(ProducerInDirectory("TestProducerGEV"), [](const fs::path&) {
        LrxHandle camera = nullptr;
        if (std::string failure = OpenFirst(1, &camera); !failure.empty())
            return failure;
        CHECK(FeaturesReady(camera));
        const uint8_t first[4] = {10, 0, 0, 5}, second[4] = {10, 0, 0, 6};
        uint32_t done = 0;
        CHECK(LrxMemoryWrite(camera, 0x24, 4, reinterpret_cast<const char*>(first), &done) == 0);
        int64_t address = 0;
        CHECK(LrxFeatureIntGet(camera, "GevCurrentIPAddress", &address) == 0 && address == 0x0A000005);
        CHECK(LrxMemoryWrite(camera, 0x24, 4, reinterpret_cast<const char*>(second), &done) == 0);
        CHECK(LrxFeatureIntGet(camera, "GevCurrentIPAddress", &address) == 0 && address == 0x0A000005);
        // The read-only description: no writing the persistent address.
        CHECK(LrxFeatureIntSet(camera, "GevPersistentIPAddress", 1) != 0);
        return std::string();
    });
}

TEST(CameraTest, GigEVisionConfigurationAccess)
{
    InOwnProcess(ProducerInDirectory("TestProducerGEV"), [](const fs::path&) {
        LrxHandle camera = nullptr;
        if (std::string failure = OpenFirst(4, &camera); !failure.empty())
            return failure;
        CHECK(FeaturesReady(camera));
        // Only the IP configuration: the camera's own features are not there.
        CHECK(FeatureType(camera, "Width") == 0);
        CHECK(LrxFeatureIntSet(camera, "GevPersistentIPAddress", 0x0A000007) == 0);
        uint8_t bytes[4] = {};
        uint32_t done = 0;
        CHECK(LrxMemoryRead(camera, 0x64C, 4, reinterpret_cast<char*>(bytes), &done) == 0);
        CHECK(bytes[0] == 10 && bytes[3] == 7);
        // Apply writes the big-endian 2 to 0x10008.
        CHECK(LrxFeatureCommandRun(camera, "GevIPConfigurationApply") == 0);
        CHECK(LrxMemoryRead(camera, 0x10008, 4, reinterpret_cast<char*>(bytes), &done) == 0);
        CHECK(bytes[0] == 0 && bytes[3] == 2);
        return std::string();
    });
}

// The third camera serves `description` from its file beside the producer.
std::function<std::string(const fs::path&)> ThirdCameraDescribedBy(const std::string& description)
{
    return [description](const fs::path& root) {
        std::ofstream(root / "TestCamera.xml") << description;
        return ProducerInDirectory("TestProducerU3V")(root);
    };
}

std::string OriginalDescription()
{
    return testproducer::ReadDescription(std::string(TP_DIR) + "/TestCamera.xml");
}

std::string OpenThird(LrxHandle* camera)
{
    CHECK(LrxStartup() == 0);
    CHECK(LrxCameraOpen("DEV_TP0003", LrxAccessModeFull, camera) == 0);
    CHECK(FeaturesReady(*camera));
    return std::string();
}

std::string CategoryOf(LrxHandle camera, const char* name)
{
    LrxFeatureInfo info{};
    if (LrxFeatureInfoQuery(camera, name, &info, sizeof info) != 0 || info.category == nullptr)
        return "(no information)";
    return info.category;
}

// A description is outside data. Categories may list categories that others list too (no loop):
// with two categories per level each listing both of the next, 40 levels make 2^40 paths. The
// camera opens, and a feature listed by several categories keeps the path of the one a walk of
// every path reaches last.
TEST(CameraTest, SharedSubCategoriesGiveEachFeatureThePathReachedLast)
{
    InOwnProcess(ThirdCameraDescribedBy(testproducer::WithSharedCategories(OriginalDescription())),
                 [](const fs::path&) {
                     LrxHandle camera = nullptr;
                     if (std::string failure = OpenThird(&camera); !failure.empty())
                         return failure;
                     const struct
                     {
                         const char* feature;
                         std::string category;
                     } expected[] = {
                         {"SharedLeafA", testproducer::LastSharedPath('A')},
                         {"SharedLeafB", testproducer::LastSharedPath('B')},
                         {"SharedLeafBoth", testproducer::LastSharedPath('B')},
                         {"Width", "/ImageFormatControl"},
                     };
                     for (const auto& e : expected) {
                         const std::string category = CategoryOf(camera, e.feature);
                         if (category != e.category)
                             return std::string(e.feature) + " in " + category;
                     }
                     return std::string();
                 });
}

// Formulas whose inputs are shared (two per level, each adding both of the next; 2^40 paths): the
// camera opens, and the top formula is read and described.
TEST(CameraTest, SharedFormulaInputsAreWalkedOncePerNode)
{
    const std::string description =
        testproducer::WithSharedFormulaInputs(OriginalDescription(), "Knife", "SharedFormulas");
    InOwnProcess(ThirdCameraDescribedBy(description), [](const fs::path&) {
        LrxHandle camera = nullptr;
        if (std::string failure = OpenThird(&camera); !failure.empty())
            return failure;
        int64_t value = 0;
        CHECK(LrxFeatureIntGet(camera, "Knife0A", &value) == 0);
        CHECK(value == (int64_t{1} << testproducer::kSharedLevels));
        LrxFeatureInfo info{};
        CHECK(LrxFeatureInfoQuery(camera, "Knife0A", &info, sizeof info) == 0);
        CHECK(info.pollingTime == 0 && (info.flags & LrxFeatureFlagsVolatile) == 0);
        CHECK(CategoryOf(camera, "KnifeBase") == "/SharedFormulas");
        return std::string();
    });
}

// Conditions and uncached formulas over shared nodes (2^40 paths each): the camera opens, and
// each read reads the shared register afresh.
TEST(CameraTest, SharedConditionsAndUncachedInputsAreReadOncePerRead)
{
    InOwnProcess(ThirdCameraDescribedBy(testproducer::WithSharedConditions(OriginalDescription())),
                 [](const fs::path&) {
                     LrxHandle camera = nullptr;
                     if (std::string failure = OpenThird(&camera); !failure.empty())
                         return failure;
                     LrxBool readable = 0, writable = 0;
                     CHECK(LrxFeatureAccessQuery(camera, "SharedCondition0A", &readable, &writable) == 0);
                     CHECK(readable && !writable);
                     for (const int64_t source : {1, 0, 3}) {
                         int64_t sum = -1;
                         CHECK(LrxFeatureIntSet(camera, "FileAccessLength", source) == 0);
                         CHECK(LrxFeatureIntGet(camera, "SharedSum0A", &sum) == 0);
                         CHECK(sum == source << testproducer::kSharedLevels);
                         CHECK(LrxFeatureAccessQuery(camera, "SharedGuarded", &readable, &writable) == 0);
                         CHECK((readable != 0) == (source != 0));
                     }
                     return std::string();
                 });
}

// Nodes of a left-out category (DeviceInformation) between a feature and the feature it affects,
// each invalidated by all ten of the next level (10^10 paths): the feature list is made, and the
// affected feature found.
TEST(CameraTest, SharedInvalidatorsOfLeftOutNodesAreWalkedOncePerNode)
{
    const std::string description =
        testproducer::WithSharedInvalidators(OriginalDescription(), "DeviceInformation");
    InOwnProcess(ThirdCameraDescribedBy(description), [](const fs::path&) {
        LrxHandle camera = nullptr;
        if (std::string failure = OpenThird(&camera); !failure.empty())
            return failure;
        uint32_t count = 0;
        CHECK(LrxFeaturesList(camera, nullptr, 0, &count, sizeof(LrxFeatureInfo)) == 0);
        std::vector<LrxFeatureInfo> features(count);
        CHECK(LrxFeaturesList(camera, features.data(), count, &count, sizeof(LrxFeatureInfo)) == 0);
        LrxFeatureInfo affected[4] = {};
        uint32_t found = 0;
        CHECK(LrxFeatureListAffected(camera, "SharedInvalidatorBeyond", affected, 4, &found,
                                     sizeof(LrxFeatureInfo)) == 0);
        CHECK(found == 1 && std::string(affected[0].name) == "SharedPolled");
        CHECK(CategoryOf(camera, "SharedInvalidator1_0") == "(no information)");
        return std::string();
    });
}

} // namespace
