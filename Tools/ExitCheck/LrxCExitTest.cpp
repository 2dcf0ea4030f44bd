// An application of libLrxC.so that returns from main without LrxShutdown, with both producers
// loaded, ends with status 0: the library is shut down before the producers' finalisers run.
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

} // namespace
