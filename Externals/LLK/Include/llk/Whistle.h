// Condition variable bound to one cMutex, with millisecond waits and interrupting wake-ups.
#pragma once

#include "llk/Mutex.h"

#include <cstdint>
#include <pthread.h>

namespace llk {

// Every call but Wake is made with the whistle's mutex held once by the caller; the waits give
// it up while blocked and hold it again on return. Deadlines use the monotonic clock.
// Wait results: 0 woken, 6 timed out, 14 an interrupting wake-up was used up, 1 other failure.
class cWhistle : public pObject
{
public:
    // New whistle on the mutex (retained), autoreleased; null for a null mutex or on failure.
    static cWhistle* New(cMutex* mutex);

    // Set-up step of New: 0; 2 out of memory; 1 when the condition cannot be made.
    uint32_t InitWithMutex(cMutex* mutex);
    uint32_t Init() override { return kNotSupported; }
    ~cWhistle() override;
    uint32_t ClassCode() const override { return kClassWhistle; }
    const char* ClassName() const override { return "cWhistle"; }

    // Cancels interruptions not yet consumed, then wakes every waiter (all) or one.
    uint32_t Notify(bool all);
    // Notify in two halves, so that the waiters are woken after the caller gave up the mutex
    // (woken while it is held, a waiter finds it taken and sleeps again): CancelInterrupts with
    // the mutex held, then Wake, the one call made without it.
    void CancelInterrupts() { mInterrupts = 0; }
    uint32_t Wake(bool all);
    // Wakes every waiter (all) or one so that it returns 14.
    uint32_t Interrupt(bool all);
    // Waits without a time limit.
    uint32_t Wait();
    // Waits at most remaining ms (0 = no limit); remaining is lowered by the time waited.
    uint32_t TimedWait(uint32_t& remaining);

    uint32_t Waiters() const { return mWaiters; }
    cMutex* Mutex() const { return mMutex; }

private:
    uint32_t Finish(int rc);

    cMutex* mMutex = nullptr;
    pthread_cond_t mCondition;
    bool mReady = false;
    uint32_t mWaiters = 0;    // guarded by mMutex
    uint32_t mInterrupts = 0; // guarded by mMutex
};

// A private lock with one whistle on it, as the kit's waitable objects keep them.
struct tLockedWhistle
{
    cMutex* mutex = nullptr;
    cWhistle* whistle = nullptr;

    // Makes and retains both: 0, or 2 when either cannot be made.
    uint32_t Create();
    // Releases both; safe on a record that Create never completed.
    void Destroy();
};

} // namespace llk
