// A union of event mailboxes (cDescriptorPostOffice): one consumer thread
// waits on many events at once. Linking a mailbox chains its condition to the
// union's, so data for any member wakes the union's waiter; members are
// polled round robin, starting after the one served last.
//
// Thread-safe. The union lock is taken before a member's queue lock.
#pragma once

#include "EventMailbox.h"
#include "Ref.h"

#include <vector>

namespace llk::gige {

class cDescriptorPostOffice : public llk::pObject
{
public:
    uint32_t ClassCode() const override { return 10; }
    const char* ClassName() const override { return "cDescriptorPostOffice"; }

    // Autoreleased, or null.
    static cDescriptorPostOffice* New(uint32_t capacity = 8);

    // 0 (also for a mailbox already linked).
    int32_t Linkup(cDescriptorMailbox* mailbox);
    // 0 (also for a mailbox not linked); the round robin starts over.
    int32_t Unlink(cDescriptorMailbox* mailbox);
    // 0 with a member that has queued data, or 10 and none. The member is held
    // for the caller: an unlink on another thread may drop the union's
    // reference as soon as the union lock is left.
    int32_t Poll(Ref<cDescriptorMailbox>& mailbox);
    // 0 with a member that has data (held as by Poll); 6 when *ms ran out; 14
    // when aborted, or when nothing was found with no time and the union has no
    // members. *ms 0 only polls. A Kill of all after killsSeen (Kills, read when
    // the caller's call began) ends it, also one that came before this wait.
    int32_t Wait(Ref<cDescriptorMailbox>& mailbox, uint32_t* ms);
    int32_t Wait(Ref<cDescriptorMailbox>& mailbox, uint32_t* ms, uint64_t killsSeen);
    void Flush();
    void Kill(bool all);
    // Any time: the count of Kills of all so far.
    uint64_t Kills() const { return condition_->AbortsOfAll(); }
    // Ends every wait with 14, the later ones at once (the producer's end).
    void Shut();
    uint32_t MemberCount();

    ~cDescriptorPostOffice() override;

protected:
    friend struct llk::tFactory;
    cDescriptorPostOffice() = default;

private:
    // With the union lock held; sets the mailbox only when one has data.
    int32_t PollLocked(Ref<cDescriptorMailbox>& mailbox);

    cCondition* condition_ = nullptr;          // retained; its lock is the union lock
    std::vector<cDescriptorMailbox*> members_; // retained
    uint32_t cursor_ = 0;
};

} // namespace llk::gige
