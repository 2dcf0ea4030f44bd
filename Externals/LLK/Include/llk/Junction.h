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

private:
    uint32_t WaitWhileHeld(uint32_t timeout);

    tLockedWhistle mLock; // protects: mOpen, mHolders
    bool mOpen = true;
    uint32_t mHolders = 0;
};

} // namespace llk
