/*
 * Puts callers to sleep until a notification, an abort or a time-out ends their wait. Each wait
 * links a tWaiter from its own stack into waiters_, sleeps on changed_, and on every wake-up
 * decides from the shared state whether it is over. NotifyAndUnlock raises generation_, and the
 * abort calls set a flag or raise a count; all of them wake everyone, and the waits not concerned
 * go back to sleep.
 */
#include "Condition.h"

#include <chrono>

namespace llk::gige {

cCondition* cCondition::New()
{
    return llk::tFactory::Make<cCondition>([](cCondition*) { return llk::kOK; });
}

cCondition::~cCondition()
{
    llk::ReleaseField(linked_);
}

std::atomic<void (*)()> cCondition::beforeWaitLock{nullptr};

void cCondition::LockForWait()
{
    if (auto hook = beforeWaitLock.load(std::memory_order_acquire))
        hook();
    Lock();
}

int32_t cCondition::Wait(uint32_t* ms)
{
    return Wait(ms, abortsOfAll_.load(std::memory_order_relaxed));
}

int32_t cCondition::Wait(uint32_t* ms, uint64_t abortsOfAllSeen)
{
    // The caller already holds mutex_, so it is adopted here; release() before each return leaves
    // it locked for the caller.
    std::unique_lock<std::mutex> lock(mutex_, std::adopt_lock);
    // What ends every wait is looked at before the first sleep too: one that
    // came while the caller was on its way here has no waiter to wake.
    if (shut_ || abortsOfAll_.load(std::memory_order_relaxed) != abortsOfAllSeen) {
        lock.release();
        return 14;
    }
    tWaiter self;
    tWaiter** tail = &waiters_;
    while (*tail)
        tail = &(*tail)->next;
    *tail = &self;
    const uint64_t start = generation_;
    const bool limited = *ms != 0;
    // One deadline is fixed before the loop, so repeated wake-ups do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(*ms);
    int32_t result = 0;
    for (;;) {
        bool timedOut = false;
        if (limited)
            timedOut = changed_.wait_until(lock, deadline) == std::cv_status::timeout;
        else
            changed_.wait(lock);
        // An abort aimed at this wait is answered before anything else, data
        // and a time-out included: its caller counts on this call ending.
        if (self.aborted || shut_ || abortsOfAll_.load(std::memory_order_relaxed) != abortsOfAllSeen) {
            result = 14;
            break;
        }
        // An unchanged generation means a spurious wake-up or an abort aimed at another wait.
        if (generation_ != start)
            break;
        if (timedOut) {
            result = 6;
            break;
        }
    }
    // self dies with this call, so it must leave the list while the lock is held.
    for (tWaiter** at = &waiters_; *at; at = &(*at)->next)
        if (*at == &self) {
            *at = self.next;
            break;
        }
    if (limited) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        *ms = left > 0 ? uint32_t(left) : 0;
    }
    lock.release();
    return result;
}

int32_t cCondition::WaitForever()
{
    uint32_t ms = 0;
    return Wait(&ms);
}

void cCondition::NotifyAndUnlock()
{
    ++generation_;
    // linked_ may change once the lock is gone; this reference keeps the linked condition alive
    // until it is notified.
    Ref<cCondition> other = linked_ ? Ref<cCondition>::Share(linked_) : Ref<cCondition>();
    mutex_.unlock();
    changed_.notify_all();
    if (other) {
        other->Lock();
        other->NotifyAndUnlock();
    }
}

bool cCondition::AbortWaiter()
{
    tWaiter* w = waiters_;
    // Waits already aborted but not yet awake stay listed, so two calls in a row end two different
    // waits.
    while (w && w->aborted)
        w = w->next;
    if (!w)
        return false;
    w->aborted = true;
    changed_.notify_all();
    return true;
}

void cCondition::AbortAll()
{
    abortsOfAll_.fetch_add(1, std::memory_order_release);
    changed_.notify_all();
}

void cCondition::Shut()
{
    shut_ = true;
    changed_.notify_all();
}

int32_t cCondition::Link(cCondition* other)
{
    if (other != linked_) {
        llk::ReleaseField(linked_);
        linked_ = llk::Retained(other);
    }
    return 0;
}

int32_t cCondition::Unlink()
{
    llk::ReleaseField(linked_);
    return 0;
}

} // namespace llk::gige
