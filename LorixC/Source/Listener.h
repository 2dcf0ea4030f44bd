// lrx::pListener: waits for the GenTL events of one producer on listener threads and hands each
// event's data, in a pooled data block, to the active object (the actor) that registered it.
// The activity is (tag, 11, 0) with the block as its object; the actor gives the block back
// through ReturnData once it has read it.
//
// Two kinds: lrx::cEventListener (one thread per registration) and lrx::cUnionListener (one
// thread per producer waiting on an event union). lrx::cHelper chooses and owns one.
//
// Codes: 0, 2 (no memory), 5 or 17 (unknown or duplicate registration), 7 (union refused).
// Threads: every operation may be called from any thread; the listener's mutex guards its
// registrations and block pool, and listener threads never hold it while they wait.
#pragma once

#include "llk/ActiveScheduler.h"
#include "llk/Data.h"
#include "llk/Mutex.h"
#include "llk/ObjectPool.h"

#include <cstdint>

namespace lrx {

class cProducer;

constexpr uint64_t kActivityEventData = 11;
// Smallest data block a listener hands out, whatever the event's own maximum says.
constexpr uint64_t kMinimumEventDataSize = 96;
constexpr uint32_t kEventBlockPoolSize = 32;

class pListener : public llk::pObject
{
public:
    uint32_t Init() override { return llk::kNotSupported; }
    ~pListener() override;

    // The scheduler delivers the activities; neither it nor the producer is retained, both
    // outlive the listener.
    virtual uint32_t Init(llk::cActiveScheduler* scheduler, cProducer* producer) = 0;
    virtual uint32_t AddEvent(llk::pActiveObject* actor, uint64_t tag, void* event) = 0;
    // Tag 0 removes every registration of the actor.
    virtual uint32_t RemoveEvent(llk::pActiveObject* actor, uint64_t tag) = 0;
    // Kills every wait of the listener's threads in the producer and joins them (not from a
    // listener thread itself); nothing is delivered afterwards and AddEvent answers 11
    // (closed). Registrations stay until removed. The library's stop calls this before it waits
    // for running callbacks: once the stop has ended every camera, no thread of the listener may
    // still be inside the producer, whose finalisers may run next at the process's exit.
    virtual void EndThreads() = 0;
    // Clears the block and keeps it for the next event.
    void ReturnData(llk::cData* block);

    llk::cActiveScheduler* Scheduler() const { return mScheduler; }
    cProducer* Producer() const { return mProducer; }
    llk::cMutex* Mutex() const { return mMutex; }

protected:
    // Makes mutex and pool: 0 or 2.
    uint32_t SetUpCommon(llk::cActiveScheduler* scheduler, cProducer* producer);
    // Posts (tag, 11, 0) with the block to the actor; a refused post gives the block back.
    void Deliver(llk::pActiveObject* actor, uint64_t tag, llk::cData* block);
    // Call with the mutex held: a block with exactly that capacity (autoreleased), pooled when
    // one is spare, or null when none can be had. A pooled block that cannot take the capacity is
    // let go, never offered again: a size the producer answered that no memory holds must not
    // keep a listener turning with the mutex held.
    llk::cData* TakeBlock(uint64_t capacity);
    // Whether a block of that capacity can be had now (one is made and pooled): a registration
    // whose events no block could hold is refused.
    bool CanHoldEvents(uint64_t capacity);
    // Call without the mutex: the event's next data into the block (its length set), true; false
    // when there is none. Data larger than the event's maximum is taken out of the producer's
    // queue and dropped: left there, it would be offered again at once, for ever, and no later
    // event would come through.
    bool ReadEvent(void* event, llk::cData* block, uint64_t timeout);

    llk::cActiveScheduler* mScheduler = nullptr;
    cProducer* mProducer = nullptr;
    llk::cMutex* mMutex = nullptr; // protects: the registrations of the subclass, mBlocks
    llk::cObjectPool* mBlocks = nullptr;
};

} // namespace lrx
