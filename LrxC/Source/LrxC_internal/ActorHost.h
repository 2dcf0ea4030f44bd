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
}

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
};

} // namespace lrx
