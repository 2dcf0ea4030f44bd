/*
 * Lets calls in through Enter while the gate is open and counts them out through Leave, with one
 * mutex over flag and count, so that no call is counted in between a SetOpen(false) and the next
 * opening.
 */
#include "CallGate.h"

#include <chrono>

namespace gige {

int32_t CallGate::Enter(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!open_) {
        if (timeoutMs == 0)
            return 11;
        // A time-out that coincides with the opening still enters: open_ is looked at again under
        // the lock.
        if (changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs)) == std::cv_status::timeout &&
            !open_)
            return 6;
    }
    ++holders_;
    return 0;
}

void CallGate::Leave()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (holders_ > 0 && --holders_ == 0)
        changed_.notify_all();
}

void CallGate::SetOpen(bool open)
{
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = open;
    if (open)
        changed_.notify_all();
}

uint32_t CallGate::Holders() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return holders_;
}

} // namespace gige
