// The camera proxy's frame and capture calls: requests 241 to 243 to the camera actor (a frame
// queued again goes to it directly).
#include "CameraActor.h"
#include "CameraProxy.h"
#include "Global.h"
#include "LibraryGlobals.h"
#include "llk/Semaphore.h"

namespace lrx {

namespace {

llk::cSemaphore* TakeSemaphore(cGlobal* global)
{
    llk::pObject* spare = global != nullptr ? global->TakeFromPool(kSemaphorePool) : nullptr;
    return spare != nullptr ? static_cast<llk::cSemaphore*>(spare) : llk::cSemaphore::New();
}

} // namespace

void cCameraProxy::WaitForCallbacks()
{
    // Off the actor's thread and under no lock: the callback may call into the library.
    if (mActor != nullptr)
        mActor->WaitForCallbacks();
}

int32_t cCameraProxy::AfterCallbacks(int32_t code)
{
    WaitForCallbacks();
    // A camera closed on a callback thread left its frame-callback thread to end after the
    // callback: an application that never stops the library would keep it unjoined.
    JoinEndedFrameThreads();
    return code;
}

int32_t cCameraProxy::Revoke(tFrameRequest* request)
{
    // Each turn revokes what it can up to a frame whose callback runs: waited for, that frame is
    // free, or queued again by its callback. A callback thread waits for no callback.
    for (;;) {
        const int32_t code = SendRequest(kReqFrames, kSubRevoke, request, 0, 0);
        if (code != kCallbackRunning)
            return code;
        if (!MayWaitForCallbacks())
            return LrxErrorInvalidCall;
        WaitForCallbacks();
    }
}

int32_t cCameraProxy::CaptureStart()
{
    uint8_t start = 1;
    return SendRequest(kReqCapture, kSubCapture, &start, 0, 0);
}

int32_t cCameraProxy::CaptureEnd()
{
    uint8_t start = 0;
    return AfterCallbacks(SendRequest(kReqCapture, kSubCapture, &start, 0, 0));
}

bool cCameraProxy::IsCapturing()
{
    uint8_t capturing = 0;
    return SendRequest(kReqCapture, kSubIsCapturing, &capturing, 0, 0) == 0 && capturing != 0;
}

int32_t cCameraProxy::AnnounceFrame(LrxFrame* frame)
{
    tFrameRequest request;
    request.frame = frame;
    return SendRequest(kReqFrames, kSubAnnounce, &request, 0, 0);
}

int32_t cCameraProxy::AnnounceFrameAlloc(LrxFrame* frame)
{
    tFrameRequest request;
    request.frame = frame;
    return SendRequest(kReqFrames, kSubAnnounceAlloc, &request, 0, 0);
}

int32_t cCameraProxy::RevokeFrame(LrxFrame* frame)
{
    tFrameRequest request;
    request.frame = frame;
    return Revoke(&request);
}

int32_t cCameraProxy::RevokeAllFrames()
{
    tFrameRequest request;
    return Revoke(&request);
}

int32_t cCameraProxy::QueueFrame(LrxFrame* frame, LrxFrameCallback callback)
{
    // Giving a frame back, once per frame, needs no trip through the actor's thread.
    int32_t code = 0;
    if (mActor != nullptr && frame != nullptr && mActor->RequeueFrame(frame, callback, &code))
        return code;
    tFrameRequest request;
    request.frame = frame;
    request.callback = callback;
    return SendRequest(kReqQueue, kSubQueue, &request, 0, 0);
}

int32_t cCameraProxy::EndFramesNow()
{
    return SendRequest(kReqCapture, kSubEndFrames, nullptr, 0, 0);
}

int32_t cCameraProxy::EndFrames()
{
    return AfterCallbacks(EndFramesNow());
}

int32_t cCameraProxy::FlushQueue()
{
    return AfterCallbacks(SendRequest(kReqQueue, kSubFlush, nullptr, 0, 0));
}

int32_t cCameraProxy::WaitForFrame(LrxFrame* frame, uint32_t timeout)
{
    cGlobal* global = cGlobal::Get();
    llk::cSemaphore* semaphore = llk::Retained(TakeSemaphore(global));
    if (semaphore == nullptr)
        return 2;
    semaphore->Signal(0);
    tFrameRequest request;
    request.frame = frame;
    request.waiter = semaphore;
    int32_t result = SendRequest(kReqQueue, kSubWait, &request, 0, 0);
    bool recycle = true;
    if (result == 0 && !request.done) {
        uint32_t remaining = timeout;
        uint8_t outcome = 0;
        // A time-out of 0 is one look: a frame not delivered yet is not reported as one.
        result = static_cast<int32_t>(semaphore->WaitWhile(0, remaining, &outcome));
        // The actor let the semaphore go when it ended the wait.
        if (result == 0 && outcome == kWaitEnded)
            result = llk::kClosed;
        else if (result != 0) {
            tFrameRequest detach;
            detach.frame = frame;
            detach.waiter = semaphore;
            detach.detach = true;
            // The actor may still hold the semaphore when the detach fails: keep it out of the pool.
            recycle = SendRequest(kReqQueue, kSubWait, &detach, 0, 0) == 0;
        }
    }
    if (recycle && global != nullptr)
        global->ReturnToPool(kSemaphorePool, semaphore);
    semaphore->Release();
    return result;
}

} // namespace lrx
