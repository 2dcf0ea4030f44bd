/*
 * Turns result codes into API codes by sign: positive internal codes go through a switch, GenTL
 * codes through a table, and zero is success. ToApiCode sits in front and lets codes already in
 * the API's own range pass. Whatever neither translation knows becomes LrxErrorUnknown.
 */
#include "ErrorMapping.h"

#include "LrxC.h"

namespace lrx {

namespace {

int32_t MapGenTLCode(int32_t code)
{
    // Indexed by -1001 - code, for GC_ERR_ERROR (-1001) down to GC_ERR_BUSY (-1022).
    static const int32_t kTable[] = {
        LrxErrorGenTLUnspecified, LrxErrorNotInitialized, LrxErrorNotImplemented, LrxErrorInUse,
        LrxErrorInvalidAccess,    LrxErrorInvalidHandle,  LrxErrorNotFound,       LrxErrorNoData,
        LrxErrorInvalidParameter, LrxErrorIO,             LrxErrorTimeout,        LrxErrorAborted,
        LrxErrorMoreData,         LrxErrorNotAvailable,   LrxErrorInvalidAddress, LrxErrorMoreData,
        LrxErrorInvalidParameter, LrxErrorParsingChunkData, LrxErrorInvalidValue, LrxErrorResources,
        LrxErrorResources,        LrxErrorBusy};
    // For example, -1011 gives index 10, LrxErrorTimeout. The entries must stay in descending code
    // order. Codes -1 to -1000 give a negative index and -1023 gives 22, one past the end, so both
    // bounds are checked.
    const int64_t index = -1001 - static_cast<int64_t>(code);
    if (index >= 0 && index < static_cast<int64_t>(sizeof kTable / sizeof kTable[0]))
        return kTable[index];
    return LrxErrorUnknown;
}

int32_t MapInternalCode(int32_t code)
{
    switch (code) {
    case 2: case 3: return LrxErrorResources;
    case 4: case 12: return LrxErrorUnexpectedFault;
    case 5: return LrxErrorNotFound;
    case 6: return LrxErrorTimeout;
    case 7: return LrxErrorLoadFailed;
    case 8: return LrxErrorNotImplemented;
    case 9: case 10: case 15: return LrxErrorInvalidValue;
    case 11: case 16: return LrxErrorAborted;
    case 13: return LrxErrorInUse;
    case 14: return LrxErrorOther;
    case 17: return LrxErrorAlready;
    case 18: return LrxErrorMoreData;
    case 23: case 101: case 102: case 103: return LrxErrorXml;
    case 100: return LrxErrorNotInitialized;
    case 104: return LrxErrorWrongType;
    case 105: case 106: case 107: return LrxErrorInvalidAccess;
    case 202: return LrxErrorNoTransportLayers;
    case 203: return LrxErrorTlNotLoaded;
    default: return LrxErrorUnknown;
    }
}

} // namespace

int32_t MapResultCode(int32_t code)
{
    if (code == 0)
        return LrxErrorSuccess;
    return code > 0 ? MapInternalCode(code) : MapGenTLCode(code);
}

int32_t ToApiCode(int32_t code)
{
    // The range test has to come before the mapping: -12 handed to MapResultCode would give index
    // -989 and end as LrxErrorUnknown.
    if (code <= 0 && code >= -1000)
        return code;
    return MapResultCode(code);
}

} // namespace lrx
