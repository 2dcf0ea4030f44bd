// A condition variable with abort tokens that can be chained to a second
// condition: a Notify here also wakes the waiters of the linked one (a
// mailbox's condition linked to its union's).
//
// Lock, Unlock and every other call except New are made with the condition's
// own lock held as documented per call. Waits use the monotonic clock.
// Thread-safe under that rule.
#pragma once

#include "Ref.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace llk::gige {

class cCondition : public llk::pObject
{
public:
    uint32_t ClassCode() const override { return 6; }
    const char* ClassName() const override { return "cCondition"; }

    // Autoreleased, or null.
    static cCondition* New();

    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }
    // Lock before a wait: a caller's last look without this lock and its wait
    // leave a gap in which an abort may come; the wait looks at it first.
    void LockForWait();

    // With the lock held: 0 woken, 6 timed out, 14 aborted; *ms becomes the
    // time left (0 = wait without limit, then only 0 or 14). An abort aimed at
    // this wait (AbortWaiter), a shut condition, or an abort of all since the
    // call's own count of them (AbortsOfAll, read when the caller's call
    // began) ends it, the last two also at once.
    int32_t Wait(uint32_t* ms);
    int32_t Wait(uint32_t* ms, uint64_t abortsOfAllSeen);
    int32_t WaitForever();
    // With the lock held, which it gives up: wakes every waiter, then the
    // linked condition's waiters, holding never both locks at once. The
    // waiters are woken after the lock is released, so that they do not wake
    // into a held lock and sleep on it again.
    void NotifyAndUnlock();
    // With the lock held: ends the longest wait no abort is aimed at yet with
    // 14, whatever wakes it before it sees the abort; false when every wait
    // has one (or none waits), and nothing changes.
    bool AbortWaiter();
    // With the lock held: every current waiter wakes with 14, and so does
    // every wait whose caller read AbortsOfAll before it.
    void AbortAll();
    // Any time: the count of aborts of all so far.
    uint64_t AbortsOfAll() const { return abortsOfAll_.load(std::memory_order_acquire); }
    // With the lock held: every current wait ends with 14, and every later one
    // at once (the producer's end, after which nothing else could end them).
    void Shut();
    // With the lock held: retains other as the linked condition.
    int32_t Link(cCondition* other);
    int32_t Unlink();

    // Tests only: runs in LockForWait before the lock is taken.
    static std::atomic<void (*)()> beforeWaitLock;

    ~cCondition() override;

protected:
    friend struct llk::tFactory;
    cCondition() = default;

private:
    // One wait in progress; lives on its waiter's stack.
    struct tWaiter
    {
        tWaiter* next = nullptr;
        bool aborted = false;
    };

    std::mutex mutex_; // protects: waiters_, shut_, generation_, linked_ (the owner's queue too)
    std::condition_variable changed_;
    // The waits in progress, longest first: an abort is aimed at one of them,
    // so that no other call, earlier or later, takes it.
    tWaiter* waiters_ = nullptr;
    std::atomic<uint64_t> abortsOfAll_{0}; // changed under the lock
    bool shut_ = false;
    uint64_t generation_ = 0;
    cCondition* linked_ = nullptr; // retained
};

} // namespace llk::gige
