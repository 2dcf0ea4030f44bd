// lrx::cUnionListener: one thread per producer waiting in UnionWait on an event union (a
// vendor extension) that holds every registered event. A signalled event's data is read with
// EventGetData (time-out 0) and posted to its actor, except for tag 11 (new buffers), which
// the union thread hands to the actor's OnActivity itself, outside the scheduler.
//
// Ownership: New returns an autoreleased listener or null (7 when UnionCreate fails).
// Releasing it stops the thread (UnionKill) and deletes the union without unlinking events;
// EndThreads stops the thread earlier and for good.
// Threads: as lrx::pListener.
#pragma once

#include "ClassCodes.h"
#include "Listener.h"
#include "llk/ObjectMap.h"
#include "llk/Thread.h"
#include "llk/Whistle.h"

namespace lrx {

class cUnionListener;

// Tag whose data skips the scheduler (the stream's new-buffer event).
constexpr uint64_t kNewBufferTag = 11;

class cUnionListenerThread : public llk::pThread
{
    friend struct llk::tFactory;

public:
    uint32_t Init() override { return llk::kNotSupported; }
    // Sets the listener's stop flag and kills the union's wait.
    uint32_t RequestStop(uint32_t timeout) override;
    uint32_t Run() override;

private:
    friend class cUnionListener;
    cUnionListenerThread() = default;
    cUnionListener* mListener = nullptr;
};

class cUnionListener : public pListener
{
    friend struct llk::tFactory;

public:
    static cUnionListener* New(llk::cActiveScheduler* scheduler, cProducer* producer);

    using pListener::Init;
    uint32_t Init(llk::cActiveScheduler* scheduler, cProducer* producer) override;
    ~cUnionListener() override;
    uint32_t ClassCode() const override { return kClassUnionListener; }
    const char* ClassName() const override { return "cUnionListener"; }

    // 17 when the event is registered already; 2 without memory; 7 when UnionLinkup fails.
    uint32_t AddEvent(llk::pActiveObject* actor, uint64_t tag, void* event) override;
    // 17 for an unknown actor, 5 for an unknown tag. Returns once no delivery to the actor is
    // in progress, so that the listener's thread holds no reference to it (called from that
    // thread, it does not wait).
    uint32_t RemoveEvent(llk::pActiveObject* actor, uint64_t tag) override;
    void EndThreads() override;

    // The block size handed out: the largest event maximum, at least 96.
    uint64_t DataSize();
    bool HasActor(llk::pActiveObject* actor);

private:
    friend class cUnionListenerThread;
    cUnionListener() = default;
    // Call without the mutex: stops the thread and joins it (not on the thread itself).
    void StopThread();
    // Call with the mutex held: removes the registration under its event and unlinks it.
    bool Unregister(llk::pObject* registration);

    uint64_t mDataSize = kMinimumEventDataSize; // guarded by mMutex
    bool mStop = false;                         // guarded by mMutex; set for good, never cleared
    llk::cObjectMap* mByEvent = nullptr;        // event handle -> registration; guarded by mMutex
    llk::cObjectMap* mByActor = nullptr;        // actor -> (tag -> registration); guarded by mMutex
    llk::pActiveObject* mDelivering = nullptr;  // the actor the thread hands data to; guarded by mMutex
    llk::cWhistle* mDelivered = nullptr;        // on mMutex: a delivery has ended
    void* mUnion = nullptr;
    cUnionListenerThread* mThread = nullptr;
};

} // namespace lrx
