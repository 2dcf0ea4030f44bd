// LrxStartup, LrxShutdown and LrxVersionQuery.
#include "CallFrame.h"
#include "CallTrace.h"

#include "llk/Mutex.h"

using namespace lrx;

LrxErrorType LrxStartup(const char* pathConfiguration)
{
    (void)pathConfiguration;
    cCallTrace trace(ApiState().traceLog, "LrxStartup");
    int32_t result = LrxErrorNotImplemented;
    if (ApiState().loadError != 0)
        result = ToApiCode(static_cast<int32_t>(ApiState().loadError));
    else if (Refuses(kRefuseInvalidation | kRefuseFrame | kRefuseChunk))
        result = LrxErrorInvalidCall;
    trace.Result(result);
    return result;
}

void LrxShutdown(void)
{
    if (Refuses(kRefuseInvalidation | kRefuseFrame | kRefuseChunk))
        return;
    cCallTrace trace(ApiState().traceLog, "LrxShutdown");
    trace.Result(0);
}

LrxErrorType LrxVersionQuery(LrxVersionInfo* versionInfo, uint32_t sizeofVersionInfo)
{
    cCallTrace trace(ApiState().traceLog, "LrxVersionQuery");
    trace.InUInt32("sizeofVersionInfo", sizeofVersionInfo);
    int32_t result = 0;
    if (Refuses(kRefuseChunk))
        result = LrxErrorInvalidCall;
    else if (sizeofVersionInfo != sizeof(LrxVersionInfo))
        result = LrxErrorInvalidStructSize;
    else if (!versionInfo)
        result = LrxErrorInvalidParameter;
    else
        *versionInfo = LrxVersionInfo{1, 0, 2};
    trace.Result(result);
    trace.OutPointer("versionInfo", versionInfo);
    return result;
}
