// Periodic and one-shot activities for active objects.
#pragma once

#include "llk/ActiveScheduler.h"

#include <cstdint>
#include <memory>

namespace llk {

struct tTickerCore;
class cActiveTickerMetronome;

// Thread-safe. Each tick belongs to a target and is keyed within it by its activity's value word;
// when due, its activity is posted to the target (priority 0) with its argument. Ticks retain their
// target and argument. The ticker runs a metronome thread of its own from New to destruction.
// Codes: 17 duplicate key (Add) or unknown key of a known target (Remove), 5 unknown target or key
// (Restart) or a target without ticks (Remove), 2 out of memory.
class cActiveTicker : public pObject
{
public:
    // New ticker posting to the scheduler (retained), with its thread started (autoreleased), or null.
    static cActiveTicker* New(cActiveScheduler* scheduler);

    uint32_t Init() override { return kNotSupported; }
    ~cActiveTicker() override;
    uint32_t ClassCode() const override { return kClassActiveTicker; }
    const char* ClassName() const override { return "cActiveTicker"; }

    uint32_t Add(pActiveObject* target, const tActivity& activity, pObject* argument, uint32_t period,
                 bool repeat);
    // Removes the target's tick with that key, or every tick of the target for a null key.
    uint32_t Remove(pActiveObject* target, const uint64_t* key);
    // Sets the period when not 0 and restarts the tick: it fires one period from now.
    uint32_t Restart(pActiveObject* target, uint64_t key, uint32_t period);

private:
    uint32_t Setup(cActiveScheduler* scheduler);

    std::shared_ptr<tTickerCore> mCore;
    cActiveTickerMetronome* mMetronome = nullptr;
};

} // namespace llk
