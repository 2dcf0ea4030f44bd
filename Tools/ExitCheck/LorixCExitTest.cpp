// Applications of libLorixC.so, and of the class API over it, that return from main (or call
// exit in a frame callback) without shutting down end with status 0: the API and the library are
// shut down before the producers' finalisers run. With both Lorix producers loaded, and while
// capturing from the test producer, whose finalisers tear its streams down: a stream left
// acquiring would abort the process there.
#include "CaptureCases.h"
#include "ExitCheck.h"
#include "ForkCases.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace lorix::exitcheck;

struct tCase
{
    const char* name;
    const char* program;
};

void PrintTo(const tCase& application, std::ostream* out)
{
    *out << application.name;
}

class ExitWithoutShutdown : public ::testing::TestWithParam<tCase>
{
};

TEST_P(ExitWithoutShutdown, EndsWithStatusZero)
{
    REQUIRE_NAMESPACES();
    ProducerFolder folder;
    ASSERT_TRUE(folder.ok());
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(RunInOwnNetwork({GetParam().program}, folder), "exit status 0") << "round " << round;
}

INSTANTIATE_TEST_SUITE_P(Applications, ExitWithoutShutdown,
                         ::testing::Values(tCase{"LorixC", LORIXC_CHILD}, tCase{"ClassApi", CLASS_API_CHILD}),
                         [](const ::testing::TestParamInfo<tCase>& info) { return std::string(info.param.name); });

TEST_P(ExitWhileCapturing, EndsWithStatusZero)
{
    REQUIRE_NAMESPACES();
    ASSERT_NO_FATAL_FAILURE(RunRounds());
}

INSTANTIATE_TEST_SUITE_P(
    Applications, ExitWhileCapturing,
    ::testing::ValuesIn(CaptureCases({{"LorixC", LORIXC_CHILD}, {"ClassApi", CLASS_API_CHILD}})), CaseName);

// libLorixC.so alone: a shutdown that meets a frame callback calling into the library.
INSTANTIATE_TEST_SUITE_P(LorixC, ExitWhileCapturing,
                         ::testing::Values(tCaptureCase{"ShutdownMeetingCallback", LORIXC_CHILD,
                                                        "shutdown-meeting-callback", "TestProducerU3V"},
                                           tCaptureCase{"ShutdownMeetingCallbackUnions", LORIXC_CHILD,
                                                        "shutdown-meeting-callback", "TestProducerGEV"}),
                         CaseName);

// A callback calls exit while other threads are inside the library, one waiting for that callback,
// for another that runs longer than every limit of the library, or for a run queued behind it.
INSTANTIATE_TEST_SUITE_P(LorixCCallbackExit, ExitWhileCapturing,
                         ::testing::ValuesIn(ExitScenarioCases(kLorixC, LORIXC_CHILD)), CaseName);

// The same while the class API is started over libLorixC.so, its own threads busy.
INSTANTIATE_TEST_SUITE_P(ClassApiCallbackExit, ExitWhileCapturing,
                         ::testing::ValuesIn(ExitScenarioCases(kClassApi, CLASS_API_CHILD)), CaseName);

// libLorixC.so: the main thread calls exit while another thread starts the library again after its
// own shutdown.
INSTANTIATE_TEST_SUITE_P(LorixCStartupExit, ExitWhileCapturing, ::testing::ValuesIn(RestartExitCases(LORIXC_CHILD)),
                         CaseName);

// The class API: a feature observer, on the API's notification thread, calls exit while a camera
// captures; alone, or while another thread waits for that observer (closing its camera,
// unregistering it, shutting the API down) and an exit handler of the program waits for that thread.
INSTANTIATE_TEST_SUITE_P(
    ClassApi, ExitWhileCapturing,
    ::testing::Values(
        tCaptureCase{"ObserverExit", CLASS_API_CHILD, "observer-exit", "TestProducerU3V"},
        tCaptureCase{"ObserverExitWhileClose", CLASS_API_CHILD, "observer-exit-while-close", "TestProducerU3V"},
        tCaptureCase{"ObserverExitWhileUnregister", CLASS_API_CHILD, "observer-exit-while-unregister",
                     "TestProducerU3V"},
        tCaptureCase{"ObserverExitWhileShutdown", CLASS_API_CHILD, "observer-exit-while-shutdown",
                     "TestProducerU3V"}),
    CaseName);

// The class API: the exit while a callback waits for what the exiting thread holds. main calls exit
// holding a mutex that an observer waits for; an observer's capture end waits for a frame callback
// that calls exit; an observer calls exit holding a mutex that a frame callback waits for, while
// another thread's capture end waits for that callback.
INSTANTIATE_TEST_SUITE_P(
    ClassApiHolding, ExitWhileCapturing,
    ::testing::Values(tCaptureCase{"ObserverWaitsForMainExit", CLASS_API_CHILD,
                                   "observer-waits-for-main-exit", "TestProducerU3V"},
                      tCaptureCase{"ObserverInCaptureEndWhileFrameCallbackExits", CLASS_API_CHILD,
                                   "observer-in-capture-end-while-frame-callback-exits", "TestProducerU3V"},
                      tCaptureCase{"ObserverExitHoldingFrameCallbackWhileCaptureEnd", CLASS_API_CHILD,
                                   "observer-exit-holding-frame-callback-while-capture-end",
                                   "TestProducerU3V"}),
    CaseName);

// libLorixC.so: the process ends while another thread's first start-up is inside the producer it
// loaded.
INSTANTIATE_TEST_SUITE_P(LorixCFirstStartupExit, ExitWhileCapturing,
                         ::testing::Values(tCaptureCase{"ExitDuringStartupInProducer", LORIXC_CHILD,
                                                        "exit-during-startup-in-producer", "TestProducerU3V"}),
                         CaseName);

// A child forked from the started library, or from the class API started over it, ends whatever it
// calls; one forked after a shutdown starts it anew.
INSTANTIATE_TEST_SUITE_P(LorixCFork, ExitWhileCapturing, ::testing::ValuesIn(ForkCases("LorixC", LORIXC_CHILD)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(ClassApiFork, ExitWhileCapturing,
                         ::testing::ValuesIn(ForkCases("ClassApi", CLASS_API_CHILD)), CaseName);
// Another thread forks while the class API's system object is being made.
INSTANTIATE_TEST_SUITE_P(ClassApiForkDuringFirstUse, ExitWhileCapturing,
                         ::testing::Values(tCaptureCase{"ForkDuringFirstUse", CLASS_API_CHILD, "fork-during-first-use",
                                                        "TestProducerU3V"}),
                         CaseName);

// An application that starts and shuts the library down again and again keeps as many exit
// handlers as after its first few rounds, and its exit after them, from main or from a frame
// callback, still stops the library before the producer's finalisers run.
TEST(ExitAfterRestarts, LorixC)
{
    REQUIRE_NAMESPACES();
    ProducerFolder folder("TestProducerU3V");
    ASSERT_TRUE(folder.ok());
    for (const char* scenario : {"capture", "exit-in-callback"})
        EXPECT_EQ(RunInOwnNetwork({LORIXC_CHILD, "exit-after-restarts", scenario}, folder), "exit status 0")
            << scenario;
}

// The same for the class API over libLorixC.so: its exit handlers stay as many over a few dozen
// start-ups and shutdowns, and its exit after them ends the API and the library.
TEST(ExitAfterRestarts, ClassApi)
{
    REQUIRE_NAMESPACES();
    ProducerFolder folder("TestProducerU3V");
    ASSERT_TRUE(folder.ok());
    for (const char* scenario : {"capture", "exit-in-callback"})
        EXPECT_EQ(RunInOwnNetwork({CLASS_API_CHILD, "exit-after-restarts", scenario}, folder), "exit status 0")
            << scenario;
}

// A child forked while the library, or the class API over it, runs over both Lorix producers ends:
// their finalisers there leave what the parent's threads use.
TEST(ForkedChild, EndsOverTheLorixProducers)
{
    REQUIRE_NAMESPACES();
    ProducerFolder folder;
    ASSERT_TRUE(folder.ok());
    for (const char* program : {LORIXC_CHILD, CLASS_API_CHILD})
        EXPECT_EQ(RunInOwnNetwork({program, FORK_OVER_LORIX_PRODUCERS}, folder), "exit status 0") << program;
}

// A child forked while another thread starts the library and shuts it down without pause (its exit
// handlers registered and removed at each start-up) ends its exit: the fork waits for the
// library's registrations, so that no child inherits the C library's lock of its exit handlers
// held. Each child calls exit at once; a child that hangs holds the program, whose stacks and the
// child's are printed.
TEST(ForkedChild, EndsBesideRestarts)
{
    REQUIRE_NAMESPACES();
    ProducerFolder folder("TestProducerU3V");
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(RunInOwnNetwork({LORIXC_CHILD, "fork-beside-restarts"}, folder), "exit status 0");
}

// A child forked while the class API's first start-up registers its exit handler ends its exit:
// the fork waits for that registration. The program's hook hands over to the forking thread in the
// middle of the registration, inside a lock that stands for the C library's; a fresh program each
// round, since only the first start-up registers.
TEST(ForkedChild, EndsBesideTheClassApisExitRegistration)
{
    REQUIRE_NAMESPACES();
    ProducerFolder folder("TestProducerU3V");
    ASSERT_TRUE(folder.ok());
    for (int round = 0; round < 3; ++round)
        ASSERT_EQ(RunInOwnNetwork({CLASS_API_CHILD, "fork-during-exit-registration"}, folder), "exit status 0")
            << "round " << round;
}

} // namespace
