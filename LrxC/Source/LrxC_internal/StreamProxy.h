// lrx::Stream::StreamProxy: the stream handle (kind 6). The frame and capture exports reach the
// stream's actor through it; capture start and end also set the camera's "TLParamsLocked".
//
// Ownership: Create answers the proxy autoreleased; the handle registry holds it; it holds its
// actor. Threads: every operation from any thread, each waiting for the actor without a limit;
// capture start and end of one stream are serialised by the capture mutex. Codes as the actor's
// (StreamActor.h), and 4 when the camera's remote device module cannot be found.
#pragma once

#include "Held.h"
#include "Proxy.h"
#include "StreamRequests.h"

#include <chrono>
#include <cstdint>
#include <atomic>
#include <mutex>

namespace lrx {

class cAggregate;

namespace Stream {

class StreamActor;

class StreamProxy final : public EnableableProxy
{
    friend struct llk::tFactory;

public:
    using tClock = std::chrono::steady_clock;

    static StreamProxy* Create(pProxy* owner, llk::cString* identifier, uint32_t streamIndex, cAggregate* aggregate,
                               void* deviceHandle, LrxHandle cameraHandle, uint32_t accessType,
                               uint32_t chunkAdapterKind, int32_t* code);
    ~StreamProxy() override;
    uint32_t ClassCode() const override;
    const char* ClassName() const override { return "StreamProxy"; }
    pActor* Actor() const override;

    int32_t Announce(LrxFrame* frame);
    int32_t Revoke(LrxFrame* frame);
    int32_t RevokeAll();
    int32_t Queue(LrxFrame* frame, LrxFrameCallback callback);
    int32_t Flush();
    // Waits until the frame is filled; the timeout counts from `entered`. A wait that reports a
    // time-out leaves the frame's completion for the next wait.
    int32_t Wait(LrxFrame* frame, uint32_t timeoutMs, tClock::time_point entered);
    int32_t StartCapture();
    int32_t EndCapture();
    // Runs the camera's "AcquisitionStop" when a capture is running, its failure ignored: a close
    // that ends the capture must not leave the camera sending for the next session to find. A
    // capture end under way, which may wait for a callback that waits for this call (the
    // exit-time stop on a frame-callback thread waits for a shutdown's stop of every camera), is
    // left to end the capture.
    void StopCameraIfCapturing();
    // A close ends a capture left running as EndCapture does (camera stopped, callbacks over,
    // parameters unlocked), its failure ignored: the camera's next open finds it unlocked.
    void EndCaptureIfCapturing();
    // Waits, with no lock held, for the frame callback that runs, once the stream is disabled:
    // no producer is called (the acquisition stopped with the disable).
    void AwaitCallbacks();
    int32_t PayloadSize(uint32_t* payloadSize);
    // The frame's chunk data for a chunk access, and its release.
    int32_t AttachChunks(Request::Stream::ChunkDataContext* context);
    int32_t DetachChunks(Request::Stream::ChunkDataContext* context);

    LrxHandle CameraHandle() const { return mCamera; }
    uint32_t StreamIndex() const { return mIndex; }

protected:
    StreamProxy() = default;
    uint32_t Init() override { return llk::kNotSupported; }

private:
    int32_t SendFrameRequest(uint32_t tag, Request::Stream::FrameContext* context);
    // The camera's remote device module, or none.
    tHeld<pProxy> RemoteDevice() const;
    // Sets the camera's "TLParamsLocked": 4 without the camera's module, else the feature's code.
    int32_t LockCameraParameters(bool locked);

    StreamActor* mActor = nullptr; // retained
    bool mOpen = false;
    uint32_t mIndex = 0;
    LrxHandle mCamera = 0;
    std::mutex mCaptureMutex; // protects: mCapturing, and the order of capture starts and ends
    bool mCapturing = false;
    // Set while EndCapture holds mCaptureMutex, which it may hold while a callback runs.
    std::atomic<bool> mEnding{false};
};

// The stream's StopCameraIfCapturing and EndCaptureIfCapturing, for any proxy the open camera
// table holds as a stream.
void StopCameraIfCapturing(EnableableProxy* stream);
void EndCaptureIfCapturing(EnableableProxy* stream);
void AwaitCallbacks(EnableableProxy* stream);

} // namespace Stream
} // namespace lrx
