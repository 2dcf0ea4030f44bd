// A gate with a holder count: calls enter and leave it; shutting down closes it and waits.
#pragma once

#include "llk/Whistle.h"

#include <cstdint>

namespace llk {

// Thread-safe: every operation takes the junction's own lock. Timeouts are milliseconds.
class cJunction : public pObject
{
public:
    // New junction, open and without holders (autoreleased), or null.
    static cJunction* New();

    uint32_t Init() override;
    ~cJunction() override;
    uint32_t ClassCode() const override { return kClassJunction; }
    const char* ClassName() const override { return "cJunction"; }

    // Counts the caller in: 0. While closed: 11 at once for timeout 0, else waits until it opens
    // (6 when the time runs out first).
    uint32_t Enter(uint32_t timeout);
    // Counts the caller out (never below 0); at 0 wakes every waiter.
    void Leave();
    void LeaveAndClose();
    // Opening wakes every waiter; closing neither waits for nor removes holders.
    void SetOpen(bool open);
    // Closes and waits until no holder is left (timeout 0 = no limit): 0, or the wait's code.
    uint32_t Close(uint32_t timeout);
    // 0 when open or without holders, else waits as Close does without closing.
    uint32_t WaitIdle(uint32_t timeout);
    bool IsOpen();
    uint32_t Holders();
    // In a forked child, on its one thread, before anything uses it: the holders were the
    // parent's other threads, which the child lacks, and one of them may have held the lock or
    // waited on its whistle. No holders, a fresh lock and whistle (the old ones stay, their
    // release could wait for those threads): 0, or 2 and nothing changed when they cannot be
    // made.
    uint32_t ForgetParentsThreads();

private:
    uint32_t WaitWhileHeld(uint32_t timeout);

    tLockedWhistle mLock; // protects: mOpen, mHolders
    bool mOpen = true;
    uint32_t mHolders = 0;
};

} // namespace llk
