/*
 * A flag with a value that threads can wait for, both guarded by one mutex. Signal stores the
 * value and wakes the waiters; the flag then stays set, so later waits return at once until Reset.
 */
#include "llk/Event.h"

namespace llk {

cEvent* cEvent::New()
{
    return tFactory::Make<cEvent>();
}

uint32_t cEvent::Init()
{
    return mLock.Create();
}

cEvent::~cEvent()
{
    mLock.Destroy();
}

uint32_t cEvent::Signal(uint32_t value)
{
    cMutexGuard guard(mLock.mutex);
    mValue = value;
    mSignalled = true;
    return mLock.whistle->Notify(true);
}

uint32_t cEvent::Reset()
{
    cMutexGuard guard(mLock.mutex);
    mSignalled = false;
    return kOK;
}

uint32_t cEvent::Value()
{
    cMutexGuard guard(mLock.mutex);
    return mValue;
}

bool cEvent::IsSignalled()
{
    cMutexGuard guard(mLock.mutex);
    return mSignalled;
}

// Zero milliseconds waits without limit.
uint32_t cEvent::Wait(uint32_t milliseconds, uint32_t* value)
{
    cMutexGuard guard(mLock.mutex);
    uint32_t remaining = milliseconds;
    while (!mSignalled) {
        const uint32_t rc = milliseconds == 0 ? mLock.whistle->Wait() : mLock.whistle->TimedWait(remaining);
        // A signal that arrives just as the time runs out still counts as success.
        if (rc == kTimedOut && mSignalled)
            break;
        if (rc != kOK)
            return rc;
        if (!mSignalled && milliseconds != 0 && remaining == 0)
            return kTimedOut;
    }
    if (value)
        *value = mValue;
    return kOK;
}

} // namespace llk
