// Applications of libLorixC.so, and of the class API over it, that return from main without
// shutting down, with both producers loaded, end with status 0: the API and the library are
// shut down before the producers' finalisers run.
#include "ExitCheck.h"

#include <gtest/gtest.h>

namespace {

using namespace lorix::exitcheck;

struct tCase
{
    const char* name;
    const char* program;
};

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

} // namespace
