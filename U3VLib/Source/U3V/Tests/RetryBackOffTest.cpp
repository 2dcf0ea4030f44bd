// The waits between enabling attempts after errors.
#include "U3V/RetryBackOff.h"

#include <gtest/gtest.h>
#include <vector>

namespace U3VTest {
namespace {

TEST(U3VRetryBackOff, RetriesAtOnceThenDoublesUpToTenSeconds)
{
    KPX::U3VLib::RetryBackOff backOff;
    std::vector<uint32_t> waits;
    for (int i = 0; i < 11; ++i) {
        waits.push_back(backOff.Next());
    }
    EXPECT_EQ(waits, (std::vector<uint32_t>{0, 100, 200, 400, 800, 1600, 3200, 6400, 10000, 10000, 10000}));

    // A success in between starts the series again.
    backOff.Reset();
    EXPECT_EQ(backOff.Next(), 0u);
    EXPECT_EQ(backOff.Next(), 100u);
}

} // namespace
} // namespace U3VTest
