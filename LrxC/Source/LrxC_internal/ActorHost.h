// What an actor, its proxy and its event registrations reach through the module's producer: the
// scheduler that runs the actor, the library's object pools, the producer's event functions and
// the producer's event listener. The producer's aggregate provides it.
//
// Threads: every operation may be called from any thread (proxies call from the callers' threads,
// actors from scheduler workers, listener threads post event data).
#pragma once

#include "EventFunctions.h"
#include "llk/ActiveObject.h"

#include <cstdint>

namespace llk {
class cData;
class cFunction;
} // namespace llk

namespace lrx {

class pActorHost : public llk::pObject
{
public:
    // Posts an activity to the actor on the producer's scheduler: 0, 5 not scheduled, 11 halted.
    virtual uint32_t PostActivity(llk::pActiveObject* actor, const llk::tActivity& activity,
                                  llk::pObject* argument, uint8_t priority) = 0;
    // A spare object kept under the tag ("cRequest", "cMessage", "cFunction"), autoreleased, or null.
    virtual llk::pObject* TakeFromPool(const char* tag) = 0;
    // Keeps a cleared object for reuse under the tag.
    virtual void GiveToPool(const char* tag, llk::pObject* object) = 0;
    // The producer's event entry points (borrowed, valid while the producer is loaded).
    virtual const tEventFunctions& EventFunctions() = 0;
    // Hands a registered event to the producer's listener: 0, 4 without a listener, else the
    // listener's code.
    virtual uint32_t AddEvent(llk::pActiveObject* actor, uint64_t tag, EVENT_HANDLE event) = 0;
    // Takes it back (its thread has ended when this returns): 0, or 17 unknown.
    virtual uint32_t RemoveEvent(llk::pActiveObject* actor, uint64_t tag) = 0;
    // Gives a delivered event data block back to the listener.
    virtual void ReleaseEventData(llk::cData* block) = 0;

    // The producer's ticker and offloader (cHelper's operations); 4 where the host has none.
    virtual uint32_t StartTimer(llk::pActiveObject* /*actor*/, uint64_t /*key*/, uint64_t /*data*/,
                                uint32_t /*period*/, bool /*mode*/)
    {
        return 4;
    }
    virtual uint32_t CancelTimer(llk::pActiveObject* /*actor*/, uint64_t /*key*/) { return 4; }
    virtual uint32_t Offload(llk::pActiveObject* /*actor*/, llk::cFunction* /*job*/, uint8_t /*priority*/)
    {
        return 4;
    }
    // The job's end reaches the actor as a function activity with `data` as its value.
    virtual uint32_t OffloadWithData(llk::pActiveObject* /*actor*/, uint64_t /*data*/, llk::cFunction* /*job*/,
                                     uint8_t /*priority*/)
    {
        return 4;
    }
    // Drops the actor's queued jobs that the filter accepts (null filter: all of them).
    virtual void RunOnOffloader(llk::pActiveObject* /*actor*/, bool (*/*filter*/)(llk::cFunction*, void*),
                                void* /*context*/)
    {
    }
};

} // namespace lrx
