/*
 * Checks the retry and polling helpers against simulated time, so no test really sleeps. Each test
 * hands a helper a callable that counts its calls or notes their times and answers a scripted
 * code, plus a clock that only the helper's pauses advance. The number of calls and the final
 * clock reading then show both when the helper stops and how long it waited.
 */
#include "TwinRetry.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// A clock that only moves when the code under test pauses.
class FakeClock : public gige::Pauser
{
public:
    void Pause(uint32_t ms) override { now += ms; }
    uint64_t now = 0;
};

TEST(TwinRetry, CloseRepeatsEvery50msWhileInUse)
{
    FakeClock clock;
    std::vector<uint64_t> calls;
    const int32_t result = gige::RepeatWhileInUse(
        [&] {
            calls.push_back(clock.now);
            // The call is recorded first, so size() is 1 on the first call and the fourth one
            // succeeds after three pauses.
            return calls.size() < 4 ? GC_ERR_RESOURCE_IN_USE : GC_ERR_SUCCESS;
        },
        clock);
    EXPECT_EQ(result, GC_ERR_SUCCESS);
    EXPECT_EQ(calls, (std::vector<uint64_t>{0, 50, 100, 150}));
}

TEST(TwinRetry, CloseGivesUpAfterABoundedNumberOfAttempts)
{
    FakeClock clock;
    int calls = 0;
    EXPECT_EQ(gige::RepeatWhileInUse(
                  [&] {
                      ++calls;
                      return int32_t(GC_ERR_RESOURCE_IN_USE);
                  },
                  clock),
              GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(calls, gige::kInUseAttempts);
    // There is no pause after the last attempt, so n attempts cost n - 1 pauses.
    EXPECT_EQ(clock.now, 50u * (gige::kInUseAttempts - 1));
}

TEST(TwinRetry, RevokeGivesUpAfterEleventhBusyAttempt)
{
    FakeClock clock;
    int calls = 0;
    EXPECT_EQ(gige::RepeatWhileBusy(
                  [&] {
                      ++calls;
                      return int32_t(GC_ERR_BUSY);
                  },
                  clock),
              GC_ERR_BUSY);
    EXPECT_EQ(calls, 11);
    // Eleven attempts have ten pauses of 50 ms between them.
    EXPECT_EQ(clock.now, 500u);
}

TEST(TwinRetry, UnknownIdTriedThreeTimesWith750msOfPauses)
{
    FakeClock clock;
    int calls = 0;
    EXPECT_EQ(gige::RepeatWhileUnknownId(
                  [&] {
                      ++calls;
                      return int32_t(GC_ERR_INVALID_ID);
                  },
                  clock),
              GC_ERR_INVALID_ID);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(clock.now, 750u);
    // Other codes are not repeated.
    calls = 0;
    EXPECT_EQ(gige::RepeatWhileUnknownId(
                  [&] {
                      ++calls;
                      return int32_t(GC_ERR_INVALID_PARAMETER);
                  },
                  clock),
              GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(calls, 1);
}

TEST(TwinRetry, DeviceListPollingTimes)
{
    // Timeout 0 still polls twice; 600 shortens the last pause to 100 ms to end on the limit; a
    // huge timeout stops after six calls.
    const struct
    {
        uint64_t timeout;
        std::vector<uint64_t> calls;
    } cases[] = {
        {0, {0, 0}},
        {600, {0, 250, 500, 600}},
        {100000, {0, 250, 500, 750, 1000, 1250}},
    };
    for (const auto& c : cases) {
        FakeClock clock;
        std::vector<uint64_t> calls;
        bool8_t changed = 0;
        const int32_t result = gige::PollDeviceList(
            [&](bool8_t* ch) {
                // Only the second call raises the flag; later calls write 0 again, which must not
                // erase it from the result.
                calls.push_back(clock.now);
                *ch = calls.size() == 2;
                return 0;
            },
            c.timeout, &changed, clock);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(calls, c.calls) << c.timeout;
        EXPECT_EQ(changed, 1) << "the OR of every attempt's flag";
    }
}

} // namespace
