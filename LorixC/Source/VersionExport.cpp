// LrxVersionQuery, which works before start-up and after a failed load.
#include "CallFrame.h"

extern "C" LrxErrorType LrxVersionQuery(LrxVersionInfo* pVersionInfo, uint32_t sizeofVersionInfo)
{
    lrx::cCallTrace t("LrxVersionQuery");
    t.InUInt32("sizeofVersionInfo", sizeofVersionInfo);
    int32_t r = 0;
    // The size is compared first, so a caller with a different structure layout gets the size
    // error even with a null pointer. Nothing is written on either error.
    if (sizeofVersionInfo != sizeof(LrxVersionInfo))
        r = LrxErrorInvalidStructSize;
    else if (!pVersionInfo)
        r = LrxErrorInvalidParameter;
    else
        *pVersionInfo = LrxVersionInfo{1, 9, 0};
    t.Result(r);
    t.OutBuffer("pVersionInfo", pVersionInfo);
    return r;
}
