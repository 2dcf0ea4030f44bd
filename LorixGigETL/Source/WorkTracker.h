// Work items passed from caller threads to an agent thread: pending by
// priority (255 first, first in first out within a priority), in progress,
// done. Items are retained while the tracker holds them.
//
// Thread-safe through the owner's recursive mutex, which callers may hold
// around several calls; the waits must be called without it held.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <llk/Object.h>
#include <map>
#include <mutex>
#include <vector>

namespace llk::gige {

class WorkTracker
{
public:
    explicit WorkTracker(std::recursive_mutex& mutex) : mutex_(mutex) {}
    ~WorkTracker();
    WorkTracker(const WorkTracker&) = delete;
    WorkTracker& operator=(const WorkTracker&) = delete;

    // 0, 11 when disabled, 2 for a null item.
    int32_t Submit(llk::pObject* item, uint8_t priority);
    // 0 with the highest-priority pending item now in progress (borrowed), or
    // 10 and null when none is pending.
    int32_t TakeNext(llk::pObject** item);
    // 0 with the item moved from in progress to done (its waiter wakes), 5
    // when it is not in progress.
    int32_t Finish(llk::pObject* item);
    // 0 once the item is done (taken out of the done list); 6 when the time
    // (0 = no limit) passes; 5 when the item is in no list.
    int32_t WaitFor(llk::pObject* item, uint32_t ms);
    // 0 when the item was still pending (taken out); in progress: as WaitFor;
    // 5 when in no list.
    int32_t Cancel(llk::pObject* item, uint32_t ms);
    // 0 with the item taken off in progress without finishing it, else 5.
    int32_t Forget(llk::pObject* item);
    size_t PendingCount();
    void SetDisabled(bool disabled);
    // Every pending and in-progress item is done; every waiter wakes.
    void Reset();

private:
    bool Remove(std::vector<llk::pObject*>& list, llk::pObject* item);
    bool RemovePending(llk::pObject* item);
    bool Known(llk::pObject* item);
    std::recursive_mutex& mutex_; // protects (owner's): every list below and disabled_
    std::condition_variable_any finished_;
    std::map<uint8_t, std::deque<llk::pObject*>> pending_;
    std::vector<llk::pObject*> inProgress_;
    std::vector<llk::pObject*> done_;
    bool disabled_ = false;
};

} // namespace llk::gige
