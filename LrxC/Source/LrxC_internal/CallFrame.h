// The steps every export runs between its trace lines: refusal on callback threads, the checks
// that need no started library, the gate, an autorelease pool around the body, and the mapping
// of the result to an API code.
#pragma once

#include "ApiState.h"
#include "CallbackMarker.h"
#include "ErrorMapping.h"
#include "HandleEncoding.h"
#include "LrxC.h"
#include "llk/AutoreleasePool.h"
#include "llk/Runtime.h"

#include <cstdint>

namespace lrx {

// Checks is called before the gate, Body inside it; both answer 0 to go on or a code. Without
// `gated` the call does not pass the gate: a call through a temporary feature-access handle runs
// inside a chunk access callback whose own call already holds it.
template <typename Checks, typename Body>
int32_t RunCall(uint32_t refusals, Checks checks, Body body, bool gated = true)
{
    if (Refuses(refusals) || llk::InheritedByForkedChild())
        return LrxErrorInvalidCall;
    int32_t code = checks();
    if (code != 0)
        return ToApiCode(code);
    if (gated) {
        code = EnterApiCall();
        if (code != 0)
            return ToApiCode(code);
    }
    {
        llk::cAutoreleasePool pool;
        code = body();
    }
    if (gated)
        LeaveApiCall();
    return ToApiCode(code);
}

inline int32_t NoChecks()
{
    return 0;
}

// The body of exports whose modules are not built yet.
inline int32_t NotBuiltYet()
{
    return LrxErrorNotImplemented;
}

// -7 unless every pointer is given.
template <typename... Pointers>
int32_t Required(const Pointers*... pointers)
{
    return ((pointers != nullptr) && ...) ? 0 : LrxErrorInvalidParameter;
}

// A handle whose low 60 bits are 0 carries no number.
inline bool HasNumber(LrxHandle handle)
{
    return (handle & kSerialMask) != 0;
}

} // namespace lrx
