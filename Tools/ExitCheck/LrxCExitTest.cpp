// An application of libLrxC.so that returns from main (or calls exit in a frame callback)
// without LrxShutdown ends with status 0: the library is shut down before the producers'
// finalisers run. With both Lorix producers loaded, and while capturing from the test producer,
// whose finalisers tear its streams down: a stream left acquiring would abort the process there.
#include "CaptureCases.h"
#include "ExitCheck.h"

#include <gtest/gtest.h>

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

TEST_P(ExitWhileCapturing, EndsWithStatusZero)
{
    REQUIRE_NAMESPACES();
    RunRounds();
}

// "wait": a thread is left in a frame wait without a time limit; "capture": frames still flow;
// "exit-in-callback": a frame callback calls exit; "exit-during-shutdown": another thread is in
// LrxShutdown. Over a producer with and without the Union
// functions.
INSTANTIATE_TEST_SUITE_P(
    Applications, ExitWhileCapturing,
    ::testing::Values(
        tCaptureCase{"LrxCWait", LRXC_CHILD, "wait", "TestProducerU3V"},
        tCaptureCase{"LrxCCapture", LRXC_CHILD, "capture", "TestProducerU3V"},
        tCaptureCase{"LrxCExitInCallback", LRXC_CHILD, "exit-in-callback", "TestProducerU3V"},
        tCaptureCase{"LrxCWaitUnions", LRXC_CHILD, "wait", "TestProducerGEV"},
        tCaptureCase{"LrxCCaptureUnions", LRXC_CHILD, "capture", "TestProducerGEV"},
        tCaptureCase{"LrxCExitInCallbackUnions", LRXC_CHILD, "exit-in-callback", "TestProducerGEV"},
        tCaptureCase{"LrxCExitDuringShutdown", LRXC_CHILD, "exit-during-shutdown", "TestProducerU3V"},
        tCaptureCase{"LrxCExitDuringShutdownUnions", LRXC_CHILD, "exit-during-shutdown", "TestProducerGEV"}),
    CaseName);

} // namespace
