// Helpers shared by the export files of the test producer: handle checks,
// the last error, and the lock-and-check-initialised prologue.
#pragma once

#include "FinaliseCheck.h"
#include "InfoCopy.h"
#include "Model.h"

namespace testproducer::exports {

inline Producer& P() { return TheProducer(); }

// Records the error for GCGetLastError and returns the code, so an export can fail in one
// statement.
inline GC_ERROR Fail(GC_ERROR code, const char* text)
{
    SetLastError(code, text);
    return code;
}

// Declares `lock` in the caller's block, where it stays held until that block ends and can be
// passed on or released. The last statement has no semicolon: the caller writes it.
#define TP_REQUIRE_INIT()                                                                                    \
    tExportScope exportScope(__func__);                                                                      \
    Lock lock(P().mutex);                                                                                    \
    if (!P().initialised)                                                                                    \
    return Fail(GC_ERR_NOT_INITIALIZED, "The library is not initialised.")

// Gives null unless the producer knows the handle under this very kind, so callers test one
// pointer.
template <typename T>
T* As(void* handle, Kind kind)
{
    return P().Valid(handle, kind) ? static_cast<T*>(handle) : nullptr;
}

// Any module that owns a port: system, interface, device, remote port, stream.
inline Port* PortOf(void* handle)
{
    auto it = P().handles.find(handle);
    if (it == P().handles.end())
        return nullptr;
    // Each case casts to the concrete type first: the Port base may lie at an offset that a direct
    // cast from void* would miss.
    switch (it->second) {
    case Kind::System: return static_cast<System*>(handle);
    case Kind::Interface: return static_cast<Interface*>(handle);
    case Kind::Device: return static_cast<Device*>(handle);
    case Kind::RemotePort: return static_cast<RemotePort*>(handle);
    case Kind::Stream: return static_cast<Stream*>(handle);
    default: return nullptr;
    }
}

// As PortOf, but a remote port gives null: device events are registered on the device handle.
inline Module* EventSourceOf(void* handle)
{
    auto it = P().handles.find(handle);
    if (it == P().handles.end())
        return nullptr;
    switch (it->second) {
    case Kind::System: return static_cast<System*>(handle);
    case Kind::Interface: return static_cast<Interface*>(handle);
    case Kind::Device: return static_cast<Device*>(handle);
    case Kind::Stream: return static_cast<Stream*>(handle);
    default: return nullptr;
    }
}

// Event handles are the addresses of their queues.
inline std::shared_ptr<EventQueue> EventOf(EVENT_HANDLE handle)
{
    // Returns shared ownership, so a queue outlives its unregistration while a call still waits on
    // it.
    auto it = P().eventHandles.find(handle);
    return it == P().eventHandles.end() ? nullptr : it->second;
}

}  // namespace testproducer::exports

#define TP_EXPORT extern "C" GC_API_EXPORT GC_ERROR GC_CALLTYPE
