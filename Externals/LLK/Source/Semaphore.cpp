/*
 * Holds one byte value behind a mutex and lets threads block until it equals a wanted value or
 * stops equalling a given one. Signal stores the value and notifies while holding the same lock
 * the waits check it under, so no change slips between a check and the sleep. The value is a
 * state, not a count: a later Signal overwrites it, so a waiter may miss a short-lived one.
 */
#include "llk/Semaphore.h"

namespace llk {

cSemaphore* cSemaphore::New()
{
    return tFactory::Make<cSemaphore>();
}

uint32_t cSemaphore::Init()
{
    return mLock.Create();
}

cSemaphore::~cSemaphore()
{
    mLock.Destroy();
}

uint32_t cSemaphore::Signal(uint8_t value)
{
    cMutexGuard guard(mLock.mutex);
    mValue = value;
    return mLock.whistle->Notify(true);
}

uint32_t cSemaphore::Wait(uint8_t value)
{
    cMutexGuard guard(mLock.mutex);
    while (mValue != value) {
        const uint32_t rc = mLock.whistle->Wait();
        if (rc != kOK)
            return rc;
    }
    return kOK;
}

uint32_t cSemaphore::WaitFor(uint8_t value, uint32_t& remaining)
{
    cMutexGuard guard(mLock.mutex);
    for (;;) {
        if (mValue == value)
            return kOK;
        // A whistle wait of 0 ms would mean no limit.
        if (remaining == 0)
            return kTimedOut;
        const uint32_t rc = mLock.whistle->TimedWait(remaining);
        // The value may arrive just as the time runs out; a match still counts as success.
        if (rc == kTimedOut && mValue == value)
            return kOK;
        if (rc != kOK)
            return rc;
    }
}

uint32_t cSemaphore::WaitWhile(uint8_t value, uint32_t& remaining, uint8_t* reached)
{
    cMutexGuard guard(mLock.mutex);
    for (;;) {
        if (mValue != value) {
            if (reached)
                *reached = mValue;
            return kOK;
        }
        // A whistle wait of 0 ms would mean no limit.
        if (remaining == 0)
            return kTimedOut;
        const uint32_t rc = mLock.whistle->TimedWait(remaining);
        // A timeout goes round once more, so a last-moment change is still reported.
        if (rc != kOK && rc != kTimedOut)
            return rc;
    }
}

uint32_t cSemaphore::Interrupt()
{
    cMutexGuard guard(mLock.mutex);
    return mLock.whistle->Interrupt(true);
}

uint8_t cSemaphore::Value()
{
    cMutexGuard guard(mLock.mutex);
    return mValue;
}

} // namespace llk
