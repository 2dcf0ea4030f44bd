// The camera exports.
#include "CallFrame.h"
#include "CallTrace.h"
#include "CameraQueries.h"

#include <cstring>

using namespace lrx;

namespace {

// The information calls: the record is zeroed before the gate (a refused call leaves it zeroed)
// and again after a failing body; `argumentCode` is the answer of the other argument checks.
template <typename Body>
int32_t InfoCall(LrxCameraInfo* info, int32_t argumentCode, Body body)
{
    // The refusal on a chunk callback thread comes before the checks, so there the record stays as
    // the caller gave it; a call turned away by the gate finds it already zeroed.
    return RunCall(
        kRefuseChunk,
        [&] {
            if (!info)
                return int32_t(LrxErrorInvalidParameter);
            std::memset(info, 0, sizeof *info);
            // Handed back after the zeroing, so a bad argument also leaves an empty record; a null
            // info is answered first.
            return argumentCode;
        },
        [&] {
            const int32_t code = body();
            if (code != 0)
                std::memset(info, 0, sizeof *info);
            return code;
        });
}

} // namespace

LrxErrorType LrxCamerasList(LrxCameraInfo* cameraInfo, uint32_t listLength, uint32_t* numFound,
                            uint32_t sizeofCameraInfo)
{
    cCallTrace trace("LrxCamerasList");
    trace.InUInt32("listLength", listLength);
    trace.InUInt32Pointer("numFound", numFound);
    trace.InUInt32("sizeofCameraInfo", sizeofCameraInfo);
    const int32_t result = RunCall(
        kRefuseChunk,
        [&] {
            if (!numFound)
                return int32_t(LrxErrorInvalidParameter);
            // Without an array the record size is not looked at: a null cameraInfo with size 0
            // passes, while an array with a size other than sizeof(LrxCameraInfo) is turned down
            // before the body sees it.
            return cameraInfo && sizeofCameraInfo != sizeof(LrxCameraInfo) ? int32_t(LrxErrorInvalidStructSize) : 0;
        },
        [&] { return CamerasListImpl(cameraInfo, listLength, numFound); });
    trace.Result(result);
    trace.OutPointer("cameraInfo", cameraInfo);
    trace.OutUInt32("numFound", numFound);
    return result;
}

LrxErrorType LrxCameraInfoQuery(const char* idString, LrxCameraInfo* info, uint32_t sizeofCameraInfo)
{
    cCallTrace trace("LrxCameraInfoQuery");
    trace.InText("idString", idString);
    trace.InPointer("info", info);
    trace.InUInt32("sizeofCameraInfo", sizeofCameraInfo);
    int32_t result;
    // The record size comes before the refusal here.
    if (sizeofCameraInfo != sizeof(LrxCameraInfo)) {
        // Nothing is written to info here: clearing sizeof(LrxCameraInfo) bytes could run past a
        // record that the caller built smaller. A chunk callback thread with a wrong size gets
        // this code, not the refusal.
        result = LrxErrorInvalidStructSize;
    } else {
        // Passed on instead of answered at once, so that InfoCall still clears the record for a
        // null or empty identifier.
        const int32_t missing = !idString || !*idString ? int32_t(LrxErrorInvalidParameter) : 0;
        result = InfoCall(info, missing, [&] { return CameraInfoQueryImpl(idString, info); });
    }
    trace.Result(result);
    trace.OutPointer("info", info);
    return result;
}

LrxErrorType LrxCameraInfoQueryByHandle(const LrxHandle cameraHandle, LrxCameraInfo* info, uint32_t sizeofCameraInfo)
{
    cCallTrace trace("LrxCameraInfoQueryByHandle");
    trace.InHandle("cameraHandle", cameraHandle);
    trace.InPointer("info", info);
    trace.InUInt32("sizeofCameraInfo", sizeofCameraInfo);
    int32_t result;
    // The same order as in LrxCameraInfoQuery; the handle is not checked before the gate, 0
    // included, and goes to the body as given.
    if (sizeofCameraInfo != sizeof(LrxCameraInfo))
        result = LrxErrorInvalidStructSize;
    else
        result = InfoCall(info, 0, [&] { return CameraInfoQueryByHandleImpl(cameraHandle, info); });
    trace.Result(result);
    trace.OutPointer("info", info);
    return result;
}

LrxErrorType LrxCameraOpen(const char* idString, LrxAccessModeType accessMode, LrxHandle* cameraHandle)
{
    cCallTrace trace("LrxCameraOpen");
    trace.InText("idString", idString);
    trace.InUInt32("accessMode", accessMode);
    const int32_t result = RunCall(
        kRefuseFrame | kRefuseChunk,
        [&] {
            if (!idString || !cameraHandle)
                return int32_t(LrxErrorInvalidParameter);
            *cameraHandle = 0;
            // Cleared before the gate, so a call the gate turns away answers handle 0 and the
            // trace below shows 0, not an old value.
            return 0;
        },
        [&] { return CameraOpenImpl(idString, accessMode, cameraHandle); });
    trace.Result(result);
    // OutHandle reads the handle only when the pointer is given, so this line also works after a
    // null cameraHandle.
    trace.OutHandle("cameraHandle", cameraHandle);
    return result;
}

LrxErrorType LrxCameraClose(const LrxHandle cameraHandle)
{
    cCallTrace trace("LrxCameraClose");
    trace.InHandle("cameraHandle", cameraHandle);
    // Closing waits for the camera's invalidation callbacks: on one of them it would wait for
    // itself.
    const int32_t result = RunCall(kRefuseInvalidation | kRefuseFrame | kRefuseChunk, NoChecks,
                                 [&] { return CameraCloseImpl(cameraHandle); });
    trace.Result(result);
    return result;
}
