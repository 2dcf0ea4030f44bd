/*
 * Builds a scheduler for a producer's actors and routes what they ask for to it, to the event
 * listener, or to a ticker and an offloader. An actor comes in through ScheduleActor, gets its
 * posts, ticks and job data as activities told apart by type, and leaves through RetireActor,
 * which halts it, shuts it down and removes it. Finished or dropped jobs come back through the
 * offloader's delegate calls and end in the context's pool. Calls that only cancel or flush never
 * create the ticker or the offloader.
 */
#include "Helper.h"

#include "Actor.h"

#include "EventListener.h"
#include "ExitingThread.h"
#include "Global.h"
#include "Producer.h"
#include "llk/ActiveTicker.h"
#include "llk/Function.h"
#include "llk/Mutex.h"
#include "llk/XMLBundle.h"

#include <algorithm>

namespace lrx {

namespace {

constexpr uint32_t kMaxThreads = 32;

// Orders the pair, lifts a minimum of 0 to 1 and caps both at 32.
void ClampThreads(llk::tSchedulerSettings* s)
{
    if (s->minimum > s->maximum)
        std::swap(s->minimum, s->maximum);
    // The minimum is settled first because the maximum is then lifted to it: {0, 0} ends as {1, 1}
    // and {40, 50} as {32, 32}.
    s->minimum = std::min(std::max(s->minimum, 1u), kMaxThreads);
    s->maximum = std::min(std::max(s->maximum, s->minimum), kMaxThreads);
}

} // namespace

llk::tSchedulerSettings SchedulerSettingsFrom(llk::cXMLBundle* configuration)
{
    llk::tSchedulerSettings s; // 1, 6, 5, 150, 4
    // Without a configuration the defaults stand, and the limits below leave them as they are.
    if (configuration) {
        configuration->GetUInt32("Settings/Scheduler/Concurrency/Min", &s.minimum);
        configuration->GetUInt32("Settings/Scheduler/Concurrency/Max", &s.maximum);
        configuration->GetUInt32("Settings/Scheduler/Stride", &s.stride);
        configuration->GetUInt32("Settings/Scheduler/Timeout", &s.timeout);
    }
    ClampThreads(&s);
    s.stride = std::min(std::max(s.stride, 5u), 32u);
    s.timeout = std::min(std::max(s.timeout, 10u), 200u);
    return s;
}

llk::tSchedulerSettings ClampedConcurrency(uint32_t minimum, uint32_t maximum, uint32_t stride)
{
    llk::tSchedulerSettings s;
    s.minimum = minimum;
    s.maximum = maximum;
    s.stride = stride;
    ClampThreads(&s);
    return s;
}

cHelper* cHelper::Create(cGlobal* context, cProducer* producer)
{
    return llk::tFactory::Make<cHelper>([&](cHelper* h) { return h->Setup(context, producer); });
}

uint32_t cHelper::Setup(cGlobal* context, cProducer* producer)
{
    if (!context)
        return llk::kNoMemory;
    mContext = context;
    const llk::tSchedulerSettings settings =
        producer ? SchedulerSettingsFrom(context->Settings()) : llk::tSchedulerSettings{};
    mLock = llk::Retained(llk::cMutex::New());
    mScheduler = llk::Retained(llk::cActiveScheduler::New(settings, nullptr, nullptr));
    if (!mLock || !mScheduler)
        return llk::kNoMemory;
    // The listener is handed the scheduler, so it can be made only now. Without a producer it
    // stays null, and AddEvent and RemoveEvent answer 4.
    if (producer) {
        mListener = llk::Retained(cEventListener::Create(mScheduler, producer->EventFunctions()));
        if (!mListener)
            return llk::kNoMemory;
    }
    mProducer = llk::Retained(producer);
    return llk::kOK;
}

cHelper::~cHelper()
{
    // Setup may have failed before the scheduler was made, hence the test. Actors come off before
    // the offloader, listener and ticker that serve them go.
    if (mScheduler)
        mScheduler->UnregisterAll();
    llk::ReleaseField(mOffloader);
    // The listener's threads end before the producer they wait in goes.
    llk::ReleaseField(mListener);
    llk::ReleaseField(mTicker);
    llk::ReleaseField(mProducer);
    // The offloader, listener and ticker were all built on the scheduler, so it is released after
    // them.
    llk::ReleaseField(mScheduler);
    llk::ReleaseField(mLock);
}

uint32_t cHelper::AddEvent(llk::pActiveObject* actor, uint64_t tag, EVENT_HANDLE event)
{
    return mListener ? mListener->AddEvent(actor, tag, event) : 4;
}

uint32_t cHelper::RemoveEvent(llk::pActiveObject* actor, const uint64_t* tag)
{
    return mListener ? mListener->RemoveEvent(actor, tag) : 4;
}

void cHelper::EndListenerThreads()
{
    if (mListener)
        mListener->EndThreads();
}

void cHelper::ReleaseEventData(llk::cData* block)
{
    if (mListener)
        mListener->ReleaseEventData(block);
}

llk::cActiveTicker* cHelper::Ticker(bool make)
{
    // Two threads may ask at the same time on first use; under the lock one makes the ticker and
    // the other finds it. The pointer carries no reference of its own and lasts as long as the
    // helper.
    llk::cMutexGuard guard(mLock);
    if (!mTicker && make)
        mTicker = llk::Retained(llk::cActiveTicker::New(mScheduler));
    return mTicker;
}

llk::cActiveOffloader* cHelper::Offloader(bool make)
{
    llk::cMutexGuard guard(mLock);
    // The helper passes itself as the delegate, which is how JobDone and JobDropped get called.
    if (!mOffloader && make)
        mOffloader = llk::Retained(llk::cActiveOffloader::New(mScheduler, this));
    return mOffloader;
}

uint32_t cHelper::ScheduleActor(llk::pActiveObject* actor, uint8_t priority)
{
    return mScheduler->Register(actor, priority);
}

uint32_t cHelper::RemoveActor(llk::pActiveObject* actor)
{
    if (!mScheduler->IsRegistered(actor))
        return llk::kNotFound;
    // What can still feed the actor is cut off first, ticks, then events, then jobs, and the
    // registration goes last. Asking with false avoids making a ticker only to find nothing in it.
    if (llk::cActiveTicker* ticker = Ticker(false))
        ticker->Remove(actor, nullptr);
    if (mListener)
        mListener->RemoveEvent(actor, nullptr);
    // A callback thread waits for no callback (the run may wait for the caller's), nor does the
    // exit-time stop; the job keeps its actor and function until it has run.
    if (llk::cActiveOffloader* offloader = Offloader(false))
        offloader->DropFor(actor, nullptr, MayWaitForCallbacks());
    mScheduler->Unregister(actor, true);
    return llk::kOK;
}

uint32_t cHelper::DetachActor(llk::pActiveObject* actor)
{
    if (!mScheduler->IsRegistered(actor))
        return llk::kNotFound;
    // Only the run is halted and the jobs dropped here; ticks and events stay until RemoveActor
    // clears them.
    const uint32_t code = mScheduler->Halt(actor, true);
    if (llk::cActiveOffloader* offloader = Offloader(false))
        offloader->DropFor(actor, nullptr, false);
    return code;
}

uint32_t cHelper::PostRequest(llk::pActiveObject* actor, uint64_t data, bool refuse, uint8_t priority)
{
    if (refuse)
        return llk::kNotSupported;
    llk::tActivity activity;
    activity.value = data;
    activity.type = kActivityRequest;
    return mScheduler->Post(actor, activity, nullptr, priority);
}

uint32_t cHelper::PostObjectRequest(llk::pActiveObject* actor, uint64_t data, llk::pObject* object, uint8_t priority)
{
    llk::tActivity activity;
    activity.value = data;
    activity.type = kActivityObjectRequest;
    return mScheduler->Post(actor, activity, object, priority);
}

uint32_t cHelper::StartTimer(llk::pActiveObject* actor, uint64_t key, uint64_t data, uint32_t period, bool mode)
{
    llk::cActiveTicker* ticker = Ticker(true);
    if (!ticker)
        return llk::kNoMemory;
    // The key travels as the activity's value and is what CancelTimer removes by; the caller's
    // data goes in extra.
    llk::tActivity activity;
    activity.value = key;
    activity.type = kActivityTick;
    activity.extra = data;
    return ticker->Add(actor, activity, nullptr, period, mode);
}

uint32_t cHelper::CancelTimer(llk::pActiveObject* actor, uint64_t key)
{
    llk::cActiveTicker* ticker = Ticker(false);
    if (!ticker)
        return 4;
    // Key 0 becomes no key, as RemoveActor passes it for the whole actor, so a timer started under
    // key 0 cannot be cancelled on its own.
    return ticker->Remove(actor, key == 0 ? nullptr : &key);
}

uint32_t cHelper::Offload(llk::pActiveObject* actor, llk::cFunction* job, uint8_t priority)
{
    llk::cActiveOffloader* offloader = Offloader(true);
    return offloader ? offloader->Post(actor, job, priority) : llk::kNoMemory;
}

uint32_t cHelper::OffloadWithData(llk::pActiveObject* actor, uint64_t data, llk::cFunction* job, uint8_t priority)
{
    llk::cActiveOffloader* offloader = Offloader(true);
    if (!offloader)
        return llk::kNoMemory;
    llk::tActivity activity;
    activity.value = data;
    activity.type = kActivityOffloadData;
    return offloader->PostData(actor, job, activity, priority);
}

void cHelper::RunOnOffloader(llk::pActiveObject* actor, llk::cActiveOffloader::tFilter filter, void* context)
{
    // Where no offloader was made there can be no job to run.
    if (llk::cActiveOffloader* offloader = Offloader(false))
        offloader->FlushFor(actor, filter, context, false);
}

void cHelper::StopScheduler()
{
    mScheduler->Stop();
}

void cHelper::GetSchedulerStatistics(llk::tSchedulerStatistics* statistics)
{
    mScheduler->GetStatistics(statistics);
}

void cHelper::GetSchedulerConcurrency(llk::tSchedulerSettings* settings)
{
    // Read into a copy, so that the caller's other fields, such as the timeout, stay as they were.
    llk::tSchedulerSettings current;
    mScheduler->GetSettings(&current);
    settings->minimum = current.minimum;
    settings->maximum = current.maximum;
    settings->stride = current.stride;
}

void cHelper::SetSchedulerConcurrency(uint32_t minimum, uint32_t maximum, uint32_t stride)
{
    mScheduler->SetSettings(ClampedConcurrency(minimum, maximum, stride));
}

void cHelper::Recycle(llk::cFunction* function, bool posted)
{
    // A job passed on to an actor is still in use there and must not be reset.
    if (posted || !function || !mContext)
        return;
    // Reset comes before pooling, since another thread may take the function as soon as it is in
    // the pool.
    function->Reset();
    mContext->ReturnToPool("cFunction", function);
}

void cHelper::JobDone(llk::cFunction* function, bool posted)
{
    Recycle(function, posted);
}

void cHelper::JobDropped(llk::cFunction* function, bool posted)
{
    Recycle(function, posted);
}

void RetireActor(cHelper* helper, pActor* actor)
{
    if (!actor)
        return;
    // The halt ends the actor's current run, so Shutdown does not run beside it. Removal follows
    // Shutdown and so also clears what was still registered until then. Without a helper, Shutdown
    // alone is run.
    if (helper)
        helper->DetachActor(actor);
    actor->Shutdown();
    if (helper)
        helper->RemoveActor(actor);
}

} // namespace lrx
