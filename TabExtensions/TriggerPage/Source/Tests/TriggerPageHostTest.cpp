// The trigger I/O plug-in loaded by the plug-in host on the offscreen platform.
#include "TabHostRun.h"

#include <gtest/gtest.h>

namespace {

TabHostRun RunHost(const std::string& options)
{
    // TRIGGER_PAGE must be a string literal, since it is joined to the quoted pieces beside it
    // before the + is applied.
    return RunTabHost(TAB_HOST, options + " --quit-after 300 '" TRIGGER_PAGE "'");
}

TEST(TriggerPageInTheHost, TheDemoCameraGetsTheTriggerTabAndItsStreamingState)
{
    const TabHostRun run = RunHost("--simulated --streaming");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // False is the expected answer here: the plug-in takes no part in resetting the FPS.
    EXPECT_TRUE(HasLine(run, "ConnectResetFPS returned false")) << run.output;
    EXPECT_TRUE(HasLine(run, "ConnectCamIsStreaming returned true")) << run.output;
    EXPECT_TRUE(HasLine(run, "Tab title: Trigger IO")) << run.output;
    EXPECT_TRUE(HasLine(run, "Page layout: QVBoxLayout with 1 item(s)")) << run.output;
}

TEST(TriggerPageInTheHost, ACameraWithoutLinesGetsCode4AndNoTab)
{
    const TabHostRun run = RunHost("--simulated-bare");
    // The code CreateWidget returns for a camera without trigger lines is expected as the host's
    // exit code.
    EXPECT_EQ(run.exitCode, 4) << run.output;
    EXPECT_TRUE(HasLine(run, "Tab title: ")) << run.output;
    EXPECT_TRUE(HasLine(run, "Page layout: none")) << run.output;
}

} // namespace
