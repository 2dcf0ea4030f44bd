// The frame, capture and chunk exports.
#include "CallFrame.h"
#include "CallTrace.h"
#include "ChunkAccessHandleRegistry.h"
#include "FrameRegistry.h"
#include "Global.h"
#include "Held.h"
#include "NodeTypes.h"
#include "OpenCameraTable.h"
#include "RemoteDeviceProxy.h"
#include "StreamProxy.h"

#include <chrono>

using namespace lrx;
using Stream::StreamProxy;

namespace {

// Only zero is refused here. A non-zero handle that resolves to nothing is found out later, in
// OnStream, which answers with the same code.
int32_t HandleGiven(LrxHandle handle)
{
    return handle != 0 ? 0 : LrxErrorInvalidHandle;
}

// The stream a camera handle (its first stream) or a stream handle stands for, or none.
tHeld<StreamProxy> StreamOf(LrxHandle handle)
{
    // The context exists only between its creation and its destruction, so a call outside that
    // time gets an empty result here, which OnStream turns into an invalid handle.
    cGlobal* context = GetGlobal();
    if (!context)
        return {};
    // The kind is read from the handle itself, so a handle of another kind is turned away without
    // a look-up in the registry or the camera table.
    switch (HandleKind(handle)) {
    case kKindStream:
        return HeldAs<StreamProxy>(context->GetByHandleAndClass(kClassStreamProxy, handle));
    case kKindRemoteDevice:
        return HeldAs<StreamProxy>(OpenCameras().FirstStream(handle));
    default:
        return {};
    }
}

// Runs the operation on the handle's stream; -4 when the handle stands for none.
template <typename Operation> int32_t OnStream(LrxHandle handle, Operation operation)
{
    // The hold lasts until the operation has returned, so a close on another thread that takes the
    // stream out of the registry cannot destroy it in the middle of the call.
    tHeld<StreamProxy> stream = StreamOf(handle);
    if (!stream)
        return LrxErrorInvalidHandle;
    return operation(*stream.get());
}

// The exports that take only a handle.
template <typename Operation>
LrxErrorType StreamCall(const char* name, LrxHandle handle, uint32_t refusals, bool checkFirst, Operation operation)
{
    cCallTrace trace(name);
    trace.InHandle("handle", handle);
    // With checkFirst false the check step passes a zero handle, and the operation step refuses it
    // instead. The code is the same, but it comes at a later stage of RunCall. That is why
    // HandleGiven stands in both lambdas.
    const int32_t result = RunCall(
        refusals, [&] { return checkFirst ? HandleGiven(handle) : 0; },
        [&] {
            const int32_t code = HandleGiven(handle);
            return code != 0 ? code : OnStream(handle, operation);
        });
    trace.Result(result);
    return result;
}

// Runs the application's chunk callback on the camera's remote device actor: 0 and the
// callback's answer, or the code of the failure.
int32_t RunChunkCallback(EnableableProxy& remote, LrxHandle temporary, const LrxFrame* frame,
                         const Request::Stream::ChunkDataContext& chunks, LrxChunkAccessCallback callback,
                         void* userContext, int32_t* answer)
{
    // The registry look-up gives the proxy by its base type. One that is no RemoteDeviceProxy has
    // no ChunkAccess to run, and this is answered before any record is built.
    auto* camera = dynamic_cast<RemoteDevice::RemoteDeviceProxy*>(&remote);
    if (!camera)
        return LrxErrorNoChunkAccess;
    // Only the element size is compared. The array is reinterpreted below without a copy, so the
    // order and types of the fields in the two structures must be kept the same as well.
    static_assert(sizeof(SINGLE_CHUNK_DATA) == sizeof(GenApi::SingleChunkData_t),
                  "the producer's chunk list is handed to the chunk adapter as it is");
    RemoteDevice::ChunkAccessData record;
    // The record lives on this stack frame and only borrows what it points to: the chunk list
    // belongs to the caller's context and the answer is a local variable of AccessChunks.
    record.handle = temporary;
    record.frame = frame;
    record.chunks = reinterpret_cast<const GenApi::SingleChunkData_t*>(chunks.chunks.get());
    record.chunkCount = static_cast<int64_t>(chunks.count);
    record.callback = callback;
    record.userContext = userContext;
    record.callbackResult = answer;
    return camera->ChunkAccess(&record);
}

// The chunk access of a filled frame; `answered` tells that the result is the callback's own.
int32_t AccessChunks(const LrxFrame* frame, LrxChunkAccessCallback callback, void* userContext, bool* answered)
{
    if (!frame || !callback)
        return LrxErrorInvalidParameter;
    // chunkDataPresent counts only when receiveFlags says that it was filled in. With the flag set
    // and chunkDataPresent 0 the call ends here; with the flag clear the same 0 is ignored and
    // AttachChunks decides.
    if (!frame->buffer || frame->bufferSize == 0 ||
        ((frame->receiveFlags & LrxFrameFlagsChunkDataPresent) && frame->chunkDataPresent == 0))
        return LrxErrorNoChunkData;
    // The registry is keyed by the address of the record, so the application must pass the very
    // record it announced. A copy of it at another address is not found.
    const LrxHandle streamHandle = FrameRegistry::Instance().Find(frame);
    if (streamHandle == 0)
        return LrxErrorNotFound;
    cGlobal* context = GetGlobal();
    // The frame registry stores a handle, not a reference, so the stream may have gone since the
    // look-up. A missing context ends the same way, which makes the later use of context valid.
    tHeld<StreamProxy> stream =
        context ? HeldAs<StreamProxy>(context->GetByHandleAndClass(kClassStreamProxy, streamHandle)) : tHeld<StreamProxy>();
    if (!stream)
        return LrxErrorDeviceNotOpen;
    const LrxHandle camera = stream->CameraHandle();
    tHeld<EnableableProxy> remote = HeldAs<EnableableProxy>(context->GetByHandleAndClass(kClassRemoteDeviceProxy, camera));
    // MarkBusy is tried only when the remote device was found, and a refusal leaves no mark to
    // undo. After it succeeds, every path must reach ClearBusy at the end, so do not add an early
    // return below.
    if (!remote || OpenCameras().MarkBusy(camera) != 0)
        return LrxErrorDeviceNotOpen;
    // This code stands when no temporary handle can be had, because Insert then answers 0 and the
    // whole block is skipped.
    int32_t code = LrxErrorResources;
    const LrxHandle temporary = ChunkAccessHandles().Insert(remote.get());
    if (temporary != 0) {
        // The context must outlive the callback, since the record handed to the actor points into
        // its chunk list. It is therefore detached only after RunChunkCallback has returned.
        Request::Stream::ChunkDataContext chunks;
        chunks.frame = const_cast<LrxFrame*>(frame);
        code = stream->AttachChunks(&chunks);
        if (code != 0) {
            ChunkAccessHandles().Remove(temporary);
        } else {
            int32_t answer = 0;
            code = RunChunkCallback(*remote.get(), temporary, frame, chunks, callback, userContext, &answer);
            // From here on the temporary handle resolves to nothing.
            ChunkAccessHandles().Remove(temporary);
            stream->DetachChunks(&chunks);
            // Zero means that the callback ran, whatever it answered. Only then is its answer
            // taken; after a failure the code is kept and answered stays false.
            if (code == 0) {
                *answered = true;
                code = answer;
            }
        }
    }
    OpenCameras().ClearBusy(camera);
    return code;
}

} // namespace

LrxErrorType LrxPayloadSizeGet(const LrxHandle handle, uint32_t* payloadSize)
{
    cCallTrace trace("LrxPayloadSizeGet");
    trace.InHandle("handle", handle);
    // The handle is checked before the output pointer, so a call with a zero handle and a null
    // payloadSize reports the invalid handle.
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
    cCallTrace trace("LrxFrameAnnounce");
    trace.InHandle("handle", handle);
    trace.InPointer("frame", frame);
    trace.InUInt32("sizeofFrame", sizeofFrame);
    // The structure size is compared only for a given frame. A null frame with a wrong size passes
    // this check and is reported by Required in the second step, after a zero handle has been
    // ruled out.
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
    cCallTrace trace("LrxFrameRevoke");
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

// Capture start and end lock and unlock the camera's parameters with a feature write, which waits
// for a running invalidation callback: from one, they would wait for themselves.
LrxErrorType LrxCaptureStart(const LrxHandle handle)
{
    return StreamCall("LrxCaptureStart", handle, kRefuseInvalidation | kRefuseFrame | kRefuseChunk, true,
                      [](StreamProxy& stream) { return stream.StartCapture(); });
}

LrxErrorType LrxCaptureEnd(const LrxHandle handle)
{
    return StreamCall("LrxCaptureEnd", handle, kRefuseInvalidation | kRefuseFrame | kRefuseChunk, true,
                      [](StreamProxy& stream) { return stream.EndCapture(); });
}

LrxErrorType LrxCaptureQueueFlush(const LrxHandle handle)
{
    // Unlike revoking or ending the capture, a flush does not ask to be refused inside a frame
    // callback; only the chunk callback is shut out.
    return StreamCall("LrxCaptureQueueFlush", handle, kRefuseChunk, false,
                      [](StreamProxy& stream) { return stream.Flush(); });
}

LrxErrorType LrxCaptureFrameQueue(const LrxHandle handle, LrxFrame* frame, LrxFrameCallback callback)
{
    cCallTrace trace("LrxCaptureFrameQueue");
    trace.InHandle("handle", handle);
    trace.InPointer("frame", frame);
    trace.InPointer("callback", reinterpret_cast<const void*>(callback));
    // The frame is checked before the handle here, the reverse of LrxFrameRevoke, so with both
    // missing the frame's code is reported. The callback is not checked and goes to the stream as
    // given, null included.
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
    cCallTrace trace("LrxCaptureFrameWait");
    trace.InHandle("handle", handle);
    trace.InPointer("frame", frame);
    trace.InUInt32("timeout", timeout);
    // The refusal stands inside the gate here.
    const int32_t result = RunCall(kRefuseNone, NoChecks, [&] {
        if (Refuses(kRefuseChunk))
            return int32_t(LrxErrorInvalidCall);
        // The wait also looks into the record, which queueing leaves to the stream: a null frame,
        // a null buffer and a zero size share one code, and all of them are reported before a bad
        // handle.
        if (!frame || !frame->buffer || frame->bufferSize == 0)
            return int32_t(LrxErrorInvalidParameter);
        return OnStream(handle, [&](StreamProxy& stream) { return stream.Wait(frame, timeout, entered); });
    });
    trace.Result(result);
    return result;
}

LrxErrorType LrxChunkDataAccess(const LrxFrame* frame, LrxChunkAccessCallback chunkAccessCallback, void* userContext)
{
    cCallTrace trace("LrxChunkDataAccess");
    trace.InPointer("frame", frame);
    trace.InPointer("chunkAccessCallback", reinterpret_cast<const void*>(chunkAccessCallback));
    trace.InPointer("userContext", userContext);
    // The callback's answer goes back unchanged, past the code mapping.
    bool answered = false;
    int32_t answer = 0;
    // A chunk access from within a chunk callback is refused, while one from a frame callback is
    // not.
    int32_t result = RunCall(kRefuseInvalidation | kRefuseChunk, NoChecks, [&] {
        answer = AccessChunks(frame, chunkAccessCallback, userContext, &answered);
        return answered ? 0 : answer;
    });
    // If the callback answers -7, AccessChunks returns -7 with answered set, the lambda shows
    // RunCall a 0, and the -7 is put back here. If RunCall itself reports a failure, that failure
    // stands.
    if (answered && result == 0)
        result = answer;
    trace.Result(result);
    return result;
}
