// An 8-bit value that threads set and wait for.
#pragma once

#include "llk/Whistle.h"

#include <cstdint>

namespace llk {

// Thread-safe: every operation takes the semaphore's own lock.
class cSemaphore : public pObject
{
public:
    // New semaphore with value 0 (autoreleased), or null.
    static cSemaphore* New();

    uint32_t Init() override;
    ~cSemaphore() override;
    uint32_t ClassCode() const override { return kClassSemaphore; }
    const char* ClassName() const override { return "cSemaphore"; }

    // Stores the value and wakes every waiter.
    uint32_t Signal(uint8_t value);
    // 0 once the value is reached; 14 when interrupted; no time limit.
    uint32_t Wait(uint8_t value);
    // 0 only once the value is reached; 6 when the time runs out (0 ms is a single look),
    // 14 when interrupted. remaining is lowered by the time waited.
    uint32_t WaitFor(uint8_t value, uint32_t& remaining);
    // WaitFor's twin for a value that tells how a wait ended: 0 once the value is another than
    // the one given, which goes to reached; 6 and 14 as WaitFor. A value stored before the wait
    // began counts: nothing is lost to a wait that starts late.
    uint32_t WaitWhile(uint8_t value, uint32_t& remaining, uint8_t* reached);
    // Wakes every waiter so that it returns 14.
    uint32_t Interrupt();
    uint8_t Value();

private:
    tLockedWhistle mLock; // protects: mValue
    uint8_t mValue = 0;
};

} // namespace llk
