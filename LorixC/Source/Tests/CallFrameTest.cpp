// The exported call frame: refusals on callback threads, argument and state checks, handle rules
// and the trace lines of a sequence of calls.
#include "ActorTestSupport.h"
#include "LibraryGlobals.h"
#include "llk/Junction.h"
#include "llk/LogFile.h"
#include "llk/Runtime.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <thread>

namespace lrx::test {
namespace {

// The handle that names the supervisor, which in these tests is the fixture's test module. It is a
// valid handle but neither a camera nor an interface, and several checks depend on that.
const LrxHandle kSupervisor = LRX_API_HANDLE;

// The library globals with a started state whose supervisor is a test module.
class CallFrameTest : public ::testing::Test
{
protected:
    // Brings the globals to the state a started library would have, without calling LrxStartup.
    // The started flag is set last, when the supervisor is in place.
    void SetUp() override
    {
        OnLibraryLoad(reinterpret_cast<const void*>(&TestDescription));
        tLibraryGlobals& g = LibraryGlobals();
        ASSERT_TRUE(g.loaded);
        ASSERT_TRUE(module_.Make(g.global));
        // The globals hold a reference of their own, which TearDown gives back with ReleaseField
        // before it closes the module.
        g.supervisor = llk::Retained<pProxy>(module_.proxy);
        g.started = true;
    }
    // Undoes SetUp in reverse: calls are turned away first, then the supervisor reference goes,
    // then the module. The pool is drained before the unload, so that objects waiting in it are
    // released while the library's globals still exist.
    void TearDown() override
    {
        tLibraryGlobals& g = LibraryGlobals();
        g.started = false;
        llk::ReleaseField(g.supervisor);
        module_.Close();
        pool_.Drain();
        OnLibraryUnload();
    }
    // Runs the call on a thread that carries the marker.
    template <typename F> static int32_t OnMarkedThread(uintptr_t marker, F call)
    {
        // A start value that no case expects, so a call that never ran cannot pass for a success.
        int32_t result = 99;
        // The marker is a value of the thread, so the call gets a thread of its own and the test's
        // thread stays unmarked. The new thread also needs its own pool for objects released late.
        std::thread thread([&] {
            llk::cAutoreleasePool pool;
            llk::SetThreadValue(reinterpret_cast<void*>(marker));
            result = call();
            llk::SetThreadValue(nullptr);
        });
        // The lambda writes to a local variable by reference, so the thread must have ended before
        // the result is read or the function returns.
        thread.join();
        return result;
    }
    llk::cAutoreleasePool pool_;
    TestModule module_;
};

struct tRefusalCase
{
    const char* what;
    uintptr_t marker;
    // A plain function pointer, which a lambda converts to only if it captures nothing. This is
    // why the table's calls use the variables at namespace scope below.
    int32_t (*call)();
    int32_t expected;
};

int64_t gValue = 0;
LrxFrame gFrame;

// On the invalidation thread every write to a feature is refused with -15 while a read passes. On
// the frame thread a feature may be set, but opening, closing, announcing, revoking and starting
// or ending a capture are refused. Handle 100 names no camera, so a -15 for it also shows that the
// thread is checked before the handle: queueing, which is allowed, gets as far as -5.
const tRefusalCase kRefusals[] = {
    {"IntSet", kInvalidationThreadMarker, [] { return LrxFeatureIntSet(kSupervisor, "Width", 1); }, -15},
    {"FloatSet", kInvalidationThreadMarker, [] { return LrxFeatureFloatSet(kSupervisor, "Width", 1.0); },
     -15},
    {"EnumSet", kInvalidationThreadMarker, [] { return LrxFeatureEnumSet(kSupervisor, "Width", "A"); }, -15},
    {"StringSet", kInvalidationThreadMarker, [] { return LrxFeatureStringSet(kSupervisor, "Label", "A"); },
     -15},
    {"BoolSet", kInvalidationThreadMarker, [] { return LrxFeatureBoolSet(kSupervisor, "Width", 1); }, -15},
    {"CommandRun", kInvalidationThreadMarker, [] { return LrxFeatureCommandRun(kSupervisor, "Width"); }, -15},
    {"RawSet", kInvalidationThreadMarker, [] { return LrxFeatureRawSet(kSupervisor, "Blob", "12345678", 8); },
     -15},
    {"IntGet", kInvalidationThreadMarker, [] { return LrxFeatureIntGet(kSupervisor, "Width", &gValue); }, 0},
    {"Startup", kInvalidationThreadMarker, [] { return LrxStartup(); }, -15},
    {"IntSet on frame thread", kFrameThreadMarker, [] { return LrxFeatureIntSet(kSupervisor, "Width", 1); },
     0},
    {"CameraOpen", kFrameThreadMarker,
     [] {
         LrxHandle h;
         return LrxCameraOpen("x", 1, &h);
     },
     -15},
    {"CameraClose", kFrameThreadMarker, [] { return LrxCameraClose((LrxHandle)100); }, -15},
    {"FrameAnnounce", kFrameThreadMarker, [] { return LrxFrameAnnounce((LrxHandle)100, &gFrame, 104); }, -15},
    {"FrameRevoke", kFrameThreadMarker, [] { return LrxFrameRevoke((LrxHandle)100, &gFrame); }, -15},
    {"FrameRevokeAll", kFrameThreadMarker, [] { return LrxFrameRevokeAll((LrxHandle)100); }, -15},
    {"CaptureStart", kFrameThreadMarker, [] { return LrxCaptureStart((LrxHandle)100); }, -15},
    {"CaptureEnd", kFrameThreadMarker, [] { return LrxCaptureEnd((LrxHandle)100); }, -15},
    // Queueing is allowed on a frame thread: it fails only for the unknown camera.
    {"CaptureFrameQueue", kFrameThreadMarker,
     [] { return LrxCaptureFrameQueue((LrxHandle)100, &gFrame, nullptr); }, -5},
    {"Startup on frame thread", kFrameThreadMarker, [] { return LrxStartup(); }, -15},
};

// Each call gets a fresh marked thread, and the text of the case names the one that failed.
TEST_F(CallFrameTest, CallbackThreadsAreRefusedWhatTheyMayNotDo)
{
    for (const tRefusalCase& c : kRefusals)
        EXPECT_EQ(OnMarkedThread(c.marker, c.call), c.expected) << c.what;
}

TEST_F(CallFrameTest, ChecksStateAndHandles)
{
    int64_t value = 0;
    // A missing name is -7 and an unknown handle -4, while a valid handle with an unknown feature
    // gives -3 further down.
    EXPECT_EQ(LrxFeatureIntGet(kSupervisor, nullptr, &value), -7);
    EXPECT_EQ(LrxFeatureIntGet((LrxHandle)4711, "Width", &value), -4);
    LrxBool has = 0;
    double step = 0;
    EXPECT_EQ(LrxFeatureFloatIncrementQuery((LrxHandle)4711, "Width", &has, &step), -3);
    EXPECT_EQ(LrxFeatureIntGet(kSupervisor, "Nothing", &value), -3);
    // The supervisor is a known handle of the wrong kind. Closing it as a camera gives -5, closing
    // it as an interface -4.
    EXPECT_EQ(LrxCameraClose(kSupervisor), -5);
    EXPECT_EQ(LrxInterfaceClose(kSupervisor), -4);
    char data[4];
    uint32_t done = 0;
    EXPECT_EQ(LrxMemoryRead(kSupervisor, 0, 4, data, &done), -6);
    EXPECT_EQ(LrxFrameAnnounce(nullptr, &gFrame, 104), -4);
    // The size goes through two checks: 0 is an invalid parameter (-7), while 103 is a wrong
    // record size (-8). The call above passes both with 104 and fails only at its null handle.
    EXPECT_EQ(LrxFrameAnnounce((LrxHandle)100, &gFrame, 0), -7);
    EXPECT_EQ(LrxFrameAnnounce((LrxHandle)100, &gFrame, 103), -8);
    LrxVersionInfo version;
    EXPECT_EQ(LrxVersionQuery(nullptr, 12), -7);
    // Both arguments are wrong here, and the answer is -8: the record size is checked before the
    // pointer. With the right size of 12 the same null pointer gives -7.
    EXPECT_EQ(LrxVersionQuery(nullptr, 11), -8);
    // Without a started library a feature call answers -2, but the version can still be asked for.
    LibraryGlobals().started = false;
    EXPECT_EQ(LrxFeatureIntGet(kSupervisor, "Width", &value), -2);
    EXPECT_EQ(LrxVersionQuery(&version, 12), 0);
    EXPECT_EQ(version.major, 1u);
    EXPECT_EQ(version.minor, 9u);
    // The library is still marked as not started here, so -15 instead of -2 shows that the
    // shut-down flag is checked first.
    LibraryGlobals().shuttingDown = true;
    EXPECT_EQ(LrxFeatureIntGet(kSupervisor, "Width", &value), -15);
    // Both flags go back to what SetUp left, as TearDown expects a started library that is not
    // shutting down.
    LibraryGlobals().shuttingDown = false;
    LibraryGlobals().started = true;
    // Each call above, refused or not, must have given back its hold on the library. One left over
    // would show here as a count above zero.
    EXPECT_EQ(LibraryGlobals().calls->Holders(), 0u);
}

// Shut-down asked for on a callback thread would wait for the call that runs the callback: it does
// nothing there, and the library stays started.
TEST_F(CallFrameTest, ShutdownOnACallbackThreadLeavesTheLibraryStarted)
{
    // Both kinds of callback thread are tried in turn on the same library, so the second round
    // also depends on the first having left it intact.
    for (const uintptr_t marker : {kFrameThreadMarker, kInvalidationThreadMarker}) {
        OnMarkedThread(marker, [] {
            LrxShutdown();
            return 0;
        });
        ASSERT_TRUE(LibraryGlobals().started) << std::hex << marker;
        int64_t value = -1;
        // The flag alone would not show that the supervisor survived, so a real read through it
        // has to work as well.
        EXPECT_EQ(LrxFeatureIntGet(kSupervisor, "Width", &value), 0) << std::hex << marker;
    }
}

// The list exports check the caller's record size only when they are given records to fill; with
// none they only count.
TEST_F(CallFrameTest, ListExportsCheckTheRecordSizeOfAGivenList)
{
    using tList = LrxErrorType (*)(LrxFeatureInfo*, uint32_t, uint32_t*, uint32_t);
    // Brings the three exports to one signature, so that the same checks run on each. The two that
    // need a feature name get "Gain".
    const struct
    {
        const char* what;
        tList call;
    } lists[] = {
        {"FeaturesList", [](LrxFeatureInfo* l, uint32_t n, uint32_t* f,
                            uint32_t s) { return LrxFeaturesList(kSupervisor, l, n, f, s); }},
        {"FeatureListAffected",
         [](LrxFeatureInfo* l, uint32_t n, uint32_t* f, uint32_t s) {
             return LrxFeatureListAffected(kSupervisor, "Gain", l, n, f, s);
         }},
        {"FeatureListSelected",
         [](LrxFeatureInfo* l, uint32_t n, uint32_t* f, uint32_t s) {
             return LrxFeatureListSelected(kSupervisor, "Gain", l, n, f, s);
         }},
    };
    for (const auto& list : lists) {
        // The number found with the correct record size is the reference for all later calls on
        // this list.
        uint32_t counted = 0;
        ASSERT_EQ(list.call(nullptr, 0, &counted, sizeof(LrxFeatureInfo)), 0) << list.what;
        // None of these may equal the real record size. 95 and 97 catch a check that accepts a
        // slightly smaller or larger record, 0 and 4096 one that tests only a single direction.
        for (const uint32_t size : {0u, 95u, 97u, 4096u}) {
            // Starts with an unlikely number, so the comparison below also shows that the call
            // wrote the count.
            uint32_t found = 12345;
            EXPECT_EQ(list.call(nullptr, 0, &found, size), 0) << list.what << " " << size;
            EXPECT_EQ(found, counted) << list.what << " " << size;
            // One record more than needed. A list may be empty, and an empty vector could hand
            // over a null pointer, which would turn the call into one that only counts.
            std::vector<LrxFeatureInfo> records(counted + 1);
            EXPECT_EQ(list.call(records.data(), uint32_t(records.size()), &found, size),
                      LrxErrorInvalidStructSize)
                << list.what << " " << size;
        }
        std::vector<LrxFeatureInfo> records(counted + 1);
        uint32_t found = 0;
        EXPECT_EQ(list.call(records.data(), uint32_t(records.size()), &found, sizeof(LrxFeatureInfo)), 0)
            << list.what;
        // The array has room for one more record, yet the count must be that of the features and
        // not that of the room.
        EXPECT_EQ(found, counted) << list.what;
    }
    LrxCameraInfo camera{};
    uint32_t found = 0;
    // One byte too few here and one too many below: the size must match exactly in both
    // directions.
    EXPECT_EQ(LrxCamerasList(&camera, 1, &found, sizeof camera - 1), LrxErrorInvalidStructSize);
    LrxInterfaceInfo interface {
    };
    EXPECT_EQ(LrxInterfacesList(&interface, 1, &found, sizeof interface + 1), LrxErrorInvalidStructSize);
}

// Either bound of an integer range may be asked for alone.
TEST_F(CallFrameTest, IntRangeQueryWithOneBound)
{
    // A 32-bit unsigned register: 0 to 0xFFFFFFFF.
    int64_t minimum = 42, maximum = 42;
    // The bound starts at 42, which is neither end of the range, so a call that leaves it alone is
    // noticed.
    EXPECT_EQ(LrxFeatureIntRangeQuery(kSupervisor, "Width", &minimum, nullptr), 0);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(LrxFeatureIntRangeQuery(kSupervisor, "Width", nullptr, &maximum), 0);
    // The largest unsigned 32-bit value, 4294967295. Passed through a signed 32-bit integer on the
    // way it would come out as -1.
    EXPECT_EQ(maximum, 0xFFFFFFFFll);
    // With both bounds missing there is nothing to answer, and the call is refused.
    EXPECT_EQ(LrxFeatureIntRangeQuery(kSupervisor, "Width", nullptr, nullptr), LrxErrorInvalidParameter);
}

// A handle that names nothing: every feature export answers -4, but the float increment query,
// which answers -3.
TEST_F(CallFrameTest, FeatureExportsAnswerAnUnknownHandle)
{
    // An address made from a plain number that no module was registered under. It is only compared
    // as a handle.
    const LrxHandle unknown = reinterpret_cast<LrxHandle>(4711);
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    LrxBool b = 0;
    const char* text = nullptr;
    char buffer[8] = {};
    uint32_t n = 0;
    LrxFeatureInfo info{};
    LrxFeatureEnumEntry entry{};
    // The calls run while the array is being initialised, in the order written, and the loop
    // afterwards only compares their codes. They can share output variables because no output is
    // looked at.
    const struct
    {
        const char* what;
        LrxErrorType code;
        LrxErrorType expected;
    } cases[] = {
        {"FeaturesList", LrxFeaturesList(unknown, nullptr, 0, &n, sizeof info), -4},
        {"FeatureInfoQuery", LrxFeatureInfoQuery(unknown, "Width", &info, sizeof info), -4},
        {"FeatureListAffected", LrxFeatureListAffected(unknown, "Width", nullptr, 0, &n, sizeof info), -4},
        {"FeatureListSelected", LrxFeatureListSelected(unknown, "Width", nullptr, 0, &n, sizeof info), -4},
        {"FeatureAccessQuery", LrxFeatureAccessQuery(unknown, "Width", &b, &b), -4},
        {"FeatureIntGet", LrxFeatureIntGet(unknown, "Width", &i), -4},
        {"FeatureIntSet", LrxFeatureIntSet(unknown, "Width", 1), -4},
        {"FeatureIntRangeQuery", LrxFeatureIntRangeQuery(unknown, "Width", &i, &i), -4},
        {"FeatureIntIncrementQuery", LrxFeatureIntIncrementQuery(unknown, "Width", &i), -4},
        {"FeatureFloatGet", LrxFeatureFloatGet(unknown, "Width", &d), -4},
        {"FeatureFloatSet", LrxFeatureFloatSet(unknown, "Width", 1.0), -4},
        {"FeatureFloatRangeQuery", LrxFeatureFloatRangeQuery(unknown, "Width", &d, &d), -4},
        {"FeatureFloatIncrementQuery", LrxFeatureFloatIncrementQuery(unknown, "Width", &b, &d), -3},
        {"FeatureEnumGet", LrxFeatureEnumGet(unknown, "Width", &text), -4},
        {"FeatureEnumSet", LrxFeatureEnumSet(unknown, "Width", "A"), -4},
        {"FeatureEnumRangeQuery", LrxFeatureEnumRangeQuery(unknown, "Width", nullptr, 0, &n), -4},
        {"FeatureEnumIsAvailable", LrxFeatureEnumIsAvailable(unknown, "Width", "A", &b), -4},
        {"FeatureEnumAsInt", LrxFeatureEnumAsInt(unknown, "Width", "A", &u), -4},
        {"FeatureEnumAsString", LrxFeatureEnumAsString(unknown, "Width", 1, &text), -4},
        {"FeatureEnumEntryGet", LrxFeatureEnumEntryGet(unknown, "Width", "A", &entry, sizeof entry), -4},
        {"FeatureStringGet", LrxFeatureStringGet(unknown, "Label", buffer, sizeof buffer, &n), -4},
        {"FeatureStringSet", LrxFeatureStringSet(unknown, "Label", "A"), -4},
        {"FeatureStringMaxlengthQuery", LrxFeatureStringMaxlengthQuery(unknown, "Label", &n), -4},
        {"FeatureBoolGet", LrxFeatureBoolGet(unknown, "Width", &b), -4},
        {"FeatureBoolSet", LrxFeatureBoolSet(unknown, "Width", 1), -4},
        {"FeatureCommandRun", LrxFeatureCommandRun(unknown, "Width"), -4},
        {"FeatureCommandIsDone", LrxFeatureCommandIsDone(unknown, "Width", &b), -4},
        {"FeatureRawGet", LrxFeatureRawGet(unknown, "Blob", buffer, sizeof buffer, &n), -4},
        {"FeatureRawSet", LrxFeatureRawSet(unknown, "Blob", buffer, sizeof buffer), -4},
        {"FeatureRawLengthQuery", LrxFeatureRawLengthQuery(unknown, "Blob", &n), -4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.code, c.expected) << c.what;
}

// Every export checks its pointers and record sizes before anything else: one missing pointer or
// a record of another size is refused, whatever the handle names.
TEST_F(CallFrameTest, ExportsRefuseMissingPointersAndRecordsOfAnotherSize)
{
    // The handle is valid, so an error must come from the arguments. The camera calls in the table
    // get it too: they have to answer -7 or -8 before they notice that it is not a camera.
    const LrxHandle h = kSupervisor;
    uint64_t u = 0;
    char buffer[8] = {};
    uint32_t n = 0;
    uint64_t address = 0;
    LrxFeatureInfo info{};
    LrxFeatureEnumEntry entry{};
    LrxVersionInfo version{};
    LrxCameraInfo camera{};
    LrxInterfaceInfo iface{};
    LrxFrame frame{};
    LrxFeaturePersistSettings settings{};
    LrxHandle opened = nullptr;
    // Does nothing and is there only so that the unregister case has a callback, which leaves the
    // missing name as its one wrong argument.
    const LrxInvalidationCallback callback = [](const LrxHandle, const char*, void*) {};
    constexpr LrxErrorType kParameter = LrxErrorInvalidParameter, kSize = LrxErrorInvalidStructSize;
    // Each row spoils one thing and keeps the rest valid. Where a call accepts either of two
    // outputs alone, as the range and list queries do, the row has to leave out both to be
    // refused.
    const struct
    {
        const char* what;
        LrxErrorType code;
        LrxErrorType expected;
    } cases[] = {
        {"VersionQuery record", LrxVersionQuery(&version, sizeof version - 1), kSize},
        {"VersionQuery null", LrxVersionQuery(nullptr, sizeof version), kParameter},
        {"CamerasList count", LrxCamerasList(&camera, 1, nullptr, sizeof camera), kParameter},
        {"CameraInfoQuery id", LrxCameraInfoQuery(nullptr, &camera, sizeof camera), kParameter},
        {"CameraInfoQuery record", LrxCameraInfoQuery("DEV", &camera, sizeof camera + 1), kSize},
        {"InterfacesList count", LrxInterfacesList(&iface, 1, nullptr, sizeof iface), kParameter},
        {"CameraOpen id", LrxCameraOpen(nullptr, LrxAccessModeFull, &opened), kParameter},
        {"CameraOpen handle", LrxCameraOpen("DEV", LrxAccessModeFull, nullptr), kParameter},
        {"InterfaceOpen id", LrxInterfaceOpen(nullptr, &opened), kParameter},
        {"InterfaceOpen handle", LrxInterfaceOpen("IF", nullptr), kParameter},
        {"FeaturesList neither list nor count", LrxFeaturesList(h, nullptr, 0, nullptr, sizeof info),
         kParameter},
        {"FeatureListAffected name", LrxFeatureListAffected(h, nullptr, nullptr, 0, &n, sizeof info),
         kParameter},
        {"FeatureListSelected neither", LrxFeatureListSelected(h, "Width", nullptr, 0, nullptr, sizeof info),
         kParameter},
        {"FeatureInfoQuery record", LrxFeatureInfoQuery(h, "Width", &info, sizeof info - 1), kSize},
        {"FeatureInfoQuery null", LrxFeatureInfoQuery(h, "Width", nullptr, sizeof info), kParameter},
        {"FeatureInfoQuery name", LrxFeatureInfoQuery(h, nullptr, &info, sizeof info), kParameter},
        {"FeatureAccessQuery", LrxFeatureAccessQuery(h, "Width", nullptr, nullptr), kParameter},
        {"FeatureIntGet", LrxFeatureIntGet(h, "Width", nullptr), kParameter},
        {"FeatureIntIncrementQuery", LrxFeatureIntIncrementQuery(h, "Width", nullptr), kParameter},
        {"FeatureFloatGet", LrxFeatureFloatGet(h, "Width", nullptr), kParameter},
        {"FeatureFloatRangeQuery", LrxFeatureFloatRangeQuery(h, "Width", nullptr, nullptr), kParameter},
        {"FeatureFloatIncrementQuery", LrxFeatureFloatIncrementQuery(h, "Width", nullptr, nullptr),
         kParameter},
        {"FeatureEnumGet", LrxFeatureEnumGet(h, "Width", nullptr), kParameter},
        {"FeatureEnumSet", LrxFeatureEnumSet(h, "Width", nullptr), kParameter},
        {"FeatureEnumRangeQuery", LrxFeatureEnumRangeQuery(h, "Width", nullptr, 4, nullptr), kParameter},
        {"FeatureEnumIsAvailable", LrxFeatureEnumIsAvailable(h, "Width", "A", nullptr), kParameter},
        {"FeatureEnumAsInt", LrxFeatureEnumAsInt(h, "Width", "A", nullptr), kParameter},
        {"FeatureEnumAsString", LrxFeatureEnumAsString(h, "Width", 1, nullptr), kParameter},
        {"FeatureEnumEntryGet record", LrxFeatureEnumEntryGet(h, "Width", "A", &entry, sizeof entry - 1),
         kSize},
        {"FeatureEnumEntryGet null", LrxFeatureEnumEntryGet(h, "Width", "A", nullptr, sizeof entry),
         kParameter},
        {"FeatureEnumEntryGet entry", LrxFeatureEnumEntryGet(h, "Width", nullptr, &entry, sizeof entry),
         kParameter},
        {"FeatureStringGet neither", LrxFeatureStringGet(h, "Label", nullptr, sizeof buffer, nullptr),
         kParameter},
        {"FeatureStringSet", LrxFeatureStringSet(h, "Label", nullptr), kParameter},
        {"FeatureStringMaxlengthQuery", LrxFeatureStringMaxlengthQuery(h, "Label", nullptr), kParameter},
        {"FeatureBoolGet", LrxFeatureBoolGet(h, "Width", nullptr), kParameter},
        {"FeatureCommandIsDone", LrxFeatureCommandIsDone(h, "Width", nullptr), kParameter},
        {"FeatureRawGet buffer", LrxFeatureRawGet(h, "Blob", nullptr, sizeof buffer, &n), kParameter},
        {"FeatureRawGet filled", LrxFeatureRawGet(h, "Blob", buffer, sizeof buffer, nullptr), kParameter},
        {"FeatureRawSet", LrxFeatureRawSet(h, "Blob", nullptr, sizeof buffer), kParameter},
        {"FeatureRawLengthQuery", LrxFeatureRawLengthQuery(h, "Blob", nullptr), kParameter},
        {"FeatureInvalidationRegister", LrxFeatureInvalidationRegister(h, "Width", nullptr, nullptr),
         kParameter},
        {"FeatureInvalidationUnregister", LrxFeatureInvalidationUnregister(h, nullptr, callback), kParameter},
        {"MemoryRead buffer", LrxMemoryRead(h, 0, sizeof buffer, nullptr, &n), kParameter},
        {"MemoryRead done", LrxMemoryRead(h, 0, sizeof buffer, buffer, nullptr), kParameter},
        {"MemoryWrite buffer", LrxMemoryWrite(h, 0, sizeof buffer, nullptr, &n), kParameter},
        {"RegistersRead addresses", LrxRegistersRead(h, 1, nullptr, &u, &n), kParameter},
        {"RegistersRead values", LrxRegistersRead(h, 1, &address, nullptr, &n), kParameter},
        {"RegistersRead done", LrxRegistersRead(h, 1, &address, &u, nullptr), kParameter},
        {"RegistersWrite values", LrxRegistersWrite(h, 1, &address, nullptr, &n), kParameter},
        {"AncillaryDataOpen frame", LrxAncillaryDataOpen(nullptr, &opened), kParameter},
        {"AncillaryDataOpen handle", LrxAncillaryDataOpen(&frame, nullptr), kParameter},
        {"FrameAnnounce record", LrxFrameAnnounce(h, &frame, sizeof frame + 1), kSize},
        {"FrameAnnounce null", LrxFrameAnnounce(h, nullptr, sizeof frame), kParameter},
        {"FrameRevoke", LrxFrameRevoke(h, nullptr), kParameter},
        {"CaptureFrameQueue", LrxCaptureFrameQueue(h, nullptr, nullptr), kParameter},
        {"CaptureFrameWait", LrxCaptureFrameWait(h, nullptr, 0), kParameter},
        {"CameraSettingsSave path", LrxCameraSettingsSave(h, nullptr, &settings, sizeof settings),
         kParameter},
        {"CameraSettingsLoad record", LrxCameraSettingsLoad(h, "c.xml", &settings, sizeof settings - 1),
         kSize},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.code, c.expected) << c.what;
}

// Returns the log with everything that changes from run to run taken out, so that two traces can
// be compared as text. Each line gets a newline, even if the file ends without one.
std::string Masked(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream out;
    std::string line;
    // Anchored at the start of the line and including the blank behind it, so a time elsewhere in
    // a line stays.
    const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )");
    // The trace has its own 0x in front of a pointer that is already printed with one, or as (nil)
    // if null. Thus 0x0x7ffe10 and 0x(nil) both become 0x<p>.
    const std::regex pointer(R"(0x(0x[0-9a-f]+|\(nil\)))");
    while (std::getline(in, line)) {
        line = std::regex_replace(line, stamp, "");
        line = std::regex_replace(line, pointer, "0x<p>");
        out << line << "\n";
    }
    return out.str();
}

// Runs a fixed sequence of good and failing calls and compares the whole trace. The return codes
// are not checked here, as their effect is part of the text. Adding, removing or reordering a call
// changes the golden file.
TEST_F(CallFrameTest, TraceOfACallSequenceMatchesTheGoldenFile)
{
    const std::string path = ::testing::TempDir() + "lorixc_trace.log";
    tLibraryGlobals& g = LibraryGlobals();
    g.trace = llk::Retained(llk::cLogFile::New(path.c_str(), false));
    ASSERT_NE(g.trace, nullptr);
    LrxVersionInfo version;
    LrxVersionQuery(&version, 12);
    int64_t value = 0;
    LrxFeatureIntSet(kSupervisor, "Width", 640);
    LrxFeatureIntGet(kSupervisor, "Width", &value);
    // Two failing calls, one without a name and one for a feature that does not exist, put the
    // trace of errors into the sequence as well.
    LrxFeatureIntGet(kSupervisor, nullptr, &value);
    LrxFeatureIntGet(kSupervisor, "Missing", &value);
    LrxFeatureStringSet(kSupervisor, "Label", "ab");
    char text[8];
    uint32_t filled = 0;
    LrxFeatureStringGet(kSupervisor, "Label", text, sizeof(text), &filled);
    // Width is an integer feature, so this puts a float access to a feature of another type into
    // the trace.
    LrxFeatureFloatSet(kSupervisor, "Width", 2.5);
    // The shut-down is part of the traced sequence and comes last, since the feature calls need a
    // started library.
    LrxShutdown();
    // The test gives up its reference to the log before the file is read back.
    llk::ReleaseField(g.trace);
    const std::string golden = std::string(GOLDEN_DIR) + "/CallTrace.txt";
    const std::string actual = Masked(path);
    // With this variable set the golden file is rewritten from the current trace, so the
    // comparison below then passes whatever the trace says. The temporary stream closes at the end
    // of the statement, before the file is opened again for reading.
    if (std::getenv("LORIXC_WRITE_GOLDEN"))
        std::ofstream(golden) << actual;
    // A golden file that cannot be opened leaves the expected text empty, so a trace with any line
    // in it fails the comparison.
    std::ifstream in(golden);
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str());
}

TEST_F(CallFrameTest, IntIncrementIsOneForFeaturesWithoutIncrement)
{
    for (const char* name : {"Width", "Fixed", "GainView"}) {
        // Starts with a value other than 1, so the result must come from the call. A feature with
        // no increment reports the step 1 and no error.
        int64_t step = 42;
        EXPECT_EQ(LrxFeatureIntIncrementQuery(kSupervisor, name, &step), 0) << name;
        EXPECT_EQ(step, 1) << name;
    }
}

// The shared description with two enumerations (one with no available entry) and a stepped
// integer.
class CallFrameEnumTest : public CallFrameTest
{
protected:
    // The description is changed first and the base SetUp called last, because that is where the
    // module is made from it.
    void SetUp() override
    {
        std::string& text = module_.memory.description_;
        const std::string root = "<Category Name=\"Root\">";
        // The names go directly behind the opening tag of the root category, which makes the new
        // features reachable from the root.
        text.insert(text.find(root) + root.size(),
                    "<pFeature>Mode</pFeature><pFeature>Single</pFeature><pFeature>Stepped</pFeature>"
                    "<pFeature>Switch</pFeature>");
        // The definitions go in front of the last closing tag, so they stay inside the document.
        // Both entries of Mode depend on the register Switch, which lets a test make them vanish
        // with one write, while the entry of Single has no condition.
        text.insert(text.rfind("</RegisterDescription>"), R"(
  <IntReg Name="Switch"><Address>0x50</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Enumeration Name="Mode">
    <EnumEntry Name="Off"><Value>0</Value><pIsImplemented>Switch</pIsImplemented></EnumEntry>
    <EnumEntry Name="On"><Value>1</Value><pIsImplemented>Switch</pIsImplemented></EnumEntry>
    <Value>0</Value>
  </Enumeration>
  <Enumeration Name="Single"><EnumEntry Name="Only"><Value>0</Value></EnumEntry><Value>0</Value></Enumeration>
  <Integer Name="Stepped"><Value>8</Value><Inc>4</Inc></Integer>
)");
        // Mode's entries exist when the map is made; the test switches them off.
        const uint8_t on[4] = {1, 0, 0, 0};
        // Fills the four bytes of Switch at 0x50 with a value other than zero, which counts as
        // implemented for both entries.
        module_.memory.Poke(0x50, on, sizeof on);
        // A failed ASSERT leaves only the function it stands in. The wrapper passes the failure
        // on, so this SetUp ends there too.
        ASSERT_NO_FATAL_FAILURE(CallFrameTest::SetUp());
    }
};

// Stepped has the value 8 and the increment 4. The answer must be 4, neither the value nor the 1
// given to features without an increment.
TEST_F(CallFrameEnumTest, IntIncrementOfASteppedFeatureIsItsStep)
{
    int64_t step = 42;
    EXPECT_EQ(LrxFeatureIntIncrementQuery(kSupervisor, "Stepped", &step), 0);
    EXPECT_EQ(step, 4);
}

TEST_F(CallFrameEnumTest, EnumRangeTraceShowsOnlyEntriesTheCallWrote)
{
    const std::string path = ::testing::TempDir() + "lorixc_enum_trace.log";
    // Removes the log of an earlier run, whose lines would otherwise spoil the count at the end if
    // the file were appended to.
    std::filesystem::remove(path);
    tLibraryGlobals& g = LibraryGlobals();
    g.trace = llk::Retained(llk::cLogFile::New(path.c_str(), false));
    ASSERT_NE(g.trace, nullptr);
    // Takes both entries of Mode away through the exported call, after the module was made with
    // them present.
    ASSERT_EQ(LrxFeatureIntSet(kSupervisor, "Switch", 0), 0);
    // Text that the calls must not touch. If the trace read the array without need, it would show
    // up there as "sta...".
    const char* names[2] = {"stale", "stale"};
    uint32_t filled = 99;
    // No available entry: nothing is written, so nothing of the array is shown.
    EXPECT_EQ(LrxFeatureEnumRangeQuery(kSupervisor, "Mode", names, 2, &filled), 0);
    EXPECT_EQ(filled, 0u);
    // Length 0 asks for the number only.
    EXPECT_EQ(LrxFeatureEnumRangeQuery(kSupervisor, "Single", names, 0, &filled), 0);
    // The number is 1 although no name was written, so the trace cannot take the count as proof
    // that the array was filled.
    EXPECT_EQ(filled, 1u);
    EXPECT_STREQ(names[0], "stale");
    // An array the call leaves unfilled is never read.
    const char* unfilled[2] = {reinterpret_cast<const char*>(uintptr_t{16}),
                               reinterpret_cast<const char*>(uintptr_t{16})};
    // Both pointers hold the address 16, which is not readable memory on ordinary systems. A trace
    // that followed one of them would crash the test.
    EXPECT_EQ(LrxFeatureEnumRangeQuery(kSupervisor, "Mode", unfilled, 2, &filled), 0);
    // The only one of the four calls that writes a name, and so the only one whose trace may
    // follow the first pointer.
    EXPECT_EQ(LrxFeatureEnumRangeQuery(kSupervisor, "Single", names, 2, &filled), 0);
    EXPECT_EQ(filled, 1u);
    EXPECT_STREQ(names[0], "Only");
    llk::ReleaseField(g.trace);

    const std::string text = Masked(path);
    // The trace shortens a text to its first three characters and dots, so this is the form in
    // which "stale" would appear.
    EXPECT_EQ(text.find("sta..."), std::string::npos) << text;
    const std::string none =
        "  LrxFeatureEnumRangeQuery: Output Parameter pNameArray = Pointer 0x<p> to Char* \n";
    const std::string first = "  LrxFeatureEnumRangeQuery: Output Parameter pNameArray = Pointer 0x<p> to "
                              "Pointer 0x<p> to Char (Onl...)\n";
    // Counts the lines that show the array but no entry. The search goes on one character behind
    // each hit, and the limit of 10 ends it early if the trace repeats itself.
    size_t nones = 0;
    for (size_t at = text.find(none); at != std::string::npos && nones < 10; at = text.find(none, at + 1))
        ++nones;
    // Three of the four calls write no name: Mode with the stale array, Single with length 0, and
    // Mode with the unreadable pointers. The fourth gives the line with "Onl..." that is looked
    // for next.
    EXPECT_EQ(nones, 3u) << text;
    EXPECT_NE(text.find(first), std::string::npos) << text;
}

} // namespace
} // namespace lrx::test
