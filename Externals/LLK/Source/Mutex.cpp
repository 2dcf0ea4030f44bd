/*
 * Wraps a recursive pthread mutex, so a thread may lock again what it already holds and must
 * unlock as many times. mHolds counts the successful locks not yet undone. Init sets mReady once
 * the native mutex exists, and both the destructor and RenewInChild do nothing without it.
 */
#include "llk/Mutex.h"

#include "RecursiveMutex.h"
#include "llk/Runtime.h"

#include <cerrno>
#include <ctime>

namespace llk {

int InitRecursiveMutex(pthread_mutex_t* mutex)
{
    pthread_mutexattr_t attributes;
    const int made = pthread_mutexattr_init(&attributes);
    if (made != 0)
        return made;
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    const int rc = pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    return rc;
}

// A single unlock drops only one level of a recursive hold; initialising again clears whatever
// depth the fork copied.
void RenewRecursiveMutexInChild(pthread_mutex_t* mutex)
{
    pthread_mutex_unlock(mutex);
    InitRecursiveMutex(mutex);
}

cMutex* cMutex::New()
{
    return tFactory::Make<cMutex>();
}

uint32_t cMutex::Init()
{
    const int rc = InitRecursiveMutex(&mMutex);
    if (rc == ENOMEM)
        return kNoMemory;
    if (rc != 0)
        return kFailed;
    mReady = true;
    return kOK;
}

cMutex::~cMutex()
{
    if (mReady)
        pthread_mutex_destroy(&mMutex);
    mReady = false;
}

uint32_t cMutex::Lock()
{
    if (pthread_mutex_lock(&mMutex) != 0)
        return kFailed;
    mHolds.fetch_add(1, std::memory_order_relaxed);
    return kOK;
}

// Zero means one attempt without waiting. Any failure, a busy mutex included, is reported as
// kTimedOut.
uint32_t cMutex::TryLock(uint32_t milliseconds)
{
    int rc;
    if (milliseconds == 0) {
        rc = pthread_mutex_trylock(&mMutex);
    } else {
#if defined(LORIX_SANITIZE_thread)
        // The thread sanitizer does not see pthread_mutex_clocklock; use the wall-clock form there.
        const clockid_t clock = CLOCK_REALTIME;
#else
        const clockid_t clock = CLOCK_MONOTONIC;
#endif
        timespec deadline;
        clock_gettime(clock, &deadline);
        deadline.tv_sec += milliseconds / 1000;
        deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
        // Nanoseconds must stay below one second: 700 ms past the second plus a wait of 1500 gives
        // 1200 ms, carried to one more second and 200 ms.
        while (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_nsec -= 1000000000L;
            ++deadline.tv_sec;
        }
#if defined(LORIX_SANITIZE_thread)
        rc = pthread_mutex_timedlock(&mMutex, &deadline);
#else
        rc = pthread_mutex_clocklock(&mMutex, clock, &deadline);
#endif
    }
    if (rc != 0)
        return kTimedOut;
    mHolds.fetch_add(1, std::memory_order_relaxed);
    return kOK;
}

uint32_t cMutex::Unlock()
{
    // Counted down while the mutex is still held, because afterwards another thread could lock and
    // count up first. A failed unlock restores the count.
    mHolds.fetch_sub(1, std::memory_order_relaxed);
    if (pthread_mutex_unlock(&mMutex) != 0) {
        mHolds.fetch_add(1, std::memory_order_relaxed);
        return kFailed;
    }
    return kOK;
}

void cMutex::RenewInChild()
{
    if (!mReady)
        return;
    RenewRecursiveMutexInChild(&mMutex);
    mHolds.store(0, std::memory_order_relaxed);
}

void cMutex::NativeHandle(pthread_mutex_t** out)
{
    if (out)
        *out = &mMutex;
}

} // namespace llk
