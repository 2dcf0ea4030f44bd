/*
 * Wraps a condition variable bound to a cMutex and lets waiters tell an interruption from a normal
 * wake. Interrupt records how many wakes count as interruptions, and each wait ends in Finish,
 * which uses up one of them. A waiter holds the mutex exactly once on entry and owns it again on
 * return.
 */
#include "llk/Whistle.h"

#include "llk/Runtime.h"

#include <cassert>
#include <cerrno>
#include <ctime>

namespace llk {

namespace {

int64_t MonotonicNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

} // namespace

cWhistle* cWhistle::New(cMutex* mutex)
{
    if (!mutex)
        return nullptr;
    return tFactory::Make<cWhistle>([mutex](cWhistle* whistle) { return whistle->InitWithMutex(mutex); });
}

uint32_t cWhistle::InitWithMutex(cMutex* mutex)
{
    if (!mutex)
        return kNoMemory;
    pthread_condattr_t attributes;
    if (pthread_condattr_init(&attributes) != 0)
        return kFailed;
    // TimedWait takes its deadline from the monotonic clock, and the condition must measure
    // against the same one.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    const int rc = pthread_cond_init(&mCondition, &attributes);
    pthread_condattr_destroy(&attributes);
    if (rc == ENOMEM)
        return kNoMemory;
    if (rc != 0)
        return kFailed;
    // Set only once the condition exists, so the destructor never destroys one that failed to
    // initialise.
    mReady = true;
    mMutex = Retained(mutex);
    return kOK;
}

cWhistle::~cWhistle()
{
    if (mReady)
        pthread_cond_destroy(&mCondition);
    mReady = false;
    ReleaseField(mMutex);
}

uint32_t cWhistle::Notify(bool all)
{
    // Left-over interrupts would make a waiter woken by this call report kInterrupted.
    CancelInterrupts();
    return Wake(all);
}

uint32_t cWhistle::Wake(bool all)
{
    return ErrorCode(all ? pthread_cond_broadcast(&mCondition) : pthread_cond_signal(&mCondition));
}

uint32_t cWhistle::Interrupt(bool all)
{
    if (all) {
        // With three waiters the count becomes 3, and each Finish takes one.
        mInterrupts = mWaiters;
        return ErrorCode(pthread_cond_broadcast(&mCondition));
    }
    mInterrupts = 1;
    return ErrorCode(pthread_cond_signal(&mCondition));
}

uint32_t cWhistle::Finish(int rc)
{
    --mWaiters;
    // A wait that timed out or failed also uses up an interrupt, but reports its own code.
    if (mInterrupts > 0) {
        --mInterrupts;
        if (rc == 0)
            return kInterrupted;
    }
    return ErrorCode(rc);
}

uint32_t cWhistle::Wait()
{
    // A recursive mutex held twice would stay locked during the wait and nobody could wake us.
    assert(mMutex->HoldCount() == 1);
    ++mWaiters;
    // The native wait unlocks the mutex without going through cMutex, so the hold count is cleared
    // and restored by hand.
    mMutex->mHolds.store(0, std::memory_order_relaxed);
    const int rc = pthread_cond_wait(&mCondition, &mMutex->mMutex);
    mMutex->mHolds.store(1, std::memory_order_relaxed);
    return Finish(rc);
}

uint32_t cWhistle::TimedWait(uint32_t& remaining)
{
    // Zero means no time limit.
    if (remaining == 0)
        return Wait();
    assert(mMutex->HoldCount() == 1);
    ++mWaiters;
    const int64_t start = MonotonicNanoseconds();
    const int64_t end = start + static_cast<int64_t>(remaining) * 1000000LL;
    timespec deadline;
    deadline.tv_sec = static_cast<time_t>(end / 1000000000LL);
    deadline.tv_nsec = static_cast<long>(end % 1000000000LL);
    mMutex->mHolds.store(0, std::memory_order_relaxed);
    int rc;
    int64_t now;
    do {
        rc = pthread_cond_timedwait(&mCondition, &mMutex->mMutex, &deadline);
        now = MonotonicNanoseconds();
        // An early time-out is not accepted.
    } while (rc == ETIMEDOUT && now < end);
    mMutex->mHolds.store(1, std::memory_order_relaxed);
    // Whole milliseconds, rounded down: 250.9 ms spent out of 1000 leaves 750.
    const uint64_t elapsed = static_cast<uint64_t>((now - start) / 1000000LL);
    remaining = elapsed < remaining ? remaining - static_cast<uint32_t>(elapsed) : 0;
    return Finish(rc);
}

uint32_t tLockedWhistle::Create()
{
    mutex = Retained(cMutex::New());
    if (!mutex)
        return kNoMemory;
    whistle = Retained(cWhistle::New(mutex));
    return whistle ? kOK : kNoMemory;
}

void tLockedWhistle::Destroy()
{
    ReleaseField(whistle);
    ReleaseField(mutex);
}

} // namespace llk
