/*
 * Turns the calls on a stream handle into requests to the stream's actor, checking arguments on
 * the caller's thread first. Create builds proxy and actor as a pair, and the frame and capture
 * calls are refused until it has opened the stream. Request records live on the caller's stack and
 * are read by the actor while the call lasts. Capture start and end share one mutex and flag, and
 * set and clear the camera's parameter lock around the acquisition. Waits for frames and for
 * running callbacks block the caller, not the actor, which must stay free to serve the requests
 * that end them.
 */
#include "StreamProxy.h"

#include "Aggregate.h"
#include "CallbackMarker.h"
#include "ExitingThread.h"
#include "FeatureRequests.h"
#include "GenericRequest.h"
#include "Global.h"
#include "HandleEncoding.h"
#include "Held.h"
#include "Helper.h"
#include "ModuleCreation.h"
#include "RemoteDeviceProxy.h"
#include "RequestIds.h"
#include "StreamActor.h"
#include "StreamBuffer.h"

#include "llk/Semaphore.h"
#include "llk/String.h"

#include <atomic>
#include <future>

namespace lrx::Stream {

namespace {

constexpr const char* kSemaphorePool = "cSemaphore";

// The first wait gets 1, so the record's default of 0 is not the id of an early wait.
std::atomic<uint64_t> gNextWaitId{1};

} // namespace

StreamProxy* StreamProxy::Create(pProxy* owner, llk::cString* identifier, uint32_t streamIndex, cAggregate* aggregate,
                                 void* deviceHandle, LrxHandle cameraHandle, uint32_t accessType,
                                 uint32_t chunkAdapterKind, int32_t* code)
{
    // Stands when the argument check below fails; once the build starts, each failing step puts
    // its own code here.
    int32_t result = llk::kInvalidArgument;
    StreamProxy* proxy = nullptr;
    if (aggregate && identifier && identifier->Text() && *identifier->Text() && IsAccessType(accessType) &&
        cameraHandle != 0) {
        proxy = llk::tFactory::Make<StreamProxy>([&](StreamProxy* p) {
            p->Setup(owner, identifier, aggregate);
            StreamActor* actor = StreamActor::New();
            if (!actor) {
                result = llk::kNoMemory;
                return llk::kFailed;
            }
            // The actor is set up, then scheduled, then asked to open, and the first failing step
            // ends the build with its code.
            result = static_cast<int32_t>(actor->Init(p, aggregate));
            if (result != 0)
                return llk::kFailed;
            result = static_cast<int32_t>(aggregate->Helper()->ScheduleActor(actor, 0));
            if (result != 0)
                return llk::kFailed;
            result = actor->Open(identifier, deviceHandle, accessType, cameraHandle, chunkAdapterKind);
            if (result != 0) {
                // From here the actor is already scheduled, so dropping it is not enough: it has
                // to be retired. The earlier failures happen before scheduling succeeds and need
                // no such step.
                RetireActor(aggregate->Helper(), actor);
                return llk::kFailed;
            }
            // Set only after the open succeeded. A proxy whose build failed keeps a null mActor,
            // so its destructor does not retire the actor a second time.
            p->mActor = llk::Retained(actor);
            p->mOpen = true;
            p->mCamera = cameraHandle;
            p->mIndex = streamIndex;
            return llk::kOK;
        });
    }
    if (code)
        *code = proxy ? 0 : result;
    return proxy;
}

StreamProxy::~StreamProxy()
{
    // Null when Create failed part way. Otherwise the actor is retired first, while this proxy's
    // reference still keeps it alive, and released afterwards.
    if (!mActor)
        return;
    RetireActor(static_cast<cAggregate*>(Host())->Helper(), mActor);
    llk::ReleaseField(mActor);
}

uint32_t StreamProxy::ClassCode() const
{
    return kClassStreamProxy;
}

pActor* StreamProxy::Actor() const
{
    return mActor;
}

// The one path for frame requests: the tag picks the operation and, with the request id, its
// priority. The context may be null, as RevokeAll and Flush have no frame to name.
int32_t StreamProxy::SendFrameRequest(uint32_t tag, Request::Stream::FrameContext* context)
{
    return SendRequest(Request::kFrameUid, tag, context, Request::PriorityOf(Request::kFrameUid, tag), 0);
}

int32_t StreamProxy::Announce(LrxFrame* frame)
{
    if (!mOpen || !frame)
        return llk::kInvalidArgument;
    // A zero size has its own code, 18, while a missing frame is an invalid argument. The buffer
    // pointer is not looked at here, unlike in Revoke and Queue.
    if (frame->bufferSize == 0)
        return 18;
    Request::Stream::FrameContext context;
    context.frame = frame;
    return SendFrameRequest(Request::kFrameAnnounceTag, &context);
}

int32_t StreamProxy::Revoke(LrxFrame* frame)
{
    if (!mOpen || !frame || !frame->buffer)
        return llk::kInvalidArgument;
    Request::Stream::FrameContext context;
    context.frame = frame;
    return SendFrameRequest(Request::kFrameRevokeTag, &context);
}

int32_t StreamProxy::RevokeAll()
{
    if (!mOpen)
        return llk::kInvalidArgument;
    return SendFrameRequest(Request::kFrameRevokeAllTag, nullptr);
}

int32_t StreamProxy::Queue(LrxFrame* frame, LrxFrameCallback callback)
{
    if (!mOpen || !frame || !frame->buffer || frame->bufferSize == 0)
        return llk::kInvalidArgument;
    Request::Stream::FrameQueueContext context;
    context.frame = frame;
    context.callback = callback;
    return SendFrameRequest(Request::kFrameQueueTag, &context);
}

int32_t StreamProxy::Flush()
{
    if (!mOpen)
        return llk::kInvalidArgument;
    return SendFrameRequest(Request::kQueueFlushTag, nullptr);
}

// Works in two steps: the request hands the actor a semaphore to signal, then this thread sleeps
// on it. Time already spent since `entered`, including the request itself, comes off the timeout:
// with 100 ms allowed and 30 ms gone, the sleep lasts at most 70 ms.
int32_t StreamProxy::Wait(LrxFrame* frame, uint32_t timeoutMs, tClock::time_point entered)
{
    if (!mOpen || !frame || !frame->buffer || frame->bufferSize == 0)
        return llk::kInvalidArgument;
    // An empty pool, or an object of another type, gives null here and a new semaphore is made
    // instead.
    auto* semaphore = dynamic_cast<llk::cSemaphore*>(Host()->TakeFromPool(kSemaphorePool));
    if (!semaphore)
        semaphore = llk::cSemaphore::New();
    if (!semaphore)
        return llk::kNoMemory;
    semaphore->Retain();
    // A value of 0 means "not finished yet", which is what WaitWhile sleeps on. It must be set
    // before the request goes out, or a completion signalled early would be wiped.
    semaphore->Signal(0);
    Request::Stream::FrameGrabContext context;
    context.frame = frame;
    context.semaphore = semaphore;
    context.waitId = gNextWaitId.fetch_add(1);
    int32_t result = SendFrameRequest(Request::kFrameWaitTag, &context);
    if (result == 0) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(tClock::now() - entered).count();
        if (elapsed < timeoutMs) {
            // The cast cannot lose anything, since elapsed was just found to be below a 32-bit
            // timeout.
            uint32_t remaining = timeoutMs - static_cast<uint32_t>(elapsed);
            uint8_t outcome = 0;
            const uint32_t waited = semaphore->WaitWhile(0, remaining, &outcome);
            // Ended by a flush or the stream's end: the frame was discarded, not filled.
            result = waited == 0 && outcome == kWaitEnded ? static_cast<int32_t>(llk::kClosed)
                                                          : static_cast<int32_t>(waited);
        } else {
            result = llk::kTimedOut;
        }
        // Must happen before the semaphore goes back to the pool; otherwise a late completion of
        // this frame could signal whichever wait borrowed it next. The record still carries the
        // wait id, so the actor can tell which wait to drop.
        if (result != 0)
            SendFrameRequest(Request::kFrameWaitWithdrawTag, &context);
    }
    semaphore->Signal(0);
    Host()->GiveToPool(kSemaphorePool, semaphore);
    semaphore->Release();
    return result;
}

int32_t StreamProxy::StartCapture()
{
    if (!mOpen)
        return llk::kInvalidArgument;
    std::lock_guard<std::mutex> guard(mCaptureMutex);
    if (!RemoteDevice())
        return 4;
    // Locked before the acquisition starts, so the parameters cannot change under it. The answer
    // is not used: a camera without the feature can still stream.
    LockCameraParameters(true);
    auto start = MakeGenericRequest(&StreamActorProxyInterface::StartCapture);
    const int32_t result = SendGenericRequest(Request::kStreamGenericUid, &start);
    // A capture that was already running still needs the lock, so only the other failures undo it.
    if (result != 0 && result != llk::kAlreadyPresent)
        LockCameraParameters(false);
    if (result == 0)
        mCapturing = true;
    return result;
}

int32_t StreamProxy::EndCapture()
{
    if (!mOpen)
        return llk::kInvalidArgument;
    std::lock_guard<std::mutex> guard(mCaptureMutex);
    // Tells StopCameraIfCapturing that the mutex may stay held for as long as a callback runs. The
    // scope object below is destroyed before the guard, so the flag is cleared while the mutex is
    // still held.
    mEnding = true;
    struct tEndingScope
    {
        std::atomic<bool>& ending;
        ~tEndingScope() { ending = false; }
    } endingScope{mEnding};
    std::shared_future<void> ended;
    auto stop = MakeGenericRequest(&StreamActorProxyInterface::StopCapture, &ended);
    int32_t result = SendGenericRequest(Request::kStreamGenericUid, &stop);
    if (result == kStopInProgress) {
        // A frame callback still runs: wait for it here, not on the actor, which keeps serving
        // the requests the callback may send.
        try {
            ended.get();
        } catch (const std::future_error&) {
            return 4;
        }
        // The first request only began the stop; this one completes it once the callback is over,
        // and its code replaces the "in progress" one.
        auto join = MakeGenericRequest(&StreamActorProxyInterface::JoinCapture);
        result = SendGenericRequest(Request::kStreamGenericUid, &join);
    }
    // Both codes leave no capture running, but the camera is unlocked only when this call ended
    // one.
    if (result == 0 || result == llk::kAlreadyPresent)
        mCapturing = false;
    // A camera without the feature still ends its capture; one that is gone does not.
    if (result == 0 && LockCameraParameters(false) == 4)
        result = 4;
    return result;
}

void StreamProxy::StopCameraIfCapturing()
{
    std::unique_lock<std::mutex> guard(mCaptureMutex, std::try_to_lock);
    // A capture end under way holds the mutex while it waits for a callback, maybe this thread's
    // own (the exit-time stop on a frame-callback thread) or one that calls exit and waits for
    // this shutdown's stop of every camera. It ends the acquisition itself.
    if (!guard.owns_lock()) {
        // When no capture end is flagged, the holder is usually a start or another stop, so a
        // thread that may wait takes its turn.
        if (!MayWaitForCallbacks() || mEnding)
            return;
        guard.lock();
    }
    if (!mCapturing)
        return;
    tHeld<pProxy> camera = RemoteDevice();
    if (!camera)
        return;
    // The exit-time stop waits for no callback: a chunk access callback that runs holds the
    // camera's actor. (A write held for a blocking run answers at once once the stop has begun.)
    if (RunsExitStop() && camera->Actor() && camera->Actor()->RunsChunkCallback())
        return;
    // A camera without the command, or with it locked, is left as it is.
    Request::FeatureSetData data{"AcquisitionStop", LrxFeatureDataCommand, nullptr, 0, false};
    // mCapturing stays set, because this stops the camera only; the stream's side is left to
    // EndCapture.
    camera->SendFeatureRequest(Request::kFeatureSetTag, &data);
}

void StreamProxy::EndCaptureIfCapturing()
{
    StopCameraIfCapturing();
    bool capturing = false;
    {
        // The flag is read in a scope of its own because EndCapture locks the same non-recursive
        // mutex and would deadlock if it were still held.
        std::lock_guard<std::mutex> guard(mCaptureMutex);
        capturing = mCapturing;
    }
    if (capturing)
        EndCapture();
}

void StreamProxy::AwaitCallbacks()
{
    std::shared_future<void> ended;
    if (SendRequest(Request::kFrameUid, Request::kCallbacksEndTag, &ended,
                    Request::PriorityOf(Request::kFrameUid, Request::kCallbacksEndTag), 0) != kStopInProgress)
        return;
    try {
        ended.get();
    } catch (const std::future_error&) {
        // The thread ended without its signal: nothing runs.
    }
}

// The class code is checked before the cast, so a null or a proxy of another class is passed over.
void AwaitCallbacks(EnableableProxy* stream)
{
    if (stream && stream->ClassCode() == kClassStreamProxy)
        static_cast<StreamProxy*>(stream)->AwaitCallbacks();
}

void StopCameraIfCapturing(EnableableProxy* stream)
{
    if (stream && stream->ClassCode() == kClassStreamProxy)
        static_cast<StreamProxy*>(stream)->StopCameraIfCapturing();
}

void EndCaptureIfCapturing(EnableableProxy* stream)
{
    if (stream && stream->ClassCode() == kClassStreamProxy)
        static_cast<StreamProxy*>(stream)->EndCaptureIfCapturing();
}

// The camera is looked up by handle at each use, so one that has since been closed gives an empty
// result and not a stale pointer.
tHeld<pProxy> StreamProxy::RemoteDevice() const
{
    cGlobal* context = GetGlobal();
    return context ? HeldAs<pProxy>(context->GetByHandleAndClass(kClassRemoteDeviceProxy, mCamera)) : tHeld<pProxy>();
}

int32_t StreamProxy::LockCameraParameters(bool locked)
{
    tHeld<pProxy> camera = RemoteDevice();
    if (!camera)
        return 4;
    const int64_t value = locked ? 1 : 0;
    Request::FeatureSetData data;
    data.name = "TLParamsLocked";
    data.dataType = LrxFeatureDataInt;
    data.value = &value;
    data.size = sizeof value;
    return camera->SendFeatureRequest(Request::kFeatureSetTag, &data);
}

// Asks the stream's own feature first and falls back to the camera's value for this stream index.
// The output is written only on success; a negative size, or one above 32 bits such as 4294967296,
// gives 18.
int32_t StreamProxy::PayloadSize(uint32_t* payloadSize)
{
    int64_t value = 0;
    Request::FeatureGetData data;
    data.name = "PayloadSize";
    data.dataType = LrxFeatureDataInt;
    data.value = &value;
    data.size = sizeof value;
    const int32_t code = SendFeatureRequest(Request::kFeatureGetTag, &data);
    uint64_t size = static_cast<uint64_t>(value);
    if (code == llk::kNotFound || code == llk::kClosed) {
        // The stream does not describe it (or has no description at all): the camera knows it
        // per stream channel.
        tHeld<RemoteDevice::RemoteDeviceProxy> camera = HeldAs<RemoteDevice::RemoteDeviceProxy>(RemoteDevice().release());
        if (!camera)
            return 4;
        const int32_t asked = camera->PayloadSize(mIndex, &size);
        if (asked != 0)
            return asked;
    } else if (code != 0) {
        return code;
    } else if (value < 0) {
        return 18;
    }
    if (size > UINT32_MAX)
        return 18;
    *payloadSize = static_cast<uint32_t>(size);
    return 0;
}

int32_t StreamProxy::AttachChunks(Request::Stream::ChunkDataContext* context)
{
    return SendFrameRequest(Request::kChunkAttachTag, context);
}

int32_t StreamProxy::DetachChunks(Request::Stream::ChunkDataContext* context)
{
    return SendFrameRequest(Request::kChunkDetachTag, context);
}

} // namespace lrx::Stream

namespace lrx {

EnableableProxy* CreateStreamModule(pProxy* owner, llk::cString* identifier, uint32_t streamIndex,
                                    cAggregate* aggregate, void* deviceHandle, LrxHandle cameraHandle,
                                    uint32_t accessType, uint32_t chunkAdapterKind, int32_t* code)
{
    return Stream::StreamProxy::Create(owner, identifier, streamIndex, aggregate, deviceHandle, cameraHandle,
                                       accessType, chunkAdapterKind, code);
}

} // namespace lrx
