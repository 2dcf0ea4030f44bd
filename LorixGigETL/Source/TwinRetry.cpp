/*
 * Calls a twin again while it gives a certain answer, pausing between calls through the given
 * Pauser. The three RepeatWhile functions differ in the code they repeat on, the pause and the
 * limit; any other result goes back at once. PollDeviceList instead repeats on success, until its
 * time is used up or a call fails.
 */
#include "TwinRetry.h"

#include <algorithm>
#include <llk/Runtime.h>

namespace gige {

namespace {

class SleepingPauser : public Pauser
{
public:
    void Pause(uint32_t ms) override { llk::Sleep(ms); }
};

} // namespace

Pauser& SystemPauser()
{
    static SleepingPauser pauser;
    return pauser;
}

int32_t RepeatWhileInUse(const std::function<int32_t()>& twin, Pauser& pauser)
{
    int32_t result = twin();
    // The call above counts as the first attempt, so 600 attempts make 599 pauses, 29.95 s in all.
    for (int attempt = 1; attempt < kInUseAttempts && result == GC_ERR_RESOURCE_IN_USE; ++attempt) {
        pauser.Pause(50);
        result = twin();
    }
    return result;
}

int32_t RepeatWhileBusy(const std::function<int32_t()>& twin, Pauser& pauser)
{
    int32_t result = twin();
    for (int attempt = 1; attempt < 11 && result == GC_ERR_BUSY; ++attempt) {
        pauser.Pause(50);
        result = twin();
    }
    return result;
}

int32_t RepeatWhileUnknownId(const std::function<int32_t()>& twin, Pauser& pauser)
{
    int32_t result = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        result = twin();
        if (result != GC_ERR_INVALID_ID)
            break;
        // Also runs after the last attempt: three unknown answers cost 750 ms.
        pauser.Pause(250);
    }
    return result;
}

int32_t PollDeviceList(const std::function<int32_t(bool8_t*)>& twin, uint64_t timeoutMs, bool8_t* changed,
                       Pauser& pauser)
{
    uint64_t elapsed = 0;
    uint64_t remaining = timeoutMs;
    bool8_t any = 0;
    auto call = [&] {
        bool8_t c = 0;
        int32_t r = twin(&c);
        any |= c;
        return r;
    };
    int32_t result;
    for (;;) {
        result = call();
        // With 600 ms the calls come at 0, 250, 500 and 600 ms; with 5000 ms the last comes at
        // 1250, the first step beyond 1000. A timeout of 0 calls twice.
        if (result != 0 || elapsed > 1000) {
            if (remaining == 0)
                result = call();
            break;
        }
        if (remaining == 0) {
            result = call();
            break;
        }
        const uint64_t step = std::min<uint64_t>(remaining, 250);
        pauser.Pause(static_cast<uint32_t>(step));
        elapsed += step;
        remaining -= step;
        if (remaining == 0) {
            result = call();
            break;
        }
    }
    if (changed)
        *changed = any;
    return result;
}

} // namespace gige
