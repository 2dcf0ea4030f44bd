/*
 * Checks how Condition works with a mutex that its owner may lock several times. A wait has to
 * give up the whole depth and bring it back afterwards, whether it ends by a notice or by its
 * deadline. The threaded tests share a flag guarded by the mutex and an atomic that tells the main
 * thread when the waiter holds it.
 */
#include "KPX/System/Condition.h"
#include "KPX/System/Exception.h"
#include "KPX/System/Mutex.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <gtest/gtest.h>

#include "FailureOf.h"

#include "MutexProbe.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

using KPX::System::Condition;
using KPX::System::Exception;
using KPX::System::Mutex;
using KpxTest::Holder;
using KpxTest::OtherThreadCanLock;
using boost::posix_time::microsec_clock;


TEST(Condition, WaitAtDepthThreeGivesTheMutexUpAndRestoresTheDepth)
{
    Mutex mutex;
    Condition condition;
    bool ready = false;      // guarded by mutex
    std::atomic<bool> waiting{false};

    std::thread waiter([&] {
        mutex.Lock();
        mutex.Lock();
        mutex.Lock();
        waiting = true;
        // The loop tests the flag again after each wake, as a wait may end without a notice.
        while (!ready)
            condition.Wait(mutex);
        // Back at depth 3: the first two unlocks keep it owned.
        mutex.Unlock();
        mutex.Unlock();
        EXPECT_FALSE(OtherThreadCanLock(mutex));
        mutex.Unlock();
        EXPECT_TRUE(OtherThreadCanLock(mutex));
    });
    while (!waiting)
        std::this_thread::yield();
    // Taking the mutex here is only possible while the waiter gives up all three levels.
    mutex.Lock();
    ready = true;
    condition.NotifyAll();
    mutex.Unlock();
    waiter.join();
}

TEST(Condition, WaitWithoutHoldingTheMutexThrowsAndChangesNothing)
{
    Mutex mutex;
    Condition condition;
    // Round 0 leaves the mutex free, round 1 has a Holder lock it on another thread. The caller
    // owns it in neither, so both waits must fail and leave that state alone.
    for (int held : {0, 1}) {
        SCOPED_TRACE(held);
        std::unique_ptr<Holder> holder(held ? new Holder(mutex) : nullptr);
        EXPECT_EQ("Mutex is not locked by this thread.", KpxTest::FailureOf([&] { condition.Wait(mutex); }));
        EXPECT_EQ(held == 0, OtherThreadCanLock(mutex));
    }
}

TEST(Condition, TimedWaitWithPastDeadlineKeepsTheDepth)
{
    Mutex mutex;
    Condition condition;
    mutex.Lock();
    mutex.Lock();
    // Nobody notifies here, so both the deadline already past and the one 5 ms ahead must report a
    // timeout.
    EXPECT_FALSE(condition.TimedWait(mutex, microsec_clock::universal_time() - boost::posix_time::seconds(1)));
    EXPECT_FALSE(condition.TimedWait(mutex, microsec_clock::universal_time() + boost::posix_time::milliseconds(5)));
    // The depth must still be 2: one unlock keeps the mutex owned, the second frees it.
    mutex.Unlock();
    EXPECT_FALSE(OtherThreadCanLock(mutex));
    mutex.Unlock();
    EXPECT_TRUE(OtherThreadCanLock(mutex));
}

TEST(Condition, TimedWaitWokenBeforeDeadline)
{
    Mutex mutex;
    Condition condition;
    bool ready = false;
    bool woken = false;
    std::atomic<bool> waiting{false};
    std::thread waiter([&] {
        mutex.Lock();
        waiting = true;
        const auto deadline = microsec_clock::universal_time() + boost::posix_time::seconds(30);
        // The deadline is a fixed point in time, so repeated waits do not extend it. The waiter
        // sets its atomic while holding the mutex, so ready cannot turn true before the first
        // TimedWait, and woken gets its value from a real wait.
        while (!ready && (woken = condition.TimedWait(mutex, deadline)))
            ;
        mutex.Unlock();
    });
    while (!waiting)
        std::this_thread::yield();
    mutex.Lock();
    ready = true;
    condition.NotifyAll();
    mutex.Unlock();
    waiter.join();
    EXPECT_TRUE(woken);
}
