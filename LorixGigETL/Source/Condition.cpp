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
    mutex_.lock();
}

int32_t cCondition::Wait(uint32_t* ms)
{
    return Wait(ms, abortsOfAll_.load(std::memory_order_relaxed));
}

int32_t cCondition::Wait(uint32_t* ms, uint64_t abortsOfAllSeen)
{
    std::unique_lock<std::mutex> lock(mutex_, std::adopt_lock);
    const uint64_t start = generation_;
    const bool limited = *ms != 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(*ms);
    // What ends a wait is looked at before the first sleep too: an abort that
    // came while the caller was on its way here has no waiter to wake.
    const auto aborted = [&] {
        if (shut_)
            return true;
        if (aborts_ > 0) {
            --aborts_;
            return true;
        }
        return abortsOfAll_.load(std::memory_order_relaxed) != abortsOfAllSeen;
    };
    if (aborted()) {
        lock.release();
        return 14;
    }
    int32_t result = 0;
    for (;;) {
        bool timedOut = false;
        if (limited)
            timedOut = changed_.wait_until(lock, deadline) == std::cv_status::timeout;
        else
            changed_.wait(lock);
        if (aborted()) {
            result = 14;
            break;
        }
        if (generation_ != start)
            break;
        if (timedOut) {
            result = 6;
            break;
        }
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
    aborts_ = 0;
    ++generation_;
    Ref<cCondition> other = linked_ ? Ref<cCondition>::Share(linked_) : Ref<cCondition>();
    mutex_.unlock();
    changed_.notify_all();
    if (other) {
        other->Lock();
        other->NotifyAndUnlock();
    }
}

void cCondition::Abort(bool all)
{
    if (all)
        abortsOfAll_.fetch_add(1, std::memory_order_release);
    else
        aborts_ = 1;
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
