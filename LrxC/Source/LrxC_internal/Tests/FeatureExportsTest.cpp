// The feature exports on a camera handle of a started library: the order of their checks, reads
// and writes of the test producer camera's features with the outputs the exports copy, and the
// temporary feature-access handle inside a chunk access callback.
#include "Aggregate.h"
#include "ApiState.h"
#include "ChunkAccessHandleRegistry.h"
#include "Features.h"
#include "Global.h"
#include "LrxC.h"
#include "ModuleCreation.h"
#include "Producer.h"
#include "RemoteDeviceActor.h"
#include "RemoteDeviceProxy.h"
#include "TestCamera.h"
#include "TestFiles.h"
#include "llk/AutoreleasePool.h"
#include "llk/String.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace lrx::test {
namespace {

namespace fs = std::filesystem;

// WidthRegister reads this address through the proxy's memory access, which gives the tests a
// value to hold against that of the feature exports.
constexpr uint64_t kWidthRegister = 0x100;

// Does nothing when called. The tests need its address, by which a registration is found again.
void Ignore(const LrxHandle, const char*, void*) {}

// One library start-up for the whole program, on a producer other than the camera's.
class StartedLibrary : public ::testing::Environment
{
public:
    // The files must be in place before LrxStartup, which gets the settings file and the producer
    // as one list of paths joined by a colon. If the start fails, the fatal assertion marks the
    // whole run as failed.
    void SetUp() override
    {
        SetUpApiState();
        fs::copy_file(std::string(TP_DIR) + "/TestProducerGEV.cti", dir / "TestProducerGEV.cti");
        WriteText(dir / "LrxC.xml",
                  "<Settings><TlLoading><TlVendor vendor-type='*' active='true'/></TlLoading></Settings>");
        const std::string list = (dir / "LrxC.xml") + ":" + (dir / "TestProducerGEV.cti");
        ASSERT_EQ(LrxStartup(list.c_str()), 0);
    }
    void TearDown() override { LrxShutdown(); }

private:
    // Lives as long as the environment object and so outlasts TearDown: the copied producer is
    // still on disk while the library shuts down.
    TempDir dir;
};

// Runs during static initialisation, before main, so that the environment is known when the tests
// start. GoogleTest takes ownership of the object and deletes it.
const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

// Builds a full camera for each test, from its own aggregate over an opened device to an enabled
// proxy, and hands the test the public handle `camera`. The proxy stays at hand for looking behind
// the exports.
class FeatureExports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(GetGlobal(), nullptr);
        aggregate = llk::Retained(
            cAggregate::Create((std::string(TP_DIR) + "/TestProducerU3V.cti").c_str(), GetGlobal()));
        ASSERT_NE(aggregate, nullptr);
        ASSERT_TRUE(opened.Open(aggregate));
        device = opened.device;
        int32_t code = -1;
        {
            // The inner pool frees the temporary objects of the creation at the end of this block.
            // Retained gives the fixture its own reference to the proxy, which therefore outlives
            // the pool.
            llk::cAutoreleasePool inner;
            llk::cString* identifier = llk::cString::New("TestCamera#0", false);
            proxy = llk::Retained(dynamic_cast<RemoteDevice::RemoteDeviceProxy*>(
                CreateRemoteDeviceModule(nullptr, identifier, aggregate, device, RemoteDevice::kAccessFull,
                                         IFeatures::kEventU3V, IFeatures::kChunkGEV, &code)));
        }
        // Asserted after the block, with the inner pool already drained. A module of another class
        // would have become null in the dynamic_cast and stops the test at the next line.
        ASSERT_EQ(code, 0);
        ASSERT_NE(proxy, nullptr);
        // AddProxy fills in the handle that the exports look up. Without it each call on `camera`
        // would concern handle 0, which is answered with -4.
        ASSERT_EQ(GetGlobal()->AddProxy(proxy, &camera), 0);
        ASSERT_EQ(proxy->Enable(), 0);
    }
    // GoogleTest calls this even when an assertion in SetUp failed, hence the null check on the
    // proxy. The order is that of SetUp reversed: the proxy leaves the handle table and is
    // released before the device closes, and the aggregate goes last.
    void TearDown() override
    {
        if (proxy && GetGlobal())
            GetGlobal()->RemoveProxy(proxy);
        llk::ReleaseField(proxy);
        opened.Close();
        llk::ReleaseField(aggregate);
    }
    uint32_t WidthRegister()
    {
        uint32_t value = 0, done = 0;
        // A non-fatal check, because the fatal ones need a function that returns void. If the read
        // fails, the result is whatever `value` holds, at first 0.
        EXPECT_EQ(proxy->MemoryRead(kWidthRegister, &value, sizeof value, &done), 0);
        return value;
    }

    // Declared first and so destroyed last, after the other members and after TearDown.
    llk::cAutoreleasePool pool;
    cAggregate* aggregate = nullptr;
    tTestCamera opened;
    DEV_HANDLE device = nullptr;
    RemoteDevice::RemoteDeviceProxy* proxy = nullptr;
    LrxHandle camera = 0;
};

// Many rows break more than one rule, and the code shows which check came first. The first row has
// an unknown handle, no count output and a record size of 87: the answer is -8 for the size, not
// -7 for the pointer or -4 for the handle. In the integer read a null output on an unknown handle
// gives -7, so there the pointer comes before the handle.
TEST_F(FeatureExports, ChecksInTheirOrder)
{
    LrxFeatureInfo info[2] = {};
    LrxFeatureEnumEntry entry = {};
    // A value that no call should produce. It is offered as an output to calls that must be
    // refused and is checked after the loop.
    uint32_t u32 = 77;
    int64_t i64 = 0;
    double d = 0;
    LrxBool b = 0;
    const char* text = nullptr;
    char buffer[8] = {};
    // Of the right kind, but with a number under which no proxy is registered, so a refusal with
    // -4 comes from the lookup and not from the kind.
    const LrxHandle unknown = MakeHandle(kKindRemoteDevice, 999999);
    const LrxHandle otherSupervisor = MakeHandle(kKindSupervisor, 2);
    const struct
    {
        const char* name;
        // Held as a function so that the call runs in the loop, where a mismatch is reported with
        // the row's name.
        std::function<LrxErrorType()> call;
        LrxErrorType expected;
    } cases[] = {
        {"list size before pointers", [&] { return LrxFeaturesList(unknown, info, 1, nullptr, 87); }, -8},
        {"list without outputs", [&] { return LrxFeaturesList(camera, nullptr, 1, nullptr, 87); }, -7},
        {"list unknown handle", [&] { return LrxFeaturesList(unknown, nullptr, 1, &u32, 0); }, -4},
        {"info size before name", [&] { return LrxFeatureInfoQuery(camera, nullptr, info, 80); }, -8},
        {"info null name", [&] { return LrxFeatureInfoQuery(camera, nullptr, info, sizeof info[0]); }, -7},
        {"info null record", [&] { return LrxFeatureInfoQuery(camera, "Width", nullptr, sizeof info[0]); },
         -7},
        {"int get null value", [&] { return LrxFeatureIntGet(camera, "Width", nullptr); }, -7},
        {"int get pointer before handle", [&] { return LrxFeatureIntGet(unknown, "Width", nullptr); }, -7},
        {"int get unknown handle", [&] { return LrxFeatureIntGet(unknown, "Width", &i64); }, -4},
        {"int get handle 0", [&] { return LrxFeatureIntGet(0, "Width", &i64); }, -4},
        {"int set other kind-1 handle", [&] { return LrxFeatureIntSet(otherSupervisor, "Width", 8); }, -4},
        {"int range no bounds", [&] { return LrxFeatureIntRangeQuery(camera, "Width", nullptr, nullptr); },
         -7},
        {"int increment null output", [&] { return LrxFeatureIntIncrementQuery(camera, "Width", nullptr); },
         -7},
        {"valid values no outputs",
         [&] { return LrxFeatureIntValidValueSetQuery(camera, "Width", nullptr, 0, nullptr); }, -7},
        {"float get handle before gate", [&] { return LrxFeatureFloatGet(unknown, "ExposureTime", &d); }, -4},
        {"enum get null output", [&] { return LrxFeatureEnumGet(camera, "PixelFormat", nullptr); }, -7},
        {"enum set null value", [&] { return LrxFeatureEnumSet(camera, "PixelFormat", nullptr); }, -7},
        {"enum available null output",
         [&] { return LrxFeatureEnumIsAvailable(camera, "PixelFormat", "Mono8", nullptr); }, -7},
        {"enum as string null output",
         [&] { return LrxFeatureEnumAsString(camera, "PixelFormat", 1, nullptr); }, -7},
        {"entry size", [&] { return LrxFeatureEnumEntryGet(camera, "PixelFormat", "Mono8", &entry, 48); },
         -8},
        {"entry null record",
         [&] { return LrxFeatureEnumEntryGet(camera, "PixelFormat", "Mono8", nullptr, sizeof entry); }, -7},
        {"enum as int null output",
         [&] { return LrxFeatureEnumAsInt(camera, "PixelFormat", "Mono8", nullptr); }, -7},
        {"enum range no outputs",
         [&] { return LrxFeatureEnumRangeQuery(camera, "PixelFormat", nullptr, 4, nullptr); }, -7},
        {"string get nothing to fill",
         [&] { return LrxFeatureStringGet(camera, "DeviceModelName", nullptr, 8, nullptr); }, -7},
        {"string get size 0", [&] { return LrxFeatureStringGet(camera, "DeviceModelName", buffer, 0, &u32); },
         -7},
        {"string set null value", [&] { return LrxFeatureStringSet(camera, "DeviceModelName", nullptr); },
         -7},
        {"string max null",
         [&] { return LrxFeatureStringMaxlengthQuery(camera, "DeviceModelName", nullptr); }, -7},
        {"bool get null", [&] { return LrxFeatureBoolGet(camera, "Flag", nullptr); }, -7},
        {"command unknown handle", [&] { return LrxFeatureCommandRun(unknown, "AcquisitionStop"); }, -4},
        {"command temporary handle outside a callback",
         [&] { return LrxFeatureCommandRun(0x8000000000000001ull, "AcquisitionStop"); }, -4},
        {"raw get null size", [&] { return LrxFeatureRawGet(camera, "Width", buffer, 4, nullptr); }, -7},
        {"register null callback",
         [&] { return LrxFeatureInvalidationRegister(camera, "Width", nullptr, nullptr); }, -7},
        {"unregister never registered",
         [&] { return LrxFeatureInvalidationUnregister(camera, "Width", &Ignore); }, -33},
        {"no such feature", [&] { return LrxFeatureIntGet(camera, "Nothing", &i64); }, -3},
        {"wrong type", [&] { return LrxFeatureFloatGet(camera, "Width", &d); }, -10},
        {"read-only write", [&] { return LrxFeatureIntSet(camera, "PayloadSize", 8); }, -6},
        {"enum of another type", [&] { return LrxFeatureEnumGet(camera, "Width", &text); }, -10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.name;
    // Two rows pass this variable, the list on an unknown handle and the string read with size 0.
    // Neither may touch it.
    EXPECT_EQ(u32, 77u) << "nothing written on a refusal";
    EXPECT_EQ(b, 0);
}

TEST_F(FeatureExports, ReadsAndWritesTheCamerasFeatures)
{
    int64_t width = 0;
    EXPECT_EQ(LrxFeatureIntGet(camera, "Width", &width), 0);
    // The export must agree with the register itself. After the write below, the register is read
    // again to show that 328, which is 41 steps of 8, reached the camera.
    EXPECT_EQ(width, static_cast<int64_t>(WidthRegister()));
    EXPECT_EQ(LrxFeatureIntSet(camera, "Width", 328), 0);
    EXPECT_EQ(WidthRegister(), 328u);
    int64_t minimum = 0, maximum = 0, increment = 0;
    // Either bound may be left out with a null pointer; it takes both being null to get -7, as the
    // table of refusals has it.
    EXPECT_EQ(LrxFeatureIntRangeQuery(camera, "Width", nullptr, &maximum), 0);
    EXPECT_EQ(maximum, 4096);
    EXPECT_EQ(minimum, 0) << "only the bounds asked for";
    EXPECT_EQ(LrxFeatureIntIncrementQuery(camera, "Width", &increment), 0);
    EXPECT_EQ(increment, 8);

    EXPECT_EQ(LrxFeatureFloatSet(camera, "ExposureTime", 1250.5), 0);
    double exposure = 0;
    EXPECT_EQ(LrxFeatureFloatGet(camera, "ExposureTime", &exposure), 0);
    // Exact comparison is fine here: 1250.5 has a finite binary form, so storing it loses nothing.
    EXPECT_EQ(exposure, 1250.5);

    // Both start with the opposite of the expected answer, so an output that was not written fails
    // the test.
    LrxBool readable = 0, writeable = 1;
    EXPECT_EQ(LrxFeatureAccessQuery(camera, "PayloadSize", &readable, &writeable), 0);
    EXPECT_EQ(readable, 1);
    EXPECT_EQ(writeable, 0);

    // Filled with a marker to tell cleared slots from untouched ones: of the 8 slots offered, 3
    // get names and the other 5 must be set to null.
    const char* names[8];
    for (auto& n : names)
        n = "stale";
    uint32_t found = 0;
    EXPECT_EQ(LrxFeatureEnumRangeQuery(camera, "PixelFormat", names, 8, &found), 0);
    EXPECT_EQ(found, 3u);
    EXPECT_STREQ(names[2], "Mono16");
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ(names[i], nullptr) << i;
    // Room for 2 of 3 entries gives -9, and the count still tells the full 3, so a caller can size
    // the next try.
    EXPECT_EQ(LrxFeatureEnumRangeQuery(camera, "PixelFormat", names, 2, &found), -9);
    EXPECT_EQ(found, 3u);
    EXPECT_EQ(LrxFeatureEnumSet(camera, "PixelFormat", "Mono16"), 0);
    const char* format = nullptr;
    EXPECT_EQ(LrxFeatureEnumGet(camera, "PixelFormat", &format), 0);
    EXPECT_STREQ(format, "Mono16");
    int64_t value = 0;
    // The feature stands on Mono16 here, so the two conversions must work for entries other than
    // the current one.
    EXPECT_EQ(LrxFeatureEnumAsInt(camera, "PixelFormat", "BayerRG8", &value), 0);
    EXPECT_EQ(value, 0x01080009);
    const char* symbolic = nullptr;
    EXPECT_EQ(LrxFeatureEnumAsString(camera, "PixelFormat", 0x01080001, &symbolic), 0);
    EXPECT_STREQ(symbolic, "Mono8");
    LrxFeatureEnumEntry entry = {};
    EXPECT_EQ(LrxFeatureEnumEntryGet(camera, "PixelFormat", "Mono8", &entry, sizeof entry), 0);
    EXPECT_EQ(entry.intValue, 0x01080001);

    uint32_t needed = 0;
    // The first call has no buffer and asks for the size, which includes the terminator; the
    // second passes a buffer of just that size. Comparing through c_str() leaves the terminator
    // out.
    EXPECT_EQ(LrxFeatureStringGet(camera, "DeviceModelName", nullptr, 0, &needed), 0);
    EXPECT_GT(needed, 1u);
    std::string model(needed, '\0');
    uint32_t filled = 0;
    EXPECT_EQ(LrxFeatureStringGet(camera, "DeviceModelName", model.data(), needed, &filled), 0);
    EXPECT_EQ(filled, needed);
    EXPECT_EQ(std::string(model.c_str()), "TestCamera");
    uint32_t maxLength = 0;
    EXPECT_EQ(LrxFeatureStringMaxlengthQuery(camera, "DeviceUserID", &maxLength), 0);
    // At least 15 characters, which with the terminator fill the 16 bytes of `user` below. The
    // filled size is optional once there is a buffer, so that read passes null for it.
    EXPECT_GE(maxLength, 15u);
    EXPECT_EQ(LrxFeatureStringSet(camera, "DeviceUserID", "left"), 0);
    char user[16] = {};
    EXPECT_EQ(LrxFeatureStringGet(camera, "DeviceUserID", user, sizeof user, nullptr), 0);
    EXPECT_STREQ(user, "left");

    EXPECT_EQ(LrxFeatureCommandRun(camera, "AcquisitionStop"), 0);
    LrxBool done = 0;
    EXPECT_EQ(LrxFeatureCommandIsDone(camera, "AcquisitionStop", &done), 0);

    EXPECT_EQ(LrxFeatureInvalidationRegister(camera, "Width", &Ignore, nullptr), 0);
    // The same function on the same feature a second time is refused with -33, the code that also
    // answers an unregistration without a registration.
    EXPECT_EQ(LrxFeatureInvalidationRegister(camera, "Width", &Ignore, nullptr), -33);
    EXPECT_EQ(LrxFeatureInvalidationUnregister(camera, "Width", &Ignore), 0);
}

// Two lists with different manners when the room is too small: LrxFeaturesList reports the full
// count along with -9, while LrxFeatureListSelected leaves the count alone.
TEST_F(FeatureExports, ListsWithTheirCounts)
{
    uint32_t count = 0;
    // A question for the count alone takes no records, and then a record size of 0 is accepted.
    ASSERT_EQ(LrxFeaturesList(camera, nullptr, 0, &count, 0), 0);
    ASSERT_GT(count, 2u);
    // Three records more than there are features, all marked with 99. The marks show which records
    // a call wrote to.
    std::vector<LrxFeatureInfo> infos(count + 3);
    for (auto& info : infos)
        info.dataType = 99;
    uint32_t found = 0;
    // With a length of 2, records 0 and 1 are filled and record 2 must keep its mark.
    EXPECT_EQ(LrxFeaturesList(camera, infos.data(), 2, &found, sizeof(LrxFeatureInfo)), -9);
    EXPECT_EQ(found, count);
    EXPECT_NE(infos[1].name, nullptr);
    EXPECT_EQ(infos[2].dataType, 99u) << "nothing beyond the list's length";
    EXPECT_EQ(LrxFeaturesList(camera, infos.data(), count + 3, &found, sizeof(LrxFeatureInfo)), 0);
    // When the room is more than enough, the three spare records are cleared and not left with
    // their marks.
    for (uint32_t i = count; i < count + 3; ++i) {
        EXPECT_EQ(infos[i].name, nullptr) << i;
        EXPECT_EQ(infos[i].dataType, 0u) << i;
    }

    LrxFeatureInfo selected[1] = {};
    uint32_t selectedCount = 42;
    EXPECT_EQ(LrxFeatureListSelected(camera, "TimerIndex", selected, 1, &selectedCount, sizeof selected[0]),
              0);
    EXPECT_EQ(selectedCount, 1u);
    EXPECT_STREQ(selected[0].name, "TimerDelay");
    // Set back to 42, because the call before wrote 1 into it.
    selectedCount = 42;
    EXPECT_EQ(LrxFeatureListSelected(camera, "GainSelector", selected, 0, &selectedCount, sizeof selected[0]),
              -9);
    EXPECT_EQ(selectedCount, 42u) << "left as it was after -9";
}

// What the callback saw, for checking after it has returned. The codes start at 1, which no check
// expects, so a callback that did not run is noticed.
struct tInCallback
{
    LrxHandle camera = 0;
    int32_t viaTemporary = 1;
    int32_t viaCamera = 1;
    int32_t command = 1;
    int64_t width = 0;
    LrxHandle temporary = 0;
};

// Runs inside ChunkAccess and only records: the checks are made by the test once the call is over.
// The returned 0 is what arrives in callbackResult.
LrxErrorType UsesTheHandles(const LrxHandle handle, void* context)
{
    auto* seen = static_cast<tInCallback*>(context);
    seen->temporary = handle;
    seen->viaTemporary = LrxFeatureIntGet(handle, "Width", &seen->width);
    int64_t again = 0;
    // The camera's own handle is served on the spot too: queued it would wait for this callback.
    seen->viaCamera = LrxFeatureIntGet(seen->camera, "Width", &again);
    seen->command = LrxFeatureCommandRun(handle, "AcquisitionStop");
    return 0;
}

// Goes below the exports and hands the proxy a chunk access record directly, with a temporary
// handle made by the test.
TEST_F(FeatureExports, TemporaryHandleInsideAChunkAccessCallback)
{
    uint8_t buffer[16] = {1, 2, 3, 4, 5, 6, 7, 8, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 8};
    LrxFrame frame = {};
    frame.buffer = buffer;
    frame.bufferSize = sizeof buffer;
    tInCallback seen;
    seen.camera = camera;
    int32_t result = 1;
    RemoteDevice::ChunkAccessData record;
    // Ties a new temporary handle to this proxy. The result 0 would mean that there is none, so it
    // is ruled out before use.
    record.handle = ChunkAccessHandles().Insert(proxy);
    record.frame = &frame;
    record.callback = &UsesTheHandles;
    record.userContext = &seen;
    record.callbackResult = &result;
    ASSERT_NE(record.handle, 0u);
    // The record points to locals of this test, and the results are read right after, so the
    // callback must have run to its end before this call returns.
    EXPECT_EQ(proxy->ChunkAccess(&record), 0);
    // Has to come after ChunkAccess, because the callback still looks the handle up. From here on
    // the handle is unknown, and the last check gets -4.
    ChunkAccessHandles().Remove(record.handle);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(seen.viaTemporary, 0);
    EXPECT_EQ(seen.width, static_cast<int64_t>(WidthRegister()));
    EXPECT_EQ(seen.viaCamera, 0);
    // Reads work through both handles inside the callback, but running a command does not.
    EXPECT_EQ(seen.command, -15) << "refused on the chunk-callback thread";
    int64_t width = 0;
    EXPECT_EQ(LrxFeatureIntGet(record.handle, "Width", &width), -4) << "valid for the callback only";
}

} // namespace
} // namespace lrx::test
