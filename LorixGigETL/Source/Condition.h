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
    // time left (0 = wait without limit, then only 0 or 14). A pending abort,
    // a shut condition, or an abort of all since the call's own count of them
    // (AbortsOfAll, read when the caller's call began) ends it at once.
    int32_t Wait(uint32_t* ms);
    int32_t Wait(uint32_t* ms, uint64_t abortsOfAllSeen);
    int32_t WaitForever();
    // With the lock held, which it gives up: wakes every waiter (clearing
    // pending aborts), then the linked condition's waiters, holding never
    // both locks at once. The waiters are woken after the lock is released,
    // so that they do not wake into a held lock and sleep on it again.
    void NotifyAndUnlock();
    // With the lock held: one waiter, or every current waiter, wakes with 14.
    // One abort that finds no waiter stays pending for the next wait; an abort
    // of all ends, besides the waiters, every wait whose caller read
    // AbortsOfAll before it.
    void Abort(bool all);
    // Any time: the count of aborts of all so far.
    uint64_t AbortsOfAll() const { return abortsOfAll_.load(std::memory_order_acquire); }
    // With the lock held: drops pending aborts that no waiter took.
    void ClearAborts() { aborts_ = 0; }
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
    std::mutex mutex_; // protects: aborts_, shut_, generation_, linked_ (the owner's queue too)
    std::condition_variable changed_;
    uint32_t aborts_ = 0;
    std::atomic<uint64_t> abortsOfAll_{0}; // changed under the lock
    bool shut_ = false;
    uint64_t generation_ = 0;
    cCondition* linked_ = nullptr; // retained
};

} // namespace llk::gige
