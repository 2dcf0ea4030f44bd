// lrx::cEventListener: one thread (lrx::cEventThread) per registered (actor, tag), waiting in
// EventGetData with a 4000 ms time-out and posting each event's data to the actor through the
// scheduler. Removing a registration kills the event's wait (EventKill) and joins the thread in
// 50 ms steps with the mutex left, so that a waiting thread ends at once.
//
// Ownership: New returns an autoreleased listener or null. Each thread retains its actor until
// the thread object is released. Threads: as lrx::pListener.
#pragma once

#include "ClassCodes.h"
#include "Listener.h"
#include "llk/ObjectMap.h"
#include "llk/Thread.h"

#include <atomic>

namespace lrx {

class cEventListener;

class cEventThread : public llk::pThread
{
    friend struct llk::tFactory;

public:
    uint32_t Init() override { return llk::kNotSupported; }
    ~cEventThread() override;
    // Sets the stop flag and kills the event's wait.
    uint32_t RequestStop(uint32_t timeout) override;
    uint32_t Run() override;

    uint64_t DataSize() const { return mDataSize; }

private:
    friend class cEventListener;
    cEventThread() = default;
    uint32_t SetUp(cEventListener* listener, llk::pActiveObject* actor, uint64_t tag, uint64_t dataSize,
                   void* event);

    cEventListener* mListener = nullptr;
    llk::pActiveObject* mActor = nullptr;
    uint64_t mTag = 0;
    uint64_t mDataSize = 0;
    void* mEvent = nullptr;
    std::atomic<bool> mStop{false};
};

class cEventListener : public pListener
{
    friend struct llk::tFactory;

public:
    static cEventListener* New(llk::cActiveScheduler* scheduler, cProducer* producer);

    using pListener::Init;
    uint32_t Init(llk::cActiveScheduler* scheduler, cProducer* producer) override;
    ~cEventListener() override;
    uint32_t ClassCode() const override { return kClassEventListener; }
    const char* ClassName() const override { return "cEventListener"; }

    // 17 when the actor already has the tag; 2 when the event's size cannot be read or the
    // thread cannot be made; otherwise the thread's start code.
    uint32_t AddEvent(llk::pActiveObject* actor, uint64_t tag, void* event) override;
    // 17 for an unknown actor or tag.
    uint32_t RemoveEvent(llk::pActiveObject* actor, uint64_t tag) override;
    void EndThreads() override;

    // The thread of a registration (borrowed), or null; for tests and diagnostics.
    cEventThread* FindThread(llk::pActiveObject* actor, uint64_t tag);

private:
    friend class cEventThread;
    cEventListener() = default;
    // Call with the mutex held; leaves it around every join.
    void StopThread(cEventThread* thread);
    // Call with the mutex held: a registration's thread not yet asked to stop, or null.
    cEventThread* NextRunningThread();

    llk::cObjectMap* mActors = nullptr; // actor -> (tag -> cEventThread); guarded by mMutex
    bool mEnded = false;                // EndThreads has run; guarded by mMutex
};

} // namespace lrx
