// lrx::cCameraProxy: an open camera as the registry holds it, the API side of the camera's
// actor (lrx::cCameraActor). Making it opens the device on its interface with the access the
// application asked for, its first data stream, events and ports, and starts building the
// camera's feature map; releasing the last reference shuts the actor down and closes the device.
//
// Ownership: New returns an autoreleased proxy or null (the reason in the code out); the proxy
// owns its actor.
// Threads: New and the release run on the API thread that owns the proxy; the request calls
// block the calling thread until the actor has served them.
// Codes: 0; 8 an access mode the interface does not offer; 2 a part that cannot be made; 11 a
// request before MarkOpen or after Close; GenTL codes (negative) of the open and the port.
#pragma once

#include "ClassCodes.h"
#include "GenTL.h"
#include "LorixC.h"
#include "Proxy.h"

namespace llk {
class cString;
}

namespace lrx {

class cCameraActor;
class cInterfaceProxy;
struct tFrameRequest;

class cCameraProxy : public pProxy
{
    friend struct llk::tFactory;

public:
    static cCameraProxy* New(cInterfaceProxy* iface, llk::cString* id, cAggregate* aggregate,
                             IF_HANDLE handle, uint32_t accessMode, int32_t* code);
    uint32_t Init() override { return llk::kNotSupported; }
    uint32_t Init(void*, llk::pObject*, cAggregate*) override { return llk::kNotSupported; }
    ~cCameraProxy() override;
    uint32_t ClassCode() const override { return kClassCameraProxy; }
    const char* ClassName() const override { return "cCameraProxy"; }
    pActor* GetActor(int32_t, int32_t, void*) override;

    // Request 244: the camera accepts requests from now on.
    // Opens the camera to requests once its feature map is built: 0, or the build's code (the
    // camera stays closed).
    int32_t MarkOpen();
    // Ends the capture as the library's stop does (the transport parameters unlocked, every frame
    // wait ended), waits for a frame callback that runs, then request 245: the camera refuses
    // requests; on success the actor leaves the scheduler.
    int32_t Close();

    // Request 11 (memory) and 12 (32-bit registers) through the remote-device port; the count
    // out is what was moved. Read registers come back zero-extended to 64 bits.
    int32_t ReadMemory(uint64_t address, void* buffer, uint32_t size, uint32_t* done) override;
    int32_t WriteMemory(uint64_t address, const void* buffer, uint32_t size, uint32_t* done) override;
    int32_t ReadRegisters(const uint64_t* addresses, uint64_t* values, uint32_t count,
                          uint32_t* done) override;
    int32_t WriteRegisters(const uint64_t* addresses, const uint64_t* values, uint32_t count,
                           uint32_t* done) override;

    cCameraActor* Actor() const { return mActor; }

    // ---- frames and capture (CameraFrameCalls.cpp): one request to the actor each, waited for
    // without time limit; the actor's and the producer's codes come back unmapped. The calls that
    // end something first end it without a wait (the callbacks not started dropped, the frame
    // waits ended), then wait, under no lock, for the callback that runs: on a callback thread of
    // the library they do not wait for it ----
    int32_t CaptureStart();
    // Capture end, revocation and flush return once a frame callback that runs has returned.
    // Capture end also ends every frame wait (11).
    int32_t CaptureEnd();
    // False when the request fails.
    bool IsCapturing();
    int32_t AnnounceFrame(LrxFrame* frame);
    // The producer allocates bufferSize bytes; their address goes to the frame's buffer field.
    int32_t AnnounceFrameAlloc(LrxFrame* frame);
    int32_t RevokeFrame(LrxFrame* frame);
    int32_t RevokeAllFrames();
    int32_t QueueFrame(LrxFrame* frame, LrxFrameCallback callback);
    int32_t FlushQueue();
    // 0 once the frame is delivered (or not queued); 6 when the time runs out, a time-out of 0
    // included; 11 when the camera's frames end first (it closes, or the library stops); 2
    // without a semaphore.
    int32_t WaitForFrame(LrxFrame* frame, uint32_t timeout);
    // The library stops: ends the capture and every frame wait, and refuses new ones; returns once
    // a frame callback that runs has returned (at once on a callback thread).
    int32_t EndFrames();
    // The first half of EndFrames, without the wait: a stop of several cameras ends all of them
    // before it waits for any (a callback of one may wait for a frame of another).
    int32_t EndFramesNow();
    // Returns once every frame callback that had started has returned; at once on a callback
    // thread of the library.
    void WaitForCallbacks();
    // ---- end of frames and capture ----

private:
    cCameraProxy() = default;
    uint32_t Init(cInterfaceProxy* iface, llk::cString* id, cAggregate* aggregate, IF_HANDLE handle,
                  uint32_t accessMode, int32_t* code);
    int32_t Transfer(int32_t tag, int32_t subTag, void* record, uint32_t* count, uint32_t* done);

    // Returns the code once every frame callback that had started has returned, and the ended
    // frame-callback threads of cameras closed on a callback thread are joined.
    int32_t AfterCallbacks(int32_t code);
    // Request 242/3, asked again after each callback that ran on a frame it would revoke; on a
    // callback thread such a frame gives -15.
    int32_t Revoke(tFrameRequest* request);
    cCameraActor* mActor = nullptr;
};

} // namespace lrx
