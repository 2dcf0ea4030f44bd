/*
 * Checks Mutex, which its owner may lock repeatedly and must unlock as often, and MutexGuard,
 * which holds at most one level of one mutex. The depth has no getter here, so tests infer it:
 * they unlock step by step and ask from another thread whether the mutex is free. Failures are
 * compared by message text. A Holder supplies a foreign owner where a test needs a busy mutex.
 */
#include "KPX/System/Exception.h"
#include "KPX/System/Mutex.h"
#include "KPX/System/MutexGuard.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <gtest/gtest.h>

#include "FailureOf.h"

#include "MutexProbe.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

using KPX::System::Exception;
using KPX::System::Mutex;
using KpxTest::Holder;
using KpxTest::OtherThreadCanLock;
using KPX::System::MutexGuard;
using boost::posix_time::microsec_clock;
using boost::posix_time::milliseconds;

namespace {


std::string UnlockFailure(Mutex& mutex)
{
    return KpxTest::FailureOf([&] { mutex.Unlock(); });
}

// TimedLockPast is a TimedLock whose deadline has already gone by when it is called.
enum class Step { Lock, TryLock, TimedLockPast, Unlock };

// One row of the table: the steps run in order on a new mutex, then freeForOthers tells whether
// another thread could take it, and unlocksLeft is the depth that remains.
struct DepthCase {
    const char* name;
    std::vector<Step> steps;
    bool freeForOthers;
    int unlocksLeft;
};

} // namespace

TEST(Mutex, DepthAndOwnershipTable)
{
    // In "owner's TryLock nests" the depth goes 1, 2, 1, so one unlock is left. A past deadline
    // still takes a mutex that is free or already owned by the caller, since neither needs a wait.
    const std::vector<DepthCase> cases = {
        {"lock twice, unlock twice", {Step::Lock, Step::Lock, Step::Unlock, Step::Unlock}, true, 0},
        {"lock twice, unlock once", {Step::Lock, Step::Lock, Step::Unlock}, false, 1},
        {"owner's TryLock nests", {Step::Lock, Step::TryLock, Step::Unlock}, false, 1},
        {"past deadline on a free mutex", {Step::TimedLockPast}, false, 1},
        {"past deadline by the owner nests", {Step::Lock, Step::TimedLockPast, Step::Unlock}, false, 1},
        {"three levels", {Step::Lock, Step::TryLock, Step::Lock}, false, 3},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.name);
        Mutex mutex;
        for (Step step : c.steps) {
            switch (step) {
            case Step::Lock: mutex.Lock(); break;
            case Step::TryLock: ASSERT_TRUE(mutex.TryLock()); break;
            case Step::TimedLockPast:
                ASSERT_TRUE(mutex.TimedLock(microsec_clock::universal_time() - milliseconds(50)));
                break;
            case Step::Unlock: mutex.Unlock(); break;
            }
        }
        EXPECT_EQ(c.freeForOthers, OtherThreadCanLock(mutex));
        for (int i = 0; i < c.unlocksLeft; ++i) {
            // Probed before each unlock: with three levels left the mutex must be refused to
            // others at depth 3, 2 and 1, and be free only after the loop.
            EXPECT_FALSE(OtherThreadCanLock(mutex));
            mutex.Unlock();
        }
        EXPECT_TRUE(OtherThreadCanLock(mutex));
        // One more Unlock than Lock is refused and leaves the mutex usable.
        EXPECT_EQ("Mutex is not locked by this thread.", UnlockFailure(mutex));
        EXPECT_TRUE(mutex.TryLock());
        mutex.Unlock();
    }
}

TEST(Mutex, ForeignUnlockLeavesOwnerDepth)
{
    Mutex mutex;
    mutex.Lock();
    mutex.Lock();
    std::string failure;
    // The join comes before the string is read, so the two threads do not touch it at the same
    // time.
    std::thread([&] { failure = UnlockFailure(mutex); }).join();
    EXPECT_EQ("Mutex is not locked by this thread.", failure);
    // The refused unlock must not have used up a level: the depth is still 2, so it takes both
    // unlocks to free the mutex.
    mutex.Unlock();
    EXPECT_FALSE(OtherThreadCanLock(mutex));
    mutex.Unlock();
    EXPECT_TRUE(OtherThreadCanLock(mutex));
}

TEST(Mutex, TimedLockAgainstOtherOwner)
{
    Mutex mutex;
    mutex.Lock();
    bool pastTaken = true;
    bool shortTaken = true;
    std::thread([&] {
        // Unlike the rows in the table, the mutex is busy here, so neither a past deadline nor one
        // 30 ms ahead can succeed.
        pastTaken = mutex.TimedLock(microsec_clock::universal_time() - milliseconds(10));
        shortTaken = mutex.TimedLock(microsec_clock::universal_time() + milliseconds(30));
    }).join();
    EXPECT_FALSE(pastTaken);
    EXPECT_FALSE(shortTaken);

    // A waiting TimedLock gets the mutex once the owner lets go.
    bool laterTaken = false;
    std::thread waiter([&] {
        laterTaken = mutex.TimedLock(microsec_clock::universal_time() + boost::posix_time::seconds(20));
        if (laterTaken)
            mutex.Unlock();
    });
    // Gives the waiter time to block first. The result does not depend on it: a waiter that starts
    // late finds the mutex free, and its deadline is 20 seconds away.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    mutex.Unlock();
    waiter.join();
    EXPECT_TRUE(laterTaken);
}

TEST(Mutex, DefaultExceptionText)
{
    EXPECT_EQ("Unknown exception.", Exception().GetMessage());
    EXPECT_EQ("text", Exception("text").ToString());
}

TEST(MutexGuard, ProtectSameMutexDoesNotDeepen)
{
    Mutex mutex;
    MutexGuard guard(&mutex);
    guard.Protect(&mutex);
    // Naming the mutex already guarded counts as success without another level, so the single
    // Release below frees it.
    EXPECT_TRUE(guard.TryProtect(&mutex));
    EXPECT_TRUE(guard.IsProtecting());
    guard.Release();
    EXPECT_FALSE(guard.IsProtecting());
    EXPECT_TRUE(OtherThreadCanLock(mutex));
}

TEST(MutexGuard, FailedTryProtectLeavesGuardEmpty)
{
    Mutex first;
    Mutex busy;
    // The owner must be another thread, because a lock by this one would let TryProtect nest and
    // succeed. Declared after busy, the holder is destroyed first and unlocks a mutex that still
    // exists.
    Holder holder(busy);
    MutexGuard guard(&first);
    // The guard gives up its old mutex even when it fails to get the new one, so callers must not
    // assume that first is still locked.
    EXPECT_FALSE(guard.TryProtect(&busy));
    EXPECT_FALSE(guard.IsProtecting());
    EXPECT_TRUE(OtherThreadCanLock(first));
    EXPECT_FALSE(guard.TimedProtect(&busy, microsec_clock::universal_time() + milliseconds(10)));
}

TEST(MutexGuard, NullMutexKeepsGuardedOne)
{
    Mutex mutex;
    MutexGuard guard(&mutex);
    // The null argument is refused before the current mutex is let go, unlike the failed attempt
    // on a busy one.
    EXPECT_EQ("No mutex passed.", KpxTest::FailureOf([&] { guard.Protect(nullptr); }));
    EXPECT_TRUE(guard.IsProtecting());
    EXPECT_FALSE(OtherThreadCanLock(mutex));
}

TEST(MutexGuard, SwitchingReleasesTheOldMutex)
{
    Mutex a;
    Mutex b;
    MutexGuard guard(&a);
    guard.Protect(&b);
    EXPECT_TRUE(OtherThreadCanLock(a));
    EXPECT_FALSE(OtherThreadCanLock(b));
}
