// Start-up, shut-down, interface and camera functions.
#include "CallFrame.h"
#include "ErrorMapping.h"
#include "Proxy.h"
#include "Startup.h"
#include "llk/ModuleHold.h"

using lrx::cCallTrace;
using lrx::eHandleRule;
using lrx::eRefusal;
using lrx::pProxy;

LLK_EXPORT_LETTING_GO(LrxShutdown, LrxShutdownLettingGo);

namespace {

// Compared for equality with the caller's sizeof, so a caller whose struct has another size is
// refused before its buffer is written.
constexpr uint32_t kCameraInfoSize = 48;
constexpr uint32_t kInterfaceInfoSize = 40;

// Adapter for the calls that carry no handle: it passes a null handle with kNone and ignores the
// proxy argument, so the operation's own code becomes the result. The operations capture the
// export's parameters by reference and therefore have to be finished when RunWithProxy returns.
template <typename Operation> int32_t Run(Operation operation)
{
    return lrx::RunWithProxy(nullptr, eHandleRule::kNone, 0, [&](pProxy*) { return operation(); });
}

} // namespace

extern "C" {

LrxErrorType LrxStartup(void)
{
    cCallTrace t("LrxStartup");
    const int32_t r = lrx::MapError(lrx::StartLibrary());
    t.Result(r);
    return r;
}

// LrxShutdown, which drops the hold it answers on its way out: after the application's dlclose
// that is the last reference, and the library is unloaded then.
void* LrxShutdownLettingGo(void)
{
    // Traced under the exported name, which differs from this function's own.
    cCallTrace t("LrxShutdown");
    void* hold = lrx::StopLibrary();
    t.Result(0);
    // Handed up and not released here: this return still runs code of the library, which the last
    // release would unmap.
    return hold;
}

LrxErrorType LrxCamerasList(LrxCameraInfo* pCameraInfo, uint32_t listLength, uint32_t* pNumFound,
                            uint32_t sizeofCameraInfo)
{
    cCallTrace t("LrxCamerasList");
    t.InUInt32("listLength", listLength);
    t.InUInt32Pointer("pNumFound", pNumFound);
    t.InUInt32("sizeofCameraInfo", sizeofCameraInfo);
    int32_t r;
    // The record size matters only with a buffer, so a caller can ask with pCameraInfo null and
    // any size. With a buffer, a size of 40 gives LrxErrorInvalidStructSize and CamerasList is not
    // called.
    if (!pNumFound)
        r = LrxErrorInvalidParameter;
    else if (pCameraInfo && sizeofCameraInfo != kCameraInfoSize)
        r = LrxErrorInvalidStructSize;
    else
        r = Run([&] { return lrx::CamerasList(pCameraInfo, listLength, pNumFound); });
    // Refused calls come through here as well, so the trace functions below have to take null
    // pointers. The outputs are traced last to show what the call left in the caller's memory.
    t.Result(r);
    t.OutBuffer("pCameraInfo", pCameraInfo);
    t.OutUInt32("pNumFound", pNumFound);
    return r;
}

LrxErrorType LrxCameraInfoQuery(const char* idString, LrxCameraInfo* pInfo, uint32_t sizeofCameraInfo)
{
    cCallTrace t("LrxCameraInfoQuery");
    t.InText("idString", idString);
    t.InPointer("pInfo", pInfo);
    t.InUInt32("sizeofCameraInfo", sizeofCameraInfo);
    int32_t r;
    // Unlike in LrxCamerasList the size is checked even when pInfo is null; pInfo itself is passed
    // on to CameraInfoQuery untested.
    if (!idString)
        r = LrxErrorInvalidParameter;
    else if (sizeofCameraInfo != kCameraInfoSize)
        r = LrxErrorInvalidStructSize;
    else
        r = Run([&] { return lrx::CameraInfoQuery(idString, pInfo); });
    t.Result(r);
    t.OutBuffer("pInfo", pInfo);
    return r;
}

LrxErrorType LrxCameraOpen(const char* idString, LrxAccessModeType accessMode, LrxHandle* pCameraHandle)
{
    cCallTrace t("LrxCameraOpen");
    t.InText("idString", idString);
    t.InUInt32("accessMode", accessMode);
    int32_t r;
    // Tested before the arguments: a refused call answers LrxErrorInvalidCall even when its
    // pointers are null too.
    if (lrx::Refused(eRefusal::kFrameThread))
        r = LrxErrorInvalidCall;
    else if (!pCameraHandle || !idString)
        r = LrxErrorInvalidParameter;
    else
        r = Run([&] { return lrx::CameraOpen(idString, accessMode, pCameraHandle); });
    t.Result(r);
    t.OutHandle("pCameraHandle", pCameraHandle);
    return r;
}

LrxErrorType LrxCameraClose(const LrxHandle cameraHandle)
{
    cCallTrace t("LrxCameraClose");
    t.InHandle("cameraHandle", cameraHandle);
    // The refusal comes before RunWithProxy, so a refused close does nothing with the handle
    // beyond tracing it.
    const int32_t r =
        lrx::Refused(eRefusal::kFrameThread)
            ? LrxErrorInvalidCall
            : lrx::RunWithProxy(cameraHandle, eHandleRule::kCamera, LrxErrorDeviceNotOpen, lrx::CameraClose);
    t.Result(r);
    return r;
}

LrxErrorType LrxInterfacesList(LrxInterfaceInfo* pInterfaceInfo, uint32_t listLength, uint32_t* pNumFound,
                               uint32_t sizeofInterfaceInfo)
{
    cCallTrace t("LrxInterfacesList");
    t.InUInt32("listLength", listLength);
    t.InUInt32("sizeofInterfaceInfo", sizeofInterfaceInfo);
    int32_t r;
    if (!pNumFound)
        r = LrxErrorInvalidParameter;
    else if (pInterfaceInfo && sizeofInterfaceInfo != kInterfaceInfoSize)
        r = LrxErrorInvalidStructSize;
    else
        r = Run([&] { return lrx::InterfacesList(pInterfaceInfo, listLength, pNumFound); });
    t.Result(r);
    t.OutBuffer("pInterfaceInfo", pInterfaceInfo);
    t.OutUInt32("pNumFound", pNumFound);
    return r;
}

LrxErrorType LrxInterfaceOpen(const char* idString, LrxHandle* pInterfaceHandle)
{
    cCallTrace t("LrxInterfaceOpen");
    t.InText("idString", idString);
    // The open has no kFrameThread test, unlike LrxCameraOpen; the two pointers alone decide
    // whether it is attempted.
    const int32_t r = !pInterfaceHandle || !idString
                          ? LrxErrorInvalidParameter
                          : Run([&] { return lrx::InterfaceOpen(idString, pInterfaceHandle); });
    t.Result(r);
    t.OutHandle("pInterfaceHandle", pInterfaceHandle);
    return r;
}

LrxErrorType LrxInterfaceClose(const LrxHandle interfaceHandle)
{
    cCallTrace t("LrxInterfaceClose");
    t.InHandle("interfaceHandle", interfaceHandle);
    const int32_t r = lrx::RunWithProxy(interfaceHandle, eHandleRule::kInterface, LrxErrorInvalidHandle,
                                        lrx::InterfaceClose);
    t.Result(r);
    return r;
}

} // extern "C"
