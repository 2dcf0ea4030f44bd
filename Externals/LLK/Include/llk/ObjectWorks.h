// Tracks work items through pending, in progress and idle, so that submitters can wait for them.
#pragma once

#include "llk/Whistle.h"

#include <cstdint>
#include <vector>

namespace llk {

class cObjectQueue;

// Answers whether a pending item is the one wanted.
using tWorksMatcher = bool (*)(pObject* item, void* context);

// Thread-safe: every operation runs under the works' mutex (the owner's when one was given, so
// that the owner can combine its own state with the works'; it must not hold it around a waiting
// call). Items are retained while the works holds them; item pointers handed out
// by Take/Wait are borrowed and stay valid while the item is in progress.
//
// An item leaves through exactly one door: Finish (its waiter gets 0), Discard (5), Cancel while
// pending, or Reset while pending (its waiter gets 11: the work was never done). Reset leaves items
// in progress to their workers, so no waiter returns while a worker may still write into its item;
// an owner that parks taken items must finish or discard them itself.
// Codes: 11 closed, 5 unknown item, 10 nothing pending, 2 out of memory, 6 timed out, 14 interrupted.
class cObjectWorks : public pObject
{
public:
    // New works (autoreleased) on the mutex (retained), or on a mutex of its own for null.
    static cObjectWorks* New(uint32_t reserve, cMutex* mutex);

    // Set-up step of New.
    uint32_t Init(uint32_t reserve, cMutex* mutex);
    uint32_t Init() override { return kNotSupported; }
    ~cObjectWorks() override;
    uint32_t ClassCode() const override { return kClassObjectWorks; }
    const char* ClassName() const override { return "cObjectWorks"; }

    // Queues the item at level 0..255 and wakes every thread waiting for work.
    uint32_t Submit(pObject* item, uint8_t level);
    // True refuses submissions (11) until opened again.
    void SetClosed(bool closed);
    // Takes the first item of the highest level into progress: 0, or 10 (null item).
    uint32_t TakeNext(pObject** item);
    // Takes the first pending item (levels 255 down) the matcher accepts: 0, or 10.
    uint32_t TakeMatching(pObject** item, tWorksMatcher matcher, void* context);
    // TakeNext, waiting for a submission while nothing is pending (ms, 0 = no limit): 0, 6, 10, 14.
    uint32_t WaitNext(pObject** item, uint32_t timeout);
    // Moves an item in progress to idle and wakes its waiters: 0, or 5.
    uint32_t Finish(pObject* item);
    // Finish, then TakeNext into the same variable.
    uint32_t FinishAndTakeNext(pObject** item);
    // Finish, then WaitNext.
    uint32_t FinishAndWaitNext(pObject** item, uint32_t timeout);
    // Drops an item in progress without finishing it; its waiters get 5. 0, or 5.
    uint32_t Discard(pObject* item);
    // Waits until the item is finished and lets go of it (ms, 0 = no limit): 0; 5 unknown or
    // discarded; 11 reset before it was taken; 6 timed out; 14 interrupted.
    uint32_t WaitFor(pObject* item, uint32_t timeout);
    // A pending item is removed unrun: 0. Otherwise as WaitFor (5 when unknown).
    uint32_t Cancel(pObject* item, uint32_t timeout);
    // Ends every pending item unrun (their waiters get 11) and wakes every waiter.
    void Reset();
    uint32_t PendingCount();

private:
    enum class eWhere { None, Pending, InProgress, Idle, Abandoned };
    eWhere Where(pObject* item) const;
    bool RemovePending(pObject* item);
    uint32_t TakeLocked(pObject** item, tWorksMatcher matcher, void* context);
    uint32_t WaitNextLocked(pObject** item, uint32_t timeout);
    uint32_t FinishLocked(pObject* item);
    uint32_t Collect(pObject* item, uint32_t timeout, bool cancel);
    uint32_t WaitLocked(pObject* item, uint32_t timeout, pObject** collected);

    cMutex* mMutex = nullptr; // protects: every field below
    cWhistle* mPendingWhistle = nullptr;
    cWhistle* mIdleWhistle = nullptr;
    bool mOpen = true;
    // Items, each retained by the one collection it is in.
    cObjectQueue* mPending = nullptr;
    std::vector<pObject*> mInProgress;
    std::vector<pObject*> mIdle;
    std::vector<pObject*> mAbandoned;
};

} // namespace llk
