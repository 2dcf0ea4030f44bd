/*
 * Lets one consumer wait on several mailboxes by holding them in a list and linking each one's
 * condition to the union's own. Linkup and Unlink change the list; Poll and Wait search it through
 * PollLocked, and Wait sleeps on the union's condition between searches. The union lock guards
 * both the list and the cursor.
 */
#include "EventUnion.h"

#include <algorithm>

namespace llk::gige {

cDescriptorPostOffice* cDescriptorPostOffice::New(uint32_t capacity)
{
    return llk::tFactory::Make<cDescriptorPostOffice>([&](cDescriptorPostOffice* u) {
        u->condition_ = llk::Retained(cCondition::New());
        try {
            u->members_.reserve(capacity);
        } catch (...) {
            return llk::kNoMemory;
        }
        return u->condition_ ? llk::kOK : llk::kNoMemory;
    });
}

cDescriptorPostOffice::~cDescriptorPostOffice()
{
    // A mailbox may be retained elsewhere and outlive the union, so its condition must let go of
    // the union's before that one is released.
    for (auto* m : members_) {
        cCondition* c = m->Condition();
        c->Lock();
        c->Unlink();
        c->Unlock();
        m->Release();
    }
    llk::ReleaseField(condition_);
}

int32_t cDescriptorPostOffice::Linkup(cDescriptorMailbox* mailbox)
{
    condition_->Lock();
    if (std::find(members_.begin(), members_.end(), mailbox) == members_.end()) {
        try {
            members_.push_back(llk::Retained(mailbox));
        } catch (...) {
            // The reference was taken before push_back could throw, so it is given back here.
            mailbox->Release();
            condition_->Unlock();
            return 2;
        }
        cCondition* c = mailbox->Condition();
        c->Lock();
        c->Link(condition_);
        c->Unlock();
    }
    condition_->Unlock();
    return 0;
}

int32_t cDescriptorPostOffice::Unlink(cDescriptorMailbox* mailbox)
{
    condition_->Lock();
    auto it = std::find(members_.begin(), members_.end(), mailbox);
    if (it != members_.end()) {
        cCondition* c = mailbox->Condition();
        c->Lock();
        c->Unlink();
        c->Unlock();
        members_.erase(it);
        mailbox->Release();
        // The erase may have shifted members, so the old position may no longer name the one
        // served last.
        cursor_ = 0;
    }
    condition_->Unlock();
    return 0;
}

int32_t cDescriptorPostOffice::PollLocked(Ref<cDescriptorMailbox>& mailbox)
{
    const auto count = uint32_t(members_.size());
    for (uint32_t i = 0; i < count; ++i) {
        // The cursor is the one-based position of the member served last. With three members, a
        // cursor of 1 visits 2, 3, 1 and a cursor of 3 visits 1, 2, 3.
        cursor_ = cursor_ >= count ? 1 : cursor_ + 1;
        cDescriptorMailbox* m = members_[cursor_ - 1];
        if (m->Count() != 0) {
            mailbox = Ref<cDescriptorMailbox>::Share(m);
            return 0;
        }
    }
    return 10;
}

int32_t cDescriptorPostOffice::Poll(Ref<cDescriptorMailbox>& mailbox)
{
    // A member held before is let go outside the union lock.
    mailbox = Ref<cDescriptorMailbox>();
    condition_->Lock();
    const int32_t r = PollLocked(mailbox);
    condition_->Unlock();
    return r;
}

int32_t cDescriptorPostOffice::Wait(Ref<cDescriptorMailbox>& mailbox, uint32_t* ms)
{
    return Wait(mailbox, ms, Kills());
}

int32_t cDescriptorPostOffice::Wait(Ref<cDescriptorMailbox>& mailbox, uint32_t* ms, uint64_t killsSeen)
{
    mailbox = Ref<cDescriptorMailbox>();
    condition_->LockForWait();
    int32_t r = PollLocked(mailbox);
    while (r != 0 && *ms != 0) {
        const int32_t w = condition_->Wait(ms, killsSeen);
        if (w != 0) {
            condition_->Unlock();
            return w;
        }
        // A wake-up is no proof of data, since another consumer may have taken them first, so the
        // members are searched again.
        r = PollLocked(mailbox);
    }
    const bool empty = members_.empty();
    condition_->Unlock();
    if (r == 0)
        return 0;
    return empty ? 14 : 6;
}

void cDescriptorPostOffice::Flush()
{
    condition_->Lock();
    for (auto* m : members_)
        m->Flush();
    condition_->Unlock();
}

void cDescriptorPostOffice::Kill(bool all)
{
    condition_->Lock();
    if (all)
        condition_->AbortAll();
    else
        condition_->AbortWaiter();
    condition_->Unlock();
}

void cDescriptorPostOffice::Shut()
{
    condition_->Lock();
    condition_->Shut();
    condition_->Unlock();
}

uint32_t cDescriptorPostOffice::MemberCount()
{
    condition_->Lock();
    const auto n = uint32_t(members_.size());
    condition_->Unlock();
    return n;
}

} // namespace llk::gige
