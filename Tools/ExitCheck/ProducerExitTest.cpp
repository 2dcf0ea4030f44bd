// A GenTL consumer that returns from main without GCCloseLib, with threads still calling in, ends
// with status 0 on each producer: the producer's finalisers close what the consumer left open and
// the calls that come after them are refused.
#include "ExitCheck.h"

#include <gtest/gtest.h>

namespace {

using namespace lorix::exitcheck;

class ConsumerEndsWithoutClosing : public ::testing::TestWithParam<const char*>
{
};

TEST_P(ConsumerEndsWithoutClosing, EndsWithStatusZero)
{
    REQUIRE_NAMESPACES();
    ProducerFolder folder;
    ASSERT_TRUE(folder.ok());
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(RunInOwnNetwork({GENTL_CHILD, folder.Producer(GetParam())}, folder), "exit status 0")
            << "round " << round;
}

INSTANTIATE_TEST_SUITE_P(Producers, ConsumerEndsWithoutClosing,
                         ::testing::Values("LorixGigETL.cti", "LorixUSBTL.cti"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(0, std::string(info.param).find('.'));
                         });

// A thread of the consumer waits in EventGetData without a time limit when main returns: the GigE
// producer's end wakes it (nothing else can), so the call comes back and the process ends with
// status 0; a call left inside would hold the end for its bound and then for good.
TEST(GigEProducerEnd, WakesAThreadWaitingWithoutLimit)
{
    REQUIRE_NAMESPACES();
    ProducerFolder folder;
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(RunInOwnNetwork({GENTL_CHILD, folder.Producer("LorixGigETL.cti"), "unlimited"}, folder),
              "exit status 0");
}

// A consumer unloads the GigE producer with dlclose, without GCCloseLib, while a thread of it waits
// in EventGetData without a time limit; four fresh copies in turn, the woken waiter slow to get
// on. No call may run in the producer's code once dlclose has unmapped it: the process ends with
// status 0 and every waiter comes back by its end.
TEST(GigEProducerEnd, UnloadNeverUnmapsCodeAWaiterRuns)
{
    REQUIRE_NAMESPACES();
    ProducerFolder folder;
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(RunInOwnNetwork({GENTL_CHILD, folder.Producer("LorixGigETL.cti"), "reload"}, folder),
              "exit status 0");
}

} // namespace
