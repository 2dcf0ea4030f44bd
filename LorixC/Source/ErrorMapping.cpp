/*
 * Sorts a code by its range and translates it into an API result. Codes from -1000 to 0 are API
 * results already and pass unchanged, so mapping a code twice does no harm; lower ones are GenTL's
 * and positive ones internal.
 */
#include "ErrorMapping.h"

#include "GenTL.h"

namespace lrx {

namespace {

LrxErrorType MapGenTLError(int32_t code)
{
    // Several GenTL codes share one result, so the original cannot be recovered from it. A code
    // without a case, such as a producer's own, becomes LrxErrorOther.
    switch (code) {
    case GC_ERR_NOT_INITIALIZED:
    case GC_ERR_NOT_IMPLEMENTED: return LrxErrorUnexpectedFault;
    case GC_ERR_RESOURCE_IN_USE:
    case GC_ERR_ACCESS_DENIED:
    case GC_ERR_NOT_AVAILABLE: return LrxErrorInvalidAccess;
    case GC_ERR_INVALID_HANDLE: return LrxErrorInvalidHandle;
    case GC_ERR_INVALID_ID: return LrxErrorNotFound;
    case GC_ERR_INVALID_PARAMETER:
    case GC_ERR_INVALID_INDEX: return LrxErrorInvalidParameter;
    case GC_ERR_IO: return LrxErrorIO;
    case GC_ERR_TIMEOUT: return LrxErrorTimeout;
    case GC_ERR_ABORT:
    case GC_ERR_CUSTOM_ID: return LrxErrorAborted;
    case GC_ERR_INVALID_BUFFER:
    case GC_ERR_BUFFER_TOO_SMALL: return LrxErrorMoreData;
    case GC_ERR_INVALID_VALUE: return LrxErrorInvalidValue;
    case GC_ERR_RESOURCE_EXHAUSTED:
    case GC_ERR_OUT_OF_MEMORY: return LrxErrorResources;
    default: return LrxErrorOther;
    }
}

// Internal codes of the runtime kit (1..21) and the node engine (101..108).
LrxErrorType MapInternalError(int32_t code)
{
    // Numbers without a case, such as 1, 7 or 17, fall to LrxErrorOther; a new internal code needs
    // a case here to be told apart.
    switch (code) {
    case 2:
    case 3: return LrxErrorResources;
    case 4:
    case 12: return LrxErrorUnexpectedFault;
    case 5: return LrxErrorNotFound;
    case 6: return LrxErrorTimeout;
    case 8: return LrxErrorNotImplemented;
    case 9:
    case 10:
    case 15: return LrxErrorInvalidValue;
    case 11:
    case 16: return LrxErrorAborted;
    case 18: return LrxErrorMoreData;
    case 105: return LrxErrorWrongType;
    case 106:
    case 107:
    case 108: return LrxErrorInvalidAccess;
    default: return LrxErrorOther;
    }
}

}  // namespace

LrxErrorType MapError(int32_t code)
{
    if (code <= 0 && code >= -1000)
        return code;  // already an API result code
    if (code < -1000)
        return MapGenTLError(code);
    return MapInternalError(code);
}

}  // namespace lrx
