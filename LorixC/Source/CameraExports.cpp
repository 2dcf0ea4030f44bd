// Frame, capture, memory, register and ancillary-data functions: the frame is in
// place; the camera operations answer "not implemented" until the camera module exists, except
// memory and registers, which go to the proxy (only camera proxies serve them).
#include "CallFrame.h"
#include "Proxy.h"

using lrx::cCallTrace;
using lrx::eHandleRule;
using lrx::eRefusal;
using lrx::pProxy;

namespace {

constexpr uint32_t kFrameSize = 104;

int32_t OnCamera(LrxHandle handle)
{
    return lrx::RunCall(lrx::NotYetBuilt, nullptr, handle, eHandleRule::kCamera, LrxErrorDeviceNotOpen);
}

// The checks every frame-and-capture function shares: refusal on frame threads, null handle.
int32_t CaptureChecks(LrxHandle handle, bool refuse, bool nullHandle)
{
    if (refuse && lrx::Refused(eRefusal::kFrameThread))
        return LrxErrorInvalidCall;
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

int32_t Finish(cCallTrace& t, int32_t r)
{
    t.Result(r);
    return r;
}

} // namespace

extern "C" {

LrxErrorType LrxAncillaryDataOpen(LrxFrame* pFrame, LrxHandle* pHandle)
{
    cCallTrace t("LrxAncillaryDataOpen");
    t.InPointer("pFrame", pFrame);
    const int32_t r = !pHandle || !pFrame
                          ? LrxErrorInvalidParameter
                          : lrx::RunCall(lrx::NotYetBuilt, nullptr, nullptr, eHandleRule::kNone, 0);
    t.Result(r);
    t.OutHandle("pHandle", pHandle, true);
    return r;
}

LrxErrorType LrxAncillaryDataClose(LrxHandle handle)
{
    cCallTrace t("LrxAncillaryDataClose");
    t.InHandle("handle", handle);
    return Finish(
        t, lrx::RunCall(lrx::NotYetBuilt, nullptr, handle, eHandleRule::kAncillary, LrxErrorInvalidHandle));
}

LrxErrorType LrxFrameAnnounce(const LrxHandle cameraHandle, LrxFrame* pFrame, uint32_t sizeofFrame)
{
    cCallTrace t = Begin("LrxFrameAnnounce", cameraHandle);
    t.InPointer("pFrame", pFrame);
    t.InUInt32("sizeofFrame", sizeofFrame);
    int32_t r = CaptureChecks(cameraHandle, true, true);
    if (r == 0 && (sizeofFrame == 0 || !pFrame))
        r = LrxErrorInvalidParameter;
    else if (r == 0 && sizeofFrame != kFrameSize)
        r = LrxErrorInvalidStructSize;
    return Finish(t, r != 0 ? r : OnCamera(cameraHandle));
}

LrxErrorType LrxFrameRevoke(const LrxHandle cameraHandle, const LrxFrame* pFrame)
{
    cCallTrace t = Begin("LrxFrameRevoke", cameraHandle);
    t.InPointer("pFrame", pFrame);
    int32_t r = CaptureChecks(cameraHandle, true, true);
    if (r == 0 && !pFrame)
        r = LrxErrorInvalidParameter;
    return Finish(t, r != 0 ? r : OnCamera(cameraHandle));
}

LrxErrorType LrxFrameRevokeAll(const LrxHandle cameraHandle)
{
    cCallTrace t = Begin("LrxFrameRevokeAll", cameraHandle);
    const int32_t r = CaptureChecks(cameraHandle, true, true);
    return Finish(t, r != 0 ? r : OnCamera(cameraHandle));
}

LrxErrorType LrxCaptureStart(const LrxHandle cameraHandle)
{
    cCallTrace t = Begin("LrxCaptureStart", cameraHandle);
    const int32_t r = CaptureChecks(cameraHandle, true, false);
    return Finish(t, r != 0 ? r : OnCamera(cameraHandle));
}

LrxErrorType LrxCaptureEnd(const LrxHandle cameraHandle)
{
    cCallTrace t = Begin("LrxCaptureEnd", cameraHandle);
    const int32_t r = CaptureChecks(cameraHandle, true, false);
    return Finish(t, r != 0 ? r : OnCamera(cameraHandle));
}

LrxErrorType LrxCaptureFrameQueue(const LrxHandle cameraHandle, LrxFrame* pFrame, LrxFrameCallback callback)
{
    cCallTrace t = Begin("LrxCaptureFrameQueue", cameraHandle);
    t.InPointer("pFrame", pFrame);
    t.InPointer("callback", reinterpret_cast<const void*>(callback));
    return Finish(t, !pFrame ? LrxErrorInvalidParameter : OnCamera(cameraHandle));
}

LrxErrorType LrxCaptureFrameWait(const LrxHandle cameraHandle, const LrxFrame* pFrame, uint32_t timeout)
{
    cCallTrace t = Begin("LrxCaptureFrameWait", cameraHandle);
    t.InPointer("pFrame", pFrame);
    t.InUInt32("timeout", timeout);
    return Finish(t, !pFrame ? LrxErrorInvalidParameter : OnCamera(cameraHandle));
}

LrxErrorType LrxCaptureQueueFlush(const LrxHandle cameraHandle)
{
    cCallTrace t = Begin("LrxCaptureQueueFlush", cameraHandle);
    return Finish(t, OnCamera(cameraHandle));
}

LrxErrorType LrxMemoryRead(const LrxHandle handle, uint64_t address, uint32_t bufferSize, char* dataBuffer,
                           uint32_t* pSizeComplete)
{
    cCallTrace t("LrxMemoryRead");
    t.InHandle("handle", handle);
    t.InUInt64("address", address);
    t.InUInt32("bufferSize", bufferSize);
    const int32_t r =
        !pSizeComplete || !dataBuffer
            ? LrxErrorInvalidParameter
            : lrx::RunWithProxy(handle, eHandleRule::kMemory, LrxErrorDeviceNotOpen, [&](pProxy* p) {
                  return p->ReadMemory(address, dataBuffer, bufferSize, pSizeComplete);
              });
    t.Result(r);
    t.OutBuffer("dataBuffer", dataBuffer);
    t.OutUInt32("pSizeComplete", pSizeComplete);
    return r;
}

LrxErrorType LrxMemoryWrite(const LrxHandle handle, uint64_t address, uint32_t bufferSize,
                            const char* dataBuffer, uint32_t* pSizeComplete)
{
    cCallTrace t("LrxMemoryWrite");
    t.InHandle("handle", handle);
    t.InUInt64("address", address);
    t.InUInt32("bufferSize", bufferSize);
    t.InPointer("dataBuffer", dataBuffer);
    const int32_t r =
        !pSizeComplete || !dataBuffer
            ? LrxErrorInvalidParameter
            : lrx::RunWithProxy(handle, eHandleRule::kMemory, LrxErrorDeviceNotOpen, [&](pProxy* p) {
                  return p->WriteMemory(address, dataBuffer, bufferSize, pSizeComplete);
              });
    t.Result(r);
    t.OutUInt32("pSizeComplete", pSizeComplete);
    return r;
}

LrxErrorType LrxRegistersRead(const LrxHandle handle, uint32_t readCount, const uint64_t* pAddressArray,
                              uint64_t* pDataArray, uint32_t* pNumCompleteReads)
{
    cCallTrace t("LrxRegistersRead");
    t.InHandle("handle", handle);
    t.InUInt32("readCount", readCount);
    t.InPointer("pAddressArray", pAddressArray);
    const int32_t r =
        !pDataArray || !pAddressArray || !pNumCompleteReads
            ? LrxErrorInvalidParameter
            : lrx::RunWithProxy(handle, eHandleRule::kMemory, LrxErrorDeviceNotOpen, [&](pProxy* p) {
                  return p->ReadRegisters(pAddressArray, pDataArray, readCount, pNumCompleteReads);
              });
    t.Result(r);
    t.OutUInt64("pDataArray", pDataArray);
    t.OutUInt32("pNumCompleteReads", pNumCompleteReads);
    return r;
}

LrxErrorType LrxRegistersWrite(const LrxHandle handle, uint32_t writeCount, const uint64_t* pAddressArray,
                               const uint64_t* pDataArray, uint32_t* pNumCompleteWrites)
{
    cCallTrace t("LrxRegistersWrite");
    t.InHandle("handle", handle);
    t.InUInt32("writeCount", writeCount);
    t.InPointer("pAddressArray", pAddressArray);
    t.InPointer("pDataArray", pDataArray);
    const int32_t r =
        !pDataArray || !pAddressArray || !pNumCompleteWrites
            ? LrxErrorInvalidParameter
            : lrx::RunWithProxy(handle, eHandleRule::kMemory, LrxErrorDeviceNotOpen, [&](pProxy* p) {
                  return p->WriteRegisters(pAddressArray, pDataArray, writeCount, pNumCompleteWrites);
              });
    t.Result(r);
    t.OutUInt32("pNumCompleteWrites", pNumCompleteWrites);
    return r;
}

} // extern "C"
