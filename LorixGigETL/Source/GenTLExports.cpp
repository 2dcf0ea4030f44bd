// The producer's exported functions. Each runs the shared frame (ExportFrame)
// and reaches its module through the handle tables; the lifecycle calls and
// the twins' retry rules live here too.
#include "Device.h"
#include "EventFunctions.h"
#include "ExportFrame.h"
#include "InfoCopy.h"
#include "InterfaceModule.h"
#include "Lifecycle.h"
#include "Module.h"
#include "Stream.h"
#include "StreamBuffer.h"
#include "SystemModule.h"
#include "TwinRetry.h"
#include "UnionFunctions.h"

#include <CallerMemory.h>
#include <LorixGigETLExtensions.h>
#include <cstring>

using namespace gige;

// C linkage keeps the exported names free of C++ mangling, so that a consumer can look them up by
// name. It also rules out overloads among the exports.
#define GC_API extern "C" GC_API_EXPORT GC_ERROR GC_CALLTYPE

namespace {

// Tests for null only. Whether another value names a live record is decided later by the Find
// functions, under the global lock.
int32_t NullHandle(const void* h)
{
    return h ? 0 : GC_ERR_INVALID_HANDLE;
}

// The first failing check of a row: the handle first, then each pointer.
int32_t Check(const void* handle, std::initializer_list<const void*> required)
{
    // A missing handle wins over a missing pointer: with both null the caller gets
    // GC_ERR_INVALID_HANDLE and not GC_ERR_INVALID_PARAMETER.
    if (int32_t r = NullHandle(handle))
        return r;
    for (const void* p : required)
        if (!p)
            return GC_ERR_INVALID_PARAMETER;
    return 0;
}

// Caller memory of count items from base that cannot exist is refused before any use.
int32_t CheckRange(const void* base, size_t count, size_t itemSize)
{
    // The count is in items, so callers with a plain byte buffer pass an item size of 1 and
    // callers with an array pass the size of one element.
    return gentl::FitsAddressSpace(base, count, itemSize) ? 0 : GC_ERR_INVALID_PARAMETER;
}

// The pointer half of Check, for exports that have no handle to test.
int32_t CheckPointers(std::initializer_list<const void*> required)
{
    for (const void* p : required)
        if (!p)
            return GC_ERR_INVALID_PARAMETER;
    return 0;
}

// A module operation whose module is not part of this build.
int32_t NotServed(ModuleRecord&)
{
    return GC_ERR_NOT_IMPLEMENTED;
}

// The device module behind a device record.
template <class Call> auto OnDevice(Call call)
{
    // The callable is copied into the returned lambda, but whatever it captured by reference must
    // still be alive when WithModule runs it. The exports meet this by building and running it
    // within one expression. A null module fails the dynamic_cast as well and gives the same code
    // as a module of another class.
    return [call](ModuleRecord& r) -> int32_t {
        auto* device = dynamic_cast<cDevice*>(r.module);
        return device ? call(*device) : GC_ERR_NOT_IMPLEMENTED;
    };
}

// The stream module behind a stream record.
template <class Call> auto OnStream(Call call)
{
    // Hands the record on as a second argument, so a callable given to OnStream must take a
    // ModuleRecord& even where it has no use for it.
    return [call](ModuleRecord& r) -> int32_t {
        auto* stream = dynamic_cast<cStream*>(r.module);
        return stream ? call(*stream, r) : GC_ERR_NOT_IMPLEMENTED;
    };
}

// A buffer record's buffer and the stream it belongs to (the stream record is
// in use with it).
template <class Call> auto OnBuffer(Call call)
{
    return [call](ModuleRecord& r) -> int32_t {
        auto* buffer = dynamic_cast<cStreamBuffer*>(r.module);
        // WithStreamBuffer has already compared this parent with the record of the caller's stream
        // handle, so the stream found here is the one the caller named.
        auto* stream = r.parent ? dynamic_cast<cStream*>(r.parent->module) : nullptr;
        return buffer && stream ? call(*stream, *buffer) : GC_ERR_NOT_IMPLEMENTED;
    };
}

// The system or interface module behind a record of its role (null for a
// module of another build).
cSystem* AsSystem(ModuleRecord& r)
{
    return dynamic_cast<cSystem*>(r.module);
}
cInterface* AsInterface(ModuleRecord& r)
{
    return dynamic_cast<cInterface*>(r.module);
}

// An untraced call: the frame's state checks around body, unmapped result.
// Like every export it first drops the thread's parked wait reference.
template <class Body> int32_t Untraced(Body&& body)
{
    Producer::Get().DropParkedHold();
    int32_t result = ExportFrame::Enter();
    // A refused entry leaves nothing to undo, so Leave is skipped. Calling it here would count out
    // a call that the gate never let in.
    if (result != 0)
        return result;
    {
        // The pool has a block of its own so that autoreleased objects go while the call is still
        // inside the gate, before Leave.
        llk::cAutoreleasePool pool;
        result = ExportFrame::Guarded(body);
    }
    ExportFrame::Leave();
    return result;
}

// An untraced result, mapped and stored. Never drops the thread's parked
// wait reference: after a wait it is the last one that keeps this code mapped.
int32_t Stored(int32_t result)
{
    // The stored code is the returned one, so a later GCGetLastError on this thread reports what
    // the caller saw and not the internal code.
    const int32_t mapped = MapResult(result);
    SetThreadError(mapped);
    return mapped;
}

// A Union function's result, its last step (Producer::ExportReturns).
int32_t Returned(int32_t result)
{
    // Storing comes first because ExportReturns has to be the last step that does any work.
    const int32_t mapped = Stored(result);
    Producer::Get().ExportReturns();
    return mapped;
}

// Does by hand what ExportFrame does elsewhere: the trace log is opened only in the course of this
// call, and the frame's Enter would refuse a library that is not initialised yet. The two early
// refusals below store their code but write no trace line.
int32_t InitLib(const char* name, bool extended, uint32_t flags)
{
    Producer& p = Producer::Get();
    p.DropParkedHold();
    // A forked child's copy is its parent's until its GCCloseLib.
    if (p.Inherited())
        return Stored(GC_ERR_RESOURCE_IN_USE);
    if (p.loadStatus != 0)
        return Stored(p.loadStatus);
    llk::cAutoreleasePool pool;
    int32_t result;
    {
        // Test and set happen under one hold of the lock, so of two threads that initialise at the
        // same time one gets 0 and the other GC_ERR_RESOURCE_IN_USE.
        std::lock_guard<std::recursive_mutex> lock(p.lock);
        if (p.initialised) {
            result = GC_ERR_RESOURCE_IN_USE;
        } else {
            p.initialised = true;
            p.modeWord = flags;
            p.OpenTraceLog();
            // The called line can be written only from here on, after OpenTraceLog. The log may
            // still be null, in which case the call goes on without a trace.
            if (auto log = p.Trace()) {
                log->Print("%s called", name);
                if (extended)
                    log->Print("  %s: Input Parameter aFlags = UInt32 %u (0x%08X)", name, flags, flags);
            }
            result = 0;
        }
    }
    const int32_t mapped = MapResult(result);
    SetThreadError(mapped);
    if (auto log = p.Trace())
        log->Print("  %s returned Int32 %d (0x%08X)", name, mapped, unsigned(mapped));
    return mapped;
}

} // namespace

// ---- Library -----------------------------------------------------------

GC_API GCInitLib(void)
{
    // Equal to GCInitLibEx with flags of 0, except that no line for the flags is traced.
    return InitLib("GCInitLib", false, 0);
}

GC_API GCInitLibEx(uint32_t aFlags)
{
    return InitLib("GCInitLibEx", true, aFlags);
}

GC_API GCCloseLib(void)
{
    // The frame is used without Run, which would keep the call gate entered while the library
    // closes. The close is therefore not itself a call inside the gate, and the checks that Enter
    // would make are written out below.
    ExportFrame f("GCCloseLib", {});
    Producer& p = Producer::Get();
    // A forked child ends the copy it inherited without a wait: what the
    // parent opened is left, and GCInitLib starts anew.
    if (p.Inherited())
        return f.Finish(p.EndInheritedCopy());
    // A library that failed to load was never initialised, so closing it answers
    // GC_ERR_NOT_INITIALIZED and not the load status that Enter would give.
    if (p.loadStatus != 0)
        return f.Finish(GC_ERR_NOT_INITIALIZED);
    {
        // The lock covers only the look at the flag and is released before CloseLibrary, so calls
        // on other threads that need it are not held up by this function during the close.
        std::lock_guard<std::recursive_mutex> lock(p.lock);
        if (!p.initialised)
            return f.Finish(GC_ERR_NOT_INITIALIZED);
    }
    llk::cAutoreleasePool pool;
    const int32_t result = CloseLibrary();
    // The consumer has ended the library, so no wait runs on in it, and it
    // holds the library here: what ended waits left with their threads goes,
    // so that its dlclose unloads even while those threads live on.
    if (result == 0)
        p.DropAllParkedHolds();
    return f.Finish(result);
}

// Needs no system handle and answers through the same GetTLInfo as TLGetInfo, so the values can be
// read before TLOpen. The library must be initialised all the same, because Run enters it.
GC_API GCGetInfo(TL_INFO_CMD aInfoCmd, INFO_DATATYPE* aType, void* aBuffer, size_t* aSize)
{
    ExportFrame f(
        "GCGetInfo",
        {{"aInfoCmd", TInt32(aInfoCmd)}, {"aBuffer", TPointer(aBuffer)}, {"aSize", TSizePtr(aSize)}});
    return f.Run(CheckPointers({aType, aSize}), [&] { return GetTLInfo(aInfoCmd, aType, aBuffer, aSize); },
                 {{"aType", TInt32Ptr(aType)}, {"aBuffer", TPointer(aBuffer)}, {"aSize", TSizePtr(aSize)}});
}

GC_API GCGetLastError(GC_ERROR* aErrorCode, char* aErrText, size_t* aSize)
{
    ExportFrame f("GCGetLastError", {{"aErrText", TPointer(aErrText)}, {"aSize", TSizePtr(aSize)}});
    // Answers before initialisation too: a consumer must be able to read why
    // its call was refused with GC_ERR_NOT_INITIALIZED.
    Producer& p = Producer::Get();
    // Checked before the lock and the gate are touched. aErrText is not in the list, because null
    // there asks for the size of the text.
    int32_t result = CheckPointers({aErrorCode, aSize});
    // An inherited copy answers from the thread's own value, without the lock and the gate.
    const bool inherited = p.Inherited();
    if (result == 0 && !inherited) {
        // Under the lock: the unload's clean-up sets the status and drops the gate under it.
        std::lock_guard<std::recursive_mutex> lock(p.lock);
        const int32_t status = p.loadStatus;
        // Enters the gate directly, because ExportFrame::Enter would also demand the initialised
        // flag and so refuse the very call that explains such a refusal.
        result = status != 0 ? status : int32_t(p.gate->Enter(0));
    }
    if (result == 0) {
        // Read before SetThreadError below can replace it. The code and the text both come from
        // this one value.
        const int32_t last = GetThreadError();
        *aErrorCode = last;
        const char* text = ErrorText(last);
        // The size includes the terminating zero: a text of 10 characters needs 11. A caller that
        // offers 10 gets GC_ERR_BUFFER_TOO_SMALL, finds 11 in *aSize and can call again; the error
        // code has already been written by then.
        const size_t needed = std::strlen(text) + 1;
        if (!aErrText) {
            *aSize = needed;
        } else if (*aSize < needed) {
            *aSize = needed;
            result = GC_ERR_BUFFER_TOO_SMALL;
        } else {
            std::memcpy(aErrText, text, needed);
            *aSize = needed;
        }
        // Pairs with the gate entry above, which an inherited copy skipped. The flag is a local
        // taken once, so both places decide alike.
        if (!inherited)
            ExportFrame::Leave();
    }
    const int32_t mapped = MapResult(result);
    // Without a trace the last error stays, so repeated calls report it again.
    if (f.Tracing()) {
        // With a trace this call's own result becomes the last error, so a second call in a row
        // reports the outcome of the first one and no longer the original error.
        SetThreadError(mapped);
        f.TraceResult(mapped, {{"aErrorCode", TInt32Ptr(aErrorCode)},
                               {"aErrText", TText(aErrText)},
                               {"aSize", TSizePtr(aSize)}});
    }
    return mapped;
}

// ---- Ports --------------------------------------------------------------

GC_API GCReadPort(PORT_HANDLE aHandle, uint64_t aAddress, void* aBuffer, size_t* aSize)
{
    ExportFrame f(
        "GCReadPort",
        {{"aHandle", THandle(aHandle)}, {"aAddress", TUInt64(aAddress)}, {"aSize", TSizePtr(aSize)}});
    return f.Run(Check(aHandle, {aBuffer, aSize}),
                 [&] {
                     // WithModule holds the global lock only to find the record and to mark it in
                     // use; the port access runs without it. A slow read thus does not keep other
                     // exports from their lookups, while the mark shows that the record is still
                     // needed. The port selector comes from the record, so the caller's handle
                     // alone decides it.
                     return WithModule(aHandle, kAnyRole, [&](ModuleRecord& r) {
                         return r.module->ReadPort(r.portSelector, aAddress, aBuffer, aSize);
                     });
                 },
                 {{"aBuffer", TPointer(aBuffer)}, {"aSize", TSizePtr(aSize)}});
}

GC_API GCWritePort(PORT_HANDLE aHandle, uint64_t aAddress, const void* aBuffer, size_t* aSize)
{
    ExportFrame f("GCWritePort", {{"aHandle", THandle(aHandle)},
                                  {"aAddress", TUInt64(aAddress)},
                                  {"aBuffer", TPointer(aBuffer)},
                                  {"aSize", TSizePtrAsUInt32(aSize)}});
    return f.Run(Check(aHandle, {aBuffer, aSize}),
                 [&] {
                     // kAnyRole admits a handle of each role, so system, interface, device, stream
                     // and buffer handles all reach the write of their own module.
                     return WithModule(aHandle, kAnyRole, [&](ModuleRecord& r) {
                         return r.module->WritePort(r.portSelector, aAddress, aBuffer, aSize);
                     });
                 },
                 {{"aSize", TSizePtrAsUInt32(aSize)}});
}

namespace {

// Shared by the stacked read and write. It takes the place of ExportFrame::Run, because the entry
// count must still be corrected between the operation and Finish. The order is pointers, then the
// range of the entries, then the state of the library, then the handle, and the first failure
// decides the result.
template <class Op>
GC_ERROR StackedPortCall(const char* name, PORT_HANDLE aHandle, PORT_REGISTER_STACK_ENTRY* aEntries,
                         size_t* aNumEntries, Op op, bool outputEntries)
{
    ExportFrame f(name, {{"aHandle", THandle(aHandle)},
                         {"aEntries", TPointer(aEntries)},
                         {"aNumEntries", TSizePtr(aNumEntries)}});
    // Tells a refusal before the operation from a failure inside it. Only the operation knows how
    // many entries it got through, so once it has started, its count is left alone.
    bool reached = false;
    int32_t result = Check(aHandle, {aEntries, aNumEntries});
    // A step of its own after the pointer check, because it reads *aNumEntries, which must not be
    // null by then.
    if (result == 0)
        result = CheckRange(aEntries, *aNumEntries, sizeof *aEntries);
    if (result == 0)
        result = ExportFrame::Enter();
    if (result == 0) {
        // The remote port's activities are autoreleased on the caller's thread.
        llk::cAutoreleasePool pool;
        result = WithModule(aHandle, kAnyRole, [&](ModuleRecord& r) {
            reached = true;
            return op(r);
        });
        ExportFrame::Leave();
    }
    // A caller that passed 5 entries with an unknown handle reads back 0 and knows that none was
    // processed. The pointer is tested again because a null count is itself one of the refusals
    // that lead here.
    if (!reached && aNumEntries)
        *aNumEntries = 0;
    // Two calls to Finish are needed, as a braced list cannot be picked with a conditional
    // expression.
    if (outputEntries)
        return f.Finish(result, {{"aEntries", TPointer(aEntries)}, {"aNumEntries", TSizePtr(aNumEntries)}});
    return f.Finish(result, {{"aNumEntries", TSizePtr(aNumEntries)}});
}

} // namespace

// The entries point to the buffers that a read fills, so they are traced as an output along with
// the count.
GC_API GCReadPortStacked(PORT_HANDLE aHandle, PORT_REGISTER_STACK_ENTRY* aEntries, size_t* aNumEntries)
{
    return StackedPortCall(
        "GCReadPortStacked", aHandle, aEntries, aNumEntries,
        [&](ModuleRecord& r) { return r.module->ReadPortStacked(r.portSelector, aEntries, aNumEntries); },
        true);
}

// A write takes its data from the entries, so only the count is traced as an output.
GC_API GCWritePortStacked(PORT_HANDLE aHandle, PORT_REGISTER_STACK_ENTRY* aEntries, size_t* aNumEntries)
{
    return StackedPortCall(
        "GCWritePortStacked", aHandle, aEntries, aNumEntries,
        [&](ModuleRecord& r) { return r.module->WritePortStacked(r.portSelector, aEntries, aNumEntries); },
        false);
}

GC_API GCGetPortInfo(PORT_HANDLE aHandle, PORT_INFO_CMD aInfoCmd, INFO_DATATYPE* aType, void* aBuffer,
                     size_t* aSize)
{
    ExportFrame f("GCGetPortInfo", {{"aHandle", THandle(aHandle)},
                                    {"aInfoCmd", TInt32(aInfoCmd)},
                                    {"aBuffer", TPointer(aBuffer)},
                                    {"aSize", TSizePtr(aSize)}});
    // aBuffer is not required, because null is the usual GenTL way to ask for the needed size. The
    // module's GetPortInfo therefore has to accept a null buffer.
    return f.Run(Check(aHandle, {aType, aSize}),
                 [&] {
                     return WithModule(aHandle, kAnyRole, [&](ModuleRecord& r) {
                         return r.module->GetPortInfo(r.portSelector, aInfoCmd, aType, aBuffer, aSize);
                     });
                 },
                 {{"aType", TInt32Ptr(aType)}, {"aBuffer", TPointer(aBuffer)}, {"aSize", TSizePtr(aSize)}});
}

GC_API GCGetNumPortURLs(PORT_HANDLE aHandle, uint32_t* aNumURLs)
{
    ExportFrame f("GCGetNumPortURLs", {{"aHandle", THandle(aHandle)}});
    // Returned without Finish, so a failed check here writes no result line and leaves the last
    // error as it was. A check passed to Run would do both, which is why Run gets 0 below.
    if (int32_t r = Check(aHandle, {aNumURLs}))
        return r;
    return f.Run(0,
                 [&] {
                     return WithModule(aHandle, kAnyRole, [&](ModuleRecord& r) {
                         return r.module->GetNumPortURLs(r.portSelector, aNumURLs);
                     });
                 },
                 {{"aNumURLs", TUInt32Ptr(aNumURLs)}});
}

GC_API GCGetPortURL(PORT_HANDLE aHandle, char* aURL, size_t* aSize)
{
    ExportFrame f("GCGetPortURL",
                  {{"aHandle", THandle(aHandle)}, {"aURL", TPointer(aURL)}, {"aSize", TSizePtr(aSize)}});
    // aURL may be null to ask for the size, so only aSize is required. As in GCGetNumPortURLs, a
    // failure returns past Finish.
    if (int32_t r = Check(aHandle, {aSize}))
        return r;
    return f.Run(0,
                 [&] {
                     return WithModule(aHandle, kAnyRole, [&](ModuleRecord& r) {
                         return r.module->GetPortURL(r.portSelector, aURL, aSize);
                     });
                 },
                 {{"aURL", TText(aURL)}, {"aSize", TSizePtr(aSize)}});
}

namespace {

// A zero size with a buffer is refused where a row asks for it.
int32_t ZeroSizeWithBuffer(const void* buffer, const size_t* size)
{
    // A null buffer with a size of 0 is a size query and passes. A null size passes as well, since
    // reporting it is the task of Check. What remains, a buffer of 0 bytes, is refused before the
    // module sees it.
    return buffer && size && *size == 0 ? GC_ERR_INVALID_PARAMETER : 0;
}

// Both arguments are evaluated before the call, so the second check runs even if the first one
// failed. A check passed as the second argument must therefore cope with the null pointers that
// the first one reports.
int32_t Either(int32_t first, int32_t second)
{
    return first ? first : second;
}

} // namespace

GC_API GCGetPortURLInfo(PORT_HANDLE aHandle, uint32_t aURLIndex, URL_INFO_CMD aInfoCmd, INFO_DATATYPE* aType,
                        void* aBuffer, size_t* aSize)
{
    ExportFrame f("GCGetPortURLInfo", {{"aHandle", THandle(aHandle)},
                                       {"aURLIndex", TUInt32(aURLIndex)},
                                       {"aInfoCmd", TInt32(aInfoCmd)},
                                       {"aBuffer", TPointer(aBuffer)},
                                       {"aSize", TSizePtr(aSize)}});
    return f.Run(Either(Check(aHandle, {aType, aSize}), ZeroSizeWithBuffer(aBuffer, aSize)),
                 [&] {
                     return WithModule(aHandle, kAnyRole, [&](ModuleRecord& r) {
                         // The index is passed on as it came, so GetPortURLInfo itself has to deal
                         // with one past the last URL.
                         return r.module->GetPortURLInfo(r.portSelector, aURLIndex, aInfoCmd, aType, aBuffer,
                                                         aSize);
                     });
                 },
                 {{"aType", TInt32Ptr(aType)}, {"aBuffer", TPointer(aBuffer)}, {"aSize", TSizePtr(aSize)}});
}

// ---- Events -------------------------------------------------------------

GC_API GCRegisterEvent(EVENTSRC_HANDLE aHandle, EVENT_TYPE aEventID, EVENT_HANDLE* aEvent)
{
    ExportFrame f("GCRegisterEvent", {{"aHandle", THandle(aHandle)}, {"aEventID", TInt32(aEventID)}});
    // A failed check returns past Finish: no result line, and the last error is unchanged.
    if (int32_t r = Check(aHandle, {aEvent}))
        return r;
    // RegisterEvent gets the raw handle and not a record from WithModule, so the lookup is left to
    // it.
    return f.Run(0, [&] { return RegisterEvent(aHandle, aEventID, aEvent); },
                 {{"aEvent", THandlePtr(aEvent)}});
}

GC_API GCUnregisterEvent(EVENTSRC_HANDLE aHandle, EVENT_TYPE aEventID)
{
    ExportFrame f("GCUnregisterEvent", {{"aHandle", THandle(aHandle)}, {"aEventID", TInt32(aEventID)}});
    // With an empty list, Check tests the handle alone.
    return f.Run(Check(aHandle, {}), [&] { return UnregisterEvent(aHandle, aEventID); });
}

GC_API EventGetData(EVENT_HANDLE aHandle, void* aBuffer, size_t* aSize, uint64_t aTimeout)
{
    ExportFrame f(
        "EventGetData",
        {{"aHandle", THandle(aHandle)}, {"aSize", TSizePtr(aSize)}, {"aTimeout", TUInt64(aTimeout)}});
    // A buffer without a size is refused, since nothing would tell how much fits in it. A null
    // buffer is let through, with or without a size, and GetEventData has to handle both cases.
    const int32_t check = Either(NullHandle(aHandle), aBuffer && !aSize ? GC_ERR_INVALID_PARAMETER : 0);
    // The wait for data runs inside the call gate, so this thread counts as a call in progress
    // until the data, the timeout or a kill ends the wait.
    return f.Run(check, [&] { return GetEventData(aHandle, aBuffer, aSize, aTimeout); },
                 {{"aBuffer", TPointer(aBuffer)}, {"aSize", TSizePtr(aSize)}});
}

GC_API EventGetDataInfo(EVENT_HANDLE aHandle, const void* aInBuffer, size_t aInSize,
                        EVENT_DATA_INFO_CMD aInfoCmd, INFO_DATATYPE* aType, void* aOutBuffer,
                        size_t* aOutSize)
{
    ExportFrame f("EventGetDataInfo", {{"aHandle", THandle(aHandle)},
                                       {"aInBuffer", TPointer(aInBuffer)},
                                       {"aInSize", TUInt64(aInSize)},
                                       {"aInfoCmd", TInt32(aInfoCmd)},
                                       {"aOutBuffer", TPointer(aOutBuffer)},
                                       {"aOutSize", TSizePtr(aOutSize)}});
    // aInSize is given by value and counts bytes, hence the item size of 1. aOutBuffer is absent
    // from the checks, because null there asks for the size of the answer.
    return f.Run(
        Either(Check(aHandle, {aInBuffer, aType, aOutSize}), CheckRange(aInBuffer, aInSize, 1)),
        [&] { return GetEventDataInfo(aHandle, aInBuffer, aInSize, aInfoCmd, aType, aOutBuffer, aOutSize); },
        {{"aType", TInt32Ptr(aType)},
         {"aOutBuffer", TPointer(aOutBuffer)},
         {"aOutSize", TSizePtr(aOutSize)}});
}

GC_API EventGetInfo(EVENT_HANDLE aHandle, EVENT_INFO_CMD aInfoCmd, INFO_DATATYPE* aType, void* aBuffer,
                    size_t* aSize)
{
    ExportFrame f("EventGetInfo", {{"aHandle", THandle(aHandle)},
                                   {"aInfoCmd", TInt32(aInfoCmd)},
                                   {"aBuffer", TPointer(aBuffer)},
                                   {"aSize", TSizePtr(aSize)}});
    return f.Run(Check(aHandle, {aType, aSize}),
                 [&] { return GetEventInfo(aHandle, aInfoCmd, aType, aBuffer, aSize); },
                 {{"aType", TInt32Ptr(aType)}, {"aBuffer", TPointer(aBuffer)}, {"aSize", TSizePtr(aSize)}});
}

GC_API EventFlush(EVENT_HANDLE aHandle)
{
    ExportFrame f("EventFlush", {{"aHandle", THandle(aHandle)}});
    return f.Run(NullHandle(aHandle), [&] { return FlushEvent(aHandle); });
}

GC_API EventKill(EVENT_HANDLE aHandle)
{
    ExportFrame f("EventKill", {{"aHandle", THandle(aHandle)}});
    return f.Run(NullHandle(aHandle), [&] { return KillEvent(aHandle); });
}

GC_API EventCreate(EVENT_TYPE aEventID, EVENT_HANDLE* aEvent, size_t iMaxDataSize)
{
    ExportFrame f("EventCreate", {{"aEventID", TInt32(aEventID)}, {"iMaxDataSize", TUInt64(iMaxDataSize)}});
    // iMaxDataSize goes on unchecked, so CreateUserEvent has to judge it, 0 included.
    return f.Run(CheckPointers({aEvent}), [&] { return CreateUserEvent(aEventID, aEvent, iMaxDataSize); },
                 {{"aEvent", THandlePtr(aEvent)}});
}

// The twin of EventDelete for a single attempt. It writes no trace, stores no last error and
// returns the code unmapped, and it passes the handle on without a null test.
GC_API EventDelete_(EVENT_HANDLE aHandle)
{
    return Untraced([&] { return DeleteUserEvent(aHandle); });
}

GC_API EventDelete(EVENT_HANDLE aHandle)
{
    ExportFrame f("EventDelete", {{"aHandle", THandle(aHandle)}});
    if (int32_t r = NullHandle(aHandle))
        return f.Finish(r);
    // Each attempt enters and leaves the gate on its own, so nothing is held during the pauses and
    // a call on another thread that still uses the event can finish. Finish then maps and stores
    // the outcome of the last attempt only.
    return f.Finish(RepeatWhileInUse([&] { return EventDelete_(aHandle); }, SystemPauser()));
}

GC_API EventSetData(EVENT_HANDLE aHandle, int32_t iId, const void* aBuffer, size_t aSize)
{
    ExportFrame f("EventSetData", {{"aHandle", THandle(aHandle)},
                                   {"iId", TInt32(iId)},
                                   {"aBuffer", TPointer(aBuffer)},
                                   {"aSize", TUInt64(aSize)}});
    // CheckRange is in the last branch and so runs only with a real buffer and a size above 0. A
    // null handle still wins, because Either takes the first failure.
    const int32_t check = Either(NullHandle(aHandle), !aBuffer || aSize == 0 ? GC_ERR_INVALID_PARAMETER
                                                                             : CheckRange(aBuffer, aSize, 1));
    return f.Run(check, [&] { return SetEventData(aHandle, iId, aBuffer, aSize); });
}

GC_API EventGetDataStacked(EVENT_HANDLE aHandle, LORIX_EVENT_DATA_ITEM* aStack, size_t aCount,
                           size_t* aFilled, uint64_t aTimeout)
{
    ExportFrame f("EventGetDataStacked", {{"aHandle", THandle(aHandle)},
                                          {"aCount", TUInt64(aCount)},
                                          {"aFilled", TSizePtr(aFilled)},
                                          {"aTimeout", TUInt64(aTimeout)}});
    // aCount is a number of items, so the range check multiplies it by the size of one item: 10
    // items must fit as 10 times sizeof *aStack bytes from aStack on.
    return f.Run(Either(Check(aHandle, {aStack, aFilled}), CheckRange(aStack, aCount, sizeof *aStack)),
                 [&] { return GetEventDataStacked(aHandle, aStack, aCount, aFilled, aTimeout); },
                 {{"aStack", TPointer(aStack)}, {"aFilled", TSizePtr(aFilled)}});
}

GC_API EventWait(EVENT_HANDLE aHandle, uint64_t aTimeout)
{
    ExportFrame f("EventWait", {{"aHandle", THandle(aHandle)}, {"aTimeout", TUInt64(aTimeout)}});
    return f.Run(NullHandle(aHandle), [&] { return WaitForEvent(aHandle, aTimeout); });
}

// ---- System -------------------------------------------------------------

GC_API TLOpen(TL_HANDLE* aHandle)
{
    ExportFrame f("TLOpen", {});
    return f.Run(CheckPointers({aHandle}), [&] { return OpenSystem(aHandle); },
                 {{"aHandle", THandlePtr(aHandle)}});
}

// One attempt without trace or stored error; TLClose repeats it.
GC_API TLClose_(TL_HANDLE aHandle)
{
    return Untraced([&] { return CloseSystem(aHandle); });
}

namespace {

// The traced close exports: trace, null check, repeat the twin while in use.
GC_ERROR TracedClose(const char* name, void* aHandle, GC_ERROR (*twin)(void*))
{
    ExportFrame f(name, {{"aHandle", THandle(aHandle)}});
    // Refused before the loop, since the twins pass their handle on without a test.
    if (int32_t r = NullHandle(aHandle))
        return f.Finish(r);
    // One function serves the closes of systems, interfaces, devices and streams, because their
    // twins share the signature of this pointer. A twin with another parameter list, such as
    // DSRevokeBuffer_, needs its own loop.
    return f.Finish(RepeatWhileInUse([&] { return twin(aHandle); }, SystemPauser()));
}

} // namespace

GC_API TLClose(TL_HANDLE aHandle)
{
    return TracedClose("TLClose", aHandle, TLClose_);
}

GC_API TLGetInfo(TL_HANDLE aHandle, TL_INFO_CMD aInfoCmd, INFO_DATATYPE* aType, void* aBuffer, size_t* aSize)
{
    ExportFrame f("TLGetInfo", {{"aHandle", THandle(aHandle)},
                                {"aInfoCmd", TInt32(aInfoCmd)},
                                {"aBuffer", TPointer(aBuffer)},
                                {"aSize", TSizePtr(aSize)}});
    return f.Run(Check(aHandle, {aType, aSize}),
                 [&] {
                     // The record is not used. The lookup serves to refuse a handle that does not
                     // name a system and to keep the system marked in use while the values are
                     // read.
                     return WithModule(aHandle, RoleBit(kRoleSystem), [&](ModuleRecord&) {
                         return GetTLInfo(aInfoCmd, aType, aBuffer, aSize);
                     });
                 },
                 {{"aType", TInt32Ptr(aType)}, {"aBuffer", TPointer(aBuffer)}, {"aSize", TSizePtr(aSize)}});
}

GC_API TLGetNumInterfaces(TL_HANDLE aHandle, uint32_t* aNumIfaces)
{
    ExportFrame f("TLGetNumInterfaces", {{"aHandle", THandle(aHandle)}});
    return f.Run(Check(aHandle, {aNumIfaces}),
                 [&] {
                     return WithModule(aHandle, RoleBit(kRoleSystem), [&](ModuleRecord& r) {
                         cSystem* system = AsSystem(r);
                         return system ? system->GetNumInterfaces(aNumIfaces) : NotServed(r);
                     });
                 },
                 {{"aNumIfaces", TUInt32Ptr(aNumIfaces)}});
}

GC_API TLGetInterfaceID(TL_HANDLE aHandle, uint32_t aIndex, char* aIfaceID, size_t* aSize)
{
    ExportFrame f("TLGetInterfaceID", {{"aHandle", THandle(aHandle)},
                                       {"aIndex", TUInt32(aIndex)},
                                       {"aIfaceID", TText(aIfaceID)},
                                       {"aSize", TSizePtr(aSize)}});
    // aIfaceID is the buffer to fill and may be null to ask for the size, so it is not among the
    // required pointers.
    return f.Run(Check(aHandle, {aSize}),
                 [&] {
                     return WithModule(aHandle, RoleBit(kRoleSystem), [&](ModuleRecord& r) {
                         cSystem* system = AsSystem(r);
                         return system ? system->GetInterfaceID(aIndex, aIfaceID, aSize) : NotServed(r);
                     });
                 },
                 {{"aIfaceID", TText(aIfaceID)}, {"aSize", TSizePtr(aSize)}});
}

GC_API TLGetInterfaceInfo(TL_HANDLE aHandle, const char* aIfaceID, INTERFACE_INFO_CMD aInfoCmd,
                          INFO_DATATYPE* aType, void* aBuffer, size_t* aSize)
{
    ExportFrame f("TLGetInterfaceInfo", {{"aHandle", THandle(aHandle)},
                                         {"aIfaceID", TText(aIfaceID)},
                                         {"aInfoCmd", TInt32(aInfoCmd)},
                                         {"aBuffer", TPointer(aBuffer)},
                                         {"aSize", TSizePtr(aSize)}});
    // Here aIfaceID is an input that names the interface, so unlike in TLGetInterfaceID a null is
    // refused.
    return f.Run(Check(aHandle, {aIfaceID, aType, aSize}),
                 [&] {
                     return WithModule(aHandle, RoleBit(kRoleSystem), [&](ModuleRecord& r) {
                         cSystem* system = AsSystem(r);
                         return system ? system->GetInterfaceInfo(aIfaceID, aInfoCmd, aType, aBuffer, aSize)
                                       : NotServed(r);
                     });
                 },
                 {{"aType", TInt32Ptr(aType)}, {"aBuffer", TPointer(aBuffer)}, {"aSize", TSizePtr(aSize)}});
}

GC_API TLOpenInterface(TL_HANDLE aHandle, const char* aIfaceID, IF_HANDLE* aIface)
{
    ExportFrame f("TLOpenInterface", {{"aHandle", THandle(aHandle)}, {"aIfaceID", TText(aIfaceID)}});
    // OpenInterface receives the system's raw handle and does its own lookup, so no in-use mark is
    // held by this function during the open.
    return f.Run(Check(aHandle, {aIfaceID, aIface}), [&] { return OpenInterface(aHandle, aIfaceID, aIface); },
                 {{"aIface", THandlePtr(aIface)}});
}

GC_API TLUpdateInterfaceList(TL_HANDLE aHandle, bool8_t* aChanged, uint64_t aTimeout)
{
    ExportFrame f("TLUpdateInterfaceList", {{"aHandle", THandle(aHandle)}, {"aTimeout", TUInt64(aTimeout)}});
    // aChanged is optional and thus not checked. It is passed on as it is, so UpdateInterfaceList
    // must accept null.
    return f.Run(NullHandle(aHandle),
                 [&] {
                     return WithModule(aHandle, RoleBit(kRoleSystem), [&](ModuleRecord& r) {
                         cSystem* system = AsSystem(r);
                         return system ? system->UpdateInterfaceList(aChanged) : NotServed(r);
                     });
                 },
                 {{"aChanged", TBoolPtr(aChanged)}});
}

// ---- Interface ----------------------------------------------------------

GC_API IFClose_(IF_HANDLE aHandle)
{
    return Untraced([&] { return CloseInterface(aHandle); });
}

GC_API IFClose(IF_HANDLE aHandle)
{
    return TracedClose("IFClose", aHandle, IFClose_);
}

GC_API IFGetInfo(IF_HANDLE aHandle, INTERFACE_INFO_CMD aInfoCmd, INFO_DATATYPE* aType, void* aBuffer,
                 size_t* aSize)
{
    ExportFrame f("IFGetInfo", {{"aHandle", THandle(aHandle)},
                                {"aInfoCmd", TInt32(aInfoCmd)},
                                {"aBuffer", TPointer(aBuffer)},
                                {"aSize", TSizePtr(aSize)}});
    return f.Run(Check(aHandle, {aType, aSize}),
                 [&] {
                     return WithModule(aHandle, RoleBit(kRoleInterface), [&](ModuleRecord& r) {
                         cInterface* iface = AsInterface(r);
                         return iface ? iface->GetInfo(aInfoCmd, aType, aBuffer, aSize) : NotServed(r);
                     });
                 },
                 {{"aType", TInt32Ptr(aType)}, {"aBuffer", TPointer(aBuffer)}, {"aSize", TSizePtr(aSize)}});
}

GC_API IFGetNumDevices(IF_HANDLE aHandle, uint32_t* aNumDevices)
{
    ExportFrame f("IFGetNumDevices", {{"aHandle", THandle(aHandle)}});
    return f.Run(Check(aHandle, {aNumDevices}),
                 [&] {
                     return WithModule(aHandle, RoleBit(kRoleInterface), [&](ModuleRecord& r) {
                         cInterface* iface = AsInterface(r);
                         return iface ? iface->GetNumDevices(aNumDevices) : NotServed(r);
                     });
                 },
                 {{"aNumDevices", TUInt32Ptr(aNumDevices)}});
}

GC_API IFGetDeviceID_(IF_HANDLE aHandle, uint32_t aIndex, char* aDeviceID, size_t* aSize)
{
    // Unlike the close twins, this one maps and stores its result, so a consumer that calls it
    // directly can read the error with GCGetLastError. Stored runs after Untraced has left the
    // gate.
    return Stored(Untraced([&] {
        return WithModule(aHandle, RoleBit(kRoleInterface), [&](ModuleRecord& r) {
            cInterface* iface = AsInterface(r);
            return iface ? iface->GetDeviceID(aIndex, aDeviceID, aSize) : NotServed(r);
        });
    }));
}

GC_API IFGetDeviceID(IF_HANDLE aHandle, uint32_t aIndex, char* aDeviceID, size_t* aSize)
{
    ExportFrame f("IFGetDeviceID", {{"aHandle", THandle(aHandle)},
                                    {"aIndex", TUInt32(aIndex)},
                                    {"aDeviceID", TText(aDeviceID)},
                                    {"aSize", TSizePtr(aSize)}});
    int32_t result = Check(aHandle, {aSize});
    // The pointer check is done once, outside the loop, and the twin does not repeat it. Each
    // attempt looks the handle up again, so an interface closed by another thread during a pause
    // is answered as an invalid handle and not used.
    if (result == 0)
        result = RepeatWhileUnknownId([&] { return IFGetDeviceID_(aHandle, aIndex, aDeviceID, aSize); },
                                      SystemPauser());
    // The twin has already mapped this result and Finish maps it again, so MapResult must leave a
    // code that it has mapped before unchanged.
    return f.Finish(result, {{"aDeviceID", TText(aDeviceID)}, {"aSize", TSizePtr(aSize)}});
}

GC_API IFUpdateDeviceList_(IF_HANDLE aHandle, bool8_t* aChanged, uint64_t)
{
    // Cleared before anything can fail, so a caller that ignores the result reads 0 and not an old
    // value when the interface is not reached. The unnamed last parameter has no effect on this
    // single pass; IFUpdateDeviceList spends the time by repeating it.
    if (aChanged)
        *aChanged = 0;
    return Untraced([&] {
        const int32_t result = WithModule(aHandle, RoleBit(kRoleInterface), [&](ModuleRecord& r) {
            cInterface* iface = AsInterface(r);
            return iface ? iface->UpdateDeviceList(aChanged) : NotServed(r);
        });
        // Done only after a successful update, and after WithModule has returned, so the interface
        // is no longer marked in use by this call. It still runs inside the gate and under the
        // guard of Untraced, which turns an exception into GC_ERR_ERROR.
        if (result == 0)
            UpdateRetrySwitches(aHandle);
        return result;
    });
}

GC_API IFUpdateDeviceList(IF_HANDLE aHandle, bool8_t* aChanged, uint64_t aTimeout)
{
    ExportFrame f("IFUpdateDeviceList", {{"aHandle", THandle(aHandle)}, {"aTimeout", TUInt64(aTimeout)}});
    if (int32_t r = NullHandle(aHandle))
        return f.Finish(r);
    // The lambda takes the flag as an argument, so PollDeviceList decides where each pass writes
    // its answer, while the caller's aChanged, which may be null, goes only to PollDeviceList. The
    // gate is left between passes, so a long timeout does not count as one long call.
    const int32_t result =
        PollDeviceList([&](bool8_t* changed) { return IFUpdateDeviceList_(aHandle, changed, aTimeout); },
                       aTimeout, aChanged, SystemPauser());
    return f.Finish(result, {{"aChanged", TBoolPtr(aChanged)}});
}

GC_API IFGetDeviceInfo_(IF_HANDLE aHandle, const char* aDeviceID, DEVICE_INFO_CMD aInfoCmd, INFO_DATATYPE* aType,
                        void* aBuffer, size_t* aSize)
{
    return Stored(Untraced([&] {
        return WithModule(aHandle, RoleBit(kRoleInterface), [&](ModuleRecord& r) {
            cInterface* iface = AsInterface(r);
            return iface ? iface->GetDeviceInfo(aDeviceID, aInfoCmd, aType, aBuffer, aSize) : NotServed(r);
        });
    }));
}

GC_API IFGetDeviceInfo(IF_HANDLE aHandle, const char* aDeviceID, DEVICE_INFO_CMD aInfoCmd,
                       INFO_DATATYPE* aType, void* aBuffer, size_t* aSize)
{
    ExportFrame f("IFGetDeviceInfo", {{"aHandle", THandle(aHandle)},
                                      {"aDeviceID", TText(aDeviceID)},
                                      {"aInfoCmd", TInt32(aInfoCmd)},
                                      {"aBuffer", TPointer(aBuffer)},
                                      {"aSize", TSizePtr(aSize)}});
    // All pointer checks are made here, because the twin passes its arguments on unchecked. A
    // caller of the twin has to supply valid pointers itself.
    int32_t result = Either(Check(aHandle, {aDeviceID, aType, aSize}), ZeroSizeWithBuffer(aBuffer, aSize));
    if (result == 0)
        result = RepeatWhileUnknownId(
            [&] { return IFGetDeviceInfo_(aHandle, aDeviceID, aInfoCmd, aType, aBuffer, aSize); },
            SystemPauser());
    return f.Finish(
        result, {{"aType", TInt32Ptr(aType)}, {"aBuffer", TPointer(aBuffer)}, {"aSize", TSizePtr(aSize)}});
}

GC_API IFOpenDevice_(IF_HANDLE aHandle, const char* aDeviceID, DEVICE_ACCESS_FLAGS aOpenFlags,
                     DEV_HANDLE* aDevice)
{
    // OpenDevice takes the raw interface handle, so there is no WithModule around it as there is
    // in the query twins.
    return Stored(Untraced([&] { return OpenDevice(aHandle, aDeviceID, aOpenFlags, aDevice); }));
}

GC_API IFOpenDevice(IF_HANDLE aHandle, const char* aDeviceID, DEVICE_ACCESS_FLAGS aOpenFlags,
                    DEV_HANDLE* aDevice)
{
    ExportFrame f(
        "IFOpenDevice",
        {{"aHandle", THandle(aHandle)}, {"aDeviceID", TText(aDeviceID)}, {"aOpenFlags", TInt32(aOpenFlags)}});
    int32_t result = Check(aHandle, {aDeviceID, aDevice});
    // Each failed attempt stores its own error in the thread's slot. That does no harm, as Finish
    // overwrites it with the final result before the consumer can look.
    if (result == 0)
        result = RepeatWhileUnknownId([&] { return IFOpenDevice_(aHandle, aDeviceID, aOpenFlags, aDevice); },
                                      SystemPauser());
    return f.Finish(result, {{"aDevice", THandlePtr(aDevice)}});
}

namespace {

// The handle of a record's parent, for the parent queries.
int32_t ParentHandle(const void* handle, RecordRole role, void** out, bool systemHandle)
{
    Producer& p = Producer::Get();
    // Held to the end, because the record is not marked in use here: once the lock is released, it
    // and its parent could go away.
    std::lock_guard<std::recursive_mutex> lock(p.lock);
    ModuleRecord* r = FindModule(handle, RoleBit(role));
    if (!r)
        return GC_ERR_INVALID_HANDLE;
    // With systemHandle set the answer is the producer's own system handle and the record's parent
    // is not looked at; otherwise it is the handle of the record one level up. A value of 0 means
    // that there is none, and the caller gets GC_ERR_INVALID_HANDLE with *out left as it was.
    const uint64_t parent = systemHandle ? p.systemHandle : (r->parent ? r->parent->handle : 0);
    if (!parent)
        return GC_ERR_INVALID_HANDLE;
    *out = reinterpret_cast<void*>(static_cast<uintptr_t>(parent));
    return 0;
}

} // namespace

GC_API IFGetParentTL(IF_HANDLE aHandle, TL_HANDLE* aTLHandle)
{
    ExportFrame f("IFGetParentTL", {{"aHandle", THandle(aHandle)}});
    // The answer does not depend on which interface is asked, but the handle must still name a
    // live one, so a closed interface is refused.
    return f.Run(Check(aHandle, {aTLHandle}),
                 [&] { return ParentHandle(aHandle, kRoleInterface, aTLHandle, true); },
                 {{"aTLHandle", THandlePtr(aTLHandle)}});
}

// ---- Device -------------------------------------------------------------

GC_API DevGetPort(DEV_HANDLE aHandle, PORT_HANDLE* aPort)
{
    ExportFrame f("DevGetPort", {{"aHandle", THandle(aHandle)}});
    return f.Run(Check(aHandle, {aPort}), [&] { return GetRemotePort(aHandle, aPort); },
                 {{"aPort", THandlePtr(aPort)}});
}

GC_API DevGetNumDataStreams(DEV_HANDLE aHandle, uint32_t* aNumDataStreams)
{
    ExportFrame f("DevGetNumDataStreams", {{"aHandle", THandle(aHandle)}});
    return f.Run(Check(aHandle, {aNumDataStreams}),
                 [&] {
                     return WithModule(aHandle, RoleBit(kRoleDevice), OnDevice([&](cDevice& d) {
                                           return d.GetNumDataStreams(aNumDataStreams);
                                       }));
                 },
                 {{"aNumDataStreams", TUInt32Ptr(aNumDataStreams)}});
}

GC_API DevGetDataStreamID(DEV_HANDLE aHandle, uint32_t aIndex, char* aDataStreamID, size_t* aSize)
{
    ExportFrame f("DevGetDataStreamID", {{"aHandle", THandle(aHandle)},
                                         {"aIndex", TUInt32(aIndex)},
                                         {"aDataStreamID", TText(aDataStreamID)},
                                         {"aSize", TSizePtr(aSize)}});
    return f.Run(Check(aHandle, {aSize}),
                 [&] {
                     return WithModule(aHandle, RoleBit(kRoleDevice), OnDevice([&](cDevice& d) {
                                           return d.GetDataStreamID(aIndex, aDataStreamID, aSize);
                                       }));
                 },
                 {{"aDataStreamID", TText(aDataStreamID)}, {"aSize", TSizePtr(aSize)}});
}

GC_API DevGetDataStreamInfo(DEV_HANDLE aHandle, const char* aDataStreamID, STREAM_INFO_CMD aInfoCmd,
                            INFO_DATATYPE* aType, void* aBuffer, size_t* aSize)
{
    ExportFrame f("DevGetDataStreamInfo", {{"aHandle", THandle(aHandle)},
                                           {"aDataStreamID", TText(aDataStreamID)},
                                           {"aInfoCmd", TInt32(aInfoCmd)},
                                           {"aBuffer", TPointer(aBuffer)},
                                           {"aSize", TSizePtr(aSize)}});
    // Only aSize is required. A null aDataStreamID or aType is passed on, so GetDataStreamInfo has
    // to handle both.
    return f.Run(Check(aHandle, {aSize}),
                 [&] {
                     return WithModule(aHandle, RoleBit(kRoleDevice), OnDevice([&](cDevice& d) {
                                           return d.GetDataStreamInfo(aDataStreamID, aInfoCmd, aType, aBuffer,
                                                                      aSize);
                                       }));
                 },
                 {{"aType", TInt32Ptr(aType)}, {"aBuffer", TPointer(aBuffer)}, {"aSize", TSizePtr(aSize)}});
}

GC_API DevOpenDataStream(DEV_HANDLE aHandle, const char* aDataStreamID, DS_HANDLE* aDataStream)
{
    ExportFrame f("DevOpenDataStream",
                  {{"aHandle", THandle(aHandle)}, {"aDataStreamID", TText(aDataStreamID)}});
    return f.Run(Check(aHandle, {aDataStreamID, aDataStream}),
                 [&] { return OpenStream(aHandle, aDataStreamID, aDataStream); },
                 {{"aDataStream", THandlePtr(aDataStream)}});
}

GC_API DevGetInfo(DEV_HANDLE aHandle, DEVICE_INFO_CMD aInfoCmd, INFO_DATATYPE* aType, void* aBuffer,
                  size_t* aSize)
{
    ExportFrame f("DevGetInfo", {{"aHandle", THandle(aHandle)},
                                 {"aInfoCmd", TInt32(aInfoCmd)},
                                 {"aBuffer", TPointer(aBuffer)},
                                 {"aSize", TSizePtr(aSize)}});
    // A buffer with a size of 0 is refused here and does not come back as too small. A null buffer
    // still asks for the size.
    return f.Run(Either(Check(aHandle, {aType, aSize}), ZeroSizeWithBuffer(aBuffer, aSize)),
                 [&] {
                     return WithModule(aHandle, RoleBit(kRoleDevice), OnDevice([&](cDevice& d) {
                                           return d.GetInfo(aInfoCmd, aType, aBuffer, aSize);
                                       }));
                 },
                 {{"aType", TInt32Ptr(aType)}, {"aBuffer", TPointer(aBuffer)}, {"aSize", TSizePtr(aSize)}});
}

GC_API DevGetParentIF(DEV_HANDLE aDevice, IF_HANDLE* aHandle)
{
    ExportFrame f("DevGetParentIF", {{"aDevice", THandle(aDevice)}});
    // The parameter names run against the other exports: aDevice is the handle that is given, and
    // aHandle receives the interface.
    return f.Run(Check(aDevice, {aHandle}),
                 [&] { return ParentHandle(aDevice, kRoleDevice, aHandle, false); },
                 {{"aHandle", THandlePtr(aHandle)}});
}

GC_API DevClose_(DEV_HANDLE aHandle)
{
    return Untraced([&] { return CloseDevice(aHandle); });
}

GC_API DevClose(DEV_HANDLE aHandle)
{
    return TracedClose("DevClose", aHandle, DevClose_);
}

// ---- Data stream --------------------------------------------------------

namespace {

// Shared by the two exports that take the caller's memory. They differ in whether null memory is
// refused at once and in the kind of announcement passed to AnnounceBuffer.
GC_ERROR Announce(const char* name, DS_HANDLE aHandle, void* aMemory, bool memoryRequired, size_t aSize,
                  void* aPrivate, BUFFER_HANDLE* aBuffer, Announcement how)
{
    ExportFrame f(name, {{"aHandle", THandle(aHandle)},
                         {"aMemory", TPointer(aMemory)},
                         {"aSize", TUInt64(aSize)},
                         {"aPrivate", TPointer(aPrivate)}});
    // Where memory is not required, the address of the local aSize takes its place in the list.
    // That address is never null, so the test passes and the list keeps one form.
    int32_t check = Check(aHandle, {memoryRequired ? aMemory : &aSize, aBuffer});
    // Runs only when handle and pointers have passed, so a null handle with a size of 0 answers
    // GC_ERR_INVALID_HANDLE. The size test comes first, so CheckRange is not asked about an empty
    // range.
    if (check == 0 && (aSize == 0 || CheckRange(aMemory, aSize, 1)))
        check = GC_ERR_INVALID_PARAMETER;
    return f.Run(check, [&] { return AnnounceBuffer(aHandle, aMemory, aSize, aPrivate, how, aBuffer); },
                 {{"aBuffer", THandlePtr(aBuffer)}});
}

} // namespace

GC_API DSAnnounceBuffer(DS_HANDLE aHandle, void* aMemory, size_t aSize, void* aPrivate,
                        BUFFER_HANDLE* aBuffer)
{
    return Announce("DSAnnounceBuffer", aHandle, aMemory, true, aSize, aPrivate, aBuffer,
                    Announcement::kCallerMemory);
}

GC_API DSAnnounceAndQueueBuffer(DS_HANDLE aHandle, void* aMemory, size_t aSize, void* aPrivate,
                                BUFFER_HANDLE* aBuffer)
{
    // Passing false lets a null aMemory through the pointer check. If the range check accepts it
    // too, AnnounceBuffer has to deal with it.
    return Announce("DSAnnounceAndQueueBuffer", aHandle, aMemory, false, aSize, aPrivate, aBuffer,
                    Announcement::kCallerMemoryQueued);
}

GC_API DSAllocAndAnnounceBuffer(DS_HANDLE aHandle, size_t aSize, void* aPrivate, BUFFER_HANDLE* aBuffer)
{
    ExportFrame f(
        "DSAllocAndAnnounceBuffer",
        {{"aHandle", THandle(aHandle)}, {"aSize", TUInt64(aSize)}, {"aPrivate", TPointer(aPrivate)}});
    // The producer supplies the memory, so there is no caller range to check and only a size of 0
    // has to be refused.
    int32_t check = Check(aHandle, {aBuffer});
    if (check == 0 && aSize == 0)
        check = GC_ERR_INVALID_PARAMETER;
    return f.Run(check,
                 [&] {
                     // The null memory goes together with kProducerMemory, which tells
                     // AnnounceBuffer that no caller memory was given.
                     return AnnounceBuffer(aHandle, nullptr, aSize, aPrivate, Announcement::kProducerMemory,
                                           aBuffer);
                 },
                 {{"aBuffer", THandlePtr(aBuffer)}});
}

// A single attempt that answers GC_ERR_BUSY at once for a buffer still queued or being filled.
// DSRevokeBuffer adds the trace and the repetition.
GC_API DSRevokeBuffer_(DS_HANDLE aHandle, BUFFER_HANDLE aBuffer, void** aMemory, void** aPrivate)
{
    return Untraced([&] { return RevokeBuffer(aHandle, aBuffer, aMemory, aPrivate); });
}

GC_API DSRevokeBuffer(DS_HANDLE aHandle, BUFFER_HANDLE aBuffer, void** aMemory, void** aPrivate)
{
    ExportFrame f("DSRevokeBuffer", {{"aHandle", THandle(aHandle)}, {"aBuffer", THandle(aBuffer)}});
    // Only the stream handle is checked here. The buffer handle and both output pointers go on as
    // they are, so RevokeBuffer has to cope with null in each; DSGetBufferInfoAndRevoke relies on
    // that for the two outputs.
    if (int32_t r = NullHandle(aHandle))
        return f.Finish(r);
    // The gate and the lock are free between attempts, so a buffer that is being filled can be
    // completed meanwhile and a later attempt can succeed.
    const int32_t result =
        RepeatWhileBusy([&] { return DSRevokeBuffer_(aHandle, aBuffer, aMemory, aPrivate); }, SystemPauser());
    return f.Finish(result, {{"aMemory", TPointer(aMemory)}, {"aPrivate", TPointer(aPrivate)}});
}

GC_API DSGetBufferInfoAndRevoke(DS_HANDLE aHandle, BUFFER_HANDLE aBuffer, void* aBundle)
{
    ExportFrame f("DSGetBufferInfoAndRevoke", {{"aHandle", THandle(aHandle)}, {"aBuffer", THandle(aBuffer)}});
    return f.Run(Check(aHandle, {aBundle}),
                 [&] {
                     // The facts first; a buffer still queued or being filled then
                     // stays announced and the revoke answers GC_ERR_BUSY.
                     const int32_t r = WithStreamBuffer(
                         aHandle, aBuffer, OnBuffer([&](cStream&, cStreamBuffer& b) {
                             INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
                             // The export has no size parameter, so this constant is what the
                             // buffer is told about the room at aBundle. The caller must provide
                             // at least sizeof(tBufferInfoBlock) bytes there; a larger block would
                             // break consumers built against the smaller one.
                             size_t size = sizeof(tBufferInfoBlock);
                             return b.GetBufferInfo(kBufferInfoBlockCmd, &type, aBundle, &size);
                         }));
                     // The revoke runs only if the facts were read, and after WithStreamBuffer has
                     // taken back its in-use mark. There is no repetition as in DSRevokeBuffer.
                     // The two nulls mean that the memory and private pointers are not handed back
                     // separately.
                     return r != 0 ? r : RevokeBuffer(aHandle, aBuffer, nullptr, nullptr);
                 },
                 {{"aBundle", TPointer(aBundle)}});
}

GC_API DSQueueBuffer(DS_HANDLE aHandle, BUFFER_HANDLE aBuffer)
{
    ExportFrame f("DSQueueBuffer", {{"aHandle", THandle(aHandle)}, {"aBuffer", THandle(aBuffer)}});
    return f.Run(NullHandle(aHandle), [&] {
        // The lookup demands that the buffer belongs to this stream, so Queue is never given a
        // buffer of another one.
        return WithStreamBuffer(aHandle, aBuffer,
                                OnBuffer([](cStream& s, cStreamBuffer& b) { return s.Queue(&b); }));
    });
}

GC_API DSFlushQueue(DS_HANDLE aHandle, ACQ_QUEUE_TYPE aOperation)
{
    ExportFrame f("DSFlushQueue", {{"aHandle", THandle(aHandle)}, {"aOperation", TInt32(aOperation)}});
    return f.Run(NullHandle(aHandle), [&] {
        // The operation is not checked here; it goes on as a plain integer, and Flush has to
        // refuse the values it does not know.
        return WithModule(aHandle, RoleBit(kRoleStream),
                          OnStream([&](cStream& s, ModuleRecord&) { return s.Flush(int32_t(aOperation)); }));
    });
}

GC_API DSStartAcquisition(DS_HANDLE aHandle, ACQ_START_FLAGS aFlags, uint64_t aNumToAcquire)
{
    ExportFrame f("DSStartAcquisition", {{"aHandle", THandle(aHandle)},
                                         {"aFlags", TInt32(aFlags)},
                                         {"aNumToAcquire", TUInt64(aNumToAcquire)}});
    // No start flag other than 0 is accepted, and a request for 0 buffers is refused.
    // GENTL_INFINITE, the GenTL value for a run without limit, is not 0 and passes.
    const int32_t check =
        Either(NullHandle(aHandle), aFlags != 0 || aNumToAcquire == 0 ? GC_ERR_INVALID_PARAMETER : 0);
    return f.Run(check, [&] {
        return WithModule(aHandle, RoleBit(kRoleStream), OnStream([&](cStream& s, ModuleRecord&) {
                              return s.StartAcquisition(aNumToAcquire);
                          }));
    });
}

GC_API DSStopAcquisition(DS_HANDLE aHandle, ACQ_STOP_FLAGS aFlags)
{
    ExportFrame f("DSStopAcquisition", {{"aHandle", THandle(aHandle)}, {"aFlags", TInt32(aFlags)}});
    // GenTL defines 0 as the default stop and 1 as the kill; a flag value of 2 or more is refused
    // before the stream is looked up.
    const int32_t check =
        Either(NullHandle(aHandle), aFlags != 0 && aFlags != 1 ? GC_ERR_INVALID_PARAMETER : 0);
    return f.Run(check, [&] {
        return WithModule(aHandle, RoleBit(kRoleStream), OnStream([&](cStream& s, ModuleRecord&) {
                              return s.StopAcquisition(uint32_t(aFlags));
                          }));
    });
}

GC_API DSGetInfo(DS_HANDLE aHandle, STREAM_INFO_CMD aInfoCmd, INFO_DATATYPE* aType, void* aBuffer,
                 size_t* aSize)
{
    ExportFrame f("DSGetInfo", {{"aHandle", THandle(aHandle)},
                                {"aInfoCmd", TInt32(aInfoCmd)},
                                {"aBuffer", TPointer(aBuffer)},
                                {"aSize", TSizePtr(aSize)}});
    return f.Run(Either(Check(aHandle, {aType, aSize}), ZeroSizeWithBuffer(aBuffer, aSize)),
                 [&] {
                     return WithModule(aHandle, RoleBit(kRoleStream),
                                       OnStream([&](cStream& s, ModuleRecord&) {
                                           return s.GetInfo(aInfoCmd, aType, aBuffer, aSize);
                                       }));
                 },
                 {{"aType", TInt32Ptr(aType)}, {"aBuffer", TPointer(aBuffer)}, {"aSize", TSizePtr(aSize)}});
}

GC_API DSGetBufferID(DS_HANDLE aHandle, uint32_t aIndex, BUFFER_HANDLE* aBuffer)
{
    ExportFrame f(
        "DSGetBufferID",
        {{"aHandle", THandle(aHandle)}, {"aIndex", TUInt32(aIndex)}, {"aBuffer", THandlePtr(aBuffer)}});
    // The index is not checked here, so BufferHandleAt has to refuse one that is out of range.
    return f.Run(Check(aHandle, {aBuffer}),
                 [&] {
                     return WithModule(aHandle, RoleBit(kRoleStream),
                                       OnStream([&](cStream& s, ModuleRecord&) {
                                           uint64_t handle = 0;
                                           const int32_t r = s.BufferHandleAt(aIndex, &handle);
                                           // The caller's variable is written only on success, so
                                           // after a failure it keeps its old value. A handle
                                           // value of 0 is turned into null explicitly.
                                           if (r == 0)
                                               *aBuffer = handle ? AsHandle(handle) : nullptr;
                                           return r;
                                       }));
                 },
                 {{"aBuffer", THandlePtr(aBuffer)}});
}

GC_API DSGetBufferInfo(DS_HANDLE aHandle, BUFFER_HANDLE aBuffer, BUFFER_INFO_CMD aInfoCmd,
                       INFO_DATATYPE* aType, void* aMemory, size_t* aSize)
{
    ExportFrame f("DSGetBufferInfo", {{"aHandle", THandle(aHandle)},
                                      {"aBuffer", THandle(aBuffer)},
                                      {"aInfoCmd", TInt32(aInfoCmd)},
                                      {"aMemory", TPointer(aMemory)},
                                      {"aSize", TSizePtr(aSize)}});
    return f.Run(Either(Check(aHandle, {aType, aSize}), ZeroSizeWithBuffer(aMemory, aSize)),
                 [&] {
                     return WithStreamBuffer(aHandle, aBuffer, OnBuffer([&](cStream&, cStreamBuffer& b) {
                                                 return b.GetBufferInfo(aInfoCmd, aType, aMemory, aSize);
                                             }));
                 },
                 {{"aType", TInt32Ptr(aType)}, {"aMemory", TPointer(aMemory)}, {"aSize", TSizePtr(aSize)}});
}

GC_API DSGetBufferChunkData(DS_HANDLE aHandle, BUFFER_HANDLE aBuffer, SINGLE_CHUNK_DATA* aChunkData,
                            size_t* aNumChunks)
{
    ExportFrame f(
        "DSGetBufferChunkData",
        {{"aHandle", THandle(aHandle)}, {"aBuffer", THandle(aBuffer)}, {"aNumChunks", TSizePtr(aNumChunks)}});
    // A null aBuffer is in the pointer list and so answers GC_ERR_INVALID_PARAMETER, not
    // GC_ERR_INVALID_HANDLE. aChunkData may be null, the usual way to ask only for the number of
    // chunks.
    return f.Run(Check(aHandle, {aBuffer, aNumChunks}),
                 [&] {
                     return WithStreamBuffer(aHandle, aBuffer, OnBuffer([&](cStream&, cStreamBuffer& b) {
                                                 return b.GetChunkData(aChunkData, aNumChunks);
                                             }));
                 },
                 {{"aChunkData", TPointer(aChunkData)}, {"aNumChunks", TSizePtr(aNumChunks)}});
}

GC_API DSGetParentDev(DS_HANDLE aDataStream, DEV_HANDLE* aDevice)
{
    ExportFrame f("DSGetParentDev", {{"aDataStream", THandle(aDataStream)}});
    return f.Run(Check(aDataStream, {aDevice}),
                 [&] { return ParentHandle(aDataStream, kRoleStream, aDevice, false); },
                 {{"aDevice", THandlePtr(aDevice)}});
}

GC_API DSClose_(DS_HANDLE aHandle)
{
    return Untraced([&] { return CloseStream(aHandle); });
}

GC_API DSClose(DS_HANDLE aHandle)
{
    return TracedClose("DSClose", aHandle, DSClose_);
}

GC_API DSGetNumBufferParts(DS_HANDLE aDataStream, BUFFER_HANDLE aBuffer, uint32_t* aNumParts)
{
    ExportFrame f("DSGetNumBufferParts",
                  {{"aDataStream", THandle(aDataStream)}, {"aBuffer", THandle(aBuffer)}});
    const int32_t check = Check(aDataStream, {aNumParts});
    // Finish is called without Enter, so valid arguments get GC_ERR_NOT_IMPLEMENTED even before
    // the library is initialised, and neither handle is looked up.
    return f.Finish(check ? check : GC_ERR_NOT_IMPLEMENTED);
}

GC_API DSGetBufferPartInfo(DS_HANDLE aDataStream, BUFFER_HANDLE aBufferHandle, uint32_t aPartIndex,
                           BUFFER_PART_INFO_CMD aInfoCmd, INFO_DATATYPE* aType, void* aBuffer, size_t* aSize)
{
    ExportFrame f("DSGetBufferPartInfo", {{"aDataStream", THandle(aDataStream)},
                                          {"aBufferHandle", THandle(aBufferHandle)},
                                          {"aPartIndex", TUInt32(aPartIndex)},
                                          {"aInfoCmd", TInt32(aInfoCmd)},
                                          {"aBuffer", TPointer(aBuffer)},
                                          {"aSize", TSizePtr(aSize)}});
    // Unlike DSGetNumBufferParts, this one enters the library and looks the buffer up first. An
    // uninitialised library or an unknown buffer is therefore reported as such, and only a valid
    // buffer gets GC_ERR_NOT_IMPLEMENTED.
    return f.Run(Check(aDataStream, {aType, aSize}), [&] {
        return WithStreamBuffer(aDataStream, aBufferHandle,
                                [](ModuleRecord&) { return int32_t(GC_ERR_NOT_IMPLEMENTED); });
    });
}

// ---- Unions (untraced; result stored as the last error) -----------------

namespace {

// A Union function: no trace; the result is mapped and stored. The thread's
// parked wait reference goes first, on every path, while the caller holds the
// library.
template <class Body> int32_t UnionCall(int32_t check, Body&& body)
{
    Producer::Get().DropParkedHold();
    // A failed check ends with Stored alone; ExportReturns follows only when the call went on to
    // Untraced. The drop above is needed for this path, since Untraced, which makes the same drop,
    // is not reached.
    if (check)
        return Stored(check);
    // Untraced is evaluated first, so the gate has been left and the pool emptied by the time
    // Returned stores the result and calls ExportReturns.
    return Returned(Untraced(body));
}

} // namespace

GC_API UnionCreate(UNION_HANDLE* aUnion)
{
    return UnionCall(CheckPointers({aUnion}), [&] { return CreateUnion(aUnion); });
}

// A single attempt whose result is neither mapped nor stored; UnionDelete does both after its
// loop.
GC_API UnionDelete_(UNION_HANDLE aUnion)
{
    return Untraced([&] { return DeleteUnion(aUnion); });
}

GC_API UnionDelete(UNION_HANDLE aUnion)
{
    Producer::Get().DropParkedHold();
    if (!aUnion)
        return Stored(GC_ERR_INVALID_HANDLE);
    // The loop stands outside UnionCall, which would hold the gate across all attempts if the loop
    // were its body. This way each attempt enters and leaves on its own, and a wait on the union
    // can end in between.
    return Stored(RepeatWhileInUse([&] { return UnionDelete_(aUnion); }, SystemPauser()));
}

GC_API UnionLinkup(UNION_HANDLE aUnion, EVENT_HANDLE aEvent)
{
    // Both arguments are handles, so a null in either place gives GC_ERR_INVALID_HANDLE. Check
    // would report the second one as a bad parameter.
    return UnionCall(Either(NullHandle(aUnion), NullHandle(aEvent)),
                     [&] { return LinkEvent(aUnion, aEvent); });
}

GC_API UnionUnlink(UNION_HANDLE aUnion, EVENT_HANDLE aEvent)
{
    return UnionCall(Either(NullHandle(aUnion), NullHandle(aEvent)),
                     [&] { return UnlinkEvent(aUnion, aEvent); });
}

GC_API UnionGetData(UNION_HANDLE aUnion, EVENT_HANDLE* aEvent, void* aBuffer, size_t* aSize,
                    uint32_t aTimeout)
{
    // Stricter than EventGetData: the buffer and the size are both required, so this call cannot
    // be used with a null buffer to ask for a size. The timeout is 32 bits wide here, against 64
    // bits for single events.
    return UnionCall(Check(aUnion, {aEvent, aBuffer, aSize}),
                     [&] { return GetUnionData(aUnion, aEvent, aBuffer, aSize, aTimeout); });
}

GC_API UnionGetDataStacked(UNION_HANDLE aUnion, LORIX_UNION_DATA_ITEM* aItems, size_t aCount, size_t* aFilled,
                           uint32_t aTimeout)
{
    // aCount is in items, so the range check scales it by the size of one item.
    return UnionCall(Either(Check(aUnion, {aItems, aFilled}), CheckRange(aItems, aCount, sizeof *aItems)),
                     [&] { return GetUnionDataStacked(aUnion, aItems, aCount, aFilled, aTimeout); });
}

GC_API UnionGetDataInfo(UNION_HANDLE aUnion, const void* aData, size_t aDataSize,
                        EVENT_DATA_INFO_CMD aInfoCmd, INFO_DATATYPE* aType, void* aOutBuffer,
                        size_t* aOutSize)
{
    // aType is not in the list, so a null type reaches GetUnionDataInfo, whereas EventGetDataInfo
    // refuses it.
    return UnionCall(Either(Check(aUnion, {aData, aOutSize}), CheckRange(aData, aDataSize, 1)), [&] {
        return GetUnionDataInfo(aUnion, aData, aDataSize, aInfoCmd, aType, aOutBuffer, aOutSize);
    });
}

GC_API UnionFlush(UNION_HANDLE aUnion)
{
    return UnionCall(NullHandle(aUnion), [&] { return FlushUnion(aUnion); });
}

GC_API UnionKill(UNION_HANDLE aUnion)
{
    return UnionCall(NullHandle(aUnion), [&] { return KillUnion(aUnion); });
}

GC_API UnionWait(UNION_HANDLE aUnion, EVENT_HANDLE* aEvent, uint32_t aTimeout)
{
    // aEvent is required because it is the only output: without it the caller could not tell which
    // linked event ended the wait.
    return UnionCall(Check(aUnion, {aEvent}), [&] { return WaitOnUnion(aUnion, aEvent, aTimeout); });
}
