/*
 * Runs one waiting thread for each registered pair of actor and tag. A thread takes a block under
 * the listener's mutex, waits for the event without it, and then either delivers the block to its
 * actor or returns it. Registrations sit in a map of maps, actor first and then tag, which the
 * same mutex guards. Stopping is a flag plus a kill of the wait, repeated until the join succeeds,
 * and the mutex must be free during the join because the thread needs it to finish its turn.
 */
#include "EventListener.h"

#include "Producer.h"
#include "llk/AutoreleasePool.h"

namespace lrx {

namespace {
constexpr uint64_t kWaitMilliseconds = 4000;
// Length of one join step, and so also the interval at which a lost kill is repeated.
constexpr uint32_t kJoinMilliseconds = 50;
constexpr uint32_t kTagMapReserve = 4;
} // namespace

cEventThread::~cEventThread()
{
    // Destruction joins: make sure the body has been asked to end.
    if (IsAlive()) {
        while (Stop(kJoinMilliseconds) == llk::kTimedOut) {
        }
    }
    llk::ReleaseField(mActor);
}

// The actor is retained until the destructor releases it, while the listener is only borrowed and
// so must outlive the running thread. An event size below kMinimumEventDataSize is raised to it.
uint32_t cEventThread::SetUp(cEventListener* listener, llk::pActiveObject* actor, uint64_t tag,
                             uint64_t dataSize, void* event)
{
    mListener = listener;
    mActor = llk::Retained(actor);
    mTag = tag;
    mDataSize = dataSize < kMinimumEventDataSize ? kMinimumEventDataSize : dataSize;
    mEvent = event;
    return pThread::Init();
}

uint32_t cEventThread::RequestStop(uint32_t)
{
    // The flag must be set before the kill: a thread woken first could find it still false and
    // wait again for up to 4000 ms.
    mStop.store(true);
    mListener->Producer()->EventKill(mEvent);
    return llk::kOK;
}

uint32_t cEventThread::Run()
{
    llk::cAutoreleasePool pool;
    llk::cMutex* mutex = mListener->Mutex();
    mutex->Lock();
    while (!mStop.load()) {
        // Blocks are taken with the mutex held, but the wait and the delivery below run without
        // it, so other threads can register, remove or stop meanwhile. When no block can be had
        // the thread ends with kNoMemory.
        llk::cData* block = mListener->TakeBlock(mDataSize);
        if (!block) {
            mutex->Unlock();
            return llk::kNoMemory;
        }
        mutex->Unlock();
        if (mListener->ReadEvent(mEvent, block, kWaitMilliseconds))
            mListener->Deliver(mActor, mTag, block);
        else
            mListener->ReturnData(block);
        // Emptied every turn, since the thread may run for long and autoreleased objects would
        // otherwise pile up until it ends.
        pool.Drain();
        mutex->Lock();
    }
    mutex->Unlock();
    return llk::kOK;
}

cEventListener* cEventListener::New(llk::cActiveScheduler* scheduler, cProducer* producer)
{
    return llk::tFactory::Make<cEventListener>(
        [&](cEventListener* listener) { return listener->Init(scheduler, producer); });
}

uint32_t cEventListener::Init(llk::cActiveScheduler* scheduler, cProducer* producer)
{
    if (!scheduler || !producer)
        return llk::kNoMemory;
    mActors = llk::Retained(llk::cObjectMap::New(0, llk::eMapMode::Key, 0.5f));
    if (SetUpCommon(scheduler, producer) != llk::kOK || !mActors)
        return llk::kNoMemory;
    return llk::kOK;
}

cEventListener::~cEventListener()
{
    // The threads take the mutex every turn: end them without holding it. A running thread
    // holds itself, so releasing the map alone would leave it on this freed listener.
    llk::cObjectMap* actors = nullptr;
    // The mutex is missing when Init failed early; there are then no threads to end. Clearing
    // mActors under the lock hides the map from the other methods.
    if (mMutex) {
        llk::cMutexGuard guard(mMutex);
        actors = mActors;
        mActors = nullptr;
    }
    if (!actors)
        return;
    for (uint32_t i = 0; i < actors->Count(); ++i) {
        auto* tags = static_cast<llk::cObjectMap*>(actors->ObjectAt(i));
        for (uint32_t j = 0; j < tags->Count(); ++j) {
            auto* thread = static_cast<cEventThread*>(tags->ObjectAt(j));
            do {
                thread->RequestStop(0);
            } while (thread->Join(kJoinMilliseconds) == llk::kTimedOut);
        }
    }
    actors->Release();
}

uint32_t cEventListener::AddEvent(llk::pActiveObject* actor, uint64_t tag, void* event)
{
    // Declared before the guard, so it is emptied after the mutex has been released.
    llk::cAutoreleasePool pool;
    llk::cMutexGuard guard(mMutex);
    // A thread started after EndThreads would never be stopped by it, so late registrations are
    // refused.
    if (mEnded)
        return llk::kClosed;
    const uint64_t actorKey = llk::KeyOf(actor);
    auto* tags = static_cast<llk::cObjectMap*>(mActors->FindByKey(actorKey));
    if (!tags) {
        tags = llk::cObjectMap::New(kTagMapReserve, llk::eMapMode::Key, 0.5f);
        if (!tags || mActors->SetByKey(actorKey, tags) != llk::kOK)
            return llk::kNoMemory;
    }
    // Every failure after this point goes through here, so that an actor left without tags keeps
    // no empty map behind.
    auto dropEmpty = [&](uint32_t code) {
        if (tags->Count() == 0)
            mActors->RemoveByKey(actorKey, true);
        return code;
    };
    if (tags->ContainsKey(tag))
        return llk::kAlreadyPresent;
    size_t maxSize = 0;
    size_t sizeOfSize = sizeof(maxSize);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    if (!mProducer->EventGetInfo(event, EVENT_SIZE_MAX, &type, &maxSize, &sizeOfSize) || !CanHoldEvents(maxSize))
        return dropEmpty(llk::kNoMemory);
    cEventThread* thread = llk::tFactory::Make<cEventThread>(
        [&](cEventThread* t) { return t->SetUp(this, actor, tag, maxSize, event); });
    if (!thread || tags->SetByKey(tag, thread) != llk::kOK)
        return dropEmpty(llk::kNoMemory);
    // The thread is in the map before it starts and is taken out again if the start fails. A
    // started one blocks at its first Lock until this method has returned.
    const uint32_t started = thread->Start();
    if (started != llk::kOK) {
        tags->RemoveByKey(tag, true);
        return dropEmpty(started);
    }
    return llk::kOK;
}

void cEventListener::StopThread(cEventThread* thread)
{
    // A kill that arrives before the thread waits again is lost, so it is repeated with
    // every join step.
    thread->Retain();
    do {
        thread->RequestStop(0);
        mMutex->Unlock();
        const uint32_t joined = thread->Join(kJoinMilliseconds);
        mMutex->Lock();
        if (joined != llk::kTimedOut)
            break;
    } while (true);
    thread->Release();
}

uint32_t cEventListener::RemoveEvent(llk::pActiveObject* actor, uint64_t tag)
{
    llk::cMutexGuard guard(mMutex);
    const uint64_t actorKey = llk::KeyOf(actor);
    auto* tags = static_cast<llk::cObjectMap*>(mActors->FindByKey(actorKey));
    if (!tags)
        return llk::kAlreadyPresent;
    // StopThread leaves the mutex, and another caller may then drop this tag map from mActors; the
    // reference keeps it usable to the end.
    tags->Retain();
    uint32_t code = llk::kOK;
    // Tag 0 stands for all tags of the actor.
    if (tag != 0) {
        auto* thread = static_cast<cEventThread*>(tags->FindByKey(tag));
        if (!thread) {
            code = llk::kAlreadyPresent;
        } else {
            StopThread(thread);
            tags->RemoveObject(thread, true);
        }
    } else {
        // Another caller may change the map while the mutex is left for a join.
        while (auto* thread = static_cast<cEventThread*>(tags->ObjectAt(0))) {
            StopThread(thread);
            tags->RemoveObject(thread, true);
        }
    }
    // Only this very map may be removed: while the mutex was left the actor may have been
    // registered anew with another one.
    if (tags->Count() == 0 && mActors && mActors->FindByKey(actorKey) == tags)
        mActors->RemoveByKey(actorKey, true);
    tags->Release();
    return code;
}

void cEventListener::EndThreads()
{
    llk::cMutexGuard guard(mMutex);
    // Set before the first join, because each join leaves the mutex and would let a new
    // registration in. The stopped threads stay in the maps.
    mEnded = true;
    // The maps may change while a join leaves the mutex: look again after each. A thread asked
    // to stop is never picked again, its own included (whose join answers busy).
    while (cEventThread* thread = NextRunningThread())
        StopThread(thread);
}

cEventThread* cEventListener::NextRunningThread()
{
    // Starts from the beginning on every call, because positions found earlier may be out of date
    // after a join.
    for (uint32_t i = 0; mActors && i < mActors->Count(); ++i) {
        auto* tags = static_cast<llk::cObjectMap*>(mActors->ObjectAt(i));
        for (uint32_t j = 0; j < tags->Count(); ++j) {
            auto* thread = static_cast<cEventThread*>(tags->ObjectAt(j));
            if (!thread->mStop.load())
                return thread;
        }
    }
    return nullptr;
}

cEventThread* cEventListener::FindThread(llk::pActiveObject* actor, uint64_t tag)
{
    llk::cMutexGuard guard(mMutex);
    auto* tags = static_cast<llk::cObjectMap*>(mActors->FindByKey(llk::KeyOf(actor)));
    return tags ? static_cast<cEventThread*>(tags->FindByKey(tag)) : nullptr;
}

} // namespace lrx
