/*
 * Moves each retained item from pending through in progress to done, where a waiter takes it out
 * and drops the tracker's reference. A worker calls TakeNext and then Finish or Forget; the
 * submitting side calls WaitFor or Cancel. Both work on the same lists under the owner's mutex,
 * and one condition variable wakes all waiters, each of which then looks for its own item.
 */
#include "WorkTracker.h"

#include <algorithm>
#include <chrono>

namespace llk::gige {

WorkTracker::~WorkTracker()
{
    for (auto& [p, items] : pending_)
        for (auto* i : items)
            i->Release();
    for (auto* i : inProgress_)
        i->Release();
    for (auto* i : done_)
        i->Release();
}

int32_t WorkTracker::Submit(llk::pObject* item, uint8_t priority)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (disabled_)
        return 11;
    if (!item)
        return 2;
    // This one reference travels with the pointer from list to list, so moves neither retain nor
    // release.
    pending_[priority].push_back(llk::Retained(item));
    return 0;
}

int32_t WorkTracker::TakeNext(llk::pObject** item)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *item = nullptr;
    // The map sorts ascending, hence the reverse walk: with 5 and 200 pending, 200 goes first.
    // Drained queues stay in the map and are skipped.
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
        if (it->second.empty())
            continue;
        *item = it->second.front();
        it->second.pop_front();
        inProgress_.push_back(*item);
        return 0;
    }
    return 10;
}

bool WorkTracker::Remove(std::vector<llk::pObject*>& list, llk::pObject* item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

bool WorkTracker::RemovePending(llk::pObject* item)
{
    for (auto& [p, items] : pending_) {
        auto it = std::find(items.begin(), items.end(), item);
        if (it != items.end()) {
            items.erase(it);
            return true;
        }
    }
    return false;
}

bool WorkTracker::Known(llk::pObject* item)
{
    if (std::find(inProgress_.begin(), inProgress_.end(), item) != inProgress_.end())
        return true;
    if (std::find(done_.begin(), done_.end(), item) != done_.end())
        return true;
    for (auto& [p, items] : pending_)
        if (std::find(items.begin(), items.end(), item) != items.end())
            return true;
    return false;
}

int32_t WorkTracker::Finish(llk::pObject* item)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!Remove(inProgress_, item))
        return 5;
    done_.push_back(item);
    finished_.notify_all();
    return 0;
}

int32_t WorkTracker::WaitFor(llk::pObject* item, uint32_t ms)
{
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    // Fixed once, so wake-ups for other items do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (Remove(done_, item)) {
            item->Release();
            return 0;
        }
        // Reached when Forget dropped the item or another waiter already took it.
        if (!Known(item))
            return 5;
        // The wait unlocks the recursive mutex one level only; a caller's outer hold would keep
        // Finish out.
        if (ms == 0)
            finished_.wait(lock);
        else if (finished_.wait_until(lock, deadline) == std::cv_status::timeout &&
                 std::find(done_.begin(), done_.end(), item) == done_.end())
            return 6;
    }
}

int32_t WorkTracker::Cancel(llk::pObject* item, uint32_t ms)
{
    {
        // The scope ends the lock before WaitFor, which must start without it.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (RemovePending(item)) {
            item->Release();
            return 0;
        }
    }
    return WaitFor(item, ms);
}

int32_t WorkTracker::Forget(llk::pObject* item)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!Remove(inProgress_, item))
        return 5;
    item->Release();
    finished_.notify_all();
    return 0;
}

size_t WorkTracker::PendingCount()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    size_t n = 0;
    for (auto& [p, items] : pending_)
        n += items.size();
    return n;
}

void WorkTracker::SetDisabled(bool disabled)
{
    // Only Submit checks the flag; items already queued can still be taken.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    disabled_ = disabled;
}

void WorkTracker::Reset()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A worker still busy with one of these items gets 5 from its later Finish.
    for (auto* i : inProgress_)
        done_.push_back(i);
    inProgress_.clear();
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it)
        for (auto* i : it->second)
            done_.push_back(i);
    pending_.clear();
    finished_.notify_all();
}

} // namespace llk::gige
