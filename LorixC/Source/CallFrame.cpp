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

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace lrx {

namespace {

constexpr size_t kLineSize = 512;
constexpr uintptr_t kMarkerBits = 0xF00D0000u;

// Three characters of a text, never reading past its terminator; '?' for the missing ones.
void FirstThree(const char* text, char out[3])
{
    out[0] = out[1] = out[2] = '?';
    for (int i = 0; text && i < 3 && text[i] != '\0'; ++i)
        out[i] = text[i];
}

} // namespace

int32_t CheckStarted()
{
    tLibraryGlobals& g = LibraryGlobals();
    if (g.loadFailure != 0)
        return static_cast<int32_t>(g.loadFailure);
    if (!g.apiMutex)
        return LrxErrorNotStarted;
    llk::cMutexGuard guard(g.apiMutex);
    if (g.shuttingDown)
        return LrxErrorInvalidCall;
    if (!g.started || g.calls->Enter(0) != llk::kOK)
        return LrxErrorNotStarted;
    return 0;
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
    const auto marker = reinterpret_cast<uintptr_t>(llk::GetThreadValue());
    switch (refusal) {
    case eRefusal::kInvalidationThread:
        return marker == kInvalidationThreadMarker;
    case eRefusal::kFrameThread:
        return marker == kFrameThreadMarker;
    case eRefusal::kAnyCallbackThread:
        return (marker & kMarkerBits) != 0;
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
        llk::cAutoreleasePool pool;
        pProxy* proxy = nullptr;
        if (rule != eHandleRule::kNone) {
            proxy = ResolveHandle(handle, rule);
            if (!proxy)
                code = unknown;
        }
        if (code == 0)
            code = operation(context, proxy);
        if (proxy)
            proxy->Release();
    }
    EndCall();
    return code != 0 ? MapError(code) : 0;
}

// --- trace ---

cCallTrace::cCallTrace(const char* name) : mName(name), mOn(LibraryGlobals().trace != nullptr)
{
    if (mOn)
        LibraryGlobals().trace->Print("%s called", mName);
}

void cCallTrace::Line(const char* kind, const char* param, const char* format, ...)
{
    char part[kLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(part, sizeof(part), format, args);
    va_end(args);
    LibraryGlobals().trace->Print("  %s: %s Parameter %s = %s", mName, kind, param, part);
}

void cCallTrace::InHandle(const char* param, LrxHandle value)
{
    if (mOn)
        Line("Input", param, "Handle 0x%p", value);
}

void cCallTrace::InText(const char* param, const char* text)
{
    if (!mOn)
        return;
    char c[3];
    FirstThree(text, c);
    Line("Input", param, "Pointer 0x%p to Char (%c%c%c...)", static_cast<const void*>(text), c[0], c[1],
         c[2]);
}

void cCallTrace::InPointer(const char* param, const void* pointer)
{
    if (mOn)
        Line("Input", param, "Pointer 0x%p", pointer);
}

void cCallTrace::InUInt32(const char* param, uint32_t value)
{
    if (mOn)
        Line("Input", param, "UInt32 %u (0x%08X)", value, value);
}

void cCallTrace::InUInt64(const char* param, uint64_t value)
{
    if (mOn)
        Line("Input", param, "UInt64 %llu (0x%08llX)", (unsigned long long)value, (unsigned long long)value);
}

void cCallTrace::InInt64(const char* param, int64_t value)
{
    if (mOn)
        Line("Input", param, "Int64 %lld (0x%08llX)", (long long)value, (unsigned long long)value);
}

void cCallTrace::InDouble(const char* param, double value)
{
    if (mOn)
        Line("Input", param, "Double %lg ", value);
}

void cCallTrace::InBool(const char* param, bool value)
{
    if (mOn)
        Line("Input", param, "Bool %d", value ? 1 : 0);
}

void cCallTrace::InUInt32Pointer(const char* param, const uint32_t* pointer)
{
    if (!mOn)
        return;
    if (pointer)
        Line("Input", param, "Pointer 0x%p to UInt32 %u (0x%08X)", static_cast<const void*>(pointer),
             *pointer, *pointer);
    else
        Line("Input", param, "UInt32 %u (0x%08X)", 0u, 0u);
}

void cCallTrace::Result(int32_t result)
{
    mResult = result;
    if (mOn)
        LibraryGlobals().trace->Print("  %s returned Int32 %d (0x%08X)", mName, result,
                                      static_cast<uint32_t>(result));
}

void cCallTrace::OutUInt32(const char* param, const uint32_t* p)
{
    if (!Outputs())
        return;
    const uint32_t v = p ? *p : 0;
    if (p)
        Line("Output", param, "Pointer 0x%p to UInt32 %u (0x%08X)", static_cast<const void*>(p), v, v);
    else
        Line("Output", param, "UInt32 %u (0x%08X)", v, v);
}

void cCallTrace::OutUInt64(const char* param, const uint64_t* p)
{
    if (!Outputs())
        return;
    const unsigned long long v = p ? *p : 0;
    if (p)
        Line("Output", param, "Pointer 0x%p to UInt64 %llu (0x%08llX)", static_cast<const void*>(p), v, v);
    else
        Line("Output", param, "UInt64 %llu (0x%08llX)", v, v);
}

void cCallTrace::OutInt64(const char* param, const int64_t* p)
{
    if (!Outputs())
        return;
    const long long v = p ? *p : 0;
    if (p)
        Line("Output", param, "Pointer 0x%p to Int64 %lld (0x%08llX)", static_cast<const void*>(p), v,
             (unsigned long long)v);
    else
        Line("Output", param, "Int64 %lld (0x%08llX)", v, (unsigned long long)v);
}

void cCallTrace::OutDouble(const char* param, const double* p)
{
    if (!Outputs())
        return;
    if (p)
        Line("Output", param, "Pointer 0x%p to Double %lg ", static_cast<const void*>(p), *p);
    else
        Line("Output", param, "Double %lg ", 0.0);
}

void cCallTrace::OutBool(const char* param, const LrxBool* p)
{
    if (!Outputs())
        return;
    if (p)
        Line("Output", param, "Pointer 0x%p to Bool %d", static_cast<const void*>(p), int(*p));
    else
        Line("Output", param, "Bool %d", 0);
}

void cCallTrace::OutHandle(const char* param, const LrxHandle* p, bool force)
{
    if (!Outputs(force))
        return;
    if (p)
        Line("Output", param, "Pointer 0x%p to Handle 0x%p", static_cast<const void*>(p), *p);
    else
        Line("Output", param, "Handle 0x%p", static_cast<void*>(nullptr));
}

void cCallTrace::OutTextPointer(const char* param, const char* const* p)
{
    if (!Outputs())
        return;
    if (!p) {
        Line("Output", param, "Pointer 0x%p to Char* ", static_cast<void*>(nullptr));
        return;
    }
    char c[3];
    FirstThree(*p, c);
    Line("Output", param, "Pointer 0x%p to Pointer 0x%p to Char (%c%c%c...)", static_cast<const void*>(p),
         static_cast<const void*>(*p), c[0], c[1], c[2]);
}

void cCallTrace::OutBuffer(const char* param, const void* pointer)
{
    if (Outputs())
        Line("Output", param, "Pointer 0x%p", pointer);
}

void cCallTrace::OutTextBuffer(const char* param, const char* buffer)
{
    if (!Outputs())
        return;
    char c[3];
    FirstThree(buffer, c);
    Line("Output", param, "Pointer 0x%p to Char (%c%c%c...)", static_cast<const void*>(buffer), c[0], c[1],
         c[2]);
}

} // namespace lrx
