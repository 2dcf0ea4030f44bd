// Manual-reset event carrying a 32-bit value.
#pragma once

#include "llk/Whistle.h"

#include <cstdint>

namespace llk {

// Stays signalled until Reset. Thread-safe: any thread may signal, reset or wait.
class cEvent : public pObject
{
public:
    // New event, not signalled (autoreleased), or null.
    static cEvent* New();

    uint32_t Init() override;
    ~cEvent() override;
    uint32_t ClassCode() const override { return kClassEvent; }
    const char* ClassName() const override { return "cEvent"; }

    // Stores the value, sets the event and wakes every waiter.
    uint32_t Signal(uint32_t value);
    uint32_t Reset();
    uint32_t Value();
    // True while signalled; does not wait.
    bool IsSignalled();
    // Waits until signalled (milliseconds, 0 = no limit): 0 and the value, or 6/14/1.
    uint32_t Wait(uint32_t milliseconds, uint32_t* value);

private:
    tLockedWhistle mLock; // protects: mSignalled, mValue
    bool mSignalled = false;
    uint32_t mValue = 0;
};

} // namespace llk
