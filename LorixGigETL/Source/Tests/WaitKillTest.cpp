// A kill that comes while a waiter is on its way into its wait (past its last
// look under the global lock, before the lock its wait sleeps on) ends that
// wait: each of the six waits for event or union data, without a time limit,
// with the kill made in that very moment.
#include "Condition.h"
#include "EventFunctions.h"
#include "UnionFunctions.h"

#include <LorixGigETLExtensions.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <ostream>
#include <llk/AutoreleasePool.h>
#include <thread>

namespace {

using namespace gige;
using llk::gige::cCondition;

constexpr uint64_t kEventNoLimit = GENTL_INFINITE;
constexpr uint32_t kUnionNoLimit = 0xFFFFFFFFu;

// The kill made on the waiter's thread between its last look and its wait.
std::function<void()> gKill;
std::atomic<std::thread::id> gWaiter{};

void KillOnTheWaitersWay()
{
    if (gWaiter.load() != std::this_thread::get_id())
        return;
    gWaiter = std::thread::id();
    gKill();
}

struct WaitKind
{
    const char* name;
    bool onUnion; // killed with UnionKill, else with EventKill
    GC_ERROR killed;
    std::function<GC_ERROR(EVENT_HANDLE, UNION_HANDLE)> wait;
};

void PrintTo(const WaitKind& kind, std::ostream* out)
{
    *out << kind.name;
}

class WaitKill : public ::testing::TestWithParam<WaitKind>
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CreateUserEvent(1, &event, 64), 0);
        ASSERT_EQ(CreateUnion(&unionHandle), 0);
        ASSERT_EQ(LinkEvent(unionHandle, event), 0);
    }
    void TearDown() override
    {
        cCondition::beforeWaitLock = nullptr;
        EXPECT_EQ(DeleteUnion(unionHandle), 0);
        EXPECT_EQ(DeleteUserEvent(event), 0);
    }
    GC_ERROR Kill() { return GetParam().onUnion ? KillUnion(unionHandle) : KillEvent(event); }

    llk::cAutoreleasePool pool_;
    EVENT_HANDLE event = nullptr;
    UNION_HANDLE unionHandle = nullptr;
};

TEST_P(WaitKill, AKillOnTheWaitersWayInEndsTheWait)
{
    const WaitKind& kind = GetParam();
    gKill = [this] { EXPECT_EQ(Kill(), 0); };
    cCondition::beforeWaitLock = KillOnTheWaitersWay;
    auto waited = std::async(std::launch::async, [&] {
        llk::cAutoreleasePool threadPool;
        gWaiter = std::this_thread::get_id();
        return kind.wait(event, unionHandle);
    });
    const bool ended = waited.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(ended) << kind.name << ": the kill was lost and the wait goes on";
    cCondition::beforeWaitLock = nullptr;
    // A wait that missed the kill is asleep by now or soon: kills end it.
    for (int i = 0; i < 3000 && waited.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready; ++i)
        Kill();
    ASSERT_EQ(waited.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    if (ended) {
        EXPECT_EQ(waited.get(), kind.killed) << kind.name;
    }
}

GC_ERROR GetOne(EVENT_HANDLE e, UNION_HANDLE)
{
    uint8_t buffer[64];
    size_t size = sizeof buffer;
    return GetEventData(e, buffer, &size, kEventNoLimit);
}

GC_ERROR GetStacked(EVENT_HANDLE e, UNION_HANDLE)
{
    uint8_t buffer[64];
    LORIX_EVENT_DATA_ITEM item{buffer, sizeof buffer, 0};
    size_t filled = 0;
    return GetEventDataStacked(e, &item, 1, &filled, kEventNoLimit);
}

GC_ERROR WaitOnEvent(EVENT_HANDLE e, UNION_HANDLE)
{
    return WaitForEvent(e, kEventNoLimit);
}

GC_ERROR WaitUnion(EVENT_HANDLE, UNION_HANDLE u)
{
    EVENT_HANDLE from = nullptr;
    return WaitOnUnion(u, &from, kUnionNoLimit);
}

GC_ERROR GetFromUnion(EVENT_HANDLE, UNION_HANDLE u)
{
    EVENT_HANDLE from = nullptr;
    uint8_t buffer[64];
    size_t size = sizeof buffer;
    return GetUnionData(u, &from, buffer, &size, kUnionNoLimit);
}

GC_ERROR GetStackedFromUnion(EVENT_HANDLE, UNION_HANDLE u)
{
    uint8_t buffer[64];
    LORIX_UNION_DATA_ITEM item{buffer, sizeof buffer, 0, nullptr};
    size_t filled = 0;
    return GetUnionDataStacked(u, &item, 1, &filled, kUnionNoLimit);
}

INSTANTIATE_TEST_SUITE_P(EveryWait, WaitKill,
                         ::testing::Values(WaitKind{"EventGetData", false, GC_ERR_ABORT, GetOne},
                                           WaitKind{"EventGetDataStacked", false, GC_ERR_ABORT, GetStacked},
                                           WaitKind{"EventWait", false, GC_ERR_ABORT, WaitOnEvent},
                                           WaitKind{"UnionWait", true, GC_ERR_ERROR, WaitUnion},
                                           WaitKind{"UnionGetData", true, GC_ERR_ERROR, GetFromUnion},
                                           WaitKind{"UnionGetDataStacked", true, GC_ERR_ERROR,
                                                    GetStackedFromUnion}),
                         [](const ::testing::TestParamInfo<WaitKind>& info) { return info.param.name; });

} // namespace
