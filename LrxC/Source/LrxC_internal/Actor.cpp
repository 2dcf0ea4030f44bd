/*
 * Serialises one module's work on a single worker. Other threads queue requests and messages under
 * mMutex and post a wake-up to the host, whose worker enters through OnActivity and drains the
 * queues. A handler that answers false sends its item to a deferred queue, which is offered again
 * once the pending blocking callback run has ended or been given up. Request senders block until
 * Finish, while message senders do not wait. InitQueues must succeed before anything can be
 * queued. Thread-local markers record which actor's callback the current thread is inside, so that
 * the exit-time functions can release whoever waits for it.
 */
#include "Actor.h"

#include "ActorFeatureData.h"
#include "ExitingThread.h"
#include "GenericRequest.h"
#include "RequestIds.h"
#include "llk/AutoreleasePool.h"
#include "llk/Data.h"
#include "llk/Dictionary.h"
#include "llk/Function.h"
#include "llk/Mutex.h"
#include "llk/ObjectList.h"
#include "llk/ObjectMap.h"
#include "llk/ObjectQueue.h"
#include "llk/ObjectWorks.h"
#include "llk/Request.h"
#include "llk/String.h"
#include "llk/Thread.h"

namespace lrx {

namespace {

thread_local pActor* tChunkCallbackActor = nullptr;
thread_local llk::cRequest* tChunkRequest = nullptr;

constexpr uint32_t kWorksReserve = 8;
constexpr uint8_t kWakePriority = 255;
constexpr uint64_t kRequestsValue = 0;
constexpr uint64_t kMessagesValue = 1;

} // namespace

// mFeatureData is deleted first, while the mutex, queues and host are still there. mOwner is left
// alone because InitQueues stored it without retaining it.
pActor::~pActor()
{
    delete mFeatureData;
    llk::ReleaseField(mWorks);
    llk::ReleaseField(mDeferredRequests);
    llk::ReleaseField(mMessages);
    llk::ReleaseField(mDeferredMessages);
    llk::ReleaseField(mPendingBlockingRun);
    llk::ReleaseField(mCallbacks);
    llk::ReleaseField(mPolling);
    llk::ReleaseField(mMutex);
    llk::ReleaseField(mHost);
    llk::ReleaseField(mIdentifier);
}

// The parts stay in locals owned by the autorelease pool until all of them exist, and only then
// are they retained into the fields. A failure therefore leaves mMutex null, and since mMutex is
// the "already made" mark, the call can be repeated. A null host also answers kNoMemory.
uint32_t pActor::InitQueues(pProxy* owner, pActorHost* host)
{
    if (mMutex)
        return llk::kAlreadyPresent;
    llk::cAutoreleasePool pool;
    llk::cMutex* mutex = llk::cMutex::New();
    llk::cObjectWorks* works = mutex ? llk::cObjectWorks::New(kWorksReserve, mutex) : nullptr;
    llk::cObjectQueue* deferredRequests = llk::cObjectQueue::New(0);
    llk::cObjectQueue* messages = llk::cObjectQueue::New(0);
    llk::cObjectQueue* deferredMessages = llk::cObjectQueue::New(0);
    if (!works || !deferredRequests || !messages || !deferredMessages || !host)
        return llk::kNoMemory;
    mMutex = llk::Retained(mutex);
    mWorks = llk::Retained(works);
    mDeferredRequests = llk::Retained(deferredRequests);
    mMessages = llk::Retained(messages);
    mDeferredMessages = llk::Retained(deferredMessages);
    mHost = llk::Retained(host);
    mOwner = owner;
    return llk::kOK;
}

uint32_t pActor::Init(pProxy* owner, pActorHost* host, llk::cString* identifier, void* moduleHandle)
{
    if (!moduleHandle)
        return llk::kInvalidArgument;
    const uint32_t code = InitQueues(owner, host);
    if (code != llk::kOK)
        return code;
    mIdentifier = llk::Retained(identifier);
    mModuleHandle = moduleHandle;
    return llk::kOK;
}

uint32_t pActor::PostRequest(llk::cRequest* request, uint32_t timeout, uint8_t priority)
{
    if (!mWorks)
        return llk::kInvalidArgument;
    request->SetResult(llk::kClosed);
    bool woken = true;
    {
        llk::cMutexGuard guard(mMutex);
        const uint32_t code = mWorks->Submit(request, priority);
        if (code != llk::kOK)
            return code;
        // The wake-up is skipped only when a drain is running and another wake-up was posted since
        // it began. Example: DrainRequests starts with posted false and draining true; the first
        // request sent meanwhile posts and sets posted, the second finds both true and posts
        // nothing, since the running drain or the one already posted will take it. Submitting and
        // testing under one lock keeps a drain from ending between the two.
        if (!(mRequestPosted && mDrainingRequests)) {
            woken = mHost->PostActivity(this, {kRequestsValue, kQueueActivity, 0}, nullptr, kWakePriority) ==
                    llk::kOK;
            mRequestPosted = mRequestPosted || woken;
        }
    }
    // A halted actor is never woken again: take the request back rather than wait for ever. When
    // a drain already running took it, Cancel waits for it like WaitFor.
    if (!woken)
        return mWorks->Cancel(request, 0);
    const uint32_t code = mWorks->WaitFor(request, timeout);
    if (code == llk::kTimedOut) {
        // The request record lives on the sender's stack: a worker serving it must be done with
        // it before the sender returns.
        mWorks->Cancel(request, 0);
    }
    return code;
}

uint32_t pActor::PostMessage(llk::cMessage* message, uint8_t priority)
{
    if (!mMessages)
        return llk::kInvalidArgument;
    llk::cMutexGuard guard(mMutex);
    const uint32_t code = mMessages->Push(message, priority);
    if (code != llk::kOK)
        return llk::kNoMemory;
    // Same wake-up rule as in PostRequest. If the host refuses the activity, the message stays
    // queued and the answer is still kOK, so kOK means queued, not that a drain is on its way.
    if (!(mMessagePosted && mDrainingMessages) &&
        mHost->PostActivity(this, {kMessagesValue, kQueueActivity, 0}, nullptr, kWakePriority) == llk::kOK)
        mMessagePosted = true;
    return llk::kOK;
}

void pActor::CloseRequests(bool closed)
{
    if (mWorks)
        mWorks->SetClosed(closed);
}

void pActor::FlushRequests()
{
    if (!mWorks)
        return;
    mWorks->Reset();
    for (;;) {
        llk::pObject* request = nullptr;
        {
            llk::cMutexGuard guard(mMutex);
            request = mDeferredRequests->Pop(false);
        }
        if (!request)
            break;
        // The result is set again before Finish, because Finish lets the sender go on and read it.
        // The reference taken over from Pop is dropped only after that.
        static_cast<llk::cRequest*>(request)->SetResult(llk::kClosed);
        mWorks->Finish(request);
        request->Release();
    }
}

pActor* pActor::ChunkCallbackActor()
{
    return tChunkCallbackActor;
}

// The previous pair is saved so that nested scopes unwind to the outer callback. When the exit has
// begun, mActor stays null, nothing is counted or marked, and the destructor has nothing to undo.
pActor::ChunkCallbackScope::ChunkCallbackScope(pActor* actor, llk::cRequest* request)
    : mPreviousActor(tChunkCallbackActor), mPreviousRequest(tChunkRequest)
{
    {
        llk::cMutexGuard guard(actor->mMutex);
        if (ExitBegun())
            return;
        ++actor->mChunkCallbacks;
    }
    mActor = actor;
    tChunkCallbackActor = actor;
    tChunkRequest = request;
}

pActor::ChunkCallbackScope::~ChunkCallbackScope()
{
    if (!mActor)
        return;
    tChunkCallbackActor = mPreviousActor;
    tChunkRequest = mPreviousRequest;
    llk::cMutexGuard guard(mActor->mMutex);
    --mActor->mChunkCallbacks;
}

bool pActor::RunsChunkCallback()
{
    if (!mMutex)
        return false;
    llk::cMutexGuard guard(mMutex);
    return mChunkCallbacks != 0;
}

void pActor::LeaveChunkCallbackAtExit()
{
    pActor* actor = tChunkCallbackActor;
    llk::cRequest* request = tChunkRequest;
    if (!actor || !request)
        return;
    // Served on the spot no more: another runner takes the actor.
    tChunkCallbackActor = nullptr;
    tChunkRequest = nullptr;
    {
        llk::cMutexGuard guard(actor->mMutex);
        --actor->mChunkCallbacks;
    }
    request->SetResult(llk::kClosed);
    actor->mWorks->Finish(request);
    llk::pThread::ExitsOnThisThread();
}

namespace {

// The actor whose invalidation callback runs on this thread, or none.
thread_local pActor* tInvalidationActor = nullptr;

} // namespace

pActor::InvalidationRunScope::InvalidationRunScope(pActor* actor) : mPrevious(tInvalidationActor)
{
    tInvalidationActor = actor;
}

pActor::InvalidationRunScope::~InvalidationRunScope()
{
    tInvalidationActor = mPrevious;
}

void pActor::LeaveInvalidationRunAtExit()
{
    pActor* actor = tInvalidationActor;
    if (!actor || !actor->mHost)
        return;
    // Posted instead of handled here, because the deferred items may be served only on the actor's
    // worker and this is the callback's thread. OnActivity turns the value into LeaveBlockingRun.
    llk::tActivity activity;
    activity.type = kFunctionActivity;
    activity.value = kRunLeftAtExitValue;
    actor->mHost->PostActivity(actor, activity, nullptr, 255);
}

void pActor::LeaveBlockingRun()
{
    llk::pObject* left = nullptr;
    {
        llk::cMutexGuard guard(mMutex);
        left = mPendingBlockingRun;
        // Once the field is null, a late end of the same job no longer matches in
        // OnFunctionFinished, so the reference is not released twice.
        mPendingBlockingRun = nullptr;
    }
    if (!left)
        return;
    // The offloader still holds the job: nothing of it is freed.
    left->Release();
    RunDeferredRequests();
    RunDeferredMessages();
}

bool pActor::NoBlockingRun()
{
    if (!mMutex)
        return true;
    llk::cMutexGuard guard(mMutex);
    return mPendingBlockingRun == nullptr;
}

// Only the latest blocking run is remembered. With jobs A and then B posted, the end of A no
// longer matches the field and retries nothing; the end of B does. The new job is retained before
// the old one is released, so passing the same job again is harmless.
void pActor::SetPendingBlockingRun(llk::cFunction* function)
{
    llk::cMutexGuard guard(mMutex);
    llk::pObject* previous = mPendingBlockingRun;
    mPendingBlockingRun = llk::Retained(function);
    if (previous)
        previous->Release();
}

uint32_t pActor::OnActivity(const llk::tActivity* activity, llk::pObject* argument)
{
    switch (activity->type) {
    case kTickActivity:
        // The top four bits choose the handler: 0xF000000000000005 >> 60 is 15, a polling tick,
        // while a key of 5 gives 0 and goes to OnTick. Other tick keys must therefore stay below
        // 0xF000000000000000.
        if ((activity->value >> 60) == kPollingTickMark)
            OnPollingTick(activity->extra);
        else
            OnTick(activity->value, activity->extra);
        break;
    case kEventDataActivity:
        if (auto* block = dynamic_cast<llk::cData*>(argument)) {
            OnEvent(activity->value, block->Bytes(), block->Length());
            // The block is handed back as soon as OnEvent returns, so OnEvent must copy whatever
            // it wants to keep.
            mHost->ReleaseEventData(block);
        }
        break;
    case kQueueActivity:
        if (activity->value == kRequestsValue)
            DrainRequests();
        else if (activity->value == kMessagesValue)
            DrainMessages();
        else
            OnWake(activity->value);
        break;
    case kObjectActivity:
        OnObject(activity->value, argument);
        break;
    case kFunctionActivity:
        if (activity->value == 0)
            OnFunctionFinished(argument);
        else if (activity->value == kRunLeftAtExitValue)
            LeaveBlockingRun();
        else
            OnFunctionDone(activity->value, dynamic_cast<llk::cFunction*>(argument));
        break;
    default:
        break;
    }
    return llk::kOK;
}

void pActor::DrainRequests()
{
    {
        llk::cMutexGuard guard(mMutex);
        mRequestPosted = false;
        mDrainingRequests = true;
    }
    for (;;) {
        llk::pObject* item = nullptr;
        {
            llk::cMutexGuard guard(mMutex);
            // The flag is cleared under the same lock that finds the queue empty. A sender thus
            // either sees a drain that will still take its request, or sees none and posts a
            // wake-up.
            mDrainingRequests = mWorks->TakeNext(&item) == llk::kOK;
            if (!mDrainingRequests)
                break;
        }
        auto* request = static_cast<llk::cRequest*>(item);
        if (OnRequest(request)) {
            mWorks->Finish(request);
            continue;
        }
        llk::cMutexGuard guard(mMutex);
        // The end of a blocking run arrives as an activity on this same worker, so it cannot slip
        // in between the refusal and this push. If the push fails, the request is finished with
        // kNoMemory, or its sender would go on waiting.
        if (mDeferredRequests->Push(request, 0) != llk::kOK) {
            request->SetResult(llk::kNoMemory);
            mWorks->Finish(request);
        }
    }
}

void pActor::RunDeferredRequests()
{
    for (;;) {
        llk::pObject* request = nullptr;
        {
            llk::cMutexGuard guard(mMutex);
            // The request stays at the head of the queue while it is offered, so a refusal keeps
            // its place and ends the pass with the later ones still behind it.
            request = mDeferredRequests->Peek();
        }
        if (!request || !OnRequest(static_cast<llk::cRequest*>(request)))
            return;
        // Remove gives up the queue's reference; this one keeps the request valid through Finish.
        request->Retain();
        {
            llk::cMutexGuard guard(mMutex);
            mDeferredRequests->Remove(request);
        }
        mWorks->Finish(request);
        request->Release();
    }
}

// Does not give up the caller's own reference: both callers release the message afterwards.
void pActor::Recycle(llk::cMessage* message)
{
    message->Clear();
    mHost->GiveToPool("cMessage", message);
}

void pActor::DrainMessages()
{
    {
        llk::cMutexGuard guard(mMutex);
        mMessagePosted = false;
        mDrainingMessages = true;
    }
    for (;;) {
        llk::pObject* item = nullptr;
        {
            llk::cMutexGuard guard(mMutex);
            item = mMessages->Pop(false);
            mDrainingMessages = item != nullptr;
            if (!item)
                break;
        }
        auto* message = static_cast<llk::cMessage*>(item);
        bool consumed = OnMessage(message);
        if (!consumed) {
            llk::cMutexGuard guard(mMutex);
            // A message that cannot be deferred counts as consumed, so it is dropped and its
            // sender is not told.
            consumed = mDeferredMessages->Push(message, 0) != llk::kOK;
        }
        if (consumed)
            Recycle(message);
        message->Release();
    }
}

void pActor::RunDeferredMessages()
{
    // Runs from the highest priority level down. A refusal ends only its own level, and the lower
    // ones are still offered.
    for (int level = 255; level >= 0; --level) {
        for (;;) {
            llk::pObject* item = nullptr;
            {
                llk::cMutexGuard guard(mMutex);
                item = mDeferredMessages->Front(static_cast<uint32_t>(level));
            }
            if (!item || !OnMessage(static_cast<llk::cMessage*>(item)))
                break;
            {
                llk::cMutexGuard guard(mMutex);
                mDeferredMessages->PopLevel(static_cast<uint32_t>(level), false);
            }
            Recycle(static_cast<llk::cMessage*>(item));
            item->Release();
        }
    }
}

void pActor::OnFunctionFinished(llk::pObject* argument)
{
    auto* function = dynamic_cast<llk::cFunction*>(argument);
    if (!function)
        return;
    bool ended = false;
    {
        llk::cMutexGuard guard(mMutex);
        if (function == mPendingBlockingRun) {
            mPendingBlockingRun = nullptr;
            ended = true;
        }
    }
    // The retry happens outside the lock, since both functions take mMutex themselves for each
    // step and call handlers in between.
    if (ended) {
        function->Release();
        RunDeferredRequests();
        RunDeferredMessages();
    }
    function->Reset();
    mHost->GiveToPool("cFunction", function);
}

void pActor::OnPollingTick(uint64_t period)
{
    if (!mCallbacks || !mPolling)
        return;
    auto* names = dynamic_cast<llk::cObjectList*>(mPolling->FindByKey(period));
    if (!names)
        return;
    for (uint32_t i = 0; i < names->Count(); ++i) {
        // Polled names are notified as non-blocking, so a polling tick does not hold back feature
        // writes.
        if (auto* name = dynamic_cast<llk::cString*>(names->ObjectAt(i)))
            NotifyInvalidated(name->Text(), false);
    }
}

bool pActor::ServeGenericRequest(llk::cRequest* request)
{
    auto* call = static_cast<GenericRequestBase*>(request->Data());
    if (!call)
        return true;
    const GenericRequestBase::tOutcome outcome = call->Execute(this);
    // A waiting call is deferred and Execute runs again from its start on the next offer, so it
    // must leave nothing half done when it asks to wait.
    if (outcome.wait)
        return false;
    request->SetResult(static_cast<uint32_t>(outcome.result));
    return true;
}

bool pActor::OnRequest(llk::cRequest* request)
{
    switch (static_cast<Request::RequestUid>(request->Tag())) {
    case Request::kFeatureUid:
        return ServeFeatureRequest(request);
    case Request::kGenericUid:
        return ServeGenericRequest(request);
    default:
        // Finished with an error rather than refused: false would park the unknown request and
        // leave its sender waiting.
        request->SetResult(llk::kInvalidArgument);
        return true;
    }
}

// Enable, enable, disable, disable answers 0, 17, 0, 17 while CanEnable holds. CanEnable is asked
// first, so an enabled actor whose module cannot be enabled now answers kInvalidArgument, as does
// an unknown sub-tag.
bool EnableableActor::OnRequest(llk::cRequest* request)
{
    if (static_cast<Request::RequestUid>(request->Tag()) != Request::kEnableUid)
        return pActor::OnRequest(request);
    uint32_t result = llk::kInvalidArgument;
    switch (static_cast<Request::RequestTag>(request->SubTag())) {
    case Request::kEnableTag:
        if (!CanEnable(request))
            result = llk::kInvalidArgument;
        else if (mEnabled)
            result = llk::kAlreadyPresent;
        else {
            mEnabled = true;
            result = llk::kOK;
        }
        break;
    case Request::kDisableTag:
        result = mEnabled ? llk::kOK : llk::kAlreadyPresent;
        if (mEnabled) {
            // Cleared before OnDisable, so code run from there already sees the actor as disabled.
            mEnabled = false;
            OnDisable();
        }
        break;
    default:
        break;
    }
    request->SetResult(result);
    return true;
}

} // namespace lrx
