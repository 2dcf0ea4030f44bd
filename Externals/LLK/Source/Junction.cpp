/*
 * A gate that counts the holders inside it. Enter admits callers while the gate is open, and each
 * pairs it with Leave or LeaveAndClose. Close shuts the gate, then waits for the holders to drain.
 * One mutex guards the flag and the count, and its whistle wakes both those waiting to enter and
 * those waiting for the drain.
 */
#include "llk/Junction.h"

namespace llk {

cJunction* cJunction::New()
{
    return tFactory::Make<cJunction>();
}

uint32_t cJunction::Init()
{
    mOpen = true;
    mHolders = 0;
    return mLock.Create();
}

cJunction::~cJunction()
{
    mLock.Destroy();
}

// Zero means do not wait here, unlike in Close and WaitIdle, where it means no limit.
uint32_t cJunction::Enter(uint32_t timeout)
{
    cMutexGuard guard(mLock.mutex);
    if (!mOpen && timeout == 0)
        return kClosed;
    uint32_t remaining = timeout;
    while (!mOpen) {
        // A whistle wait of 0 ms would mean no limit.
        if (remaining == 0)
            return kTimedOut;
        const uint32_t rc = mLock.whistle->TimedWait(remaining);
        if (rc != kOK && !mOpen)
            return rc;
    }
    ++mHolders;
    return kOK;
}

void cJunction::Leave()
{
    cMutexGuard guard(mLock.mutex);
    // The test keeps a surplus Leave from wrapping the unsigned count.
    if (mHolders > 0)
        --mHolders;
    if (mHolders == 0)
        mLock.whistle->Notify(true);
}

void cJunction::LeaveAndClose()
{
    cMutexGuard guard(mLock.mutex);
    mOpen = false;
    // Leave locks the same mutex again, so it must allow a second lock by its holder.
    Leave();
}

void cJunction::SetOpen(bool open)
{
    cMutexGuard guard(mLock.mutex);
    mOpen = open;
    if (open)
        mLock.whistle->Notify(true);
}

// Call with the mutex held.
uint32_t cJunction::WaitWhileHeld(uint32_t timeout)
{
    uint32_t remaining = timeout;
    while (mHolders > 0) {
        const uint32_t rc = timeout == 0 ? mLock.whistle->Wait() : mLock.whistle->TimedWait(remaining);
        if (mHolders == 0)
            break;
        if (rc != kOK)
            return rc;
        if (timeout != 0 && remaining == 0)
            return kTimedOut;
    }
    return kOK;
}

// The gate stays shut even when the wait times out.
uint32_t cJunction::Close(uint32_t timeout)
{
    cMutexGuard guard(mLock.mutex);
    mOpen = false;
    return WaitWhileHeld(timeout);
}

uint32_t cJunction::WaitIdle(uint32_t timeout)
{
    cMutexGuard guard(mLock.mutex);
    if (mOpen)
        return kOK;
    return WaitWhileHeld(timeout);
}

bool cJunction::IsOpen()
{
    cMutexGuard guard(mLock.mutex);
    return mOpen;
}

uint32_t cJunction::Holders()
{
    cMutexGuard guard(mLock.mutex);
    return mHolders;
}

} // namespace llk
