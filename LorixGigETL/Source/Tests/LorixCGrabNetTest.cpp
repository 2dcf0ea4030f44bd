// The main road from end to end: libLorixC.so (through the demo's grab
// program) loads LorixGigETL.cti, lists and opens the fake camera, reads its
// geometry through the camera's own description, captures frames into
// announced buffers and closes; the frames it writes are checked here.
// Namespaces of the test's own; root only (skipped otherwise).
#include "DirectGvcp.h"
#include "ProducerLoader.h"
#include "StreamTestbed.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::vector<char> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

constexpr const char* kSettings = "<Settings><AllowAllVendors>true</AllowAllVendors><DefaultDeviceDiscovery>Auto</"
                                  "DefaultDeviceDiscovery></Settings>";

// The grab's command line in the producer's directory, where libLorixC.so
// looks for producers: frames into OUTDIR (made first).
std::string GrabCommand(const ProducerLoader& copy, const std::string& outDir, int frames)
{
    return "cd '" + copy.Dir() + "' && mkdir '" + outDir + "' && GENICAM_GENTL64_PATH= exec '" LORIXC_GRAB "' '" +
           outDir + "' " + std::to_string(frames) + " >/dev/null 2>&1";
}

// Polls the condition every 50 ms for up to 30 s.
template <class Condition> bool Within30s(Condition condition)
{
    for (int i = 0; i < 600; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// Starts a grab of 1000 frames into dir and kills it (SIGKILL) once it has
// written its first frame, after running before (when given) while it
// captures: whether the frame came and before answered true.
bool KillAfterItsFirstFrame(const ProducerLoader& copy, const std::string& dir,
                            const std::function<bool()>& before = nullptr)
{
    FILE* started = ::popen((GrabCommand(copy, dir, 1000) + " & echo $!").c_str(), "r");
    if (!started)
        return false;
    int pid = 0;
    const bool read = std::fscanf(started, "%d", &pid) == 1 && pid > 0;
    ::pclose(started);
    if (!read)
        return false;
    struct stat st{};
    const bool captured = Within30s([&] { return ::stat((dir + "/frame-000.pgm").c_str(), &st) == 0; });
    const bool done = captured && (!before || before());
    ::kill(pid, SIGKILL);
    return done;
}

// A grab killed during capture leaves the camera acquiring, its stream
// channel open to the dead process's port and its privilege held until the
// heartbeat runs out. The grab started after that gets its frames.
TEST(LorixCGrabNet, GrabAfterAGrabKilledDuringCaptureGetsItsFrames)
{
    REQUIRE_TESTBED();
    gige::test::StreamTestbed bed("");
    ASSERT_TRUE(bed.ok());
    ProducerLoader copy(kSettings);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::string killed = copy.Dir() + "/killed-" + std::to_string(round);
        ASSERT_TRUE(KillAfterItsFirstFrame(copy, killed));
        // The camera lets the dead process's privilege go at the first command after a silence of
        // its heartbeat time-out (a command from this host's address within it counts as the dead
        // process's heartbeat): the next grab comes after such a silence, its discovery first.
        uint32_t heartbeatMs = 0;
        ASSERT_TRUE(gige::test::ReadRegisterDirectly(gige::test::kStreamCamera, 0x0938, &heartbeatMs));
        ASSERT_LE(heartbeatMs, 10000u);
        std::this_thread::sleep_for(std::chrono::milliseconds(heartbeatMs + 1000));
        const std::string next = copy.Dir() + "/next-" + std::to_string(round);
        ASSERT_EQ(std::system(GrabCommand(copy, next, 3).c_str()), 0);
        struct stat last{};
        EXPECT_EQ(::stat((next + "/frame-002.pgm").c_str(), &last), 0);
    }
}

// A grab killed during capture whose port another socket of this host takes
// then: the camera goes on sending there, so the next grab's capture start is
// refused (-6) and the camera's stream channel closed, instead of a capture
// that answers 0 and whose frames never come. Once the camera's acquisition
// has been stopped, the grab after that gets its frames.
TEST(LorixCGrabNet, GrabAfterAGrabKilledDuringCaptureWhosePortIsTakenIsRefusedThenGetsItsFrames)
{
    REQUIRE_TESTBED();
    gige::test::StreamTestbed bed("");
    ASSERT_TRUE(bed.ok());
    ProducerLoader copy(kSettings);
    const std::string killed = copy.Dir() + "/killed";
    uint32_t deadPort = 0;
    ASSERT_TRUE(KillAfterItsFirstFrame(copy, killed, [&] {
        return gige::test::ReadRegisterDirectly(gige::test::kStreamCamera, 0x0D00, &deadPort);
    }));
    ASSERT_NE(deadPort & 0xFFFF, 0u);
    // The port is this socket's once the killed process has let it go.
    const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(gige::test::kStreamHost);
    local.sin_port = htons(uint16_t(deadPort));
    EXPECT_TRUE(Within30s([&] { return ::bind(holder, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0; }));
    uint32_t heartbeatMs = 0;
    ASSERT_TRUE(gige::test::ReadRegisterDirectly(gige::test::kStreamCamera, 0x0938, &heartbeatMs));
    ASSERT_LE(heartbeatMs, 10000u);
    std::this_thread::sleep_for(std::chrono::milliseconds(heartbeatMs + 1000));

    const std::string refused = copy.Dir() + "/refused";
    const std::string log = copy.Dir() + "/refused.log";
    std::string command = GrabCommand(copy, refused, 3);
    command.replace(command.rfind(">/dev/null 2>&1"), std::string::npos, ">'" + log + "' 2>&1");
    EXPECT_NE(std::system(command.c_str()), 0);
    const std::vector<char> output = FileBytes(log);
    EXPECT_NE(std::string(output.begin(), output.end()).find("LrxCaptureStart failed: -6"), std::string::npos)
        << std::string(output.begin(), output.end());
    uint32_t port = 1;
    EXPECT_TRUE(gige::test::ReadRegisterDirectly(gige::test::kStreamCamera, 0x0D00, &port));
    EXPECT_EQ(port, 0u);

    // AcquisitionStop, as a controller of its own (register 0x124 of the fake camera).
    EXPECT_TRUE(gige::test::WriteRegistersDirectly(gige::test::kStreamCamera, {{0x0A00, 2}, {0x124, 0}, {0x0A00, 0}}));
    const std::string next = copy.Dir() + "/next";
    EXPECT_EQ(std::system(GrabCommand(copy, next, 3).c_str()), 0);
    struct stat last{};
    EXPECT_EQ(::stat((next + "/frame-002.pgm").c_str(), &last), 0);
    ::close(holder);
}

TEST(LorixCGrabNet, FramesOfTheFakeCameraThroughTheCApi)
{
    REQUIRE_TESTBED();
    gige::test::StreamTestbed bed("");
    ASSERT_TRUE(bed.ok());
    // A private copy of the producer with its settings beside it; the grab
    // runs in that directory, where libLorixC.so looks for producers.
    ProducerLoader copy("<Settings><AllowAllVendors>true</AllowAllVendors><DefaultDeviceDiscovery>Auto</"
                        "DefaultDeviceDiscovery>"
                        "</Settings>");
    const std::string frames = copy.Dir() + "/frames";
    const std::string command = "cd '" + copy.Dir() +
                                "' && mkdir frames && GENICAM_GENTL64_PATH= '" LORIXC_GRAB "' '" + frames +
                                "' 3 >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The fake camera's default: 512 x 512 Mono8, a picture that moves.
    const std::string header = "P5\n512 512\n255\n";
    std::vector<std::vector<char>> images;
    for (const char* name : {"/frame-000.pgm", "/frame-001.pgm", "/frame-002.pgm"}) {
        images.push_back(FileBytes(frames + name));
        ASSERT_EQ(images.back().size(), header.size() + 512 * 512) << name;
        EXPECT_EQ(std::string(images.back().data(), header.size()), header) << name;
    }
    EXPECT_NE(images[0], images[1]);
}

} // namespace
