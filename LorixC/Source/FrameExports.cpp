// Frame and capture functions: the checks of the call frame, then one camera-proxy call each.
// Announce, revoke, start and end are refused on the frame-callback thread; queueing, waiting
// and flushing are allowed there, so that a callback can queue its frame again.
#include "CallFrame.h"
#include "CameraProxy.h"

using lrx::cCallTrace;
using lrx::cCameraProxy;
using lrx::eHandleRule;
using lrx::eRefusal;
using lrx::pProxy;

namespace {

// AnnounceFrame takes no other size: the caller's sizeofFrame must equal this exactly, so 103 and
// 105 both fail.
constexpr uint32_t kFrameSize = 104;

// The checks every frame-and-capture function shares: refusal on frame threads, null handle.
int32_t CaptureChecks(LrxHandle handle, bool refuse, bool nullHandle)
{
    // Tested before the handle, so a null handle on a frame-callback thread gives
    // LrxErrorInvalidCall, not LrxErrorInvalidHandle.
    if (refuse && lrx::Refused(eRefusal::kFrameThread))
        return LrxErrorInvalidCall;
    // With nullHandle false, a null handle passes here and is left to the proxy lookup in Finish.
    if (nullHandle && !handle)
        return LrxErrorInvalidHandle;
    return 0;
}

cCallTrace Begin(const char* name, LrxHandle handle)
{
    cCallTrace t(name);
    t.InHandle("cameraHandle", handle);
    return t;
}

// The call on the camera named by the handle, unless an earlier check failed.
template <typename Operation>
int32_t Finish(cCallTrace& t, int32_t checks, LrxHandle handle, Operation operation)
{
    // A nonzero check code skips the lookup and the operation, so the callers' lambdas may rely on
    // their pointer tests having passed. The cast to cCameraProxy depends on the kCamera rule
    // given to the lookup.
    const int32_t r =
        checks != 0 ? checks
                    : lrx::RunWithProxy(handle, eHandleRule::kCamera, LrxErrorDeviceNotOpen,
                                        [&](pProxy* p) { return operation(static_cast<cCameraProxy*>(p)); });
    // Reached on both paths, so refused calls are traced with their code too.
    t.Result(r);
    return r;
}

} // namespace

extern "C" {

LrxErrorType LrxFrameAnnounce(const LrxHandle cameraHandle, LrxFrame* pFrame, uint32_t sizeofFrame)
{
    cCallTrace t = Begin("LrxFrameAnnounce", cameraHandle);
    t.InPointer("pFrame", pFrame);
    t.InUInt32("sizeofFrame", sizeofFrame);
    int32_t r = CaptureChecks(cameraHandle, true, true);
    // The first failure wins: size 0 or a null frame gives LrxErrorInvalidParameter, while a real
    // frame with size 96 gives LrxErrorInvalidStructSize. This must come before the lambda, which
    // reads pFrame->buffer.
    if (r == 0 && (sizeofFrame == 0 || !pFrame))
        r = LrxErrorInvalidParameter;
    else if (r == 0 && sizeofFrame != kFrameSize)
        r = LrxErrorInvalidStructSize;
    return Finish(t, r, cameraHandle, [&](cCameraProxy* camera) {
        // The caller's buffer field picks the path: a null buffer goes to AnnounceFrameAlloc, a
        // set one to AnnounceFrame.
        return pFrame->buffer ? camera->AnnounceFrame(pFrame) : camera->AnnounceFrameAlloc(pFrame);
    });
}

LrxErrorType LrxFrameRevoke(const LrxHandle cameraHandle, const LrxFrame* pFrame)
{
    cCallTrace t = Begin("LrxFrameRevoke", cameraHandle);
    t.InPointer("pFrame", pFrame);
    int32_t r = CaptureChecks(cameraHandle, true, true);
    if (r == 0 && !pFrame)
        r = LrxErrorInvalidParameter;
    // The proxy takes a non-const frame, hence the cast; the trace and the null test above use the
    // pointer only.
    return Finish(t, r, cameraHandle,
                  [&](cCameraProxy* camera) { return camera->RevokeFrame(const_cast<LrxFrame*>(pFrame)); });
}

LrxErrorType LrxFrameRevokeAll(const LrxHandle cameraHandle)
{
    cCallTrace t = Begin("LrxFrameRevokeAll", cameraHandle);
    return Finish(t, CaptureChecks(cameraHandle, true, true), cameraHandle,
                  [](cCameraProxy* camera) { return camera->RevokeAllFrames(); });
}

LrxErrorType LrxCaptureStart(const LrxHandle cameraHandle)
{
    cCallTrace t = Begin("LrxCaptureStart", cameraHandle);
    // Unlike announce and revoke, a null handle is not refused up front here, nor in
    // LrxCaptureEnd.
    return Finish(t, CaptureChecks(cameraHandle, true, false), cameraHandle,
                  [](cCameraProxy* camera) { return camera->CaptureStart(); });
}

LrxErrorType LrxCaptureEnd(const LrxHandle cameraHandle)
{
    cCallTrace t = Begin("LrxCaptureEnd", cameraHandle);
    return Finish(t, CaptureChecks(cameraHandle, true, false), cameraHandle,
                  [](cCameraProxy* camera) { return camera->CaptureEnd(); });
}

LrxErrorType LrxCaptureFrameQueue(const LrxHandle cameraHandle, LrxFrame* pFrame, LrxFrameCallback callback)
{
    cCallTrace t = Begin("LrxCaptureFrameQueue", cameraHandle);
    t.InPointer("pFrame", pFrame);
    t.InPointer("callback", reinterpret_cast<const void*>(callback));
    // Only the frame pointer is tested before the lookup, so a null frame with a null handle gives
    // LrxErrorInvalidParameter, whereas LrxFrameRevoke reports the handle first. The callback is
    // passed on unchecked.
    return Finish(t, !pFrame ? LrxErrorInvalidParameter : 0, cameraHandle,
                  [&](cCameraProxy* camera) { return camera->QueueFrame(pFrame, callback); });
}

LrxErrorType LrxCaptureFrameWait(const LrxHandle cameraHandle, const LrxFrame* pFrame, uint32_t timeout)
{
    cCallTrace t = Begin("LrxCaptureFrameWait", cameraHandle);
    t.InPointer("pFrame", pFrame);
    t.InUInt32("timeout", timeout);
    return Finish(t, !pFrame ? LrxErrorInvalidParameter : 0, cameraHandle, [&](cCameraProxy* camera) {
        return camera->WaitForFrame(const_cast<LrxFrame*>(pFrame), timeout);
    });
}

LrxErrorType LrxCaptureQueueFlush(const LrxHandle cameraHandle)
{
    cCallTrace t = Begin("LrxCaptureQueueFlush", cameraHandle);
    // The constant 0 means no early check at all, so every handle, null included, reaches the
    // lookup.
    return Finish(t, 0, cameraHandle, [](cCameraProxy* camera) { return camera->FlushQueue(); });
}

} // extern "C"
