// The queue of event data descriptors of one event: agent threads post,
// consumer threads take or wait. Emptied descriptors are kept for reuse (up
// to the spare capacity) so that a steady stream of events does not allocate.
//
// Thread-safe. Two locks: the queue lock (also the condition's) and the spare
// lock; no path waits holding the spare lock. A union's lock is taken before
// a member's queue lock; a notify towards the union drops the queue lock first.
#pragma once

#include "Condition.h"
#include "Descriptor.h"

#include <deque>
#include <mutex>
#include <vector>

namespace llk::gige {

class cDescriptorMailbox : public llk::pObject
{
public:
    uint32_t ClassCode() const override { return 9; }
    const char* ClassName() const override { return "cDescriptorMailbox"; }

    // Autoreleased, or null.
    static cDescriptorMailbox* New(uint32_t spareCapacity);

    // Appends (retained); the transition from empty wakes waiters and a
    // linked union. With wake false nobody is woken yet: a poster that posts
    // several in a row calls Wake after the last, so that a waiting consumer
    // wakes once for all of them (one that is awake takes them as they come).
    int32_t Post(cDescriptor* descriptor, bool wake = true);
    // Wakes waiters and a linked union when something was posted without a
    // wake since the queue was last empty.
    void Wake();
    // 0 with the first descriptor (autoreleased), or 10 and null when empty.
    int32_t TryTake(cDescriptor** descriptor);
    // 0 with the first descriptor (autoreleased), else 6 or 14 and null. *ms 0
    // waits without limit; otherwise the time left is written back. A call
    // that finds the queue empty takes a kill that found no waiter (14).
    int32_t WaitTake(cDescriptor** descriptor, uint32_t* ms);
    // Takes the first descriptor only when room holds its length, so data
    // that do not fit stay queued: 0 with it (autoreleased); 18 when it does
    // not fit (nothing taken; *length, when given, becomes its length); 10
    // when empty and ms is null; else as WaitTake. With takesKill, a kill that
    // found no waiter ends the call first (14), data or not.
    int32_t TakeFitting(cDescriptor** descriptor, uint32_t* ms, size_t room, uint32_t* length = nullptr,
                        bool takesKill = false);
    // 0 once the queue is not empty (nothing taken), else 6 or 14; as WaitTake
    // for a kill that found no waiter.
    int32_t Wait(uint32_t* ms);
    uint32_t Count();

    // A spare descriptor (autoreleased) or null; the taker resets it.
    cDescriptor* TakeSpare();
    // Resets the descriptor and keeps it while fewer than the capacity are.
    void Recycle(cDescriptor* descriptor);
    // Moves every queued descriptor to the spares (up to the capacity).
    void Flush();
    // Kill(false) ends one wait in progress that no kill ended yet, the
    // longest, with 14; without one it ends the next call instead: the next
    // take with takesKill, or the next call that finds the queue empty and
    // waits unless a post came first. Kill(true) ends every wait in progress.
    void Kill(bool all);
    // Ends every wait with 14, the later ones at once (the producer's end).
    void Shut();

    void SetOwner(uint64_t handle);
    uint64_t Owner();
    cCondition* Condition() const { return condition_; }

    ~cDescriptorMailbox() override;

protected:
    friend struct llk::tFactory;
    cDescriptorMailbox() = default;

private:
    int32_t Take(cDescriptor** descriptor);
    void KeepSpare(cDescriptor* descriptor);
    // With the queue lock held: whether a call takes a kill that found no
    // waiter; a taking call with takesKill takes one left for any next call,
    // one that waits only one no post has dropped since.
    bool TakeKill(bool takesKill, bool waits);
    // With the queue lock held: wakes the waiters; the posted data drop the
    // kills left for a wait.
    void NotifyAndUnlock();

    cCondition* condition_ = nullptr; // retained; its lock guards queue_, unwoken_, owner_ and the kills
    std::deque<cDescriptor*> queue_;  // retained
    bool unwoken_ = false;            // posted without a wake since the last wake-up
    // Kills that found no waiter: for the next call, and of those the ones no
    // post has dropped yet, for the next wait (never more than the first).
    uint32_t killsForNext_ = 0;
    uint32_t killsForNextWait_ = 0;
    uint64_t owner_ = 0;
    std::mutex spareMutex_;            // protects: spares_
    std::vector<cDescriptor*> spares_; // retained
    uint32_t spareCapacity_ = 0;
};

} // namespace llk::gige
