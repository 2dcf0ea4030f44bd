// The AOI plug-in loaded by the plug-in host on the offscreen platform.
#include "TabHostRun.h"

#include <gtest/gtest.h>

namespace {

// Runs the plug-in host with the AOI page and judges it from outside, by its exit code and the
// lines it printed; the quit option makes the host end by itself.
TabHostRun RunHost(const std::string& camera)
{
    return RunTabHost(TAB_HOST, camera + " --quit-after 300 '" AOI_PAGE "'");
}

TEST(AOIPageInTheHost, ACameraWithAnAreaGetsTheAOITab)
{
    const TabHostRun run = RunHost("--simulated --streaming");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(HasLine(run, "ConnectResetFPS returned false")) << run.output;
    EXPECT_TRUE(HasLine(run, "ConnectCamIsStreaming returned true")) << run.output;
    EXPECT_TRUE(HasLine(run, "Tab title: Autofunction AOI")) << run.output;
    EXPECT_TRUE(HasLine(run, "Page layout: QVBoxLayout with 1 item(s)")) << run.output;
}

TEST(AOIPageInTheHost, ACameraWithoutAreaFeaturesGetsCode4AndNoTab)
{
    // Code 4 is also what the widget's own refusal carries when the area features are absent.
    const TabHostRun run = RunHost("--simulated-bare");
    EXPECT_EQ(run.exitCode, 4) << run.output;
    EXPECT_TRUE(HasLine(run, "Page layout: none")) << run.output;
}

} // namespace
