/*
 * A queue of descriptors that threads can wait on, with a small stock of used descriptors for
 * later posts. The condition's lock guards the queue, the kill counts, the unwoken mark and the
 * owner, and a separate mutex guards the spares. Flush needs both and takes the condition's lock
 * first; code that nests them must keep that order. The queue and the spares each hold a reference
 * to their descriptors, while takers receive them autoreleased.
 */
#include "EventMailbox.h"

#include <algorithm>
#include <limits>
#include <new>

namespace llk::gige {

cDescriptorMailbox* cDescriptorMailbox::New(uint32_t spareCapacity)
{
    return llk::tFactory::Make<cDescriptorMailbox>([&](cDescriptorMailbox* m) {
        m->condition_ = llk::Retained(cCondition::New());
        m->spareCapacity_ = spareCapacity;
        return m->condition_ ? llk::kOK : llk::kNoMemory;
    });
}

cDescriptorMailbox::~cDescriptorMailbox()
{
    for (auto* d : queue_)
        d->Release();
    for (auto* d : spares_)
        d->Release();
    llk::ReleaseField(condition_);
}

int32_t cDescriptorMailbox::Post(cDescriptor* descriptor, bool wake)
{
    if (!descriptor)
        return 2;
    condition_->Lock();
    const bool wasEmpty = queue_.empty();
    // The queue takes its own reference, which Take, Flush or the destructor gives up.
    queue_.push_back(llk::Retained(descriptor));
    if (!wake) {
        // Remembers that a silent post met an empty queue. If a is posted silently and b then with
        // wake, the queue is no longer empty at b, yet this mark still brings the notification.
        unwoken_ = unwoken_ || wasEmpty;
        condition_->Unlock();
    } else if (wasEmpty || unwoken_) {
        unwoken_ = false;
        NotifyAndUnlock();
    } else {
        condition_->Unlock();
    }
    return 0;
}

void cDescriptorMailbox::Wake()
{
    condition_->Lock();
    if (unwoken_) {
        unwoken_ = false;
        NotifyAndUnlock();
    } else {
        condition_->Unlock();
    }
}

void cDescriptorMailbox::NotifyAndUnlock()
{
    // Kills kept for a coming wait lapse once a post is announced. killsForNext_ is left alone, so
    // a taker with takesKill still meets them. Called with the lock held, and returns with it
    // released.
    killsForNextWait_ = 0;
    condition_->NotifyAndUnlock();
}

bool cDescriptorMailbox::TakeKill(bool takesKill, bool waits)
{
    if (takesKill && killsForNext_ != 0) {
        // The oldest kill goes first: the ones a post dropped for waits.
        --killsForNext_;
        // Keeps killsForNextWait_ from exceeding killsForNext_. After a kill, a post and another
        // kill the counts are 2 and 1; taking one leaves 1 and 1, so the newer kill can still end
        // a wait.
        killsForNextWait_ = std::min(killsForNextWait_, killsForNext_);
        return true;
    }
    if (!waits || killsForNextWait_ == 0)
        return false;
    --killsForNextWait_;
    --killsForNext_;
    return true;
}

int32_t cDescriptorMailbox::Take(cDescriptor** descriptor)
{
    // The lock must be held and the queue must not be empty.
    cDescriptor* d = queue_.front();
    queue_.pop_front();
    d->Autorelease();
    *descriptor = d;
    return 0;
}

int32_t cDescriptorMailbox::TryTake(cDescriptor** descriptor)
{
    *descriptor = nullptr;
    condition_->Lock();
    const int32_t r = queue_.empty() ? 10 : Take(descriptor);
    condition_->Unlock();
    return r;
}

int32_t cDescriptorMailbox::WaitTake(cDescriptor** descriptor, uint32_t* ms)
{
    return TakeFitting(descriptor, ms, std::numeric_limits<size_t>::max());
}

int32_t cDescriptorMailbox::TakeFitting(cDescriptor** descriptor, uint32_t* ms, size_t room, uint32_t* length,
                                        bool takesKill)
{
    *descriptor = nullptr;
    ms ? condition_->LockForWait() : condition_->Lock();
    int32_t r = 0;
    // With takesKill a kill wins even over queued records. Other callers use one up only when they
    // would really have to wait.
    if (TakeKill(takesKill, ms && queue_.empty()))
        r = 14;
    else if (!ms && queue_.empty())
        r = 10;
    // The queue is tested again after each wake-up, since another taker may have emptied it first.
    while (queue_.empty() && r == 0)
        r = condition_->Wait(ms);
    // A record that is too large stays at the front, so the ones behind it wait until it is taken
    // or flushed.
    if (r == 0 && queue_.front()->Length() > room) {
        if (length)
            *length = queue_.front()->Length();
        r = 18;
    } else if (r == 0) {
        r = Take(descriptor);
    }
    condition_->Unlock();
    return r;
}

int32_t cDescriptorMailbox::Wait(uint32_t* ms)
{
    condition_->LockForWait();
    int32_t r = TakeKill(false, queue_.empty()) ? 14 : 0;
    while (queue_.empty() && r == 0)
        r = condition_->Wait(ms);
    condition_->Unlock();
    return r;
}

uint32_t cDescriptorMailbox::Count()
{
    condition_->Lock();
    const auto n = uint32_t(queue_.size());
    condition_->Unlock();
    return n;
}

cDescriptor* cDescriptorMailbox::TakeSpare()
{
    std::lock_guard<std::mutex> lock(spareMutex_);
    if (spares_.empty())
        return nullptr;
    cDescriptor* d = spares_.back();
    spares_.pop_back();
    d->Autorelease();
    return d;
}

void cDescriptorMailbox::KeepSpare(cDescriptor* descriptor)
{
    // Called with spareMutex_ held. The contents are wiped even when the stock is full, so callers
    // must have copied them out before.
    descriptor->Reset();
    if (spares_.size() < spareCapacity_)
        spares_.push_back(llk::Retained(descriptor));
}

void cDescriptorMailbox::Recycle(cDescriptor* descriptor)
{
    if (!descriptor)
        return;
    std::lock_guard<std::mutex> lock(spareMutex_);
    KeepSpare(descriptor);
}

void cDescriptorMailbox::Flush()
{
    condition_->Lock();
    {
        std::lock_guard<std::mutex> lock(spareMutex_);
        for (auto* d : queue_) {
            // Keeping comes before the release, because the queue's reference may be the last one.
            // With room for 8 spares and 10 queued records, 8 are kept and 2 are just released.
            KeepSpare(d);
            d->Release();
        }
    }
    queue_.clear();
    condition_->Unlock();
}

void cDescriptorMailbox::Kill(bool all)
{
    condition_->Lock();
    if (all) {
        // This form ends the present waits and leaves nothing behind for later calls, unlike a
        // single kill that finds no waiter.
        condition_->AbortAll();
    } else if (!condition_->AbortWaiter()) {
        ++killsForNext_;
        ++killsForNextWait_;
    }
    condition_->Unlock();
}

void cDescriptorMailbox::Shut()
{
    condition_->Lock();
    condition_->Shut();
    condition_->Unlock();
}

void cDescriptorMailbox::SetOwner(uint64_t handle)
{
    condition_->Lock();
    owner_ = handle;
    condition_->Unlock();
}

uint64_t cDescriptorMailbox::Owner()
{
    condition_->Lock();
    const uint64_t owner = owner_;
    condition_->Unlock();
    return owner;
}

} // namespace llk::gige
