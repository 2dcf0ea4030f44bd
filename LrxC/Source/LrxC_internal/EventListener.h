// lrx::cEventListener: one per producer; owns a listener thread per registered event and actor,
// and recycles the event data blocks that the threads hand to the actors.
//
// Threads: every operation from any thread (actors add and remove events on scheduler workers).
// RemoveEvent returns once the event's thread has ended; it waits outside the listener's mutex.
// Codes: 0, 2 no memory (or EVENT_SIZE_MAX unreadable), 17 duplicate or unknown actor or tag.
#pragma once

#include "EventListenerRecord.h"

#include <cstdint>
#include <memory>

namespace llk {
class cData;
}

namespace lrx {

class cEventThread;

// Base of the producer's listeners.
class pListener : public llk::pObject
{
public:
    uint32_t Init() override { return llk::kNotSupported; }
};

class cEventListener : public pListener
{
public:
    static constexpr uint32_t kClassCode = 0x20000010;

    // A listener posting to the scheduler (retained) and calling the producer's event functions;
    // autoreleased, or null when it cannot be set up.
    static cEventListener* Create(llk::cActiveScheduler* scheduler, const tEventFunctions& functions);

    ~cEventListener() override;
    uint32_t ClassCode() const override { return kClassCode; }
    const char* ClassName() const override { return "cEventListener"; }

    // Makes the mutex, the block pool and the thread map: 0, or 2.
    virtual uint32_t Init(llk::cActiveScheduler* scheduler, const tEventFunctions& functions);
    // Starts a thread that waits for the event and posts its data to the actor under the tag.
    virtual uint32_t AddEvent(llk::pActiveObject* actor, uint64_t tag, EVENT_HANDLE event);
    // Stops and forgets the actor's thread of the tag, or every thread of the actor for none.
    virtual uint32_t RemoveEvent(llk::pActiveObject* actor, const uint64_t* tag);
    // Takes back a delivered block: cleared and pooled (released when the pool is full).
    virtual void ReleaseEventData(llk::cData* block);
    // Ends every thread's wait in the producer and joins the threads (not from one of them);
    // events added afterwards are refused with 11. The registrations stay until removed. The
    // shutdown calls this once every camera has ended: a frame callback that calls exit while
    // the shutdown waits for it lets the producers' finalisers run next, with no thread of this
    // library left inside a producer.
    virtual void EndThreads();

protected:
    cEventListener() = default;
    friend struct llk::tFactory;

private:
    uint32_t AddThread(llk::cObjectMap* tags, llk::pActiveObject* actor, uint64_t tag, EVENT_HANDLE event);
    // Whether a block for the event's data can be made (it is pooled): with the mutex held.
    bool CanHoldEvents(uint64_t sizeMax);
    // Called and returning with the mutex held; joins with the mutex given up.
    void StopThread(cEventThread* thread);
    // With the mutex held: a thread not yet asked to stop, or null.
    cEventThread* NextRunningThread();

    std::shared_ptr<tListenerRecord> mRecord;
};

} // namespace lrx
