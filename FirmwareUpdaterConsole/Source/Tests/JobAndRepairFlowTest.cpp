/*
 * Runs the console's job list and its repair flow for cameras that are not connected, and checks
 * return values, job states and printed failures. SetUp loads a container with a single set, so 1
 * is the one valid index for a repair. Job lists go straight to Write, while the repair flow also
 * reads a confirmation from the input given to CaptureOutput.
 */
#include "CaptureOutput.h"
#include "FirmwareUpdaterConsole.h"

#include "FirmwareTestContainers.h"

#include <gtest/gtest.h>

namespace {

using namespace KPX::FirmwareTools::Testing;

const std::string kFailure = "\n*** Error...";

class JobAndRepairFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestPackage plan;
        plan.sets[0].name = "FirmwareSet1/FirmwareSet.xml";
        const std::string path = m_Directory.Path("container.lfc");
        WriteContainer(path, plan);
        // Swallows the text of the load and ends with SetUp, before a test opens its own capture.
        CaptureOutput quiet;
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // without its package.
        ASSERT_EQ(m_Console.LoadFirmwarePackage(path), 0);
    }

    TemporaryDirectory m_Directory;
    FirmwareUpdaterConsole m_Console;
};

TEST_F(JobAndRepairFlowTest, EmptyJobListSucceeds)
{
    CaptureOutput capture;
    std::vector<FlashJob> jobs;
    EXPECT_TRUE(m_Console.Write(&jobs));
    // The heading appears even with nothing to do, and an empty list counts as success.
    EXPECT_EQ(capture.Out(), "\n\n    Write firmware sets to devices...\n" + std::string(78, '-') + "\n");
}

TEST_F(JobAndRepairFlowTest, JobsForMissingCamerasFailEachAndAllRun)
{
    const auto set = BuildSet(TestSet());
    std::vector<FlashJob> jobs = {FlashJob("GONE-1", set, 0), FlashJob("GONE-2", set, 0)};
    CaptureOutput capture;
    // The first failure must not end the list: both jobs get a status and description of their
    // own, and the overall result is false.
    EXPECT_FALSE(m_Console.Write(&jobs));
    for (const FlashJob& job : jobs) {
        EXPECT_EQ(job.GetStatus(), "FAIL");
        EXPECT_EQ(job.GetStatusDescription(), "No camera passed.");
    }
    const std::string err = capture.Err();
    EXPECT_NE(err.find(kFailure + "Could not open camera with id 'GONE-1' (Error code: "), std::string::npos) << err;
    EXPECT_NE(err.find(kFailure + "Could not open camera with id 'GONE-2' (Error code: "), std::string::npos) << err;
    // Both jobs: open failure and upload failure only.
    std::size_t blocks = 0;
    // Each search starts one character past the last hit, as starting at the hit itself would find
    // it again without end.
    for (std::size_t at = err.find("*** Error"); at != std::string::npos; at = err.find("*** Error", at + 1)) {
        ++blocks;
    }
    // Two jobs with two blocks each make 4. A failure reported twice, or a further step tried on a
    // camera that did not open, would raise the count.
    EXPECT_EQ(blocks, 4u) << err;

    CaptureOutput summary;
    m_Console.PrintJobListSummary(jobs, 2);
    EXPECT_NE(summary.Out().find(" Status         : FAIL\n Description    : No camera passed.\n"), std::string::npos);
}

// One repair attempt: the failure text follows the common error prefix and is searched for, so it
// may be just the start of the message.
struct RepairCase
{
    int index;
    std::string input;
    std::string failure;
};

TEST_F(JobAndRepairFlowTest, RepairRefusedBeforeAnythingIsOpened)
{
    // With one set loaded, 0 and 2 are the neighbours of the valid index and fail even though "y"
    // is offered. In the third row "x" is no answer, so reading goes on to "N".
    const RepairCase cases[] = {
        {0, "y\n", "Could not get firmware set with index 0("},
        {2, "y\n", "Could not get firmware set with index 2("},
        {1, "x\nN\n", "Application aborted by user"},
        {1, "", "Application aborted by user"},
        {1, "what", "Application aborted by user"},
    };
    for (const RepairCase& c : cases) {
        CaptureOutput capture(c.input);
        EXPECT_EQ(m_Console.WriteFirmwareRepair("CAM-1", c.index), -1);
        EXPECT_NE(capture.Err().find(kFailure + c.failure), std::string::npos) << capture.Err();
        // The API must not have been started: index and confirmation are settled first, so a
        // refused repair leaves nothing to shut down.
        EXPECT_EQ(capture.Out().find("Starting Lorix"), std::string::npos) << capture.Out();
    }
}

TEST_F(JobAndRepairFlowTest, RepairOfMissingCameraClosesDown)
{
    CaptureOutput capture("y\n");
    EXPECT_EQ(m_Console.WriteFirmwareRepair("CAM-1", 1), -1);
    const std::string out = capture.Out();
    EXPECT_NE(out.find("--> Firmware set 1 on CAM-1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[REPAIR MODE]"), std::string::npos);
    // The API starts before the camera is looked up, so a missing camera fails after the start and
    // the flow has to stop the API again.
    EXPECT_NE(out.find("--> Starting Lorix...Success\n--> Open device...Fail\n"), std::string::npos) << out;
    EXPECT_NE(capture.Err().find(kFailure + "Could not open camera with id 'CAM-1'"), std::string::npos);
    // LorixDeinit stopped the API: a second run starts it again.
    CaptureOutput again("y\n");
    EXPECT_EQ(m_Console.WriteFirmwareRepair("CAM-1", 1), -1);
    EXPECT_NE(again.Out().find("--> Starting Lorix...Success\n"), std::string::npos);
}

} // namespace
