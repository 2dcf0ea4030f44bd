/*
 * Runs a module's work on a scheduler worker. PostRequest and PostMessage queue an item and post
 * an activity through the helper; OnActivity then drains that queue, answers feature requests from
 * the feature layer and hands the rest to virtual hooks. A feature change queues the application's
 * callbacks as offloaded jobs, and while a tracked job is pending further writes are parked in
 * mDeferred until it finishes or is dropped. InitQueues has to succeed before anything is posted.
 * The posting threads and the worker share the queues and their flags under mMutex, which is
 * released before a request or message is served.
 */
#include "Actor.h"

#include "Aggregate.h"
#include "Global.h"
#include "Helper.h"
#include "LibraryGlobals.h"
#include "Proxy.h"
#include "llk/Console.h"
#include "llk/Data.h"
#include "llk/Dictionary.h"
#include "llk/Function.h"
#include "llk/Mutex.h"
#include "llk/ObjectGrid.h"
#include "llk/ObjectList.h"
#include "llk/ObjectMap.h"
#include "llk/ObjectQueue.h"
#include "llk/ObjectWorks.h"
#include "llk/Request.h"
#include "llk/Runtime.h"
#include "llk/String.h"

#include <cstring>

namespace lrx {

namespace {

// The same pool name has to be used for taking and returning, so that recycled jobs and messages
// come back as the type the casts here expect.
const char* const kFunctionPool = "cFunction";
const char* const kMessagePool = "cMessage";
constexpr uint32_t kWorksReserve = 8;
constexpr uint8_t kWorkPriority = 255;
constexpr uint8_t kCallbackPriority = 255;

// One registration: the application's function, its context and the module's handle.
class cFCallback : public llk::pObject
{
    friend struct llk::tFactory;

public:
    static cFCallback* New(tInvalidationCallback callback, void* context, uint64_t handle)
    {
        return llk::tFactory::Make<cFCallback>([&](cFCallback* c) {
            c->mCallback = callback;
            c->mContext = context;
            c->mHandle = handle;
            return llk::kOK;
        });
    }
    tInvalidationCallback mCallback = nullptr;
    void* mContext = nullptr;
    // Handed to the application as the callback's first argument; 0 when the actor had no owner at
    // registration.
    uint64_t mHandle = 0;

private:
    cFCallback() = default;
};

// Runs on an offloader thread with the invalidation marker set.
llk::pObject* InvokeCallback(llk::pObject* context, llk::pObject* argument)
{
    auto* callback = static_cast<cFCallback*>(context);
    auto* name = static_cast<llk::cString*>(argument);
    // The marker makes OnCallbackThread true for whatever the application calls from inside its
    // callback.
    llk::SetThreadValue(reinterpret_cast<void*>(kInvalidationThreadMarker));
    callback->mCallback(reinterpret_cast<void*>(callback->mHandle), name ? name->Text() : nullptr,
                        callback->mContext);
    // Cleared again, or this thread would still count as a callback thread after the call has
    // returned.
    llk::SetThreadValue(nullptr);
    return nullptr;
}

// Which queued callback jobs to drop (all for a null callback), and whether the pending tracked
// job was among them: a dropped job never reports back, so the writes it holds must go on.
struct tCallbackMatch
{
    tInvalidationCallback callback;
    const char* name;
    // Compared by address only, to recognise the tracked job among those being dropped.
    llk::pObject* pending;
    bool droppedPending;
};

bool MatchesCallback(llk::cFunction* function, void* context)
{
    // Other jobs carry other context and argument types, so the casts below hold only for
    // functions that run InvokeCallback.
    if (function->Callback() != InvokeCallback)
        return false;
    auto* match = static_cast<tCallbackMatch*>(context);
    bool drop = true;
    if (match->callback) {
        auto* callback = static_cast<cFCallback*>(function->Context());
        auto* name = static_cast<llk::cString*>(function->Argument());
        // Both the function and the feature name have to match. The same function registered for
        // another feature keeps its queued jobs.
        drop = callback && name && callback->mCallback == match->callback &&
               std::strcmp(name->Text(), match->name) == 0;
    }
    if (drop && function == match->pending)
        match->droppedPending = true;
    return drop;
}

} // namespace

namespace {

// One flag per thread: set by RunExitStopOnThisThread and not cleared again, while other threads
// keep their own false.
thread_local bool tRunsExitStop = false;

} // namespace

bool OnCallbackThread()
{
    // One shared bit is enough, so both markers count: 0xF00D0001 and 0xF00D0002 each leave
    // 0xF00D0000 under the mask. Any other use of the runtime thread value has to keep clear of
    // these bits.
    return (reinterpret_cast<uintptr_t>(llk::GetThreadValue()) & kCallbackMarkerBits) != 0;
}

void RunExitStopOnThisThread()
{
    tRunsExitStop = true;
}

bool MayWaitForCallbacks()
{
    return !tRunsExitStop && !OnCallbackThread();
}

pActor::~pActor()
{
    llk::ReleaseField(mCallbacks);
    llk::ReleaseField(mPolling);
    llk::ReleaseField(mWorks);
    llk::ReleaseField(mDeferred);
    llk::ReleaseField(mMessages);
    llk::ReleaseField(mDeferredMessages);
    llk::ReleaseField(mAggregate);
    llk::ReleaseField(mPendingJob);
    // Released last because mWorks was built on this mutex. mOwner is not released, as no
    // reference to it was taken.
    llk::ReleaseField(mMutex);
}

// Parts made before a failure stay in their fields and are released by the destructor. The null
// checks on mWorks and mMessages in the posting methods cover an actor whose queues were not made.
uint32_t pActor::InitQueues(pProxy* owner, cAggregate* aggregate)
{
    mMutex = llk::Retained(llk::cMutex::New());
    if (!mMutex)
        return llk::kNoMemory;
    // The works share the actor's mutex, so taking a request and updating the flags around it
    // happen under one lock.
    mWorks = llk::Retained(llk::cObjectWorks::New(kWorksReserve, mMutex));
    mDeferred = llk::Retained(llk::cObjectQueue::New(0));
    mMessages = llk::Retained(llk::cObjectQueue::New(0));
    mDeferredMessages = llk::Retained(llk::cObjectQueue::New(0));
    if (!mWorks || !mDeferred || !mMessages || !mDeferredMessages)
        return llk::kNoMemory;
    mOwner = owner;
    llk::ReleaseField(mAggregate);
    mAggregate = llk::Retained(aggregate);
    return llk::kOK;
}

cHelper* pActor::Helper() const
{
    return mAggregate ? mAggregate->Helper() : nullptr;
}

cProducer* pActor::Producer() const
{
    return mAggregate ? mAggregate->Producer() : nullptr;
}

cGlobal* pActor::Global() const
{
    // Unlike Helper and Producer, this falls back to the process-wide object when there is no
    // aggregate.
    return mAggregate ? mAggregate->Global() : cGlobal::Get();
}

// Queues the request, wakes the worker if needed and blocks until the request is finished or the
// time runs out. The returned code describes the delivery; the outcome of the operation is the
// result stored in the request.
uint32_t pActor::PostRequest(llk::cRequest* request, uint32_t timeout, uint8_t priority)
{
    if (!mWorks)
        return llk::kClosed;
    // Set before the request is queued, so one that is dropped without being served already reads
    // as closed.
    request->SetResult(llk::kClosed);
    {
        llk::cMutexGuard guard(mMutex);
        const uint32_t code = mWorks->Submit(request, priority);
        if (code != llk::kOK)
            return code;
        // The wake-up is skipped only while a loop runs and a further one is already posted. The
        // flags err towards one post too many: a loop that finds nothing to take simply returns.
        // If the post fails the flag stays as it was, so the next request can try again.
        if (!mRequestsPosted || !mRequestsRunning) {
            cHelper* helper = Helper();
            if (helper && helper->PostRequest(this, 0, false, kWorkPriority) == llk::kOK)
                mRequestsPosted = true;
        }
    }
    // Waits after the guard's scope has ended, because RequestLoop needs the same mutex to take
    // the request.
    const uint32_t code = mWorks->WaitFor(request, timeout);
    if (code == llk::kTimedOut) {
        // The request is withdrawn before returning, since the caller may stop using it after a
        // timeout.
        mWorks->Cancel(request, 0);
        return llk::kTimedOut;
    }
    return code;
}

uint32_t pActor::PostRequestAndWait(llk::cRequest* request, uint8_t priority)
{
    return PostRequest(request, 0, priority);
}

uint32_t pActor::PostMessage(llk::cMessage* message, uint8_t priority)
{
    if (!mMessages)
        return llk::kClosed;
    llk::cMutexGuard guard(mMutex);
    const uint32_t code = mMessages->Push(message, priority);
    // Skipped only when a loop is posted and the last pop found the queue empty; that posted loop
    // will pick this message up as well. Nobody waits for a message, so the code returned tells
    // only whether it was queued.
    if (code == llk::kOK && (!mMessagesPosted || !mMessagesEmpty)) {
        cHelper* helper = Helper();
        if (helper && helper->PostRequest(this, 1, false, kWorkPriority) == llk::kOK)
            mMessagesPosted = true;
    }
    return code;
}

void pActor::CloseRequests(bool closed)
{
    if (mWorks)
        mWorks->SetClosed(closed);
}

void pActor::ResetQueues()
{
    if (!mWorks)
        return;
    llk::cMutexGuard guard(mMutex);
    // Parked requests are in progress for the works: end them here so their callers wake.
    while (llk::pObject* item = mDeferred->Pop(false)) {
        // The result goes in before Finish, because Finish lets the waiting caller go on and read
        // it.
        static_cast<llk::cRequest*>(item)->SetResult(llk::kClosed);
        mWorks->Finish(item);
        item->Release();
    }
    // Requests that were not taken yet still hold the kClosed that PostRequest stored in them.
    mWorks->Reset();
}

uint32_t pActor::OnActivity(const llk::tActivity* activity, llk::pObject* object)
{
    switch (activity->type) {
    // Keys below kPollingKeyBase belong to subclasses. From there on they are polling timers, and
    // the period in extra selects the list of features to report.
    case kActivityTick:
        if (activity->value < kPollingKeyBase)
            OnTick(activity->value, activity->extra);
        else
            PollingTick(activity->extra);
        break;
    case 11:
        if (auto* block = static_cast<llk::cData*>(object)) {
            // The block goes back to the helper right after this call, so an override has to copy
            // whatever it wants to keep.
            OnEventData(activity->value, block->Bytes(), block->Length());
            if (cHelper* helper = Helper())
                helper->ReturnEventData(block);
        }
        break;
    case kActivityWork:
        if (activity->value == 0)
            RequestLoop();
        else if (activity->value == 1)
            MessageLoop();
        else
            OnWork(activity->value);
        break;
    case kActivityObject:
        OnObject(activity->value, object);
        break;
    case kActivityJobDone:
        // Value 0 is what NotifyInvalidated passes to OffloadWithData for tracked callback jobs,
        // so subclasses must use other values for their own jobs.
        if (activity->value == 0)
            CallbackJobDone(object);
        else
            OnJobDone(activity->value, object);
        break;
    default:
        break;
    }
    return llk::kOK;
}

// Serves requests until none can be taken. One that OnRequest refuses is parked without being
// finished, so its caller keeps waiting while the loop goes on. With a callback job pending, a
// write followed by a read therefore leaves the write parked and answers the read.
void pActor::RequestLoop()
{
    {
        llk::cMutexGuard guard(mMutex);
        // Cleared before the first take, so a request submitted from now on posts another loop
        // instead of relying on this one.
        mRequestsPosted = false;
        mRequestsRunning = true;
    }
    for (;;) {
        llk::pObject* item = nullptr;
        {
            llk::cMutexGuard guard(mMutex);
            // Taking and updating the flag form one step under the lock. A request submitted at
            // the same time is either found by this take or sees the flag false and posts a new
            // loop.
            mRequestsRunning = mWorks->TakeNext(&item) == llk::kOK && item;
            if (!mRequestsRunning)
                return;
        }
        auto* request = static_cast<llk::cRequest*>(item);
        if (OnRequest(request)) {
            mWorks->Finish(request);
            continue;
        }
        llk::cMutexGuard guard(mMutex);
        // If the request cannot be parked nothing would ever retry it, so it is finished with an
        // error to wake its caller.
        if (mDeferred->Push(request, 0) != llk::kOK) {
            request->SetResult(llk::kNoMemory);
            mWorks->Finish(request);
        }
    }
}

void pActor::MessageLoop()
{
    cGlobal* global = Global();
    {
        llk::cMutexGuard guard(mMutex);
        mMessagesPosted = false;
        mMessagesEmpty = true;
    }
    for (;;) {
        llk::pObject* item = nullptr;
        {
            llk::cMutexGuard guard(mMutex);
            item = mMessages->Pop(false);
            // Updated under the lock of the pop, so PostMessage sees a flag that agrees with the
            // queue.
            mMessagesEmpty = item == nullptr;
        }
        if (!item)
            return;
        auto* message = static_cast<llk::cMessage*>(item);
        bool done = OnMessage(message);
        if (!done) {
            llk::cMutexGuard guard(mMutex);
            // A message that cannot be parked counts as handled: it is cleared and pooled, and is
            // not offered again.
            done = mDeferredMessages->Push(message, 0) != llk::kOK;
        }
        if (done) {
            message->Clear();
            if (global)
                global->ReturnToPool(kMessagePool, message);
        }
        // Drops the reference that came with Pop; the pool or the deferred queue holds its own.
        message->Release();
    }
}

void pActor::CallbackJobDone(llk::pObject* job)
{
    // Only the job recorded last frees the writes. With two callbacks on one feature, the first
    // job's completion does not match and changes nothing, while the second's clears the field and
    // retries.
    if (job && job == mPendingJob) {
        llk::ReleaseField(mPendingJob);
        // The field is empty by now, otherwise OnRequest would refuse the parked writes again. The
        // finished function is pooled only afterwards, so a job started by a retried write cannot
        // be this same object.
        RetryDeferred();
    }
    if (auto* function = static_cast<llk::cFunction*>(job)) {
        function->Reset();
        if (cGlobal* global = Global())
            global->ReturnToPool(kFunctionPool, function);
    }
}

// Offers parked requests and messages again, after the pending callback job has finished or been
// dropped.
void pActor::RetryDeferred()
{
    for (;;) {
        llk::pObject* front = nullptr;
        {
            llk::cMutexGuard guard(mMutex);
            front = mDeferred->Peek();
            // The extra reference keeps the request alive after Remove takes it out of the queue.
            // It stays at the front while OnRequest runs unlocked, so a second refusal leaves its
            // place unchanged.
            if (front)
                front->Retain();
        }
        if (!front)
            break;
        const bool done = OnRequest(static_cast<llk::cRequest*>(front));
        if (done) {
            llk::cMutexGuard guard(mMutex);
            mDeferred->Remove(front);
            mWorks->Finish(front);
        }
        front->Release();
        // Stopping at the first refusal keeps the order of the writes. With writes A and B parked,
        // A may start a new tracked job; B is then refused and stays until that job is done.
        if (!done)
            break;
    }
    cGlobal* global = Global();
    // The counter is signed so that it can drop below 0 and end the loop.
    for (int level = 255; level >= 0; --level) {
        for (;;) {
            llk::pObject* front = nullptr;
            {
                llk::cMutexGuard guard(mMutex);
                front = mDeferredMessages->Front(static_cast<uint32_t>(level));
                if (front)
                    front->Retain();
            }
            if (!front)
                break;
            auto* message = static_cast<llk::cMessage*>(front);
            const bool done = OnMessage(message);
            if (done) {
                {
                    llk::cMutexGuard guard(mMutex);
                    mDeferredMessages->RemoveFromLevel(front, static_cast<uint32_t>(level));
                }
                message->Clear();
                if (global)
                    global->ReturnToPool(kMessagePool, message);
            }
            front->Release();
            // A refused message holds back only its own level; the walk goes on with the next
            // lower one.
            if (!done)
                break;
        }
    }
}

bool pActor::OnRequest(llk::cRequest* request)
{
    // Requests with another tag count as finished with their result untouched; a subclass that has
    // its own tags handles them before calling this.
    if (request->Tag() != kFeatureRequest)
        return true;
    cFeatures* features = GetFeatures();
    if (!features) {
        request->SetResult(llk::kClosed);
        return true;
    }
    if (request->SubTag() < kSubList || request->SubTag() > kSubIncrement) {
        llk::LogTrace("%s::OnRequest - unknown tag (%x) for request", ClassName(),
                      static_cast<unsigned>(request->SubTag()));
        request->SetResult(llk::kClosed);
        return true;
    }
    // Writes wait while a callback job of an earlier write runs.
    if (request->SubTag() == kSubSet && mPendingJob)
        return false;
    request->SetResult(static_cast<uint32_t>(ServeFeatureRequest(features, request)));
    return true;
}

// Maps the subtag to one record layout and one feature call. The record is the caller's memory,
// reached by unchecked casts, so subtag, record and value type have to agree. Outputs are written
// straight into it while the caller waits.
int32_t pActor::ServeFeatureRequest(cFeatures* f, llk::cRequest* request)
{
    void* data = request->Data();
    switch (request->SubTag()) {
    case kSubList: {
        auto* r = static_cast<tListRecord*>(data);
        // No name lists all features. With a name, selected picks ListSelected over ListAffected.
        // The count goes in as a value and comes back through the same field.
        if (!r->name)
            return f->ListAll(r->buffer, r->recordSize, r->count, &r->count);
        if (r->selected)
            return f->ListSelected(r->name, r->buffer, r->recordSize, r->count, &r->count);
        return f->ListAffected(r->name, r->buffer, r->recordSize, r->count, &r->count);
    }
    case kSubInfo: {
        auto* r = static_cast<tInfoRecord*>(data);
        return f->GetInfo(r->name, r->buffer, r->size);
    }
    case kSubRange: {
        auto* r = static_cast<tRangeRecord*>(data);
        // With neither bound asked for there is nothing to fetch, so this succeeds without looking
        // at the name.
        if ((r->type == LrxFeatureDataInt || r->type == LrxFeatureDataFloat) && !r->minimum && !r->maximum)
            return 0;
        if (r->type == LrxFeatureDataInt)
            return f->GetIntRange(r->name, static_cast<int64_t*>(r->minimum),
                                  static_cast<int64_t*>(r->maximum));
        if (r->type == LrxFeatureDataFloat)
            return f->GetFloatRange(r->name, static_cast<double*>(r->minimum),
                                    static_cast<double*>(r->maximum));
        if (r->type == LrxFeatureDataEnum)
            return f->GetEnumRange(r->name, r->entries, &r->count);
        return kWrongNodeClass;
    }
    case kSubAccess: {
        auto* r = static_cast<tAccessRecord*>(data);
        return f->GetAccess(r->name, &r->readable, &r->writable);
    }
    case kSubGet: {
        auto* r = static_cast<tValueRecord*>(data);
        switch (r->type) {
        case LrxFeatureDataInt:
            return f->GetInt(r->name, static_cast<int64_t*>(r->value));
        case LrxFeatureDataFloat:
            return f->GetFloat(r->name, static_cast<double*>(r->value));
        case LrxFeatureDataEnum:
            return f->GetEnum(r->name, static_cast<const char**>(r->value));
        case LrxFeatureDataString:
            return f->GetString(r->name, static_cast<char*>(r->value), &r->size);
        case LrxFeatureDataBool:
            return f->GetBool(r->name, static_cast<bool*>(r->value));
        case LrxFeatureDataCommand:
            return f->IsCommandDone(r->name, static_cast<bool*>(r->value));
        case LrxFeatureDataRaw:
            return f->GetRaw(r->name, r->value, &r->size);
        default:
            return kWrongNodeClass;
        }
    }
    case kSubSet: {
        auto* r = static_cast<tValueRecord*>(data);
        switch (r->type) {
        case LrxFeatureDataInt:
            // Numbers and booleans are read through the pointer here, so null is caught first.
            // Enum, string and raw values are passed on as pointers for the feature layer to
            // judge.
            return r->value ? f->SetInt(r->name, *static_cast<int64_t*>(r->value)) : kNullOut;
        case LrxFeatureDataFloat:
            return r->value ? f->SetFloat(r->name, *static_cast<double*>(r->value)) : kNullOut;
        case LrxFeatureDataEnum:
            return f->SetEnum(r->name, static_cast<const char*>(r->value));
        case LrxFeatureDataString:
            return f->SetString(r->name, static_cast<const char*>(r->value));
        case LrxFeatureDataBool:
            return r->value ? f->SetBool(r->name, *static_cast<bool*>(r->value)) : kNullOut;
        case LrxFeatureDataCommand:
            return f->RunCommand(r->name);
        case LrxFeatureDataRaw:
            return f->SetRaw(r->name, r->value, &r->size);
        default:
            return kWrongNodeClass;
        }
    }
    case kSubEnumEntry: {
        auto* r = static_cast<tEntryRecord*>(data);
        // The output the caller supplied selects the query: a full record first, then the value,
        // and availability when neither is given.
        if (r->record)
            return f->GetEnumEntry(r->name, r->entry, static_cast<LrxFeatureEnumEntry*>(r->record));
        if (r->value)
            return f->GetEnumEntryValue(r->name, r->entry, r->value);
        return f->IsEnumEntryAvailable(r->name, r->entry, &r->available);
    }
    case kSubEntryName: {
        auto* r = static_cast<tEntryNameRecord*>(data);
        return f->GetEnumEntryName(r->name, r->value, &r->entry);
    }
    case kSubInvalidation:
        return ServeInvalidation(f, static_cast<tInvalidationRecord*>(data));
    case kSubValueSize: {
        auto* r = static_cast<tSizeRecord*>(data);
        uint32_t type = 0;
        int32_t code = f->GetFeatureType(r->name, &type);
        if (code != 0)
            return code;
        // Asking as raw accepts any feature type, otherwise the types must agree: asking for an
        // integer's size on a float feature gives kWrongNodeClass.
        if (r->type != LrxFeatureDataRaw && r->type != type)
            return kWrongNodeClass;
        uint32_t length = 0;
        // A length reported by the feature itself wins over the fixed sizes below.
        if (f->GetRawLength(r->name, &length) == 0) {
            r->size = length;
            return 0;
        }
        switch (type) {
        case LrxFeatureDataInt:
        case LrxFeatureDataFloat:
            r->size = 8;
            return 0;
        case LrxFeatureDataBool:
            r->size = 1;
            return 0;
        case LrxFeatureDataEnum:
        case LrxFeatureDataString:
            // A fixed size, not the length of the current text: an enum feature without a raw
            // length gives 1024 whatever its entry is.
            r->size = 1024;
            return 0;
        default:
            return kWrongNodeClass;
        }
    }
    case kSubIncrement: {
        auto* r = static_cast<tIncrementRecord*>(data);
        if (r->type == LrxFeatureDataInt)
            return f->GetIntIncrement(r->name, static_cast<int64_t*>(r->increment), &r->hasIncrement);
        if (r->type == LrxFeatureDataFloat)
            return f->GetFloatIncrement(r->name, static_cast<double*>(r->increment), &r->hasIncrement);
        return kWrongNodeClass;
    }
    default:
        return llk::kClosed;
    }
}

// --- invalidation callbacks and polling ---

int32_t pActor::ServeInvalidation(cFeatures* features, tInvalidationRecord* record)
{
    if (!record->name || features->GetFeatureType(record->name, nullptr) != 0)
        return llk::kNotFound;
    if (!record->enable) {
        // Disabling with no registrations at all succeeds, so it can be repeated after the last
        // one is gone.
        if (!mCallbacks)
            return 0;
        const uint32_t code = RemoveCallback(record->name, record->callback);
        if (code != 0)
            return static_cast<int32_t>(code);
        if (mCallbacks->Count() > 0)
            return 0;
        StopPolling();
        llk::ReleaseField(mCallbacks);
        return 0;
    }
    if (!mPolling) {
        const int32_t code = StartPolling(features);
        if (code != 0)
            return code;
    }
    if (!mCallbacks) {
        mCallbacks = llk::Retained(llk::cObjectGrid::New(8, 4));
        if (!mCallbacks)
            return llk::kNoMemory;
    }
    return static_cast<int32_t>(
        AddCallback(record->name, record->callback, record->context, mOwner ? mOwner->GetHandle() : 0));
}

namespace {
struct tPollingWalk
{
    llk::cObjectMap* map;
    cGlobal* global;
    bool failed;
};

bool AddPolled(const LrxFeatureInfo* info, void* context)
{
    auto* walk = static_cast<tPollingWalk*>(context);
    // A time of 0 means the feature is not polled. The others are grouped by period, so two
    // features with period 500 share one list and one timer.
    if (info->pollingTime == 0)
        return true;
    auto* list = static_cast<llk::cObjectList*>(walk->map->FindByKey(info->pollingTime));
    if (!list) {
        list = llk::cObjectList::New(8, true);
        if (!list || walk->map->SetByKey(info->pollingTime, list) != llk::kOK) {
            // The flag tells StartPolling that the walk ended early for lack of memory.
            walk->failed = true;
            return false;
        }
    }
    llk::cString* name = walk->global ? walk->global->Intern(info->name) : llk::cString::New(info->name);
    if (!name || list->Add(name) != llk::kOK) {
        walk->failed = true;
        return false;
    }
    return true;
}
} // namespace

int32_t pActor::StartPolling(cFeatures* features)
{
    llk::cObjectMap* map = llk::cObjectMap::New(3, llk::eMapMode::Key, 0.0f);
    if (!map)
        return llk::kNoMemory;
    tPollingWalk walk{map, Global(), false};
    if (features->ForEachInfo(AddPolled, &walk) != 0 || walk.failed)
        return llk::kNoMemory;
    // Stored only once the map is complete. A failed walk leaves mPolling null, and the next
    // registration starts over.
    mPolling = llk::Retained(map);
    if (cHelper* helper = Helper()) {
        for (uint32_t i = 0; i < mPolling->Count(); ++i) {
            uint64_t period = 0;
            mPolling->ObjectAt(i, &period);
            // The key carries the period: 500 gives 0xF00001F4, which OnActivity recognises as a
            // polling tick.
            helper->StartTimer(this, kPollingKeyBase + period, period, static_cast<uint32_t>(period), true);
        }
    }
    return 0;
}

void pActor::StopPolling()
{
    if (!mPolling)
        return;
    if (cHelper* helper = Helper()) {
        for (uint32_t i = 0; i < mPolling->Count(); ++i) {
            uint64_t period = 0;
            mPolling->ObjectAt(i, &period);
            // The keys are rebuilt from the map, which is why it is released only after the timers
            // are cancelled.
            helper->CancelTimer(this, kPollingKeyBase + period);
        }
    }
    llk::ReleaseField(mPolling);
}

void pActor::PollingTick(uint64_t period)
{
    // A tick that was already queued when polling stopped ends here.
    if (!mPolling)
        return;
    auto* list = static_cast<llk::cObjectList*>(mPolling->FindByKey(period));
    for (uint32_t i = 0; list && i < list->Count(); ++i)
        NotifyInvalidated(static_cast<llk::cString*>(list->ObjectAt(i)), false);
}

uint32_t pActor::AddCallback(const char* name, tInvalidationCallback callback, void* context, uint64_t handle)
{
    // Keyed by the function's address: the same function is refused a second time for one feature
    // even with a different context, but may be registered for other features.
    const uint64_t key = llk::KeyOf(reinterpret_cast<void*>(callback));
    if (mCallbacks->FindInRow(name, key))
        return llk::kAlreadyPresent;
    cFCallback* entry = cFCallback::New(callback, context, handle);
    if (!entry)
        return llk::kNoMemory;
    return mCallbacks->Add(name, key, entry);
}

uint32_t pActor::RemoveCallback(const char* name, tInvalidationCallback callback)
{
    const uint64_t key = llk::KeyOf(reinterpret_cast<void*>(callback));
    if (!mCallbacks || !mCallbacks->FindInRow(name, key))
        return llk::kAlreadyPresent;
    // If this drops the pending job, the parked writes are served before the call returns.
    FlushCallbackJobs(callback, name);
    mCallbacks->Remove(name, key, true);
    return 0;
}

// Queues one job for each registration of the feature. Tracked jobs report back through OnActivity
// and make later writes wait; untracked ones do neither.
void pActor::NotifyInvalidated(llk::cString* name, bool tracked)
{
    // Once the process's exit has begun no callback starts: the exit-time stop waits for none.
    if (!mCallbacks || !name || !mCallbacks->HasRow(name->Text()) || LibraryGlobals().exiting.load())
        return;
    cHelper* helper = Helper();
    cGlobal* global = Global();
    const uint32_t rows = mCallbacks->RowCount(name->Text());
    for (uint32_t i = 0; i < rows; ++i) {
        auto* entry = static_cast<cFCallback*>(mCallbacks->RowObjectAt(name->Text(), i, nullptr));
        auto* function = global ? static_cast<llk::cFunction*>(global->TakeFromPool(kFunctionPool)) : nullptr;
        // An empty or absent pool is no failure; a new function object is made instead.
        if (!function)
            function = llk::cFunction::NewEmpty(false);
        if (!function || !helper)
            return;
        function->Set(InvokeCallback, entry, name);
        const uint32_t code = tracked ? helper->OffloadWithData(this, 0, function, kCallbackPriority)
                                      : helper->Offload(this, function, kCallbackPriority);
        if (code != llk::kOK) {
            // Emptied before pooling, so the recycled object does not carry this registration into
            // its next use. The remaining registrations are still tried.
            function->Reset();
            if (global)
                global->ReturnToPool(kFunctionPool, function);
            continue;
        }
        // Pending only once the offloader took the job.
        if (tracked) {
            // Each tracked job replaces the one before it, so after the loop the field holds the
            // last job that was accepted.
            llk::ReleaseField(mPendingJob);
            mPendingJob = llk::Retained<llk::pObject>(function);
        }
    }
}

void pActor::FlushCallbackJobs(tInvalidationCallback callback, const char* name)
{
    tCallbackMatch match{callback, name, mPendingJob, false};
    if (cHelper* helper = Helper())
        helper->FlushOffloaded(this, MatchesCallback, &match);
    // A dropped job produces no completion activity, so what CallbackJobDone would have done for
    // the parked writes is done here.
    if (match.droppedPending) {
        llk::ReleaseField(mPendingJob);
        RetryDeferred();
    }
}

void pActor::Shutdown()
{
    if (!mCallbacks)
        return;
    // A null function matches every callback job, and the name is then not looked at.
    FlushCallbackJobs(nullptr, nullptr);
    llk::ReleaseField(mCallbacks);
    StopPolling();
}

} // namespace lrx
