// The frame every export passes: trace lines, refusal on callback threads, the state check with
// the call junction, handle resolution, and the mapping of the result to an API code.
//
// Threads: any thread. The API mutex is held only inside CheckStarted and EndCall; no lock is
// held while an operation runs.
#pragma once

#include "LorixC.h"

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

// One call's trace: the call line at construction, then inputs, the result and outputs. All
// lines go to the trace log; nothing is formatted when there is none.
class cCallTrace
{
public:
    explicit cCallTrace(const char* name);
    bool On() const { return mOn; }
    void InHandle(const char* param, LrxHandle value);
    void InText(const char* param, const char* text);
    void InPointer(const char* param, const void* pointer);
    void InUInt32(const char* param, uint32_t value);
    void InUInt64(const char* param, uint64_t value);
    void InInt64(const char* param, int64_t value);
    void InDouble(const char* param, double value);
    void InBool(const char* param, bool value);
    void InUInt32Pointer(const char* param, const uint32_t* pointer);
    // Output lines follow only for a result of 0 or above, unless forced.
    void Result(int32_t result);
    void OutUInt32(const char* param, const uint32_t* pointer);
    void OutUInt64(const char* param, const uint64_t* pointer);
    void OutInt64(const char* param, const int64_t* pointer);
    void OutDouble(const char* param, const double* pointer);
    void OutBool(const char* param, const LrxBool* pointer);
    void OutHandle(const char* param, const LrxHandle* pointer, bool force = false);
    void OutTextPointer(const char* param, const char* const* pointer);
    void OutBuffer(const char* param, const void* pointer);
    void OutTextBuffer(const char* param, const char* buffer);

private:
    void Line(const char* kind, const char* param, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    bool Outputs(bool force = false) const { return mOn && (force || mResult >= 0); }

    const char* mName;
    bool mOn;
    int32_t mResult = 0;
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
