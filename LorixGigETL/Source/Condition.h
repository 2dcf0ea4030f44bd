// A condition variable with abort tokens that can be chained to a second
// condition: a Notify here also wakes the waiters of the linked one (a
// mailbox's condition linked to its union's).
//
// Lock, Unlock and every other call except New are made with the condition's
// own lock held as documented per call. Waits use the monotonic clock.
// Thread-safe under that rule.
#pragma once

#include "Ref.h"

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

    // With the lock held: 0 woken, 6 timed out, 14 aborted; *ms becomes the
    // time left (0 = wait without limit, then only 0 or 14).
    int32_t Wait(uint32_t* ms);
    int32_t WaitForever();
    // With the lock held, which it gives up: wakes every waiter (clearing
    // pending aborts), then the linked condition's waiters, holding never
    // both locks at once. The waiters are woken after the lock is released,
    // so that they do not wake into a held lock and sleep on it again.
    void NotifyAndUnlock();
    // With the lock held: one waiter, or every current waiter, wakes with 14.
    void Abort(bool all);
    // With the lock held: drops pending aborts that no waiter took.
    void ClearAborts() { aborts_ = 0; }
    // With the lock held: every current wait ends with 14, and every later one
    // at once (the producer's end, after which nothing else could end them).
    void Shut();
    // With the lock held: retains other as the linked condition.
    int32_t Link(cCondition* other);
    int32_t Unlink();

    ~cCondition() override;

protected:
    friend struct llk::tFactory;
    cCondition() = default;

private:
    std::mutex mutex_; // protects: waiters_, aborts_, shut_, generation_, linked_ (the owner's queue too)
    std::condition_variable changed_;
    uint32_t waiters_ = 0;
    uint32_t aborts_ = 0;
    bool shut_ = false;
    uint64_t generation_ = 0;
    cCondition* linked_ = nullptr; // retained
};

} // namespace llk::gige
