// lrx::cCameraProxy: an open camera as the registry holds it. This form opens the device on its
// interface with the access the application asked for and closes it when released; the
// camera's actor, data streams and feature map are built on top of it.
//
// Ownership: New returns an autoreleased proxy or null (the reason in the code out); releasing
// the last reference closes the device.
// Threads: New and the release run on the API thread that owns the proxy.
// Codes: 0; 8 an access mode the interface does not offer; GenTL codes of the open.
#pragma once

#include "ClassCodes.h"
#include "GenTL.h"
#include "LorixC.h"
#include "Proxy.h"

#include <atomic>

namespace llk {
class cString;
}

namespace lrx {

class cInterfaceProxy;

class cCameraProxy : public pProxy
{
    friend struct llk::tFactory;

public:
    static cCameraProxy* New(cInterfaceProxy* iface, llk::cString* id, cAggregate* aggregate,
                             IF_HANDLE handle, uint32_t accessMode, int32_t* code);
    ~cCameraProxy() override;
    uint32_t ClassCode() const override { return kClassCameraProxy; }
    const char* ClassName() const override { return "cCameraProxy"; }

    // Lets the camera accept requests: 0.
    int32_t MarkOpen();
    // Refuses further requests: 0.
    int32_t Close();
    DEV_HANDLE DeviceHandle() const { return mDevice; }

    // ---- frames and capture (CameraFrameCalls.cpp): one request to the actor each, waited for
    // without time limit; the actor's and the producer's codes come back unmapped ----
    int32_t CaptureStart();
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
    // included; 2 without a semaphore.
    int32_t WaitForFrame(LrxFrame* frame, uint32_t timeout);
    // ---- end of frames and capture ----
    bool IsOpen() const { return mOpen.load(); }

private:
    cCameraProxy() = default;
    int32_t Open(IF_HANDLE handle, const char* id, uint32_t accessMode, uint32_t interfaceKind);
    DEV_HANDLE mDevice = nullptr;
    std::atomic<bool> mOpen{false};
};

} // namespace lrx
