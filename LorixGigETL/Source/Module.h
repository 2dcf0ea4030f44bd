// The interface through which the exports reach every module (system,
// interface, device, data stream, buffer). Every operation answers a GenTL
// code or an internal code; the base answers GC_ERR_NOT_IMPLEMENTED.
// Called on the caller's thread with the producer's global lock released and
// the module's record in use, so the module cannot be destroyed meanwhile.
#pragma once

#include <GenTL.h>

namespace llk::gige {
class cDescriptorMailbox;
}

namespace gige {

struct EventRecord;

class pModule
{
public:
    virtual ~pModule() = default;
    virtual int32_t CompareID(const char*) { return GC_ERR_NOT_IMPLEMENTED; }
    virtual int32_t GetID(char*, size_t*) { return GC_ERR_NOT_IMPLEMENTED; }
    virtual int32_t GetPortInfo(int32_t, PORT_INFO_CMD, INFO_DATATYPE*, void*, size_t*)
    {
        return GC_ERR_NOT_IMPLEMENTED;
    }
    virtual int32_t GetPortURL(int32_t, char*, size_t*) { return GC_ERR_NOT_IMPLEMENTED; }
    virtual int32_t GetNumPortURLs(int32_t, uint32_t*) { return GC_ERR_NOT_IMPLEMENTED; }
    virtual int32_t GetPortURLInfo(int32_t, uint32_t, URL_INFO_CMD, INFO_DATATYPE*, void*, size_t*)
    {
        return GC_ERR_NOT_IMPLEMENTED;
    }
    virtual int32_t ReadPort(int32_t, uint64_t, void*, size_t*) { return GC_ERR_NOT_IMPLEMENTED; }
    virtual int32_t WritePort(int32_t, uint64_t, const void*, size_t*) { return GC_ERR_NOT_IMPLEMENTED; }
    virtual int32_t ReadPortStacked(int32_t, PORT_REGISTER_STACK_ENTRY*, size_t*)
    {
        return GC_ERR_NOT_IMPLEMENTED;
    }
    virtual int32_t WritePortStacked(int32_t, PORT_REGISTER_STACK_ENTRY*, size_t*)
    {
        return GC_ERR_NOT_IMPLEMENTED;
    }
    virtual int32_t RegisterEvent(EVENT_TYPE, llk::gige::cDescriptorMailbox*, EventRecord*)
    {
        return GC_ERR_NOT_IMPLEMENTED;
    }
    virtual int32_t UnregisterEvent(EVENT_TYPE) { return GC_ERR_NOT_IMPLEMENTED; }
    virtual int32_t GetEventInfo(EVENT_TYPE, EVENT_INFO_CMD, INFO_DATATYPE*, void*, size_t*)
    {
        return GC_ERR_NOT_IMPLEMENTED;
    }

    // ---- Lifecycle, used by the opening and closing steps only.

    // A device asked with the global lock released, after its record exists:
    // open the camera with the access mode (and tell the interface it is
    // open). 0 or the code that ends the open.
    virtual int32_t OpenAccess(int32_t /*access*/) { return 0; }
    // Whether the interface lists the camera behind a device neither present
    // nor reachable. The listing lags the camera (a camera back from a reboot
    // stays listed missing until a discovery finds it): it only turns the
    // retries off, never decides whether to talk to the camera.
    virtual bool IsGone() { return false; }
    // A device's command retries on or off (off while its camera is gone).
    virtual void SetRetryEnable(bool /*enable*/) {}
    // The work a close does with the global lock released before the record
    // goes: a device gives up its access, a stream stops its acquisition (kill)
    // and discards its queues, a buffer leaves its stream (memory and private
    // pointer written when given; GC_ERR_BUSY while it is queued or filled).
    // 0 or the code that ends the close.
    virtual int32_t Shutdown(void** /*memory*/, void** /*userPointer*/) { return 0; }
    // Ends the module's agent thread and gives up the producer's reference;
    // the module must not be used afterwards. Under the global lock.
    virtual void Dispose() { delete this; }
};

} // namespace gige
