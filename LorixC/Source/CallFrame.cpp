/*
 * Wraps library calls in a common frame. RunCall checks that the library is running, resolves the
 * handle to a retained proxy, runs the operation and maps its code to a public error. CheckStarted
 * counts the call in and EndCall counts it out, both under the API mutex. Work on a proxy belongs
 * between the two.
 */
#include "CallFrame.h"

#include "Actor.h"
#include "ErrorMapping.h"
#include "Global.h"
#include "LibraryGlobals.h"
#include "Proxy.h"
#include "llk/AutoreleasePool.h"
#include "llk/Junction.h"
#include "llk/LogFile.h"
#include "llk/Mutex.h"
#include "llk/Runtime.h"

#include <cstring>

namespace lrx {

// A return of 0 means the call has been entered and the caller owes exactly one EndCall; after any
// other code EndCall must not be made.
int32_t CheckStarted()
{
    tLibraryGlobals& g = LibraryGlobals();
    if (llk::InheritedByForkedChild())
        return LrxErrorInvalidCall;
    if (g.loadFailure != 0)
        return static_cast<int32_t>(g.loadFailure);
    // Ended at the process's exit: answered without a lock, which a stop elsewhere may hold for good.
    if (!g.apiMutex || g.exiting.load())
        return LrxErrorNotStarted;
    // On a callback thread the stop may hold the mutex while it waits for this very callback (the
    // removal of an invalidation callback's camera).
    if (!LockApiMutex(!OnCallbackThread()))
        return LrxErrorInvalidCall;
    // The state is tested and the call entered under one hold of the mutex, so no other holder can
    // change the state in between.
    int32_t code = 0;
    if (g.shuttingDown)
        code = LrxErrorInvalidCall;
    else if (!g.started || g.calls->Enter(0) != llk::kOK)
        code = LrxErrorNotStarted;
    g.apiMutex->Unlock();
    return code;
}

void EndCall()
{
    tLibraryGlobals& g = LibraryGlobals();
    llk::cMutexGuard guard(g.apiMutex);
    g.calls->Leave();
}

pProxy* GetProxy(LrxHandle handle)
{
    tLibraryGlobals& g = LibraryGlobals();
    const auto value = reinterpret_cast<uint64_t>(handle);
    if (value == 1) {
        llk::cMutexGuard guard(g.apiMutex);
        // The reference is taken while the mutex is still held; as with the other lookups, the
        // caller has to release it.
        return llk::Retained(g.supervisor);
    }
    return g.global ? g.global->GetByHandle(value) : nullptr;
}

pProxy* ResolveHandle(LrxHandle handle, eHandleRule rule)
{
    tLibraryGlobals& g = LibraryGlobals();
    const auto value = reinterpret_cast<uint64_t>(handle);
    switch (rule) {
    case eHandleRule::kAny:
    case eHandleRule::kMemory:
        return GetProxy(handle);
    case eHandleRule::kCamera:
        // The lookup includes the class, so a valid handle of another kind gives null, and the
        // supervisor's value 1 gets no special treatment here.
        return g.global ? g.global->GetByHandleAndClass(kClassCameraProxy, value) : nullptr;
    case eHandleRule::kInterface:
        return g.global ? g.global->GetByHandleAndClass(kClassInterfaceProxy, value) : nullptr;
    case eHandleRule::kAncillary:
        return g.global ? g.global->GetByHandleAndClass(kClassAncillaryData, value) : nullptr;
    default:
        return nullptr;
    }
}

bool Refused(eRefusal refusal)
{
    // The thread's own value serves as its marker and is compared as a number, never dereferenced.
    const auto marker = reinterpret_cast<uintptr_t>(llk::GetThreadValue());
    switch (refusal) {
    case eRefusal::kInvalidationThread:
        return marker == kInvalidationThreadMarker;
    case eRefusal::kFrameThread:
        return marker == kFrameThreadMarker;
    case eRefusal::kAnyCallbackThread:
        return OnCallbackThread();
    default:
        return false;
    }
}

int32_t NotYetBuilt(void*, pProxy*)
{
    return LrxErrorNotImplemented;
}

int32_t RunCall(tOperation operation, void* context, LrxHandle handle, eHandleRule rule, int32_t unknown)
{
    int32_t code = CheckStarted();
    if (code != 0)
        return MapError(code);
    {
        // The inner scope drains the pool before EndCall, so autoreleased objects go while the
        // call still counts as running.
        llk::cAutoreleasePool pool;
        pProxy* proxy = nullptr;
        if (rule != eHandleRule::kNone) {
            proxy = ResolveHandle(handle, rule);
            // An unresolved handle skips the operation but not EndCall, which is why there is no
            // early return.
            if (!proxy)
                code = unknown;
        }
        if (code == 0)
            code = operation(context, proxy);
        // This may be the last reference, for example after a close, so the object can be
        // destroyed here.
        if (proxy)
            proxy->Release();
    }
    EndCall();
    return code != 0 ? MapError(code) : 0;
}

// A forked child writes no trace: the log's lock may be held by a thread it does not have.
cCallTrace::cCallTrace(const char* name)
    : llk::cCallTrace(llk::InheritedByForkedChild() ? nullptr : LibraryGlobals().trace, name)
{
}

} // namespace lrx
