#include "EventQueue.h"

#include <chrono>
#include <cstring>
#include <new>

namespace testproducer {

namespace {
// The conditions are never destroyed: in a forked child they still count the waits of the parent's
// threads, which are not there, and a destruction waits for its waiters. Made in the module's own
// storage, not on the heap: an unload of the producer then leaves nothing behind.
template <int Index>
std::condition_variable& Kept()
{
    alignas(std::condition_variable) static unsigned char storage[sizeof(std::condition_variable)];
    return *new (storage) std::condition_variable;
}

std::mutex gActivityMutex;  // protects: gActivity
std::condition_variable& gActivityChanged = Kept<0>();
uint64_t gActivity = 0;
std::mutex gHoldMutex;  // protects: gHold
std::condition_variable& gHoldChanged = Kept<1>();
uint32_t gHold = 0;

// Keeps the taker of new-buffer data while the hold is armed or held (called with no lock).
void HoldDelivery()
{
    std::unique_lock<std::mutex> lock(gHoldMutex);
    if (gHold != 1)
        return;
    gHold = 2;
    gHoldChanged.wait(lock, [] { return gHold != 2; });
}
}  // namespace

void EventQueue::SetDeliveryHold(bool arm)
{
    {
        std::lock_guard<std::mutex> lock(gHoldMutex);
        gHold = arm ? 1 : 0;
    }
    gHoldChanged.notify_all();
}

uint32_t EventQueue::DeliveryHold()
{
    std::lock_guard<std::mutex> lock(gHoldMutex);
    return gHold;
}

uint64_t EventQueue::Activity()
{
    std::lock_guard<std::mutex> lock(gActivityMutex);
    return gActivity;
}

void EventQueue::WaitForActivity(uint64_t seen, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(gActivityMutex);
    gActivityChanged.wait_until(lock, deadline, [&] { return gActivity != seen; });
}

void EventQueue::SignalActivity()
{
    {
        std::lock_guard<std::mutex> lock(gActivityMutex);
        ++gActivity;
    }
    gActivityChanged.notify_all();
}

void EventQueue::Post(std::vector<uint8_t> data)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        blocks_.push_back(std::move(data));
        ++fired_;
    }
    changed_.notify_all();
    SignalActivity();
}

GC_ERROR EventQueue::Take(void* buffer, size_t* size, uint64_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t killsAtStart = kills_;
    auto ready = [&] { return !blocks_.empty() || kills_ != killsAtStart; };
    if (timeoutMs == GENTL_INFINITE) {
        changed_.wait(lock, ready);
    } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return GC_ERR_TIMEOUT;
    }
    if (kills_ != killsAtStart)
        return GC_ERR_ABORT;
    std::vector<uint8_t>& front = blocks_.front();
    if (*size < front.size()) {
        *size = front.size();
        return GC_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, front.data(), front.size());
    *size = front.size();
    blocks_.pop_front();
    if (type_ == EVENT_NEW_BUFFER) {
        lock.unlock();
        HoldDelivery();
    }
    return GC_ERR_SUCCESS;
}

bool EventQueue::HasData() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return !blocks_.empty();
}

void EventQueue::Kill()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++kills_;
    }
    changed_.notify_all();
    SignalActivity();
}

void EventQueue::Flush()
{
    std::lock_guard<std::mutex> lock(mutex_);
    blocks_.clear();
}

uint64_t EventQueue::Queued() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_.size();
}

uint64_t EventQueue::Fired() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
}

}  // namespace testproducer
