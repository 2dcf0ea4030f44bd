// The colour plug-in loaded by the plug-in host on the offscreen platform.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct HostRun
{
    // Stays -1 when the pipe cannot be opened or the host does not exit normally, so neither case
    // can pass for an expected code.
    int exitCode = -1;
    std::string output;
};

HostRun RunHost(const std::string& camera)
{
    HostRun run;
    // The camera argument goes in unquoted, so the shell would split it at spaces. Standard error
    // is merged in because only the pipe's text is searched and shown on failure.
    const std::string command =
        "QT_QPA_PLATFORM=offscreen '" TAB_HOST "' " + camera + " --quit-after 300 '" COLOUR_PAGE "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        run.output.append(buffer, got);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Only the end of the line is anchored: "Tab title: " matches just an empty title, since "Tab
// title: Color" has no newline right after the space.
bool Has(const HostRun& run, const std::string& line)
{
    return run.output.find(line + "\n") != std::string::npos;
}

TEST(ColourPageInTheHost, AColourCameraGetsTheColourTab)
{
    const HostRun run = RunHost("--simulated");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(Has(run, "ConnectResetFPS returned false")) << run.output;
    EXPECT_TRUE(Has(run, "ConnectCamIsStreaming returned false")) << run.output;
    EXPECT_TRUE(Has(run, "Tab title: Color")) << run.output;
    EXPECT_TRUE(Has(run, "Page layout: QVBoxLayout with 1 item(s)")) << run.output;
}

TEST(ColourPageInTheHost, ACameraWithoutColourFeaturesGetsCode4AndNoTab)
{
    const HostRun run = RunHost("--simulated-bare");
    EXPECT_EQ(run.exitCode, 4) << run.output;
    EXPECT_TRUE(Has(run, "Tab title: ")) << run.output;
    EXPECT_TRUE(Has(run, "Page layout: none")) << run.output;
}

} // namespace
