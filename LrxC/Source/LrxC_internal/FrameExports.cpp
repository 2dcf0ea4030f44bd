// The frame, capture and chunk exports.
#include "CallFrame.h"
#include "CallTrace.h"
#include "Global.h"
#include "Held.h"
#include "StreamProxy.h"

#include <chrono>

using namespace lrx;
using Stream::StreamProxy;

namespace {

int32_t HandleGiven(LrxHandle handle)
{
    return handle != 0 ? 0 : LrxErrorInvalidHandle;
}

// The stream a camera handle (its first stream) or a stream handle stands for, or none.
tHeld<StreamProxy> StreamOf(LrxHandle handle)
{
    cGlobal* context = GetGlobal();
    if (!context)
        return {};
    switch (HandleKind(handle)) {
    case kKindStream:
        return HeldAs<StreamProxy>(context->GetByHandleAndClass(kClassStreamProxy, handle));
    default:
        return {};
    }
}

// Runs the operation on the handle's stream; -4 when the handle stands for none.
template <typename Operation> int32_t OnStream(LrxHandle handle, Operation operation)
{
    tHeld<StreamProxy> stream = StreamOf(handle);
    if (!stream)
        return LrxErrorInvalidHandle;
    return operation(*stream.get());
}

// The exports that take only a handle.
template <typename Operation>
LrxErrorType StreamCall(const char* name, LrxHandle handle, uint32_t refusals, bool checkFirst, Operation operation)
{
    cCallTrace trace(ApiState().traceLog, name);
    trace.InHandle("handle", handle);
    const int32_t result = RunCall(
        refusals, [&] { return checkFirst ? HandleGiven(handle) : 0; },
        [&] {
            const int32_t code = HandleGiven(handle);
            return code != 0 ? code : OnStream(handle, operation);
        });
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
        [&] { return OnStream(handle, [&](StreamProxy& stream) { return stream.PayloadSize(payloadSize); }); });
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
        [&] {
            int32_t code = HandleGiven(handle);
            if (code == 0)
                code = Required(frame);
            return code != 0 ? code : OnStream(handle, [&](StreamProxy& stream) { return stream.Announce(frame); });
        });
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
        [&] { return OnStream(handle, [&](StreamProxy& stream) { return stream.Revoke(frame); }); });
    trace.Result(result);
    return result;
}

LrxErrorType LrxFrameRevokeAll(const LrxHandle handle)
{
    return StreamCall("LrxFrameRevokeAll", handle, kRefuseFrame | kRefuseChunk, true,
                      [](StreamProxy& stream) { return stream.RevokeAll(); });
}

LrxErrorType LrxCaptureStart(const LrxHandle handle)
{
    return StreamCall("LrxCaptureStart", handle, kRefuseFrame | kRefuseChunk, true,
                      [](StreamProxy& stream) { return stream.StartCapture(); });
}

LrxErrorType LrxCaptureEnd(const LrxHandle handle)
{
    return StreamCall("LrxCaptureEnd", handle, kRefuseFrame | kRefuseChunk, true,
                      [](StreamProxy& stream) { return stream.EndCapture(); });
}

LrxErrorType LrxCaptureQueueFlush(const LrxHandle handle)
{
    return StreamCall("LrxCaptureQueueFlush", handle, kRefuseChunk, false,
                      [](StreamProxy& stream) { return stream.Flush(); });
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
        [&] { return OnStream(handle, [&](StreamProxy& stream) { return stream.Queue(frame, callback); }); });
    trace.Result(result);
    return result;
}

LrxErrorType LrxCaptureFrameWait(const LrxHandle handle, LrxFrame* frame, uint32_t timeout)
{
    // The time-out counts from here: the gate and the look-ups take part of it.
    const StreamProxy::tClock::time_point entered = StreamProxy::tClock::now();
    cCallTrace trace(ApiState().traceLog, "LrxCaptureFrameWait");
    trace.InHandle("handle", handle);
    trace.InPointer("frame", frame);
    trace.InUInt32("timeout", timeout);
    // The refusal stands inside the gate here.
    const int32_t result = RunCall(kRefuseNone, NoChecks, [&] {
        if (Refuses(kRefuseChunk))
            return int32_t(LrxErrorInvalidCall);
        if (!frame || !frame->buffer || frame->bufferSize == 0)
            return int32_t(LrxErrorInvalidParameter);
        return OnStream(handle, [&](StreamProxy& stream) { return stream.Wait(frame, timeout, entered); });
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
