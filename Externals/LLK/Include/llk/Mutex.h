// Recursive lock used by every kit class with shared state.
#pragma once

#include "llk/Object.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>

namespace llk {

class cWhistle;

// A recursive mutex. The thread that holds it may lock it again and must unlock it as often.
// Thread-safe. Results: 0, 1 when the system call fails, 6 when TryLock gives up.
// Blocking never enables thread cancellation.
class cMutex : public pObject
{
public:
    // New mutex (autoreleased), or null when it cannot be set up.
    static cMutex* New();

    uint32_t Init() override;
    ~cMutex() override;
    uint32_t ClassCode() const override { return kClassMutex; }
    const char* ClassName() const override { return "cMutex"; }

    uint32_t Lock();
    // 0 ms: one attempt that does not block; otherwise waits until a monotonic deadline.
    uint32_t TryLock(uint32_t milliseconds);
    uint32_t Unlock();
    // True while some thread holds the mutex.
    bool IsLocked() const { return mHolds.load(std::memory_order_relaxed) != 0; }
    // How often the holder has locked it; only meaningful to the holder itself.
    int32_t HoldCount() const { return mHolds.load(std::memory_order_relaxed); }
    // The system lock, so that a condition variable can wait on it.
    void NativeHandle(pthread_mutex_t** out);
    // In a forked child, on its one thread, before anything else uses it: a fresh lock in place of
    // one the forking thread held before the fork (under the parent's thread id, which the child's
    // thread no longer has).
    void RenewInChild();

private:
    friend class cWhistle;

    pthread_mutex_t mMutex;
    bool mReady = false;
    std::atomic<int32_t> mHolds{0};
};

// Locks a cMutex for the length of a scope.
class cMutexGuard
{
public:
    explicit cMutexGuard(cMutex* mutex) : mMutex(mutex) { mMutex->Lock(); }
    ~cMutexGuard() { mMutex->Unlock(); }
    cMutexGuard(const cMutexGuard&) = delete;
    cMutexGuard& operator=(const cMutexGuard&) = delete;

private:
    cMutex* mMutex;
};

} // namespace llk
