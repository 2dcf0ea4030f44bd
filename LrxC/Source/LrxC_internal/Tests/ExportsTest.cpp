// The 56 exports through libLrxC.so before any start-up: the checks that need no started library
// answer first, everything else answers -2; callback threads are refused by the table.
#include "LrxC.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A handle that passes the early checks, so the call gets as far as the started check. The same
// value with its low digits at zero, 0x5000000000000000, is refused with -4 below.
constexpr LrxHandle kCamera = 0x5000000000000001ull;

// One row of a table: a call with its arguments bound in, and the code it must answer. Both tables
// below use it, so one loop can drive exports with quite different signatures.
struct tCall
{
    const char* name;
    // Nothing is called while a table is being built; the export runs only when the test loop
    // invokes this.
    std::function<LrxErrorType()> call;
    LrxErrorType expected;
};

// A callback that is merely non-null, which is all the invalidation exports need to pass their
// early checks.
void Ignore(const LrxHandle, const char*, void*) {}

// Every export with arguments that pass its early checks.
std::vector<tCall> WellFormedCalls()
{
    // The outputs are static because the lambdas run after this function has returned, when
    // ordinary locals would be gone. Statics need no capture, which is why rows without a handle
    // can use an empty capture list. The rows share these variables, so their contents mean
    // nothing between calls.
    static LrxCameraInfo camera[1];
    static LrxFeatureInfo feature[1];
    static LrxFeatureEnumEntry entry;
    static LrxTransportLayerInfo tl[1];
    static LrxInterfaceInfo itf[1];
    // Being static, the frame starts out zeroed, so the frame exports are given no stray pointers.
    static LrxFrame frame;
    static uint32_t u32;
    static int64_t i64;
    static double d;
    static LrxBool b;
    static const char* text;
    static char buffer[16];
    static LrxHandle handle;
    // Copied into each lambda that uses it, so it may be an ordinary local.
    const LrxHandle h = kCamera;
    const int32_t ns = LrxErrorNotStarted;
    // Sizes are taken with sizeof, so these rows stay well formed if a structure changes, whereas
    // the table of early checks spells its sizes out. LrxChunkDataAccess gets a null callback and
    // still expects the not-started answer, so that null is not refused early. LrxVersionQuery and
    // LrxShutdown are absent because they do not answer this way; they have their own tests below.
    // An export added to the API that needs a started library should get a row here.
    return {
        {"LrxTransportLayersList", [] { return LrxTransportLayersList(tl, 1, &u32, sizeof tl[0]); }, ns},
        {"LrxInterfacesList", [] { return LrxInterfacesList(itf, 1, &u32, sizeof itf[0]); }, ns},
        {"LrxMemoryRead", [=] { return LrxMemoryRead(h, 0, 4, buffer, &u32); }, ns},
        {"LrxMemoryWrite", [=] { return LrxMemoryWrite(h, 0, 4, buffer, &u32); }, ns},
        {"LrxCamerasList", [] { return LrxCamerasList(camera, 1, &u32, sizeof camera[0]); }, ns},
        {"LrxCameraInfoQuery", [] { return LrxCameraInfoQuery("id", camera, sizeof camera[0]); }, ns},
        {"LrxCameraInfoQueryByHandle", [=] { return LrxCameraInfoQueryByHandle(h, camera, sizeof camera[0]); }, ns},
        {"LrxCameraOpen", [] { return LrxCameraOpen("id", LrxAccessModeFull, &handle); }, ns},
        {"LrxCameraClose", [=] { return LrxCameraClose(h); }, ns},
        {"LrxFeaturesList", [=] { return LrxFeaturesList(h, feature, 1, &u32, sizeof feature[0]); }, ns},
        {"LrxFeatureInfoQuery", [=] { return LrxFeatureInfoQuery(h, "W", feature, sizeof feature[0]); }, ns},
        {"LrxFeatureListSelected", [=] { return LrxFeatureListSelected(h, "W", feature, 1, &u32, sizeof feature[0]); }, ns},
        {"LrxFeatureAccessQuery", [=] { return LrxFeatureAccessQuery(h, "W", &b, &b); }, ns},
        {"LrxFeatureIntGet", [=] { return LrxFeatureIntGet(h, "W", &i64); }, ns},
        {"LrxFeatureIntSet", [=] { return LrxFeatureIntSet(h, "W", 1); }, ns},
        {"LrxFeatureIntRangeQuery", [=] { return LrxFeatureIntRangeQuery(h, "W", &i64, &i64); }, ns},
        {"LrxFeatureIntIncrementQuery", [=] { return LrxFeatureIntIncrementQuery(h, "W", &i64); }, ns},
        {"LrxFeatureIntValidValueSetQuery", [=] { return LrxFeatureIntValidValueSetQuery(h, "W", &i64, 1, &u32); }, ns},
        {"LrxFeatureFloatGet", [=] { return LrxFeatureFloatGet(h, "W", &d); }, ns},
        {"LrxFeatureFloatSet", [=] { return LrxFeatureFloatSet(h, "W", 1.0); }, ns},
        {"LrxFeatureFloatRangeQuery", [=] { return LrxFeatureFloatRangeQuery(h, "W", &d, &d); }, ns},
        {"LrxFeatureFloatIncrementQuery", [=] { return LrxFeatureFloatIncrementQuery(h, "W", &b, &d); }, ns},
        {"LrxFeatureEnumGet", [=] { return LrxFeatureEnumGet(h, "W", &text); }, ns},
        {"LrxFeatureEnumSet", [=] { return LrxFeatureEnumSet(h, "W", "E"); }, ns},
        {"LrxFeatureEnumRangeQuery", [=] { return LrxFeatureEnumRangeQuery(h, "W", &text, 1, &u32); }, ns},
        {"LrxFeatureEnumIsAvailable", [=] { return LrxFeatureEnumIsAvailable(h, "W", "E", &b); }, ns},
        {"LrxFeatureEnumAsInt", [=] { return LrxFeatureEnumAsInt(h, "W", "E", &i64); }, ns},
        {"LrxFeatureEnumAsString", [=] { return LrxFeatureEnumAsString(h, "W", 1, &text); }, ns},
        {"LrxFeatureEnumEntryGet", [=] { return LrxFeatureEnumEntryGet(h, "W", "E", &entry, sizeof entry); }, ns},
        {"LrxFeatureStringGet", [=] { return LrxFeatureStringGet(h, "W", buffer, sizeof buffer, &u32); }, ns},
        {"LrxFeatureStringSet", [=] { return LrxFeatureStringSet(h, "W", "x"); }, ns},
        {"LrxFeatureStringMaxlengthQuery", [=] { return LrxFeatureStringMaxlengthQuery(h, "W", &u32); }, ns},
        {"LrxFeatureBoolGet", [=] { return LrxFeatureBoolGet(h, "W", &b); }, ns},
        {"LrxFeatureBoolSet", [=] { return LrxFeatureBoolSet(h, "W", 1); }, ns},
        {"LrxFeatureCommandRun", [=] { return LrxFeatureCommandRun(h, "W"); }, ns},
        {"LrxFeatureCommandIsDone", [=] { return LrxFeatureCommandIsDone(h, "W", &b); }, ns},
        {"LrxFeatureRawGet", [=] { return LrxFeatureRawGet(h, "W", buffer, sizeof buffer, &u32); }, ns},
        {"LrxFeatureRawSet", [=] { return LrxFeatureRawSet(h, "W", buffer, sizeof buffer); }, ns},
        {"LrxFeatureRawLengthQuery", [=] { return LrxFeatureRawLengthQuery(h, "W", &u32); }, ns},
        {"LrxFeatureInvalidationRegister", [=] { return LrxFeatureInvalidationRegister(h, "W", &Ignore, nullptr); }, ns},
        {"LrxFeatureInvalidationUnregister", [=] { return LrxFeatureInvalidationUnregister(h, "W", &Ignore); }, ns},
        {"LrxPayloadSizeGet", [=] { return LrxPayloadSizeGet(h, &u32); }, ns},
        {"LrxFrameAnnounce", [=] { return LrxFrameAnnounce(h, &frame, sizeof frame); }, ns},
        {"LrxFrameRevoke", [=] { return LrxFrameRevoke(h, &frame); }, ns},
        {"LrxFrameRevokeAll", [=] { return LrxFrameRevokeAll(h); }, ns},
        {"LrxCaptureStart", [=] { return LrxCaptureStart(h); }, ns},
        {"LrxCaptureEnd", [=] { return LrxCaptureEnd(h); }, ns},
        {"LrxCaptureFrameQueue", [=] { return LrxCaptureFrameQueue(h, &frame, nullptr); }, ns},
        {"LrxCaptureFrameWait", [=] { return LrxCaptureFrameWait(h, &frame, 10); }, ns},
        {"LrxCaptureQueueFlush", [=] { return LrxCaptureQueueFlush(h); }, ns},
        {"LrxChunkDataAccess", [] { return LrxChunkDataAccess(&frame, nullptr, nullptr); }, ns},
        {"LrxSettingsSave", [=] { return LrxSettingsSave(h, "/tmp/x.xml", nullptr, 0); }, ns},
        {"LrxSettingsLoad", [=] { return LrxSettingsLoad(h, "/tmp/x.xml", nullptr, 0); }, ns},
    };
}

// Holds only while nothing in this process has started the library. A test added here that starts
// it could change the answers of the tests that run after it.
TEST(Exports, EveryExportAnswersNotStartedBeforeStartUp)
{
    const std::vector<tCall> calls = WellFormedCalls();
    for (const tCall& c : calls)
        EXPECT_EQ(c.call(), c.expected) << c.name;
}

// Shows which argument checks come before the started check. Here -7 stands for a missing
// argument, -8 for a wrong structure size and -4 for a bad handle, while -2 means the call passed
// its early checks and stopped at the gate. A row expecting -2 despite a bad argument therefore
// records that the argument is looked at later, or not at all.
TEST(Exports, EarlyChecksAnswerBeforeTheGate)
{
    LrxCameraInfo camera;
    LrxFeatureInfo feature;
    LrxFeatureEnumEntry entry;
    // Zeroed, as the size check on 111 is meant to be the only reason for a refusal.
    LrxFrame frame{};
    uint32_t u32;
    double d;
    LrxBool b;
    // Far smaller than the structures it is passed off as in the two list rows. Those rows rely on
    // the wrong size being refused before anything is written to the list.
    char buffer[4];
    // Starts at a value other than 0, so that the check after the loop can tell that LrxCameraOpen
    // wrote to it.
    LrxHandle handle = 7;
    // Sizes are checked only when there is a list to fill: a null list with size 1 reaches the
    // gate. A size that is too large is refused too, as LrxFeaturesList does with 96. Where an
    // export has two outputs, one is enough: LrxFeatureListSelected with only the count gets past
    // that check and fails on handle 0 with -4. LrxFeatureIntGet leaves its null checks to the
    // gate, so a camera handle gives -2, but a temporary handle, 0x8000000000000001, skips the
    // gate and gives -7. With valid arguments that handle gives -4, as no chunk access has created
    // it.
    const tCall cases[] = {
        {"TL list without numFound", [] { return LrxTransportLayersList(nullptr, 0, nullptr, 64); }, -7},
        {"TL list size 63",
         [&] {
             // One byte short of the 64 used in the row above.
             return LrxTransportLayersList(reinterpret_cast<LrxTransportLayerInfo*>(buffer), 1, &u32, 63);
         },
         -8},
        {"TL list size unchecked without list", [&] { return LrxTransportLayersList(nullptr, 0, &u32, 1); },
         -2},
        {"interface list size 41",
         [&] { return LrxInterfacesList(reinterpret_cast<LrxInterfaceInfo*>(buffer), 1, &u32, 41); }, -8},
        {"memory read without buffer", [&] { return LrxMemoryRead(kCamera, 0, 4, nullptr, &u32); }, -7},
        {"memory read without sizeComplete", [&] { return LrxMemoryRead(kCamera, 0, 4, buffer, nullptr); },
         -7},
        {"memory write without sizeComplete", [&] { return LrxMemoryWrite(kCamera, 0, 4, buffer, nullptr); },
         -7},
        {"memory write without buffer", [&] { return LrxMemoryWrite(kCamera, 0, 4, nullptr, &u32); }, -7},
        {"cameras list without numFound", [&] { return LrxCamerasList(&camera, 1, nullptr, 80); }, -7},
        {"cameras list size 79", [&] { return LrxCamerasList(&camera, 1, &u32, 79); }, -8},
        {"camera info size 79", [&] { return LrxCameraInfoQuery("id", &camera, 79); }, -8},
        {"camera info empty id", [&] { return LrxCameraInfoQuery("", &camera, 80); }, -7},
        {"camera info null id", [&] { return LrxCameraInfoQuery(nullptr, &camera, 80); }, -7},
        {"camera info by handle null", [&] { return LrxCameraInfoQueryByHandle(kCamera, nullptr, 80); }, -7},
        {"camera open null id", [&] { return LrxCameraOpen(nullptr, 1, &handle); }, -7},
        {"camera open null handle", [&] { return LrxCameraOpen("id", 1, nullptr); }, -7},
        {"camera open clears the handle", [&] { return LrxCameraOpen("id", 1, &handle); }, -2},
        {"features list size 96", [&] { return LrxFeaturesList(kCamera, &feature, 3, &u32, 96); }, -8},
        {"features list null list any size", [&] { return LrxFeaturesList(kCamera, nullptr, 3, &u32, 96); },
         -2},
        {"feature info size 87", [&] { return LrxFeatureInfoQuery(kCamera, "W", &feature, 87); }, -8},
        {"enum entry size 55", [&] { return LrxFeatureEnumEntryGet(kCamera, "W", "E", &entry, 55); }, -8},
        {"list selected null name",
         [&] { return LrxFeatureListSelected(kCamera, nullptr, &feature, 1, &u32, 88); }, -7},
        {"list selected no outputs",
         [&] { return LrxFeatureListSelected(kCamera, "W", nullptr, 1, nullptr, 88); }, -7},
        {"list selected handle 0", [&] { return LrxFeatureListSelected(0, "W", nullptr, 1, &u32, 88); }, -4},
        {"access query no outputs", [&] { return LrxFeatureAccessQuery(kCamera, "W", nullptr, nullptr); },
         -7},
        {"float get null value", [&] { return LrxFeatureFloatGet(kCamera, "W", nullptr); }, -7},
        {"float get handle without number",
         [&] { return LrxFeatureFloatGet(0x5000000000000000ull, "W", &d); }, -4},
        {"float set null name", [&] { return LrxFeatureFloatSet(kCamera, nullptr, 1.0); }, -7},
        {"float range no bounds", [&] { return LrxFeatureFloatRangeQuery(kCamera, "W", nullptr, nullptr); },
         -7},
        {"float increment no outputs",
         [&] { return LrxFeatureFloatIncrementQuery(kCamera, "W", nullptr, nullptr); }, -7},
        {"float increment handle 0", [&] { return LrxFeatureFloatIncrementQuery(0, "W", &b, nullptr); }, -4},
        {"raw get null sizeFilled", [&] { return LrxFeatureRawGet(kCamera, "W", buffer, 4, nullptr); }, -7},
        {"raw get null buffer", [&] { return LrxFeatureRawGet(kCamera, "W", nullptr, 4, &u32); }, -7},
        {"raw set null buffer", [&] { return LrxFeatureRawSet(kCamera, "W", nullptr, 4); }, -7},
        {"raw length null", [&] { return LrxFeatureRawLengthQuery(kCamera, "W", nullptr); }, -7},
        {"int get null value is checked in the gate",
         [&] { return LrxFeatureIntGet(kCamera, nullptr, nullptr); }, -2},
        {"command run null name", [&] { return LrxFeatureCommandRun(kCamera, nullptr); }, -7},
        {"command done null output", [&] { return LrxFeatureCommandIsDone(kCamera, "W", nullptr); }, -7},
        {"invalidation register null callback",
         [&] { return LrxFeatureInvalidationRegister(kCamera, "W", nullptr, nullptr); }, -7},
        {"invalidation unregister null name",
         [&] { return LrxFeatureInvalidationUnregister(kCamera, nullptr, &Ignore); }, -7},
        {"invalidation unregister null callback",
         [&] { return LrxFeatureInvalidationUnregister(kCamera, "W", nullptr); }, -7},
        {"temporary handle skips the gate",
         [&] { return LrxFeatureIntGet(0x8000000000000001ull, "W", nullptr); }, -7},
        {"unknown temporary handle", [&] { return LrxFeatureFloatGet(0x8000000000000001ull, "W", &d); }, -4},
        {"payload size handle 0", [&] { return LrxPayloadSizeGet(0, &u32); }, -4},
        {"payload size null", [&] { return LrxPayloadSizeGet(kCamera, nullptr); }, -7},
        {"announce size 111", [&] { return LrxFrameAnnounce(kCamera, &frame, 111); }, -8},
        {"revoke null frame", [&] { return LrxFrameRevoke(kCamera, nullptr); }, -7},
        {"revoke all handle 0", [&] { return LrxFrameRevokeAll(0); }, -4},
        {"capture start handle 0", [&] { return LrxCaptureStart(0); }, -4},
        {"queue null frame", [&] { return LrxCaptureFrameQueue(kCamera, nullptr, nullptr); }, -7},
        {"wait null frame is checked in the gate", [&] { return LrxCaptureFrameWait(kCamera, nullptr, 1); },
         -2},
    };
    // The rows run in order and share the locals above; the lambdas hold references to them, which
    // is fine as the table does not outlive this function.
    for (const tCall& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.name;
    // The call answered -2 and still cleared its output, so a caller that ignores the error is
    // left with 0, a handle that the exports above refuse with -4.
    EXPECT_EQ(handle, 0u) << "LrxCameraOpen clears the handle output";
}

TEST(Exports, VersionWorksBeforeStartUp)
{
    LrxVersionInfo version{};
    // The version needs no started library, so this answers 0 where other exports answer -2.
    EXPECT_EQ(LrxVersionQuery(&version, 12), 0);
    // The structure was zeroed first, so the nonzero major and patch numbers show that the call
    // filled it in.
    EXPECT_EQ(version.major, 1u);
    EXPECT_EQ(version.minor, 0u);
    EXPECT_EQ(version.patch, 2u);
    // The size and null checks answer as they do elsewhere: one byte short gives -8, and a missing
    // structure gives -7.
    EXPECT_EQ(LrxVersionQuery(&version, 11), -8);
    EXPECT_EQ(LrxVersionQuery(nullptr, 12), -7);
}

TEST(Exports, ShutdownBeforeStartUpDoesNothing)
{
    // Has no result to check, so the next call stands in for one: the library must still report
    // that it is not started.
    LrxShutdown();
    EXPECT_EQ(LrxFeatureIntSet(kCamera, "W", 1), -2);
}

} // namespace
