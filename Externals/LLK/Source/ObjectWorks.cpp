/*
 * Passes work items between submitters and workers under one mutex. An item goes from the pending
 * queue to in progress when taken and to idle when finished, where WaitFor or Cancel collects it;
 * Reset moves pending items to abandoned instead. One reference travels with the item and is
 * dropped on collection, Discard or destruction. Methods ending in Locked, and the helpers Where
 * and RemovePending, expect the mutex to be held. The pending whistle wakes takers, the idle
 * whistle wakes collectors, and both look at the lists again after waking.
 */
#include "llk/ObjectWorks.h"

#include "llk/ObjectQueue.h"

#include <algorithm>
#include <new>

namespace llk {

namespace {

bool Contains(const std::vector<pObject*>& list, pObject* item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Takes the item out of the list (the list's reference goes to the caller).
bool Take(std::vector<pObject*>& list, pObject* item)
{
    auto found = std::find(list.begin(), list.end(), item);
    if (found == list.end())
        return false;
    list.erase(found);
    return true;
}

void ReleaseAll(std::vector<pObject*>& list)
{
    for (pObject* item : list)
        item->Release();
    list.clear();
}

} // namespace

cObjectWorks* cObjectWorks::New(uint32_t reserve, cMutex* mutex)
{
    return tFactory::Make<cObjectWorks>([&](cObjectWorks* works) { return works->Init(reserve, mutex); });
}

uint32_t cObjectWorks::Init(uint32_t reserve, cMutex* mutex)
{
    mMutex = Retained(mutex ? mutex : cMutex::New());
    if (!mMutex)
        return kNoMemory;
    // Both whistles are built on the works' own mutex, so a wait pairs with the lock that guards
    // the lists.
    mPendingWhistle = Retained(cWhistle::New(mMutex));
    mIdleWhistle = Retained(cWhistle::New(mMutex));
    mPending = Retained(cObjectQueue::New(0));
    if (!mPendingWhistle || !mIdleWhistle || !mPending)
        return kNoMemory;
    try {
        mInProgress.reserve(reserve);
        mIdle.reserve(reserve);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    mOpen = true;
    return kOK;
}

cObjectWorks::~cObjectWorks()
{
    // No lock is taken, so no thread may still be using the works. The mutex is released last,
    // after the whistles made with it.
    ReleaseField(mPending);
    ReleaseAll(mInProgress);
    ReleaseAll(mIdle);
    ReleaseAll(mAbandoned);
    ReleaseField(mPendingWhistle);
    ReleaseField(mIdleWhistle);
    ReleaseField(mMutex);
}

cObjectWorks::eWhere cObjectWorks::Where(pObject* item) const
{
    // An object submitted twice can be in several places; the first match counts, so an entry in
    // progress hides one already idle and WaitLocked goes on waiting.
    if (Contains(mInProgress, item))
        return eWhere::InProgress;
    if (Contains(mIdle, item))
        return eWhere::Idle;
    if (Contains(mAbandoned, item))
        return eWhere::Abandoned;
    return mPending->Contains(item) ? eWhere::Pending : eWhere::None;
}

bool cObjectWorks::RemovePending(pObject* item)
{
    if (!mPending->Contains(item))
        return false;
    // The queue's reference becomes the caller's.
    item->Retain();
    mPending->Remove(item);
    return true;
}

uint32_t cObjectWorks::Submit(pObject* item, uint8_t level)
{
    cMutexGuard guard(mMutex);
    if (!mOpen)
        return kClosed;
    if (!item)
        return kNoMemory;
    try {
        // Room to move it through progress and idle later without allocating.
        mInProgress.reserve(mInProgress.size() + 1);
        mIdle.reserve(mIdle.size() + 1);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    const uint32_t rc = mPending->Push(item, level);
    if (rc == kOK)
        mPendingWhistle->Notify(true);
    return rc;
}

void cObjectWorks::SetClosed(bool closed)
{
    cMutexGuard guard(mMutex);
    // Closing only turns Submit away; items already pending can still be taken, finished and
    // collected.
    mOpen = !closed;
}

uint32_t cObjectWorks::TakeMatching(pObject** item, tWorksMatcher matcher, void* context)
{
    cMutexGuard guard(mMutex);
    return TakeLocked(item, matcher, context);
}

namespace {

struct tMatch
{
    tWorksMatcher matcher;
    void* context;
    pObject* found;
    uint32_t level;
};

bool FindMatch(pObject* object, uint32_t level, void* context)
{
    tMatch* match = static_cast<tMatch*>(context);
    // A null matcher accepts the first item seen, which ForEach makes the oldest of the highest
    // level. Returning true goes on with the walk, false ends it.
    if (match->matcher && !match->matcher(object, match->context))
        return true;
    match->found = object;
    match->level = level;
    return false;
}

} // namespace

uint32_t cObjectWorks::TakeLocked(pObject** item, tWorksMatcher matcher, void* context)
{
    if (item)
        *item = nullptr;
    tMatch match{matcher, context, nullptr, 0};
    mPending->ForEach(FindMatch, &match);
    if (!match.found)
        return kNothingAvailable;
    try {
        // Listed before it leaves the queue, so a failed allocation keeps the item pending with
        // its reference untouched.
        mInProgress.push_back(match.found);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    // The queue's reference moves to the in-progress list.
    match.found->Retain();
    mPending->RemoveFromLevel(match.found, match.level);
    if (item)
        *item = match.found;
    return kOK;
}

uint32_t cObjectWorks::TakeNext(pObject** item)
{
    return TakeMatching(item, nullptr, nullptr);
}

uint32_t cObjectWorks::WaitNext(pObject** item, uint32_t timeout)
{
    cMutexGuard guard(mMutex);
    return WaitNextLocked(item, timeout);
}

uint32_t cObjectWorks::WaitNextLocked(pObject** item, uint32_t timeout)
{
    uint32_t remaining = timeout;
    for (;;) {
        const uint32_t taken = TakeLocked(item, nullptr, nullptr);
        if (taken != kNothingAvailable)
            return taken;
        // A timeout of 0 waits without limit, so only other values can run out here.
        if (timeout != 0 && remaining == 0)
            return kNothingAvailable;
        const uint32_t rc = timeout == 0 ? mPendingWhistle->Wait() : mPendingWhistle->TimedWait(remaining);
        // One last look before giving up: an item submitted just as the wait ended is still taken,
        // and otherwise the wait's own code is returned.
        if (rc == kInterrupted || rc == kTimedOut)
            return TakeLocked(item, nullptr, nullptr) == kOK ? kOK : rc;
    }
}

uint32_t cObjectWorks::Finish(pObject* item)
{
    cMutexGuard guard(mMutex);
    return FinishLocked(item);
}

uint32_t cObjectWorks::FinishLocked(pObject* item)
{
    auto found = std::find(mInProgress.begin(), mInProgress.end(), item);
    if (!item || found == mInProgress.end())
        return kNotFound;
    try {
        // Added to idle first: if that throws, the item simply stays in progress. The iterator
        // stays valid because only the other list grows, and the reference moves along without a
        // retain.
        mIdle.push_back(item);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    mInProgress.erase(found);
    mIdleWhistle->Notify(true);
    return kOK;
}

uint32_t cObjectWorks::FinishAndTakeNext(pObject** item)
{
    cMutexGuard guard(mMutex);
    const uint32_t rc = FinishLocked(item ? *item : nullptr);
    if (rc != kOK)
        return rc;
    // The finish already stands at this point. With nothing pending, *item becomes null and
    // kNothingAvailable is returned, which does not mean the finish failed.
    return TakeLocked(item, nullptr, nullptr);
}

uint32_t cObjectWorks::FinishAndWaitNext(pObject** item, uint32_t timeout)
{
    cMutexGuard guard(mMutex);
    const uint32_t rc = FinishLocked(item ? *item : nullptr);
    if (rc != kOK)
        return rc;
    return WaitNextLocked(item, timeout);
}

uint32_t cObjectWorks::Discard(pObject* item)
{
    {
        cMutexGuard guard(mMutex);
        if (!item || !Take(mInProgress, item))
            return kNotFound;
        // Waiters of the item look again and find it gone.
        mIdleWhistle->Notify(true);
    }
    // Released after the guard's block has ended, since this may be the last reference and run a
    // destructor.
    item->Release();
    return kOK;
}

uint32_t cObjectWorks::WaitLocked(pObject* item, uint32_t timeout, pObject** collected)
{
    uint32_t remaining = timeout;
    for (;;) {
        switch (Where(item)) {
        case eWhere::Idle:
            Take(mIdle, item);
            *collected = item;
            return kOK;
        case eWhere::Abandoned:
            // Ended unrun by Reset: the item is still collected, but kClosed tells the caller it
            // was not finished.
            Take(mAbandoned, item);
            *collected = item;
            return kClosed;
        // Not submitted, discarded, or already collected by another waiter.
        case eWhere::None:
            return kNotFound;
        default:
            break;
        }
        if (timeout != 0 && remaining == 0)
            return kTimedOut;
        const uint32_t rc = timeout == 0 ? mIdleWhistle->Wait() : mIdleWhistle->TimedWait(remaining);
        if (rc == kInterrupted)
            return rc;
    }
}

uint32_t cObjectWorks::WaitFor(pObject* item, uint32_t timeout)
{
    return Collect(item, timeout, false);
}

uint32_t cObjectWorks::Cancel(pObject* item, uint32_t timeout)
{
    return Collect(item, timeout, true);
}

uint32_t cObjectWorks::Collect(pObject* item, uint32_t timeout, bool cancel)
{
    pObject* collected = nullptr;
    uint32_t rc;
    {
        cMutexGuard guard(mMutex);
        if (!item)
            return kNotFound;
        // A cancelled item still pending, or already ended unrun by Reset, goes at once.
        if (cancel && (RemovePending(item) || Take(mAbandoned, item))) {
            collected = item;
            rc = kOK;
        } else {
            // Cancelling does not interrupt an item in progress; it waits here like WaitFor until
            // the item is finished, discarded or the wait ends.
            rc = WaitLocked(item, timeout, &collected);
        }
    }
    // The works' reference goes outside the lock: it may be the last one.
    if (collected)
        collected->Release();
    return rc;
}

void cObjectWorks::Reset()
{
    cMutexGuard guard(mMutex);
    // Pop without autorelease gives up the queue's reference, which the abandoned list then holds.
    // Items in progress or idle are left alone.
    while (pObject* item = mPending->Pop(false)) {
        try {
            mAbandoned.push_back(item);
        } catch (const std::bad_alloc&) {
            // Nobody can be told about it any more; its waiters then get 5.
            item->Release();
        }
    }
    mIdleWhistle->Notify(true);
}

uint32_t cObjectWorks::PendingCount()
{
    cMutexGuard guard(mMutex);
    return mPending->Count();
}

} // namespace llk
