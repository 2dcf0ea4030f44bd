/*
 * Ties a scheduler to the listener, ticker and offloader that feed its actors, and passes calls on
 * to them. Work reaches an actor as an activity whose second value tells its kind: a tick, a
 * request, an object or a finished job. Ticker and offloader appear on first use, so calls that
 * cancel, halt or flush ask for them without creating them. RemoveActor silences these sources
 * before it unregisters the actor.
 */
#include "Helper.h"

#include "Actor.h"
#include "EventListener.h"
#include "Global.h"
#include "Producer.h"
#include "UnionListener.h"
#include "llk/AutoreleasePool.h"
#include "llk/Function.h"
#include "llk/LibraryConfiguration.h"
#include "llk/Mutex.h"

namespace lrx {

namespace {
constexpr uint32_t kRunnerPriorityLevel = 4;
constexpr uint32_t kDefaultTimeout = 150;
const char* const kFunctionPool = "cFunction";

template <typename T> void ReleaseAtomic(std::atomic<T*>& field)
{
    // The exchange empties the field before the release, so the same object cannot be released
    // twice through it.
    if (T* object = field.exchange(nullptr))
        object->Release();
}
} // namespace

// --- cHelperDelegate ---

cHelperDelegate* cHelperDelegate::New(cGlobal* global)
{
    return llk::tFactory::Make<cHelperDelegate>([&](cHelperDelegate* d) { return d->Init(global); });
}

uint32_t cHelperDelegate::Init(cGlobal* global)
{
    // Checked here because Recycle uses the pointer without a test. The context is not retained,
    // so it has to outlive the delegate.
    if (!global)
        return llk::kCannotOpen;
    mGlobal = global;
    return llk::kOK;
}

void cHelperDelegate::Recycle(llk::cFunction* function, bool keep)
{
    // With keep set, the function is still carried by the job's completion activity; pooling it
    // now would let it be handed out while in use.
    if (keep || !function)
        return;
    // Reset comes before the return, since another thread may take the function as soon as it is
    // in the pool.
    function->Reset();
    mGlobal->ReturnToPool(kFunctionPool, function);
}

void cHelperDelegate::JobDone(llk::cFunction* function, bool keep)
{
    Recycle(function, keep);
}

void cHelperDelegate::JobDropped(llk::cFunction* function, bool keep)
{
    Recycle(function, keep);
}

// --- cHelper ---

void cHelper::ReadSchedulerSettings(llk::tSchedulerSettings* settings)
{
    ReadSchedulerSettings(cGlobal::Configuration(), settings);
}

void cHelper::ReadSchedulerSettings(llk::cXMLBundle* configuration, llk::tSchedulerSettings* settings)
{
    // Frees the autoreleased objects of the reading on return; just numbers are copied into the
    // settings.
    llk::cAutoreleasePool pool;
    llk::tLibraryConfiguration values;
    llk::ReadLibraryConfiguration(configuration, &values);
    uint32_t minimum = values.concurrencyMin, maximum = values.concurrencyMax,
             stride = values.schedulerStride;
    ClampSchedulerConcurrency(&minimum, &maximum, &stride);
    uint32_t timeout = values.schedulerTimeout;
    // Keeps the timeout within 10 to 200: 5 becomes 10, 150 stays, 500 becomes 200.
    timeout = timeout <= 9 ? 10 : (timeout > kMaximumTimeout ? kMaximumTimeout : timeout);
    *settings = llk::tSchedulerSettings{minimum, maximum, stride, timeout, kRunnerPriorityLevel};
}

bool cHelper::UnionListenerWanted(llk::cXMLBundle* configuration)
{
    llk::cAutoreleasePool pool;
    llk::tLibraryConfiguration values;
    llk::ReadLibraryConfiguration(configuration, &values);
    return values.producerUnion;
}

cHelper* cHelper::Create(cProducer* producer)
{
    return llk::tFactory::Make<cHelper>([&](cHelper* helper) { return helper->SetUp(producer); });
}

uint32_t cHelper::SetUp(cProducer* producer)
{
    // Without a producer the configuration is not read, and the structure's own defaults go to the
    // scheduler.
    llk::tSchedulerSettings settings;
    if (producer)
        ReadSchedulerSettings(&settings);
    mMutex = llk::Retained(llk::cMutex::New());
    mScheduler = llk::Retained(llk::cActiveScheduler::New(settings, nullptr, nullptr));
    if (!mMutex || !mScheduler)
        return llk::kNoMemory;
    // Fails when no library context exists, so a helper cannot be created before cGlobal.
    mDelegate = llk::Retained(cHelperDelegate::New(cGlobal::Get()));
    if (!mDelegate)
        return llk::kNoMemory;
    if (producer) {
        // Both are needed: a producer that offers unions and a configuration that does not switch
        // them off.
        const bool unions = producer->OffersUnions() && UnionListenerWanted(cGlobal::Configuration());
        // The type is spelled out because the two branches make different classes and the
        // conditional needs one common pointer type.
        mListener = unions ? llk::Retained<pListener>(cUnionListener::New(mScheduler, producer))
                           : llk::Retained<pListener>(cEventListener::New(mScheduler, producer));
        if (!mListener)
            return llk::kNoMemory;
        mProducer = llk::Retained(producer);
    }
    return llk::kOK;
}

cHelper::~cHelper()
{
    // Comes first so that no actor runs while the parts it uses are taken down. The offloader goes
    // before the delegate, which it calls for finished and dropped jobs, and the parts built on
    // the scheduler go before the scheduler.
    if (mScheduler)
        mScheduler->UnregisterAll();
    ReleaseAtomic(mOffloader);
    llk::ReleaseField(mListener);
    ReleaseAtomic(mTicker);
    llk::ReleaseField(mProducer);
    llk::ReleaseField(mDelegate);
    llk::ReleaseField(mScheduler);
    llk::ReleaseField(mMutex);
}

template <typename T, typename Make> T* cHelper::Lazy(std::atomic<T*>& field, bool make, Make create)
{
    // Fast path without the lock. The acquire pairs with the release store below, so a thread that
    // sees the pointer also sees the finished object.
    T* object = field.load(std::memory_order_acquire);
    // With make false, null means that the object has not been used so far.
    if (object || !make)
        return object;
    // Declared before the guard and so destroyed after it: the autoreleased objects are freed once
    // the mutex is left.
    llk::cAutoreleasePool pool;
    llk::cMutexGuard guard(mMutex);
    // Looks again under the lock, because another thread may have created the object while this
    // one waited; without this a second one would replace it and the first would leak.
    object = field.load(std::memory_order_acquire);
    if (!object) {
        // If creation fails the field stays null: callers must test the result, and a later call
        // tries again.
        object = llk::Retained(create());
        field.store(object, std::memory_order_release);
    }
    return object;
}

llk::cActiveTicker* cHelper::Ticker(bool make)
{
    return Lazy(mTicker, make, [this] { return llk::cActiveTicker::New(mScheduler); });
}

llk::cActiveOffloader* cHelper::Offloader(bool make)
{
    return Lazy(mOffloader, make, [this] { return llk::cActiveOffloader::New(mScheduler, mDelegate); });
}

uint32_t cHelper::ScheduleActor(llk::pActiveObject* actor, uint8_t priority)
{
    return mScheduler->Register(actor, priority);
}

uint32_t cHelper::HaltActor(llk::pActiveObject* actor)
{
    // Stops the actor and drops its offloaded jobs, but unlike RemoveActor leaves it registered,
    // with its timers and events in place.
    if (!mScheduler->IsRegistered(actor))
        return llk::kNotFound;
    const uint32_t code = mScheduler->Halt(actor, true);
    if (llk::cActiveOffloader* offloader = Offloader(false))
        offloader->DropFor(actor, nullptr, MayWaitForCallbacks());
    return code;
}

uint32_t cHelper::RemoveActor(llk::pActiveObject* actor)
{
    if (!mScheduler->IsRegistered(actor))
        return llk::kNotFound;
    // A null key stands for the actor's timers as a whole, where CancelTimer passes the address of
    // one key.
    if (llk::cActiveTicker* ticker = Ticker(false))
        ticker->Remove(actor, nullptr);
    if (mListener)
        mListener->RemoveEvent(actor, 0);
    // A callback thread waits for no callback (the one running may wait for the caller's), nor
    // does the exit-time stop; the job keeps its actor and function until it has run.
    if (llk::cActiveOffloader* offloader = Offloader(false))
        offloader->DropFor(actor, nullptr, MayWaitForCallbacks());
    mScheduler->Unregister(actor, true);
    return llk::kOK;
}

uint32_t cHelper::PostRequest(llk::pActiveObject* actor, uint64_t value, bool refuse, uint8_t priority)
{
    // The caller decides on the refusal; nothing reaches the scheduler then.
    if (refuse)
        return llk::kNotSupported;
    return mScheduler->Post(actor, llk::tActivity{value, kActivityWork, 0}, nullptr, priority);
}

uint32_t cHelper::PostObjectRequest(llk::pActiveObject* actor, uint64_t value, llk::pObject* object,
                                    uint8_t priority)
{
    // The object travels beside the activity, and the kind tells the actor to expect it.
    return mScheduler->Post(actor, llk::tActivity{value, kActivityObject, 0}, object, priority);
}

uint32_t cHelper::AddEvent(llk::pActiveObject* actor, uint64_t tag, void* event)
{
    return mListener ? mListener->AddEvent(actor, tag, event) : llk::kBusy;
}

uint32_t cHelper::RemoveEvent(llk::pActiveObject* actor, uint64_t tag)
{
    return mListener ? mListener->RemoveEvent(actor, tag) : llk::kBusy;
}

void cHelper::ReturnEventData(llk::cData* block)
{
    // Without a listener nothing happens to the block.
    if (mListener)
        mListener->ReturnData(block);
}

uint32_t cHelper::Offload(llk::pActiveObject* actor, llk::cFunction* function, uint8_t priority)
{
    // Makes the offloader on first use. No completion activity is passed, so the actor is not told
    // when the job ends; OffloadWithData is for that.
    llk::cActiveOffloader* offloader = Offloader(true);
    return offloader ? offloader->Post(actor, function, priority) : llk::kNoMemory;
}

uint32_t cHelper::OffloadWithData(llk::pActiveObject* actor, uint64_t data, llk::cFunction* function,
                                  uint8_t priority)
{
    llk::cActiveOffloader* offloader = Offloader(true);
    if (!offloader)
        return llk::kNoMemory;
    // The activity is posted to the actor when the job is finished, with the data as its first
    // value to tell jobs apart.
    return offloader->PostData(actor, function, llk::tActivity{data, kActivityJobDone, 0}, priority);
}

void cHelper::FlushOffloaded(llk::pActiveObject* actor, llk::cActiveOffloader::tFilter predicate,
                             void* context)
{
    if (llk::cActiveOffloader* offloader = Offloader(false))
        offloader->FlushFor(actor, predicate, context, false);
}

void cHelper::FlushOffloadedFunction(llk::pActiveObject* actor, llk::cFunction* function)
{
    // Drops jobs of this one function and passes false for waiting, so a job already running may
    // still be at work on return.
    if (llk::cActiveOffloader* offloader = Offloader(false))
        offloader->DropFor(actor, function, false);
}

uint32_t cHelper::StartTimer(llk::pActiveObject* actor, uint64_t key, uint64_t value, uint32_t period,
                             bool repeat)
{
    llk::cActiveTicker* ticker = Ticker(true);
    if (!ticker)
        return llk::kNoMemory;
    // The key has two uses: it is the first value of the tick activity, and it names the timer for
    // RestartTimer and CancelTimer.
    return ticker->Add(actor, llk::tActivity{key, kActivityTick, value}, nullptr, period, repeat);
}

uint32_t cHelper::RestartTimer(llk::pActiveObject* actor, uint64_t key, uint32_t period)
{
    // No ticker means that no timer was ever started, so there is nothing to restart and none is
    // made.
    llk::cActiveTicker* ticker = Ticker(false);
    return ticker ? ticker->Restart(actor, key, period) : llk::kBusy;
}

uint32_t cHelper::CancelTimer(llk::pActiveObject* actor, uint64_t key)
{
    llk::cActiveTicker* ticker = Ticker(false);
    return ticker ? ticker->Remove(actor, &key) : llk::kBusy;
}

void cHelper::ClampSchedulerConcurrency(uint32_t* minimum, uint32_t* maximum, uint32_t* stride)
{
    // Limits given the wrong way round are accepted: 8 and 2 become 2 and 8. Two zeros pass here
    // and are both raised to 1 below.
    if (*minimum > *maximum) {
        const uint32_t swapped = *minimum;
        *minimum = *maximum;
        *maximum = swapped;
    }
    if (*minimum == 0)
        *minimum = 1;
    if (*maximum > kMaximumConcurrency)
        *maximum = kMaximumConcurrency;
    // A maximum of 0 would let no runner start: every request would wait for ever.
    if (*maximum == 0)
        *maximum = 1;
    *stride = *stride <= 4 ? 5 : (*stride > kMaximumStride ? kMaximumStride : *stride);
}

void cHelper::SetSchedulerConcurrency(uint32_t minimum, uint32_t maximum, uint32_t stride)
{
    // Values come from applications through the supervisor: the same limits as the configuration.
    ClampSchedulerConcurrency(&minimum, &maximum, &stride);
    // The caller has no say in the timeout: it becomes 150 here, also when the configuration had
    // set another.
    mScheduler->SetSettings(
        llk::tSchedulerSettings{minimum, maximum, stride, kDefaultTimeout, kRunnerPriorityLevel});
}

void cHelper::GetSchedulerConcurrency(uint32_t* minimum, uint32_t* maximum, uint32_t* stride)
{
    llk::tSchedulerSettings settings;
    mScheduler->GetSettings(&settings);
    // Each output may be null when the caller does not need that value.
    if (minimum)
        *minimum = settings.minimum;
    if (maximum)
        *maximum = settings.maximum;
    if (stride)
        *stride = settings.stride;
}

void cHelper::GetSchedulerStatistics(llk::tSchedulerStatistics* statistics)
{
    mScheduler->GetStatistics(statistics);
}

} // namespace lrx
