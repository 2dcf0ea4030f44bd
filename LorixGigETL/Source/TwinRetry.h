// How the traced exports repeat their untraced twins. Pauses go through a
// Pauser so that tests can run the rules on a clock of their own; the
// producer's pauses sleep on the monotonic clock with no lock held.
#pragma once

#include <GenTL.h>
#include <cstdint>
#include <functional>

namespace gige {

class Pauser
{
public:
    virtual ~Pauser() = default;
    virtual void Pause(uint32_t ms) = 0;
};

// Sleeps for real.
Pauser& SystemPauser();

// Close and delete twins: repeated while they answer GC_ERR_RESOURCE_IN_USE,
// 50 ms before each new attempt, at most kInUseAttempts times (about 30 s),
// so that a call that never returns cannot hold a closing thread for ever.
constexpr int kInUseAttempts = 600;
int32_t RepeatWhileInUse(const std::function<int32_t()>& twin, Pauser& pauser);
// DSRevokeBuffer_: repeated while GC_ERR_BUSY, 50 ms apart, at most 11 attempts.
int32_t RepeatWhileBusy(const std::function<int32_t()>& twin, Pauser& pauser);
// ID lookups: 250 ms after every attempt that answered GC_ERR_INVALID_ID, at
// most 3 attempts.
int32_t RepeatWhileUnknownId(const std::function<int32_t()>& twin, Pauser& pauser);
// IFUpdateDeviceList: polls the twin for up to timeoutMs (250 ms steps, about
// one second at most), collecting the OR of every changed flag.
int32_t PollDeviceList(const std::function<int32_t(bool8_t*)>& twin, uint64_t timeoutMs, bool8_t* changed,
                       Pauser& pauser);

} // namespace gige
