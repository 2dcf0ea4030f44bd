// The frame every export passes: trace lines, refusal on callback threads, the state check with
// the call junction, handle resolution, and the mapping of the result to an API code.
//
// Threads: any thread. The API mutex is held only inside CheckStarted and EndCall; no lock is
// held while an operation runs.
#pragma once

#include "LorixC.h"
#include "llk/CallTrace.h"

#include <cstdint>

namespace lrx {

class pProxy;

enum class eHandleRule { kNone, kAny, kCamera, kInterface, kAncillary, kMemory };
enum class eRefusal { kNone, kInvalidationThread, kFrameThread, kAnyCallbackThread };

// 0 and the caller counted into the call junction, or the failure (2 load failure, -15 shutting
// down, -2 not started).
int32_t CheckStarted();
void EndCall();
// Handle 1 is the supervisor; anything else is looked up in the registry. Retained, or null.
pProxy* GetProxy(LrxHandle handle);
// The proxy (retained) for the rule, or null.
pProxy* ResolveHandle(LrxHandle handle, eHandleRule rule);
// True when the calling thread carries a marker that the refusal names.
bool Refused(eRefusal refusal);

// One call's trace in the kit's shared format, written to the library's trace log (none: nothing
// is formatted). Output lines follow only for a result of 0 or above, unless forced.
class cCallTrace : public llk::cCallTrace
{
public:
    explicit cCallTrace(const char* name);
    void OutHandle(const char* param, const LrxHandle* pointer, bool force = false)
    {
        llk::cCallTrace::OutHandle(param, pointer, pointer ? *pointer : nullptr, force);
    }
    void OutBuffer(const char* param, const void* pointer) { OutPointer(param, pointer); }
    void OutTextBuffer(const char* param, const char* buffer) { OutText(param, buffer); }
};

// The steps after the argument checks: state check, pool, handle (retained for the call; not
// resolved for kNone), operation, end, mapping. `unknown` is the API code of a handle the rule
// does not resolve.
using tOperation = int32_t (*)(void* context, pProxy* proxy);
int32_t RunCall(tOperation operation, void* context, LrxHandle handle, eHandleRule rule, int32_t unknown);

// The operation of exports whose modules are not built yet: -17.
int32_t NotYetBuilt(void* context, pProxy* proxy);

template <typename Operation>
int32_t RunWithProxy(LrxHandle handle, eHandleRule rule, int32_t unknown, Operation operation)
{
    return RunCall([](void* context, pProxy* proxy) { return (*static_cast<Operation*>(context))(proxy); },
                   &operation, handle, rule, unknown);
}

} // namespace lrx
