// An application of libLrxC.so that returns from main (or calls exit in a frame callback)
// without LrxShutdown, also while other threads call in, ends with status 0: the library is shut
// down before the producers' finalisers run. With both Lorix producers loaded, and while
// capturing from the test producer, whose finalisers tear its streams down: a stream left
// acquiring would abort the process there.
#include "CaptureCases.h"
#include "ExitCheck.h"
#include "ForkCases.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace lorix::exitcheck;

TEST(ExitWithoutShutdown, LrxC)
{
    REQUIRE_NAMESPACES();
    ProducerFolder folder;
    ASSERT_TRUE(folder.ok());
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(RunInOwnNetwork({LRXC_CHILD}, folder), "exit status 0") << "round " << round;
}

// Threads of the application go on calling in (a camera list, a temporary feature-access handle,
// a start-up) while main returns: each is answered through the whole exit, and no start-up
// succeeds once the library has stopped. The race is narrow: several rounds.
TEST(ExitWithoutShutdown, LrxCWhileOtherThreadsCallIn)
{
    REQUIRE_NAMESPACES();
    ProducerFolder folder;
    ASSERT_TRUE(folder.ok());
    for (int round = 0; round < 4; ++round)
        EXPECT_EQ(RunInOwnNetwork({LRXC_CHILD, "callers"}, folder), "exit status 0") << "round " << round;
}

// The application's own GenTL code captures from the test producer; libLrxC.so, started over the
// same folder, finds the producer initialised by it and leaves it to it: the capture goes on.
TEST(SharedProducer, ItsOtherConsumerKeepsCapturingThroughLrxStartup)
{
    REQUIRE_NAMESPACES();
    ProducerFolder folder("TestProducerU3V");
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(RunInOwnNetwork({SHARED_PRODUCER_CHILD}, folder), "exit status 0");
}

TEST_P(ExitWhileCapturing, EndsWithStatusZero)
{
    REQUIRE_NAMESPACES();
    ASSERT_NO_FATAL_FAILURE(RunRounds());
}

INSTANTIATE_TEST_SUITE_P(Applications, ExitWhileCapturing,
                         ::testing::ValuesIn(CaptureCases({{"LrxC", LRXC_CHILD}})), CaseName);

// A callback calls exit while other threads are inside the library: every wait for that callback
// ends, the exit-time stop runs on any callback thread, and no producer is finalised with a thread
// of the library inside it.
INSTANTIATE_TEST_SUITE_P(LrxCCallbackExit, ExitWhileCapturing, ::testing::ValuesIn(ExitScenarioCases(kLrxC, LRXC_CHILD)),
                         CaseName);

// The process ends while another thread starts the library again after its own shutdown.
INSTANTIATE_TEST_SUITE_P(LrxCStartupExit, ExitWhileCapturing, ::testing::ValuesIn(RestartExitCases(LRXC_CHILD)),
                         CaseName);

// Both C libraries in one process: a frame callback of libLorixC.so waits inside libLrxC.so for a
// callback of libLrxC.so that calls exit (TwoLibraryScenarios.def), with either library started
// first; or main unloads one of them, still started, while its frame callback calls the dynamic
// loader: the library stays loaded until its LrxShutdown. The child
// captures through libLorixC.so from the folder's producer, through libLrxC.so from the other
// variant.
std::vector<tCaptureCase> TwoLibraryCases()
{
    std::vector<tCaptureCase> cases;
#define TWO_LIBRARY_SCENARIO(name, mode, lrxcFirst, chunks, unloads)                                         \
    cases.push_back({#name, TWO_LIBRARY_CHILD, mode, "TestProducerU3V"});
#include "TwoLibraryScenarios.def"
#undef TWO_LIBRARY_SCENARIO
    return cases;
}

INSTANTIATE_TEST_SUITE_P(TwoLibraries, ExitWhileCapturing, ::testing::ValuesIn(TwoLibraryCases()), CaseName);

// The process ends while another thread's first start-up is inside the producer it loaded.
INSTANTIATE_TEST_SUITE_P(LrxCFirstStartupExit, ExitWhileCapturing,
                         ::testing::Values(tCaptureCase{"ExitDuringStartupInProducer", LRXC_CHILD,
                                                        "exit-during-startup-in-producer", "TestProducerU3V"}),
                         CaseName);

// A child forked from the started library ends, whatever it calls; one forked after a shutdown
// starts the library anew.
INSTANTIATE_TEST_SUITE_P(LrxCFork, ExitWhileCapturing, ::testing::ValuesIn(ForkCases("LrxC", LRXC_CHILD)), CaseName);

// An application that starts and shuts the library down again and again keeps as many exit
// handlers as after its first few rounds, and its exit after them, from main or from a frame
// callback, still stops the library before the producer's finalisers run.
TEST(ExitAfterRestarts, LrxC)
{
    REQUIRE_NAMESPACES();
    ProducerFolder folder("TestProducerU3V");
    ASSERT_TRUE(folder.ok());
    for (const char* scenario : {"capture", "exit-in-callback"})
        EXPECT_EQ(RunInOwnNetwork({LRXC_CHILD, "exit-after-restarts", scenario}, folder), "exit status 0")
            << scenario;
}

// A child forked while the library runs over both Lorix producers ends: their finalisers there
// leave what the parent's threads use.
TEST(ForkedChild, EndsOverTheLorixProducers)
{
    REQUIRE_NAMESPACES();
    ProducerFolder folder;
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(RunInOwnNetwork({LRXC_CHILD, FORK_OVER_LORIX_PRODUCERS}, folder), "exit status 0");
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
    EXPECT_EQ(RunInOwnNetwork({LRXC_CHILD, "fork-beside-restarts"}, folder), "exit status 0");
}

} // namespace
