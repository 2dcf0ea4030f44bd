// The frame, capture and chunk exports.
#include "CallFrame.h"
#include "CallTrace.h"

using namespace lrx;

namespace {

int32_t HandleGiven(LrxHandle handle)
{
    return handle != 0 ? 0 : LrxErrorInvalidHandle;
}

// The exports that take only a stream handle.
LrxErrorType StreamCall(const char* name, LrxHandle handle, uint32_t refusals, bool checkHandle)
{
    cCallTrace trace(ApiState().traceLog, name);
    trace.InHandle("handle", handle);
    const int32_t result =
        RunCall(refusals, [&] { return checkHandle ? HandleGiven(handle) : 0; }, NotBuiltYet);
    trace.Result(result);
    return result;
}

} // namespace

LrxErrorType LrxPayloadSizeGet(const LrxHandle handle, uint32_t* payloadSize)
{
    cCallTrace trace(ApiState().traceLog, "LrxPayloadSizeGet");
    trace.InHandle("handle", handle);
    const int32_t result = RunCall(
        kRefuseNone,
        [&] {
            const int32_t code = HandleGiven(handle);
            return code != 0 ? code : Required(payloadSize);
        },
        NotBuiltYet);
    trace.Result(result);
    return result;
}

LrxErrorType LrxFrameAnnounce(const LrxHandle handle, LrxFrame* frame, uint32_t sizeofFrame)
{
    cCallTrace trace(ApiState().traceLog, "LrxFrameAnnounce");
    trace.InHandle("handle", handle);
    trace.InPointer("frame", frame);
    trace.InUInt32("sizeofFrame", sizeofFrame);
    const int32_t result = RunCall(
        kRefuseFrame | kRefuseChunk,
        [&] { return frame && sizeofFrame != sizeof(LrxFrame) ? int32_t(LrxErrorInvalidStructSize) : 0; },
        NotBuiltYet);
    trace.Result(result);
    return result;
}

LrxErrorType LrxFrameRevoke(const LrxHandle handle, LrxFrame* frame)
{
    cCallTrace trace(ApiState().traceLog, "LrxFrameRevoke");
    trace.InHandle("handle", handle);
    trace.InPointer("frame", frame);
    const int32_t result = RunCall(
        kRefuseFrame | kRefuseChunk,
        [&] {
            const int32_t code = HandleGiven(handle);
            return code != 0 ? code : Required(frame);
        },
        NotBuiltYet);
    trace.Result(result);
    return result;
}

LrxErrorType LrxFrameRevokeAll(const LrxHandle handle)
{
    return StreamCall("LrxFrameRevokeAll", handle, kRefuseFrame | kRefuseChunk, true);
}

LrxErrorType LrxCaptureStart(const LrxHandle handle)
{
    return StreamCall("LrxCaptureStart", handle, kRefuseFrame | kRefuseChunk, true);
}

LrxErrorType LrxCaptureEnd(const LrxHandle handle)
{
    return StreamCall("LrxCaptureEnd", handle, kRefuseFrame | kRefuseChunk, true);
}

LrxErrorType LrxCaptureQueueFlush(const LrxHandle handle)
{
    return StreamCall("LrxCaptureQueueFlush", handle, kRefuseChunk, false);
}

LrxErrorType LrxCaptureFrameQueue(const LrxHandle handle, LrxFrame* frame, LrxFrameCallback callback)
{
    cCallTrace trace(ApiState().traceLog, "LrxCaptureFrameQueue");
    trace.InHandle("handle", handle);
    trace.InPointer("frame", frame);
    trace.InPointer("callback", reinterpret_cast<const void*>(callback));
    const int32_t result = RunCall(
        kRefuseChunk,
        [&] {
            const int32_t code = Required(frame);
            return code != 0 ? code : HandleGiven(handle);
        },
        NotBuiltYet);
    trace.Result(result);
    return result;
}

LrxErrorType LrxCaptureFrameWait(const LrxHandle handle, LrxFrame* frame, uint32_t timeout)
{
    cCallTrace trace(ApiState().traceLog, "LrxCaptureFrameWait");
    trace.InHandle("handle", handle);
    trace.InPointer("frame", frame);
    trace.InUInt32("timeout", timeout);
    // The refusal stands inside the gate here.
    const int32_t result = RunCall(kRefuseNone, NoChecks, [&] {
        if (Refuses(kRefuseChunk))
            return int32_t(LrxErrorInvalidCall);
        return NotBuiltYet();
    });
    trace.Result(result);
    return result;
}

LrxErrorType LrxChunkDataAccess(const LrxFrame* frame, LrxChunkAccessCallback chunkAccessCallback, void* userContext)
{
    cCallTrace trace(ApiState().traceLog, "LrxChunkDataAccess");
    trace.InPointer("frame", frame);
    trace.InPointer("chunkAccessCallback", reinterpret_cast<const void*>(chunkAccessCallback));
    trace.InPointer("userContext", userContext);
    const int32_t result = RunCall(kRefuseInvalidation | kRefuseChunk, NoChecks, NotBuiltYet);
    trace.Result(result);
    return result;
}
