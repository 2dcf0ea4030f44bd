// Children forked beside a parent busy with a camera (ForkStress.h), over each Lorix producer,
// through the GenTL exports and through each C library: no child stays inside fork() or in a call,
// and each is answered at once what a forked child is told. And children that end the library they
// inherited and start it anew find, open and read the camera. The GigE Vision camera is the fake
// camera in network namespaces of the test's own; the USB3 Vision camera a simulated one behind
// umockdev in the program. Fixed seeds and counts (the programs run longer, with random seeds, by
// hand).
#include "ExitCheck.h"
#include "StreamTestbed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace lorix::exitcheck;

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FORK_STRESS_TEST_TSAN 1
#endif
#endif
#if defined(FORK_STRESS_TEST_TSAN) || defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

// Discovery on, and the fake camera's maker admitted.
constexpr const char* kGigESettings = "<Settings><AllowAllVendors>true</AllowAllVendors>"
                                      "<DefaultDeviceDiscovery>Auto</DefaultDeviceDiscovery></Settings>\n";
constexpr const char* kUSBSettings = "<Settings></Settings>\n";
const std::vector<std::string> kStress = {"--forks=40", "--seed=115"};
// Children that end through their exit handlers (the producer's clean-up and finalisers).
const std::vector<std::string> kStressExit = {"--forks=20", "--seed=115", "--exit"};
const std::vector<std::string> kRestart = {"--restart", "--forks=3", "--seed=115"};
// Beside the parent's threads that discover cameras and wait on events meanwhile; each child ends
// through its exit handlers.
const std::vector<std::string> kRestartBusy = {"--restart", "--busy", "--forks=5", "--seed=115", "--exit"};

struct tFrontEnd
{
    const char* name;
    const char* program;
};

const tFrontEnd kFrontEnds[] = {
    {"GenTL", FORK_STRESS_GENTL}, {"LorixC", FORK_STRESS_LORIXC}, {"LrxC", FORK_STRESS_LRXC}};

std::string NameOf(const ::testing::TestParamInfo<tFrontEnd>& info)
{
    return info.param.name;
}

// The children of a restart start threads of their own: the thread sanitizer allows that after a
// fork of a threaded process only when told to.
enum class eChildThreads
{
    kNone,
    kStarted,
};

// The program over the folder's producer, with the run's own arguments, environment and thread
// sanitizer options.
std::string Run(const char* program, const ProducerFolder& folder, const std::string& producer,
                std::vector<std::string> arguments, std::vector<std::string> environment, std::string tsanOptions,
                eChildThreads threads)
{
    arguments.insert(arguments.begin(), {program, "--producer=" + folder.Producer(producer)});
    if (threads == eChildThreads::kStarted)
        tsanOptions += ":die_after_fork=0";
    environment.insert(environment.end(), {"GENICAM_GENTL64_PATH=" + folder.path(), "TSAN_OPTIONS=" + tsanOptions});
    return RunHere(arguments, environment);
}

std::string OverGigECamera(const char* program, const std::vector<std::string>& arguments, eChildThreads threads)
{
    gige::test::StreamTestbed bed("");
    if (!bed.ok())
        return "no test bed";
    ProducerFolder folder("LorixGigETL.cti", kGigESettings);
    if (!folder.ok())
        return "no producer folder";
    return Run(program, folder, "LorixGigETL.cti", arguments, {}, "", threads);
}

std::string OverUSBCamera(const char* program, std::vector<std::string> arguments, eChildThreads threads)
{
    ProducerFolder folder("LorixUSBTL.cti", kUSBSettings);
    if (!folder.ok())
        return "no producer folder";
    arguments.push_back("--usb-camera");
    // umockdev's library first among the preloads, the address sanitizer's check of that off.
    return Run(program, folder, "LorixUSBTL.cti", arguments,
               {"LD_PRELOAD=libumockdev-preload.so.0", "ASAN_OPTIONS=verify_asan_link_order=0"},
               "suppressions=" UMOCKDEV_TSAN_SUPPRESSIONS, threads);
}

class ForkBesideABusyParent : public ::testing::TestWithParam<tFrontEnd>
{
};

TEST_P(ForkBesideABusyParent, OverTheGigEProducer)
{
    REQUIRE_TESTBED();
    EXPECT_EQ(OverGigECamera(GetParam().program, kStress, eChildThreads::kNone), "exit status 0");
}

TEST_P(ForkBesideABusyParent, OverTheUSBProducer)
{
    EXPECT_EQ(OverUSBCamera(GetParam().program, kStress, eChildThreads::kNone), "exit status 0");
}

INSTANTIATE_TEST_SUITE_P(FrontEnds, ForkBesideABusyParent, ::testing::ValuesIn(kFrontEnds), NameOf);

TEST(ForkBesideABusyParentChildrenExit, OverTheGigEProducer)
{
    REQUIRE_TESTBED();
    EXPECT_EQ(OverGigECamera(FORK_STRESS_GENTL, kStressExit, eChildThreads::kNone), "exit status 0");
}

TEST(ForkBesideABusyParentChildrenExit, OverTheUSBProducer)
{
    EXPECT_EQ(OverUSBCamera(FORK_STRESS_GENTL, kStressExit, eChildThreads::kNone), "exit status 0");
}

TEST(ForkedChildStartsAnew, OverTheGigEProducer)
{
    REQUIRE_TESTBED();
    EXPECT_EQ(OverGigECamera(FORK_STRESS_GENTL, kRestart, eChildThreads::kStarted), "exit status 0");
}

TEST(ForkedChildStartsAnew, OverTheUSBProducer)
{
    EXPECT_EQ(OverUSBCamera(FORK_STRESS_GENTL, kRestart, eChildThreads::kStarted), "exit status 0");
}

// A child that starts threads of its own after a fork beside running threads is beyond the thread
// sanitizer: its runtime faulted inside itself in such children ("nested bug"), about one run in two
// of the USB row. The other builds run these rows.
#define SKIP_UNDER_THREAD_SANITIZER()                                                                  \
    if (kThreadSanitizer)                                                                              \
    GTEST_SKIP() << "children start threads after a fork beside running threads"

TEST(ForkedChildStartsAnew, BesideABusyParentOverTheGigEProducer)
{
    SKIP_UNDER_THREAD_SANITIZER();
    REQUIRE_TESTBED();
    EXPECT_EQ(OverGigECamera(FORK_STRESS_GENTL, kRestartBusy, eChildThreads::kStarted), "exit status 0");
}

TEST(ForkedChildStartsAnew, BesideABusyParentOverTheUSBProducer)
{
    SKIP_UNDER_THREAD_SANITIZER();
    EXPECT_EQ(OverUSBCamera(FORK_STRESS_GENTL, kRestartBusy, eChildThreads::kStarted), "exit status 0");
}

} // namespace
