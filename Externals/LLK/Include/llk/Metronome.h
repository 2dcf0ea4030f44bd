// A thread that keeps periodic and one-shot ticks and calls OnTick for every due one.
#pragma once

#include "llk/Thread.h"
#include "llk/Whistle.h"

#include <cstdint>
#include <vector>

namespace llk {

// Ticks are keyed by an object that stays alive while it is scheduled (remove the tick before
// letting the key go); the metronome retains a key only while its firing is pending, so that OnTick
// never sees a key that was freed, nor an object that the allocator placed where it was. A tick
// removed (or removed and added again) before its pending firing is delivered is not delivered.
// Add/Remove/Restart/SetPeriod are thread-safe and may be called from OnTick, which runs on the
// metronome's thread without its lock. A tick may fire up to 9 ms early; a repeating tick's next
// period counts from its firing. A fired one-shot tick stays scheduled until it is removed or
// restarted.
// Codes: 13 key already scheduled, 5 key unknown, 2 out of memory.
class pMetronome : public pThread
{
public:
    uint32_t Init() override;
    ~pMetronome() override;

    uint32_t Add(pObject* key, uint32_t period, bool repeat);
    // True when a tick was removed.
    bool Remove(pObject* key);
    // The tick counts from now and fires again one period later.
    uint32_t Restart(pObject* key);
    uint32_t SetPeriod(pObject* key, uint32_t period);
    uint32_t SetPeriodAndRepeat(pObject* key, uint32_t period, bool repeat);
    // Asks the loop to end and wakes it.
    uint32_t RequestStop(uint32_t timeout) override;
    uint32_t Run() override;

protected:
    // Before the loop; a non-zero result skips it.
    virtual uint32_t OnStart();
    // For every due tick, in scheduling order.
    virtual void OnTick(pObject* key) = 0;
    // After the loop with OnStart's result; its result is the thread's.
    virtual uint32_t OnStop(uint32_t startResult);

private:
    struct tTick
    {
        pObject* key;
        uint64_t serial; // tells this scheduling of the key from a later one
        uint32_t period;
        uint32_t elapsed;
        bool repeat;
        bool fired;
        bool fresh; // added during the current round: neither credited nor fired in it
    };

    // A firing taken from the ticks under the lock and delivered without it.
    struct tFiring
    {
        pObject* key; // retained
        uint64_t serial;
    };

    tTick* Find(pObject* key);
    bool IsScheduled(const tFiring& firing);
    // Wakes the loop so that it recomputes its wait.
    void Wake();

    tLockedWhistle mLock; // protects: mTicks, mStop
    std::vector<tTick> mTicks;
    bool mStop = false;
    uint64_t mNextSerial = 1;
};

} // namespace llk
