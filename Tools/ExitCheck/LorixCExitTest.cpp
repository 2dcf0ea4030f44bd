// Applications of libLorixC.so, and of the class API over it, that return from main (or call
// exit in a frame callback) without shutting down end with status 0: the API and the library are
// shut down before the producers' finalisers run. With both Lorix producers loaded, and while
// capturing from the test producer, whose finalisers tear its streams down: a stream left
// acquiring would abort the process there.
#include "CaptureCases.h"
#include "ExitCheck.h"

#include <gtest/gtest.h>

#include <ostream>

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
    RunRounds();
}

// "wait": a thread is left in a frame wait without a time limit; "capture": frames still flow;
// "exit-in-callback": a frame callback calls exit; "exit-during-shutdown": another thread is in
// LrxShutdown. Over a producer with and without the Union
// functions (new buffers delivered on the union listener's thread or through the actor).
INSTANTIATE_TEST_SUITE_P(
    Applications, ExitWhileCapturing,
    ::testing::Values(
        tCaptureCase{"LorixCWait", LORIXC_CHILD, "wait", "TestProducerU3V"},
        tCaptureCase{"LorixCCapture", LORIXC_CHILD, "capture", "TestProducerU3V"},
        tCaptureCase{"LorixCExitInCallback", LORIXC_CHILD, "exit-in-callback", "TestProducerU3V"},
        tCaptureCase{"LorixCWaitUnions", LORIXC_CHILD, "wait", "TestProducerGEV"},
        tCaptureCase{"LorixCCaptureUnions", LORIXC_CHILD, "capture", "TestProducerGEV"},
        tCaptureCase{"LorixCExitInCallbackUnions", LORIXC_CHILD, "exit-in-callback", "TestProducerGEV"},
        tCaptureCase{"ClassApiWait", CLASS_API_CHILD, "wait", "TestProducerU3V"},
        tCaptureCase{"ClassApiCapture", CLASS_API_CHILD, "capture", "TestProducerU3V"},
        tCaptureCase{"ClassApiExitInCallback", CLASS_API_CHILD, "exit-in-callback", "TestProducerU3V"},
        tCaptureCase{"ClassApiWaitUnions", CLASS_API_CHILD, "wait", "TestProducerGEV"},
        tCaptureCase{"ClassApiCaptureUnions", CLASS_API_CHILD, "capture", "TestProducerGEV"},
        tCaptureCase{"ClassApiExitInCallbackUnions", CLASS_API_CHILD, "exit-in-callback", "TestProducerGEV"},
        tCaptureCase{"LorixCExitDuringShutdown", LORIXC_CHILD, "exit-during-shutdown", "TestProducerU3V"},
        tCaptureCase{"LorixCExitDuringShutdownUnions", LORIXC_CHILD, "exit-during-shutdown",
                     "TestProducerGEV"},
        tCaptureCase{"ClassApiExitDuringShutdown", CLASS_API_CHILD, "exit-during-shutdown",
                     "TestProducerU3V"}),
    CaseName);

} // namespace
