/*
 * Runs one thread that sleeps on a producer's event union and passes a signalled event's data to
 * the actor registered for it. AddEvent records a registration in two maps, by event for the
 * thread's lookup and by actor and tag for removal, and links the event to the union. The thread
 * looks the event up under the mutex but reads and delivers without it, with mDelivering naming
 * the actor meanwhile; RemoveEvent waits on that field. Stopping takes both the mStop flag and a
 * kill of the union's wait, and comes before the union is deleted.
 */
#include "UnionListener.h"

#include "Producer.h"
#include "llk/AutoreleasePool.h"
#include "llk/Number64.h"
#include "llk/ObjectTuple.h"

namespace lrx {

namespace {

constexpr uint32_t kStopMilliseconds = 100;
constexpr uint32_t kTagMapReserve = 4;

// A registration: tuple (actor, pointer holding the event handle), the tag in its context word.
llk::pActiveObject* ActorOf(llk::pObject* registration)
{
    return static_cast<llk::pActiveObject*>(static_cast<llk::cObjectTuple*>(registration)->ObjectAt(0));
}

void* EventOf(llk::pObject* registration)
{
    auto* pointer = static_cast<llk::cPointer*>(static_cast<llk::cObjectTuple*>(registration)->ObjectAt(1));
    return pointer ? pointer->Pointer() : nullptr;
}

uint64_t TagOf(llk::pObject* registration)
{
    return reinterpret_cast<uint64_t>(registration->Context());
}

} // namespace

uint32_t cUnionListenerThread::RequestStop(uint32_t)
{
    {
        llk::cMutexGuard guard(mListener->mMutex);
        // Set before the kill, so that a wait ended by it finds the flag once Run has the mutex
        // again; the other way round the thread could go back to waiting.
        mListener->mStop = true;
    }
    mListener->mProducer->UnionKill(mListener->mUnion);
    return llk::kOK;
}

uint32_t cUnionListenerThread::Run()
{
    llk::cAutoreleasePool pool;
    cUnionListener* listener = mListener;
    llk::cMutex* mutex = listener->mMutex;
    mutex->Lock();
    while (!listener->mStop) {
        mutex->Unlock();
        void* event = nullptr;
        // The wait has no limit and runs without the mutex, so events can be added and removed
        // meanwhile.
        const bool signalled = listener->mProducer->UnionWait(listener->mUnion, -1, &event);
        mutex->Lock();
        if (listener->mStop || !signalled)
            continue;
        // The event may have been removed between the wake-up and the lock; the lookup then finds
        // nothing and the thread waits again.
        llk::pObject* registration = listener->mByEvent->FindByKey(llk::KeyOf(event));
        if (!registration)
            continue;
        llk::cData* block = listener->TakeBlock(listener->mDataSize);
        if (!block) {
            // Left queued, the event would wake the union again at once, for ever.
            mutex->Unlock();
            listener->mProducer->EventFlush(event);
            mutex->Lock();
            continue;
        }
        // Keep what the hand-over needs: the registration may go while the mutex is left.
        llk::pActiveObject* actor = llk::Retained(ActorOf(registration));
        const uint64_t tag = TagOf(registration);
        // Set before the mutex is left: from here a RemoveEvent for this actor on another thread
        // waits until the delivery has ended.
        listener->mDelivering = actor;
        mutex->Unlock();
        if (!listener->ReadEvent(event, block, 0)) {
            listener->ReturnData(block);
        } else if (tag == kNewBufferTag) {
            const llk::tActivity activity{kNewBufferTag, kActivityEventData, 0};
            actor->OnActivity(&activity, block);
        } else {
            listener->Deliver(actor, tag, block);
        }
        // Let go before the removal that waits for this delivery goes on: the last reference,
        // and the aggregate it may hold, is then never this thread's.
        actor->Release();
        // The pool's scope lasts until the thread stops, so what a delivery autoreleased is
        // drained here, still without the mutex.
        pool.Drain();
        mutex->Lock();
        listener->mDelivering = nullptr;
        if (listener->mDelivered->Waiters() != 0)
            listener->mDelivered->Notify(true);
    }
    mutex->Unlock();
    return llk::kOK;
}

cUnionListener* cUnionListener::New(llk::cActiveScheduler* scheduler, cProducer* producer)
{
    return llk::tFactory::Make<cUnionListener>(
        [&](cUnionListener* listener) { return listener->Init(scheduler, producer); });
}

uint32_t cUnionListener::Init(llk::cActiveScheduler* scheduler, cProducer* producer)
{
    if (!scheduler || !producer)
        return llk::kNoMemory;
    mByEvent = llk::Retained(llk::cObjectMap::New(0, llk::eMapMode::Key, 0.5f));
    mByActor = llk::Retained(llk::cObjectMap::New(0, llk::eMapMode::Key, 0.5f));
    if (SetUpCommon(scheduler, producer) != llk::kOK || !mByEvent || !mByActor)
        return llk::kNoMemory;
    mDelivered = llk::Retained(llk::cWhistle::New(mMutex));
    if (!mDelivered)
        return llk::kNoMemory;
    if (!producer->UnionCreate(&mUnion))
        return llk::kCannotOpen;
    // Started last, because Run uses the union, both maps and the whistle from its first pass. The
    // thread's own Init() answers not supported, so the base class's is called by name. Its
    // pointer to the listener is a plain one, which is why the destructor has to join it.
    mThread = llk::tFactory::MakeOwned<cUnionListenerThread>([&](cUnionListenerThread* thread) {
        thread->mListener = this;
        return thread->pThread::Init();
    });
    if (!mThread)
        return llk::kNoMemory;
    return mThread->Start();
}

cUnionListener::~cUnionListener()
{
    // The thread goes first: until it is joined it may still be waiting on the union or reading
    // the maps. Init can fail before either the thread or the union exists, hence the two checks.
    if (mThread) {
        StopThread();
        llk::ReleaseField(mThread);
    }
    if (mUnion)
        mProducer->UnionDelete(mUnion);
    llk::ReleaseField(mByActor);
    llk::ReleaseField(mByEvent);
    llk::ReleaseField(mDelivered);
}

void cUnionListener::StopThread()
{
    // A kill that arrives before the thread waits again is lost: each step asks again. On the
    // listener's own thread the join answers busy at once.
    if (mThread->IsAlive()) {
        while (mThread->Stop(kStopMilliseconds) == llk::kTimedOut) {
        }
    }
}

void cUnionListener::EndThreads()
{
    {
        llk::cMutexGuard guard(mMutex);
        mStop = true;
    }
    if (mThread)
        StopThread();
}

uint32_t cUnionListener::AddEvent(llk::pActiveObject* actor, uint64_t tag, void* event)
{
    // Declared before the guard and so destroyed after it: the pool drains once the mutex is free.
    llk::cAutoreleasePool pool;
    llk::cMutexGuard guard(mMutex);
    if (mStop)
        return llk::kClosed;
    const uint64_t eventKey = llk::KeyOf(event);
    if (mByEvent->ContainsKey(eventKey))
        return llk::kAlreadyPresent;
    llk::cObjectTuple* registration = llk::cObjectTuple::New(2);
    llk::cPointer* handle = llk::cPointer::New(event);
    if (!registration || !handle || registration->SetObjectAt(0, actor) != llk::kOK ||
        registration->SetObjectAt(1, handle) != llk::kOK)
        return llk::kNoMemory;
    registration->SetContext(reinterpret_cast<void*>(tag));
    // From here on a failure has to undo what was stored; the block under the code check below
    // does that for both maps.
    if (mByEvent->SetByKey(eventKey, registration) != llk::kOK)
        return llk::kNoMemory;
    const uint64_t actorKey = llk::KeyOf(actor);
    auto* tags = static_cast<llk::cObjectMap*>(mByActor->FindByKey(actorKey));
    uint32_t code = llk::kOK;
    if (!tags) {
        tags = llk::cObjectMap::New(kTagMapReserve, llk::eMapMode::Key, 0.5f);
        code = tags ? mByActor->SetByKey(actorKey, tags) : llk::kNoMemory;
    }
    if (code == llk::kOK)
        code = tags->SetByKey(tag, registration);
    // Linked only when both maps hold the registration. If the event signals at once, the thread
    // still has to wait for the mutex before it looks the event up.
    if (code == llk::kOK && !mProducer->UnionLinkup(mUnion, event)) {
        tags->RemoveByKey(tag, true);
        code = llk::kCannotOpen;
    }
    if (code != llk::kOK) {
        mByEvent->RemoveByKey(eventKey, true);
        // The actor's map goes only when empty, as it may hold earlier registrations under other
        // tags.
        if (tags && tags->Count() == 0)
            mByActor->RemoveByKey(actorKey, true);
        return code;
    }
    size_t maxSize = 0;
    size_t sizeOfSize = sizeof(maxSize);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    // The size only grows: from 96, an event with a maximum of 200 raises it to 200, and a later
    // one of 150 leaves it there. When the producer cannot tell the maximum, the size stays as it
    // is and the registration stands.
    if (mProducer->EventGetInfo(event, EVENT_SIZE_MAX, &type, &maxSize, &sizeOfSize) && maxSize > mDataSize) {
        // The union's blocks take the largest event: one that no block can hold would leave every
        // event of the producer without a block.
        if (!CanHoldEvents(maxSize)) {
            Unregister(registration);
            tags->RemoveByKey(tag, true);
            if (tags->Count() == 0)
                mByActor->RemoveByKey(actorKey, true);
            return llk::kNoMemory;
        }
        mDataSize = maxSize;
    }
    return llk::kOK;
}

bool cUnionListener::Unregister(llk::pObject* registration)
{
    // Read before the removal, which may drop a reference that keeps the registration alive.
    void* event = EventOf(registration);
    if (!mByEvent->RemoveByKey(llk::KeyOf(event), true))
        return false;
    mProducer->UnionUnlink(mUnion, event);
    return true;
}

// Tag 0 removes all of the actor's registrations, another tag just that one. The wait is a loop
// because the thread may have begun a further delivery to the same actor by the time the mutex is
// held again.
uint32_t cUnionListener::RemoveEvent(llk::pActiveObject* actor, uint64_t tag)
{
    llk::cMutexGuard guard(mMutex);
    // The listener's own thread removing from inside a delivery cannot wait for itself.
    while (mDelivering == actor && llk::pThread::Current() != mThread)
        mDelivered->Wait();
    const uint64_t actorKey = llk::KeyOf(actor);
    auto* tags = static_cast<llk::cObjectMap*>(mByActor->FindByKey(actorKey));
    if (!tags)
        return llk::kAlreadyPresent;
    if (tag != 0) {
        llk::pObject* registration = tags->FindByKey(tag);
        if (!registration)
            return llk::kNotFound;
        if (!Unregister(registration))
            return llk::kOK;
        tags->RemoveByKey(tag, true);
        if (tags->Count() != 0)
            return llk::kOK;
    } else {
        // Unregister leaves this map alone, so the indices stay valid; it is emptied in one go
        // afterwards.
        for (uint32_t i = 0; i < tags->Count(); ++i)
            Unregister(tags->ObjectAt(i));
        tags->RemoveAll();
    }
    // Reached when no tag is left, so HasActor turns false with the last registration.
    mByActor->RemoveByKey(actorKey, true);
    return llk::kOK;
}

uint64_t cUnionListener::DataSize()
{
    llk::cMutexGuard guard(mMutex);
    return mDataSize;
}

bool cUnionListener::HasActor(llk::pActiveObject* actor)
{
    llk::cMutexGuard guard(mMutex);
    return mByActor->ContainsKey(llk::KeyOf(actor));
}

} // namespace lrx
