/*
 * Runs the kit's mutex, whistle, event, semaphore, junction and stopwatch against real threads and
 * checks their result codes and the time they take. In the typical test a std::thread blocks in a
 * wait, the test thread polls until that wait has begun, then signals, joins and compares the
 * outcome. Polling first matters: a signal sent too early would test a different path. Timed calls
 * take the limit in milliseconds, and some hand back the time left through the same variable.
 * Elapsed times are compared with bounds a little looser than the nominal figure, to leave room
 * for scheduling and clock steps.
 */
#include "Waiting.h"
#include "llk/AutoreleasePool.h"
#include "llk/Event.h"
#include "llk/Junction.h"
#include "llk/Semaphore.h"
#include "llk/Stopwatch.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace llk;
using llk::test::Eventually;
using llk::test::NowMs;
using llk::test::Sleeping;
using llk::test::SleepMs;

// The test thread takes the lock twice, so it takes two unlocks to let the other thread in. The
// hold count goes 2, 1, 0, and acquired may turn true only at 0.
TEST(MutexTest, RecursiveLockBlocksOtherThreadUntilBothUnlocks)
{
    cAutoreleasePool pool;
    cMutex* mutex = cMutex::New();
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(mutex->ClassCode(), 14u);
    ASSERT_EQ(mutex->Lock(), kOK);
    ASSERT_EQ(mutex->Lock(), kOK);
    EXPECT_TRUE(mutex->IsLocked());

    std::atomic<bool> acquired{false};
    std::thread other([&] {
        // With a limit of 0 the call gives its answer without waiting for the owner.
        EXPECT_EQ(mutex->TryLock(0), kTimedOut);
        mutex->Lock();
        acquired = true;
        mutex->Unlock();
    });
    // Gives the other thread time to get as far as its blocking Lock, so that the check below
    // looks at a blocked thread and not at one that has yet to start.
    SleepMs(50);
    EXPECT_FALSE(acquired);
    mutex->Unlock();
    SleepMs(50);
    EXPECT_FALSE(acquired);
    mutex->Unlock();
    // The join comes before the last two checks because the other thread sets acquired and unlocks
    // after the test thread has let go.
    other.join();
    EXPECT_TRUE(acquired);
    EXPECT_FALSE(mutex->IsLocked());
}

TEST(MutexTest, TimedTryLockGivesUpAfterItsTime)
{
    cAutoreleasePool pool;
    cMutex* mutex = cMutex::New();
    mutex->Lock();
    std::thread other([&] {
        const int64_t start = NowMs();
        EXPECT_EQ(mutex->TryLock(100), kTimedOut);
        // The bound lies 10 ms under the limit of 100, so a wait that ends slightly early by this
        // clock still passes.
        EXPECT_GE(NowMs() - start, 90);
    });
    // Joining before the unlock keeps the mutex held through the whole 100 ms; an earlier unlock
    // would let the TryLock succeed.
    other.join();
    mutex->Unlock();
    EXPECT_EQ(mutex->TryLock(100), kOK);
    mutex->Unlock();
}

// The time limit goes in and comes out through one variable: 2000 ms before the wait, what is left
// of it after.
TEST(WhistleTest, TimedWaitWokenEarlyReportsTimeLeft)
{
    cAutoreleasePool pool;
    cMutex* mutex = cMutex::New();
    cWhistle* whistle = cWhistle::New(mutex);
    ASSERT_NE(whistle, nullptr);
    // A whistle is tied to the mutex its waiters hold, so without one none is made.
    EXPECT_EQ(cWhistle::New(nullptr), nullptr);
    // The 30 ms count from the moment the wait has begun, however late that is.
    std::thread waker([&] {
        EXPECT_TRUE(Eventually([&] {
            // The waker can take the mutex while the test thread waits because the wait gives it
            // up. Seeing a count of 1 under the lock therefore means that the wait has really
            // begun.
            cMutexGuard guard(mutex);
            return whistle->Waiters() == 1;
        }));
        SleepMs(30);
        cMutexGuard guard(mutex);
        whistle->Notify(true);
    });
    uint32_t remaining = 2000;
    {
        cMutexGuard guard(mutex);
        EXPECT_EQ(whistle->TimedWait(remaining), kOK);
        // The lock is held once again after the wait.
        EXPECT_EQ(mutex->HoldCount(), 1);
    }
    waker.join();
    // About 30 ms of the 2000 pass, which leaves some 1970. Less than 1980 shows that the time
    // waited was subtracted, and more than 1000 that the notification ended the wait, not the
    // limit.
    EXPECT_LT(remaining, 2000u - 20u);
    EXPECT_GT(remaining, 1000u);
}

TEST(WhistleTest, TimedWaitTimesOutWithNothingLeft)
{
    cAutoreleasePool pool;
    cMutex* mutex = cMutex::New();
    cWhistle* whistle = cWhistle::New(mutex);
    // The wait has to be entered with the mutex held, and held once; the death test at the end
    // covers the case of two.
    cMutexGuard guard(mutex);
    uint32_t remaining = 40;
    const int64_t start = NowMs();
    EXPECT_EQ(whistle->TimedWait(remaining), kTimedOut);
    EXPECT_EQ(remaining, 0u);
    // One millisecond under the limit of 40 is allowed for.
    EXPECT_GE(NowMs() - start, 39);
}

TEST(WhistleTest, InterruptAllEndsEveryWaiterWith14ThenNotifyGives0)
{
    cAutoreleasePool pool;
    // Retained takes a reference of the test's own besides the pool's. It is given back at the
    // end, the whistle before the mutex it was built on.
    cMutex* mutex = Retained(cMutex::New());
    cWhistle* whistle = Retained(cWhistle::New(mutex));
    std::atomic<int> interrupted{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            cMutexGuard guard(mutex);
            if (whistle->Wait() == kInterrupted)
                ++interrupted;
        });
    // All three must be counted as waiters before the interruption is sent, otherwise a latecomer
    // would stay in its unlimited wait and the joins would hang.
    ASSERT_TRUE(Eventually([&] {
        cMutexGuard guard(mutex);
        return whistle->Waiters() == 3;
    }));
    {
        cMutexGuard guard(mutex);
        whistle->Interrupt(true);
    }
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(interrupted, 3);

    // A notification cancels interruptions nobody has consumed yet.
    std::thread late([&] {
        cMutexGuard guard(mutex);
        uint32_t remaining = 5000;
        EXPECT_EQ(whistle->TimedWait(remaining), kOK);
    });
    ASSERT_TRUE(Eventually([&] {
        cMutexGuard guard(mutex);
        return whistle->Waiters() == 1;
    }));
    {
        // Both calls are made under one hold of the mutex. The waiter needs that mutex to return,
        // so it cannot leave between them, and by the time it looks, the notification has replaced
        // the interruption: it gets kOK.
        cMutexGuard guard(mutex);
        whistle->Interrupt(false);
        whistle->Notify(true);
    }
    late.join();
    whistle->Release();
    mutex->Release();
}

TEST(EventTest, SignalledEventStaysSignalledUntilReset)
{
    cAutoreleasePool pool;
    cEvent* event = cEvent::New();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->ClassCode(), 13u);
    const int64_t start = NowMs();
    // Nothing has been signalled yet, so the wait uses up its 50 ms. A null pointer is passed
    // where the value is of no interest.
    EXPECT_EQ(event->Wait(50, nullptr), kTimedOut);
    EXPECT_GE(NowMs() - start, 49);

    event->Signal(42);
    uint32_t value = 0;
    EXPECT_EQ(event->Wait(0, &value), kOK);
    EXPECT_EQ(value, 42u);
    // The wait before this one did not use up the signal, so a second one passes too. Only Reset
    // makes waits time out again.
    EXPECT_EQ(event->Wait(10, nullptr), kOK);
    event->Reset();
    EXPECT_EQ(event->Wait(10, nullptr), kTimedOut);
}

TEST(EventTest, OneSignalReleasesEveryWaiter)
{
    cAutoreleasePool pool;
    cEvent* event = Retained(cEvent::New());
    std::atomic<int> released{0};
    // A slot holds 0 until its thread has stored its id, and AsleepInWait takes 0 as not waiting
    // yet.
    std::atomic<pid_t> ids[2] = {{0}, {0}};
    std::vector<std::thread> waiters;
    for (auto& id : ids)
        waiters.emplace_back([&] {
            uint32_t value = 0;
            id = llk::test::ThreadId();
            // For an event a limit of 0 means to wait without one, unlike the semaphore's WaitFor,
            // where 0 is a single look. A waiter counts as released only if the signal's value 7
            // reached it as well.
            if (event->Wait(0, &value) == kOK && value == 7)
                ++released;
        });
    // Both wait when the signal comes: a waiter that came after it would pass a sticky signal alone.
    for (const auto& id : ids)
        EXPECT_TRUE(llk::test::AsleepInWait(id)) << "a waiter did not wait";
    event->Signal(7);
    EXPECT_TRUE(Eventually([&] { return released == 2; }, 30000)) << released << " of 2 released";
    // Free a waiter the signal missed (a failure already), so that the test ends.
    for (int i = 0; i < 100 && released < 2; ++i)
        event->Signal(7);
    for (auto& waiter : waiters)
        waiter.join();
    event->Release();
}

TEST(SemaphoreTest, WaitForTimesOutWhenNobodySignals)
{
    cAutoreleasePool pool;
    cSemaphore* semaphore = cSemaphore::New();
    ASSERT_NE(semaphore, nullptr);
    EXPECT_EQ(semaphore->ClassCode(), 42u);
    uint32_t remaining = 200;
    const int64_t start = NowMs();
    EXPECT_EQ(semaphore->WaitFor(1, remaining), kTimedOut);
    EXPECT_GE(NowMs() - start, 195);
    // A wait that ran out leaves 0 in the variable and not the limit it was given.
    EXPECT_EQ(remaining, 0u);
}

TEST(SemaphoreTest, WaitForReturnsOnSignalWithTimeLeft)
{
    cAutoreleasePool pool;
    cSemaphore* semaphore = Retained(cSemaphore::New());
    std::atomic<pid_t> waiting{0};
    uint32_t remaining = 3000;
    std::thread waiter([&] {
        waiting = llk::test::ThreadId();
        EXPECT_EQ(semaphore->WaitFor(1, remaining), kOK);
    });
    // The 50 ms count from the moment the wait has begun, however late that is.
    EXPECT_TRUE(Eventually([&] { return waiting != 0 && Sleeping(waiting); }));
    SleepMs(50);
    semaphore->Signal(1);
    waiter.join();
    // The signal comes at least 50 ms into the wait, so about 2950 ms are left: under 2960, yet
    // far from the 0 of a timeout.
    EXPECT_LT(remaining, 3000u - 40u);
    EXPECT_GT(remaining, 1000u);
    semaphore->Release();
}

TEST(SemaphoreTest, ZeroWaitIsASingleLook)
{
    cAutoreleasePool pool;
    cSemaphore* semaphore = cSemaphore::New();
    uint32_t none = 0;
    EXPECT_EQ(semaphore->WaitFor(1, none), kTimedOut);
    semaphore->Signal(1);
    // Signal sets a value that waits compare with and do not take away, so one Signal(1) satisfies
    // both looks. The second asks for 257, which as uint8_t is 257 - 256 = 1.
    EXPECT_EQ(semaphore->WaitFor(1, none), kOK);
    // The value compares as 8 bits.
    EXPECT_EQ(semaphore->WaitFor(static_cast<uint8_t>(257), none), kOK);
}

TEST(SemaphoreTest, WaitWhileTellsTheValueThatEndedIt)
{
    cAutoreleasePool pool;
    cSemaphore* semaphore = Retained(cSemaphore::New());
    uint32_t none = 0;
    uint8_t reached = 0;
    // A new semaphore stands at 0, the very value to be waited out, so a wait with no time left
    // gives up at once.
    EXPECT_EQ(semaphore->WaitWhile(0, none, &reached), kTimedOut);
    // Signalled before the wait begins: the wait still sees it.
    semaphore->Signal(2);
    EXPECT_EQ(semaphore->WaitWhile(0, none, &reached), kOK);
    EXPECT_EQ(reached, 2);

    // Putting the value back to 0 makes the condition hold again, so that the next WaitWhile has
    // to block.
    semaphore->Signal(0);
    std::atomic<pid_t> waiting{0};
    uint32_t remaining = 60000;
    std::atomic<uint32_t> result{99};
    std::thread waiter([&] {
        waiting = llk::test::ThreadId();
        result = semaphore->WaitWhile(0, remaining, &reached);
    });
    EXPECT_TRUE(Eventually([&] { return waiting != 0 && Sleeping(waiting); }));
    semaphore->Signal(1);
    // The waiter writes remaining and reached, which are plain variables. The join orders those
    // writes before the reads below.
    waiter.join();
    EXPECT_EQ(result, kOK);
    EXPECT_EQ(reached, 1);
    EXPECT_GT(remaining, 0u);
    semaphore->Release();
}

TEST(SemaphoreTest, InterruptEndsAnUnlimitedWait)
{
    cAutoreleasePool pool;
    cSemaphore* semaphore = Retained(cSemaphore::New());
    std::atomic<uint32_t> result{99};
    std::atomic<pid_t> waiting{0};
    std::thread waiter([&] {
        waiting = llk::test::ThreadId();
        // Nobody signals 5, so the interruption is the one thing that can end this wait.
        result = semaphore->Wait(5);
    });
    // An interruption reaches only a thread that waits already.
    EXPECT_TRUE(Eventually([&] { return waiting != 0 && Sleeping(waiting); }));
    semaphore->Interrupt();
    waiter.join();
    EXPECT_EQ(result, kInterrupted);
    semaphore->Release();
}

TEST(JunctionTest, EnterCountsAndClosedJunctionRefuses)
{
    cAutoreleasePool pool;
    cJunction* junction = cJunction::New();
    ASSERT_NE(junction, nullptr);
    EXPECT_EQ(junction->ClassCode(), 44u);
    EXPECT_TRUE(junction->IsOpen());
    EXPECT_EQ(junction->Enter(0), kOK);
    EXPECT_EQ(junction->Holders(), 1u);
    junction->SetOpen(false);
    // A closed junction answers kClosed when there is no time to wait, but kTimedOut when a limit
    // was given and ran out, as two lines further down.
    EXPECT_EQ(junction->Enter(0), kClosed);
    const int64_t start = NowMs();
    EXPECT_EQ(junction->Enter(40), kTimedOut);
    EXPECT_GE(NowMs() - start, 39);
    // The two refused entries did not count, so a single Leave brings the holders from 1 to 0.
    junction->Leave();
    EXPECT_EQ(junction->Holders(), 0u);
}

TEST(JunctionTest, LeaveAtZeroDoesNotWrap)
{
    cAutoreleasePool pool;
    cJunction* junction = cJunction::New();
    junction->Leave();
    EXPECT_EQ(junction->Holders(), 0u);
    // Were the count to wrap below 0, Close would wait for holders that do not exist and time out.
    EXPECT_EQ(junction->Close(100), kOK);
}

TEST(JunctionTest, CloseWaitsForBothHoldersAndWaitersEnterAfterReopening)
{
    cAutoreleasePool pool;
    cJunction* junction = Retained(cJunction::New());
    ASSERT_EQ(junction->Enter(0), kOK);
    ASSERT_EQ(junction->Enter(0), kOK);
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        EXPECT_EQ(junction->Close(0xFFFFFFFFu), kOK);
        closed = true;
    });
    // Close shuts the junction first and waits for its holders afterwards. Seeing it shut means
    // that the closer is at work, and that the entry started next meets a closed junction.
    ASSERT_TRUE(Eventually([&] { return !junction->IsOpen(); }));
    std::atomic<uint32_t> entered{99};
    std::thread late([&] { entered = junction->Enter(5000); });
    junction->Leave();
    SleepMs(30);
    EXPECT_FALSE(closed);
    junction->Leave();
    closer.join();
    EXPECT_TRUE(closed);
    // Still the initial 99: the late Enter has not returned, because a junction with no holders
    // left stays closed until SetOpen(true).
    EXPECT_EQ(entered, 99u);
    junction->SetOpen(true);
    late.join();
    EXPECT_EQ(entered, kOK);
    // The entry of the late thread still counts although that thread has ended: holders are a
    // number and not tied to threads. Hence Close(30) times out, and the test thread can give the
    // entry back with LeaveAndClose.
    EXPECT_EQ(junction->Holders(), 1u);
    EXPECT_EQ(junction->Close(30), kTimedOut);
    junction->LeaveAndClose();
    EXPECT_EQ(junction->WaitIdle(10), kOK);
    junction->Release();
}

TEST(StopwatchTest, StoppedWatchReportsTheSameTime)
{
    Stopwatch watch;
    watch.Start();
    EXPECT_TRUE(watch.running);
    SleepMs(20);
    watch.Stop();
    const double elapsed = watch.Elapsed();
    // Elapsed is in seconds: a pause of 20 ms must show as 0.015 or more.
    EXPECT_GE(elapsed, 0.015);
    SleepMs(10);
    // Comparing doubles for equality is right here, since a stopped watch has to give the
    // identical figure however much later it is asked.
    EXPECT_EQ(watch.Elapsed(), elapsed);
    watch.Reset();
    EXPECT_FALSE(watch.stopped);
    EXPECT_EQ(watch.start, 0.0);
}

#ifndef NDEBUG
TEST(WhistleDeathTest, WaitingWithTheLockHeldTwiceIsCaught)
{
    // Only one level of a recursive lock is given up by a wait: nobody else could ever signal.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The block runs in a child process, so its end does not take the tests with it. The child
    // must die with a message on stderr that matches HoldCount. The test is built only without
    // NDEBUG, as the check it relies on is an assertion.
    EXPECT_DEATH(
        {
            cAutoreleasePool pool;
            cMutex* mutex = cMutex::New();
            cWhistle* whistle = cWhistle::New(mutex);
            mutex->Lock();
            mutex->Lock();
            uint32_t remaining = 10;
            whistle->TimedWait(remaining);
        },
        "HoldCount");
}
#endif
