// The simulated camera's own promises to tests: failure injection, the journal,
// selectors and access, straight through its backend calls.
#include "ClassApiSimulator/SimulatedSystem.h"

#include <gtest/gtest.h>

namespace KPX {
namespace LrxAPI {
namespace Simulator {
namespace {

// Gives each test its own camera, already open and with no API in between. Width starts at 64 and
// accepts 8 to 128 in steps of 8; LineName is selected by LineSelector, which starts at Line0.
// Opening leaves no journal entry, so tests can count entries from zero.
std::shared_ptr<SimulatedCamera> OpenCamera()
{
    std::shared_ptr<SimulatedCamera> camera = SimulatedSystem::MakeCamera("SIM");
    camera->AddInteger("Width", 64, 8, 128, 8);
    camera->AddEnumeration("LineSelector", {{"Line0", 0, true}, {"Line1", 1, true}}, "Line0");
    camera->AddString("LineName", "in");
    camera->SetSelector("LineName", "LineSelector");
    camera->AddCommand("DeviceReset");
    EXPECT_EQ(camera->Open(LrxAccessModeFull), LrxErrorSuccess);
    return camera;
}

// One rule for InjectFailure and what four writes of Width should answer under it. skip is the
// number of matching calls let through first, times the number that then fail, and a negative
// times fails without end.
struct InjectionCase
{
    const char* name;
    Access access;
    int skip;
    int times;
    std::vector<LrxErrorType> results;  // of four writes of Width
};

class FailureInjection : public ::testing::TestWithParam<InjectionCase>
{
};

TEST_P(FailureInjection, HitsTheChosenCallsAndChangesNothing)
{
    // The writes run first, then one read, then the journal count, so a rule that is used up by
    // the writes no longer touches the read.
    const InjectionCase& c = GetParam();
    std::shared_ptr<SimulatedCamera> camera = OpenCamera();
    camera->InjectFailure(c.name, c.access, LrxErrorIO, c.skip, c.times);
    std::vector<LrxErrorType> results;
    // All four values are in range and on the increment, so only the injected rule can refuse one.
    for (long long value : {16, 24, 32, 40})
        results.push_back(camera->SetInt("Width", value));
    EXPECT_EQ(results, c.results);
    long long width = 0;
    // A read fails only if the rule names Width, covers reads and never runs out. skip is not part
    // of this condition, so it fits cases that hit reads with a skip of 0.
    const bool readsFail = std::string(c.name) == "Width" && c.times < 0 && (c.access == Access::Any || c.access == Access::Read);
    EXPECT_EQ(camera->GetInt("Width", width), readsFail ? LrxErrorIO : LrxErrorSuccess);
    size_t written = 0;
    // Adds 1 for each expected success, since a refused write must leave no journal entry: for {0,
    // 0, LrxErrorIO, 0} the journal holds 3.
    for (LrxErrorType r : c.results)
        written += r == LrxErrorSuccess;
    EXPECT_EQ(camera->Journal().size(), written);
}

// Zeros are successes. With skip 2 and times 1, the writes of 16 and 24 pass, 32 fails and 40
// passes again. The Read row shows that writes are not hit by a read rule, and the Height row that
// a rule for another name leaves Width alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailureInjection,
    ::testing::Values(InjectionCase{"Width", Access::Write, 0, 1, {LrxErrorIO, 0, 0, 0}},
                      InjectionCase{"Width", Access::Write, 2, 1, {0, 0, LrxErrorIO, 0}},
                      InjectionCase{"Width", Access::Write, 1, -1, {0, LrxErrorIO, LrxErrorIO, LrxErrorIO}},
                      InjectionCase{"Width", Access::Read, 0, -1, {0, 0, 0, 0}},
                      InjectionCase{"Width", Access::Any, 0, -1, {LrxErrorIO, LrxErrorIO, LrxErrorIO, LrxErrorIO}},
                      InjectionCase{"Height", Access::Write, 0, -1, {0, 0, 0, 0}}));

TEST(SimulatedCamera, JournalsWritesAndCommandsButNotDeviceChanges)
{
    std::shared_ptr<SimulatedCamera> camera = OpenCamera();
    ASSERT_EQ(camera->SetInt("Width", 32), LrxErrorSuccess);
    // 33 is 25 above the minimum of 8, which is no multiple of 8. The refusal must not appear in
    // the journal compared below.
    ASSERT_EQ(camera->SetInt("Width", 33), LrxErrorInvalidValue);  // off the increment
    ASSERT_EQ(camera->SetEnum("LineSelector", "Line1"), LrxErrorSuccess);
    ASSERT_EQ(camera->SetString("LineName", "out"), LrxErrorSuccess);
    ASSERT_EQ(camera->RunCommand("DeviceReset"), LrxErrorSuccess);
    // Changes the value from the device's side: Peek sees the 8, yet the journal gets no entry, so
    // it shows just what the caller did.
    camera->ChangeInteger("Width", 8);
    EXPECT_EQ(camera->Journal(),
              (std::vector<std::string>{"Width=32", "LineSelector=Line1", "LineName=out", "DeviceReset()"}));
    EXPECT_EQ(camera->Peek("Width").integer, 8);
    camera->ClearJournal();
    EXPECT_TRUE(camera->Journal().empty());
}

// LineName is written only while Line1 is selected. Going back to Line0 must show the initial
// "in", and returning to Line1 must show "out" again, so a switch of the selector neither copies
// nor loses a value.
TEST(SimulatedCamera, SelectedFeaturesKeepAValuePerSelectorEntry)
{
    std::shared_ptr<SimulatedCamera> camera = OpenCamera();
    ASSERT_EQ(camera->SetEnum("LineSelector", "Line1"), LrxErrorSuccess);
    ASSERT_EQ(camera->SetString("LineName", "out"), LrxErrorSuccess);
    std::string text;
    ASSERT_EQ(camera->SetEnum("LineSelector", "Line0"), LrxErrorSuccess);
    ASSERT_EQ(camera->GetString("LineName", text), LrxErrorSuccess);
    EXPECT_EQ(text, "in");
    ASSERT_EQ(camera->SetEnum("LineSelector", "Line1"), LrxErrorSuccess);
    ASSERT_EQ(camera->GetString("LineName", text), LrxErrorSuccess);
    EXPECT_EQ(text, "out");
}

TEST(SimulatedCamera, AccessTypesAndCommandActionsAreHonoured)
{
    std::shared_ptr<SimulatedCamera> camera = OpenCamera();
    camera->SetAccess("Width", true, false);
    EXPECT_EQ(camera->SetInt("Width", 16), LrxErrorInvalidAccess);
    // Width is not writable at this point, yet the answer is the wrong type: the type check comes
    // before the access check.
    EXPECT_EQ(camera->SetString("Width", "16"), LrxErrorWrongType);
    EXPECT_EQ(camera->SetInt("Missing", 1), LrxErrorNotFound);
    int resets = 0;
    // The action receives the camera and may change it from inside the command; the new text is
    // visible as soon as RunCommand returns.
    camera->SetCommandAction("DeviceReset", [&](SimulatedCamera& c) {
        ++resets;
        c.ChangeText("LineName", "reset");
    });
    ASSERT_EQ(camera->RunCommand("DeviceReset"), LrxErrorSuccess);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(camera->Peek("LineName").text, "reset");
    ASSERT_EQ(camera->Close(), LrxErrorSuccess);
    long long width = 0;
    EXPECT_EQ(camera->GetInt("Width", width), LrxErrorDeviceNotOpen);
    // Without skip and times the rule hits the next matching call once, so the first Open fails
    // and the second succeeds.
    camera->InjectFailure("", Access::Open, LrxErrorResources);
    EXPECT_EQ(camera->Open(LrxAccessModeFull), LrxErrorResources);
    EXPECT_EQ(camera->Open(LrxAccessModeFull), LrxErrorSuccess);
}

// A read action runs before the read it belongs to: a camera pulled there
// answers that read and its close as a gone camera does.
TEST(SimulatedCamera, AReadActionRunsBeforeTheRead)
{
    std::shared_ptr<SimulatedCamera> camera = OpenCamera();
    long long width = 0;
    int reads = 0;
    // The counter makes only the second read pull the camera. The write between the two reads must
    // not run the action, which is why reads is still 1 after it.
    camera->SetReadAction("Width", [&](SimulatedCamera& c) {
        if (++reads == 2)
            c.SetConnected(false);
    });
    EXPECT_EQ(camera->GetInt("Width", width), LrxErrorSuccess);
    EXPECT_EQ(camera->SetInt("Width", 32), LrxErrorSuccess);
    EXPECT_EQ(reads, 1);
    // The action disconnects the camera during this very call and the read already fails, which
    // proves that the action ran first.
    EXPECT_EQ(camera->GetInt("Width", width), LrxErrorDeviceNotOpen);
    EXPECT_FALSE(camera->IsOpen());
    EXPECT_EQ(camera->Close(), LrxErrorDeviceNotOpen);
}

// A maximum that follows another feature bounds both the range and the writes.
TEST(SimulatedCamera, AMaximumRuleFollowsTheFeaturesItReads)
{
    std::shared_ptr<SimulatedCamera> camera = OpenCamera();
    camera->AddInteger("OffsetX", 0, 0, 1000);
    // The rule overrides the fixed maximum of 1000 and is worked out anew when asked: with Width
    // 64 it gives 128 - 64 = 64, with Width 32 it gives 96. It uses Peek to look at the other
    // feature.
    camera->SetMaximumRule("OffsetX", [](SimulatedCamera& c) { return 128 - c.Peek("Width").integer; });
    long long minimum = 0, maximum = 0;
    ASSERT_EQ(camera->GetIntRange("OffsetX", minimum, maximum), LrxErrorSuccess);
    EXPECT_EQ(maximum, 64);
    // One above the current maximum of 64, though well below the 1000 given to AddInteger.
    EXPECT_EQ(camera->SetInt("OffsetX", 65), LrxErrorInvalidValue);
    ASSERT_EQ(camera->SetInt("Width", 32), LrxErrorSuccess);
    ASSERT_EQ(camera->GetIntRange("OffsetX", minimum, maximum), LrxErrorSuccess);
    EXPECT_EQ(maximum, 96);
    EXPECT_EQ(camera->SetInt("OffsetX", 96), LrxErrorSuccess);
    EXPECT_EQ(camera->Peek("OffsetX").integer, 96);
}

} // namespace
} // namespace Simulator
} // namespace LrxAPI
} // namespace KPX
