/*
 * Starts, tracks and stops the threads that wait for producer events, in a map from actor to a
 * second map from tag to thread. Adding an event checks its data size, enters the thread and
 * starts it; the thread then posts blocks from the shared pool to its actor, and they come back
 * through ReleaseEventData. The maps, the pool and the end flag are used under the record's mutex.
 * Stopping gives that mutex up during each join, so the code that stops threads retains what it
 * holds and looks at the maps afresh afterwards.
 */
#include "EventListener.h"
#include "ProducerGate.h"

#include "EventThread.h"
#include "llk/AutoreleasePool.h"
#include "llk/Console.h"
#include "llk/Data.h"

namespace lrx {

namespace {
constexpr uint32_t kActorsReserve = 16;
constexpr uint32_t kTagsReserve = 4;
constexpr uint32_t kJoinStepMs = 50;
} // namespace

cEventListener* cEventListener::Create(llk::cActiveScheduler* scheduler, const tEventFunctions& functions)
{
    return llk::tFactory::Make<cEventListener>(
        [&](cEventListener* listener) { return listener->Init(scheduler, functions); });
}

cEventListener::~cEventListener()
{
    // The record is null when Init failed or never ran; then no thread was started either.
    if (!mRecord || !mRecord->threads)
        return;
    // Stop every thread before the maps go, so none is joined while waiting in EventGetData.
    mRecord->mutex->Lock();
    while (mRecord->threads->Count() > 0) {
        uint64_t actor = 0;
        auto* tags = static_cast<llk::cObjectMap*>(mRecord->threads->ObjectAt(0, &actor));
        tags->Retain();
        while (tags->Count() > 0) {
            uint64_t tag = 0;
            auto* thread = static_cast<cEventThread*>(tags->ObjectAt(0, &tag));
            thread->Retain();
            StopThread(thread);
            // Removed by object, not by position: the entries may have shifted while StopThread
            // had the mutex given up.
            tags->RemoveObject(thread, true);
            thread->Release();
        }
        mRecord->threads->RemoveObject(tags, true);
        tags->Release();
    }
    mRecord->mutex->Unlock();
}

uint32_t cEventListener::Init(llk::cActiveScheduler* scheduler, const tEventFunctions& functions)
{
    llk::cAutoreleasePool pool;
    auto record = std::make_shared<tListenerRecord>();
    record->functions = functions;
    record->mutex = llk::Retained(llk::cMutex::New());
    record->pool = llk::Retained(llk::cObjectPool::New(0, tListenerRecord::kPoolMaximum));
    record->threads = llk::Retained(llk::cObjectMap::New(kActorsReserve, llk::eMapMode::Key, 0.0f));
    if (!scheduler || !record->mutex || !record->pool || !record->threads)
        return llk::kNoMemory;
    record->scheduler = llk::Retained(scheduler);
    // Published only when complete. On the failure return above, the local record goes and its
    // destructor releases the parts that were made.
    mRecord = std::move(record);
    return llk::kOK;
}

uint32_t cEventListener::AddEvent(llk::pActiveObject* actor, uint64_t tag, EVENT_HANDLE event)
{
    llk::cAutoreleasePool pool;
    llk::cMutexGuard guard(mRecord->mutex);
    // Tested under the mutex that EndThreads holds while it sets the flag: an event is either
    // refused here or its thread is already in the map for EndThreads to find.
    if (mRecord->ended)
        return llk::kClosed;
    llk::cObjectMap* threads = mRecord->threads;
    auto* tags = static_cast<llk::cObjectMap*>(threads->FindByKey(llk::KeyOf(actor)));
    if (!tags) {
        tags = llk::cObjectMap::New(kTagsReserve, llk::eMapMode::Key, 0.0f);
        if (!tags || threads->SetByKey(llk::KeyOf(actor), tags) != llk::kOK)
            return llk::kNoMemory;
    }
    const uint32_t code = AddThread(tags, actor, tag, event);
    // A failed first event must not leave an empty tag map behind, or RemoveEvent would take the
    // actor for a known one.
    if (tags->Count() == 0)
        threads->RemoveByKey(llk::KeyOf(actor), true);
    return code;
}

uint32_t cEventListener::AddThread(llk::cObjectMap* tags, llk::pActiveObject* actor, uint64_t tag,
                                   EVENT_HANDLE event)
{
    // Tags need to be unique within one actor only; two actors may both use tag 1.
    if (tags->ContainsKey(tag))
        return llk::kAlreadyPresent;
    const tEventFunctions& functions = mRecord->functions;
    if (!functions.getInfo || !functions.getData)
        return llk::kNoMemory;
    uint64_t sizeMax = 0;
    size_t size = sizeof(sizeMax);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    // A size of which no block can be made would end the thread at once, and a capture would run
    // without a frame.
    if (ThroughProducerGate(functions.getInfo, event, EVENT_SIZE_MAX, &type, &sizeMax, &size) != GC_ERR_SUCCESS ||
        !CanHoldEvents(sizeMax))
        return llk::kNoMemory;
    // The thread is entered in the map before it starts. The caller still holds the mutex and Run
    // locks it first, so no event is taken until AddEvent has finished.
    cEventThread* thread = cEventThread::New(mRecord, actor, tag, event, sizeMax);
    if (!thread || tags->SetByKey(tag, thread) != llk::kOK)
        return llk::kNoMemory;
    const uint32_t code = thread->Start();
    // A thread that did not start is taken out again, so that no later stop tries to join it.
    if (code != llk::kOK)
        tags->RemoveByKey(tag, true);
    return code;
}

bool cEventListener::CanHoldEvents(uint64_t sizeMax)
{
    // The same lower limit as in cEventThread::New, so the trial block has the size the thread
    // will ask for: an EVENT_SIZE_MAX of 40 tests 96 bytes, 4096 tests 4096.
    const uint64_t capacity =
        sizeMax < cEventThread::kMinimumBlockSize ? cEventThread::kMinimumBlockSize : sizeMax;
    llk::cData* block = llk::cData::New(capacity);
    if (!block) {
        llk::LogWarning("event data of up to %llu bytes cannot be held: the event is not listened to",
                        static_cast<unsigned long long>(sizeMax));
        return false;
    }
    // The trial block is not wasted: the thread's TakeBlock can draw it from the pool.
    mRecord->pool->Give(block);
    return true;
}

void cEventListener::StopThread(cEventThread* thread)
{
    // EventKill only ends a wait in progress: asked again each step, a thread between two waits
    // is caught by its next one.
    for (;;) {
        thread->RequestStop(0);
        // The thread needs this mutex after each EventGetData to return its block or take the next
        // one, so joining with the mutex held would deadlock. Without an EventKill function a wait
        // can last its full 4000 ms, about 80 of these 50 ms steps. The caller must hold its own
        // reference to the thread.
        mRecord->mutex->Unlock();
        const uint32_t code = thread->Join(kJoinStepMs);
        mRecord->mutex->Lock();
        if (code == llk::kOK)
            return;
    }
}

void cEventListener::EndThreads()
{
    llk::cMutexGuard guard(mRecord->mutex);
    mRecord->ended = true;
    // The maps may change while a join gives up the mutex: look again after each.
    while (cEventThread* thread = NextRunningThread()) {
        thread->Retain();
        StopThread(thread);
        thread->Release();
    }
}

cEventThread* cEventListener::NextRunningThread()
{
    llk::cObjectMap* threads = mRecord->threads;
    for (uint32_t i = 0; i < threads->Count(); ++i) {
        auto* tags = static_cast<llk::cObjectMap*>(threads->ObjectAt(i));
        for (uint32_t j = 0; j < tags->Count(); ++j) {
            // Stopped threads stay in the maps during EndThreads, so the stop flag is what makes
            // its loop advance and finish. Threads that another caller is already stopping are
            // skipped too.
            auto* thread = static_cast<cEventThread*>(tags->ObjectAt(j));
            // A thread never joins itself: it is left out.
            if (!thread->StopRequested() && llk::pThread::Current() != thread)
                return thread;
        }
    }
    return nullptr;
}

uint32_t cEventListener::RemoveEvent(llk::pActiveObject* actor, const uint64_t* tag)
{
    llk::cMutexGuard guard(mRecord->mutex);
    llk::cObjectMap* threads = mRecord->threads;
    auto* tags = static_cast<llk::cObjectMap*>(threads->FindByKey(llk::KeyOf(actor)));
    if (!tags)
        return llk::kAlreadyPresent;
    // Held across the joins: another caller may change the maps while the mutex is given up.
    tags->Retain();
    uint32_t code = llk::kOK;
    if (tag) {
        auto* thread = static_cast<cEventThread*>(tags->FindByKey(*tag));
        if (thread) {
            thread->Retain();
            StopThread(thread);
            // By object again: meanwhile another caller may have removed this thread and
            // registered a new one under the same tag, which must stay.
            tags->RemoveObject(thread, true);
            thread->Release();
        } else {
            code = llk::kAlreadyPresent;
        }
    } else {
        // Takes the first entry anew each time, as the map may have changed during the join; the
        // loop ends when there is none.
        while (auto* thread = static_cast<cEventThread*>(tags->ObjectAt(0))) {
            thread->Retain();
            StopThread(thread);
            tags->RemoveObject(thread, true);
            thread->Release();
        }
    }
    // Removing this very map, not the actor's key, spares a newer map that the actor may have been
    // given during a join.
    if (tags->Count() == 0)
        threads->RemoveObject(tags, true);
    tags->Release();
    return code;
}

void cEventListener::ReleaseEventData(llk::cData* block)
{
    if (!block)
        return;
    // The listener threads draw from this pool under the same mutex. Blocks of failed waits do not
    // come this way; the thread gives them back itself.
    llk::cMutexGuard guard(mRecord->mutex);
    block->Clear();
    mRecord->pool->Give(block);
}

} // namespace lrx
