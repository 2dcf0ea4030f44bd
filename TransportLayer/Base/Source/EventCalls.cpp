// The event operations.
#include "CallHelpers.h"

#include "KPX/TransportLayer/Base/Event.h"
#include "KPX/TransportLayer/Base/Module.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

// The event source may be any handle that resolves to a Module. As with buffers, the output
// pointer is checked first, so that no event is registered whose handle cannot be handed back.
GC_ERROR BasicTransportLayer::GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent)
{
    return Frame("Could not register event.", [&] {
        Required(phEvent, "No event handle passed.");
        const boost::shared_ptr<Module> module = Lookup<Module>(hEventSrc);
        Guard guard(module->GetMutex());
        WriteHandle(phEvent, module->RegisterEvent(iEventID), "Could not register event.");
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID)
{
    return Frame("Could not unregister event.", [&] {
        const boost::shared_ptr<Module> module = Lookup<Module>(hEventSrc);
        Guard guard(module->GetMutex());
        module->UnregisterEvent(iEventID);
        return GC_ERR_SUCCESS;
    });
}

// The pointers are left to the event: GenericEvent accepts a null buffer but refuses a buffer
// without a size. Its timeout is in milliseconds, and 2^40 or more waits without end. With nothing
// queued, a timeout of 0 raises GC_ERR_TIMEOUT, whereas a wait that runs out returns it.
GC_ERROR BasicTransportLayer::EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout)
{
    return Frame("Could not get event data.", [&] {
        const boost::shared_ptr<Event> event = Lookup<Event>(hEvent);
        Guard guard(event->GetMutex());
        // A code returned rather than raised (a timed wait that ran out) is
        // not recorded.
        return event->GetData(pBuffer, piSize, iTimeout);
    });
}

GC_ERROR BasicTransportLayer::EventGetDataInfo(EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize,
                                               EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pOutBuffer,
                                               size_t* piOutSize)
{
    return Frame("Could not get event data info.", [&] {
        CheckType(piType);
        Required(piOutSize, "No size passed.");
        const boost::shared_ptr<Event> event = Lookup<Event>(hEvent);
        Guard guard(event->GetMutex());
        // The first form returns a size and fills in the type, the second returns the value
        // object. The input buffer is read during this call, so it must stay valid until the call
        // returns.
        CopyInfo([&](INFO_DATATYPE* type) { return event->GetDataInfo(pInBuffer, iInSize, iInfoCmd, type); },
                 [&] { return event->GetDataInfo(pInBuffer, iInSize, iInfoCmd); }, "Could not get event data info.",
                 piType, pOutBuffer, piOutSize);
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                           void* pBuffer, size_t* piSize)
{
    return Frame("Could not get event info.", [&] {
        CheckType(piType);
        Required(piSize, "No size passed.");
        const boost::shared_ptr<Event> event = Lookup<Event>(hEvent);
        Guard guard(event->GetMutex());
        // Both forms run under one hold of the mutex. For a GenericEvent that is the source's
        // mutex, so the number of queued records cannot change between them.
        CopyInfo([&](INFO_DATATYPE* type) { return event->GetInfo(iInfoCmd, type); },
                 [&] { return event->GetInfo(iInfoCmd); }, "Could not get event info.", piType, pBuffer, piSize);
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::EventFlush(EVENT_HANDLE hEvent)
{
    return Frame("Could not flush event.", [&] {
        const boost::shared_ptr<Event> event = Lookup<Event>(hEvent);
        Guard guard(event->GetMutex());
        // A GenericEvent raises an error here once it is unregistered; otherwise it empties its
        // source's queue and leaves pending kills in place.
        event->Flush();
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::EventKill(EVENT_HANDLE hEvent)
{
    return Frame("Could not kill event.", [&] {
        const boost::shared_ptr<Event> event = Lookup<Event>(hEvent);
        Guard guard(event->GetMutex());
        // In a GenericEvent a kill ends one EventGetData, the longest wait not yet killed. If
        // there is none it is counted, and the next EventGetData aborts even when data is queued.
        // Queued records stay.
        event->Kill();
        return GC_ERR_SUCCESS;
    });
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
