// The plug-in host run as a program on the offscreen platform, with the
// test plug-in and simulated cameras.
#include "TabHostRun.h"

#include <gtest/gtest.h>

namespace {

using HostRun = TabHostRun;

// TAB_HOST and TEST_PLUGIN have to be string literals defined by the build, since the tests join
// them to their neighbours. The single quotes keep a path with spaces together in the shell.
HostRun RunHost(const std::string& arguments)
{
    return RunTabHost(TAB_HOST, arguments);
}

bool Has(const HostRun& run, const std::string& line)
{
    return HasLine(run, line);
}

TEST(TabHost, APluginThatBuildsItsTabTakesPartInBothExchanges)
{
    const HostRun run = RunHost("--simulated --streaming --quit-after 100 '" TEST_PLUGIN "'");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Has(run, "ConnectResetFPS returned true")) << run.output;
    EXPECT_TRUE(Has(run, "ConnectCamIsStreaming returned true")) << run.output;
    EXPECT_TRUE(Has(run, "CreateWidget returned 0")) << run.output;
    EXPECT_TRUE(Has(run, "Tab title: Test")) << run.output;
    EXPECT_TRUE(Has(run, "Page layout: QVBoxLayout with 1 item(s)")) << run.output;
    // host -> plug-in -> tab for the streaming state, tab -> plug-in -> host for the reset.
    EXPECT_TRUE(Has(run, "Tab heard streaming true")) << run.output;
    EXPECT_TRUE(Has(run, "Tab heard streaming false")) << run.output;
    // The plug-in's tab asks for the reset when it hears streaming true, so this line depends on
    // --streaming as well.
    EXPECT_TRUE(Has(run, "Reset of the frame rate requested")) << run.output;
}

TEST(TabHost, ACameraWithoutTheTabsFeaturesGetsNoTab)
{
    const HostRun run = RunHost("--simulated-bare --quit-after 50 '" TEST_PLUGIN "'");
    // The tab's constructor throws for want of ExposureTime, CreateWidget turns that into 4, and
    // main returns it unchanged.
    EXPECT_EQ(run.exitCode, 4) << run.output;
    EXPECT_TRUE(Has(run, "CreateWidget returned 4")) << run.output;
    // HasLine appends a line break to the text, so this matches only when nothing follows the
    // blank, which means an empty title.
    EXPECT_TRUE(Has(run, "Tab title: ")) << run.output;
    EXPECT_TRUE(Has(run, "Page layout: none")) << run.output;
}

TEST(TabHost, AFileThatIsNoTabPluginIsRefused)
{
    // The host's own program serves as a file that exists but is no Qt plug-in: loading fails,
    // AddTab answers -1 and main makes it 10.
    const HostRun run = RunHost("--simulated --quit-after 50 '" TAB_HOST "'");
    EXPECT_EQ(run.exitCode, 10) << run.output;
    EXPECT_EQ(run.output.find("CreateWidget"), std::string::npos) << run.output;
}

} // namespace
