// An application of libLrxC.so that returns from main (or calls exit in a frame callback)
// without LrxShutdown ends with status 0: the library is shut down before the producers'
// finalisers run. With both Lorix producers loaded, and while capturing from the test producer,
// whose finalisers tear its streams down: a stream left acquiring would abort the process there.
#include "ExitCheck.h"

#include <gtest/gtest.h>

#include <ostream>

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

struct tCaptureCase
{
    const char* name;
    const char* mode;     // a capture scenario of the child (CaptureScenario.h)
    const char* producer; // the test producer's variant
};

void PrintTo(const tCaptureCase& scenario, std::ostream* out)
{
    *out << scenario.name;
}

class ExitWhileCapturing : public ::testing::TestWithParam<tCaptureCase>
{
};

TEST_P(ExitWhileCapturing, EndsWithStatusZero)
{
    REQUIRE_NAMESPACES();
    ProducerFolder folder(GetParam().producer);
    ASSERT_TRUE(folder.ok());
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(RunInOwnNetwork({LRXC_CHILD, GetParam().mode}, folder), "exit status 0")
            << "round " << round;
}

// "wait": a thread is left in a frame wait without a time limit; "capture": frames still flow;
// "exitInCallback": a frame callback calls exit. Over a producer with and without the Union
// functions.
INSTANTIATE_TEST_SUITE_P(
    Applications, ExitWhileCapturing,
    ::testing::Values(tCaptureCase{"LrxCWait", "wait", "TestProducerU3V"},
                      tCaptureCase{"LrxCCapture", "capture", "TestProducerU3V"},
                      tCaptureCase{"LrxCExitInCallback", "exit-in-callback", "TestProducerU3V"},
                      tCaptureCase{"LrxCWaitUnions", "wait", "TestProducerGEV"},
                      tCaptureCase{"LrxCCaptureUnions", "capture", "TestProducerGEV"},
                      tCaptureCase{"LrxCExitInCallbackUnions", "exit-in-callback", "TestProducerGEV"}),
    [](const ::testing::TestParamInfo<tCaptureCase>& info) { return std::string(info.param.name); });

} // namespace
