/*
 * Translates result codes at the producer's edge in two steps: MapResult turns internal codes into
 * GenTL codes, and ErrorText gives the text of a GenTL code. The order matters, because ErrorText
 * has no text for a positive code: 5 first has to become GC_ERR_INVALID_ID, which is -1007, to
 * find its own.
 */
#include "ResultCodes.h"

#include <GenTL.h>

namespace gige {

int32_t MapResult(int32_t code)
{
    // The sign tells the two families apart, so a code that has already been mapped may go through
    // again unchanged.
    if (code <= 0)
        return code;
    switch (code) {
    case 5:
        return GC_ERR_INVALID_ID;
    case 6:
        return GC_ERR_TIMEOUT;
    case 8:
        return GC_ERR_NOT_IMPLEMENTED;
    case 11:
        return GC_ERR_NOT_AVAILABLE;
    case 13:
        return GC_ERR_BUSY;
    case 15:
        return GC_ERR_INVALID_INDEX;
    case 18:
        return GC_ERR_BUFFER_TOO_SMALL;
    case 21:
        return GC_ERR_INVALID_ADDRESS;
    // Codes without a GenTL counterpart in this table, such as kNoMemory (2) and kWrongState (4),
    // lose their detail here.
    default:
        return GC_ERR_ERROR;
    }
}

const char* ErrorText(int32_t code)
{
    switch (code) {
    case 0:
        return "No error occurred";
    case -1001:
        return "Unspecified runtime error";
    case -1002:
        return "Module not initialized";
    case -1003:
        return "Requested operation not implemented";
    case -1004:
        return "Requested module is in use";
    case -1005:
        return "Requested operation is not allowed";
    case -1006:
        return "Given handle is invalid (for the requested operation)";
    case -1007:
        return "Given ID is invalid (for the requested operation)";
    case -1008:
        return "No data available at this time";
    case -1009:
        return "One of the given parameter is invalid or out of range";
    case -1010:
        return "Communication error has occurred";
    case -1011:
        return "An operation's timeout time expired";
    case -1012:
        return "An operation has been aborted before it could be completed";
    case -1013:
        return "No buffer announced or buffer with invalid size";
    case -1014:
        return "Resource or information not available at this time";
    case -1015:
        return "A given address is out of range or invalid for internal reasons";
    case -1016:
        return "A provided buffer is too small to receive the expected amount of data";
    case -1017:
        return "A provided index referencing a Producer internal object is out of bounds";
    case -1018:
        return "An error occurred parsing a buffer containing chunk data";
    case -1019:
        return "A register write function was trying to write an invalid value";
    case -1020:
        return "A requested resource is exhausted";
    case -1021:
        return "The system and/or other hardware in the system (frame grabber) ran out of memory";
    case -1022:
        return "The required operation cannot be executed because the responsible module/entity is busy";
    // GenTL leaves the codes from -10000 downwards to the producer; these two are such codes.
    case -10000:
        return "Buffer acquisition was canceled";
    case -10001:
        return "Buffer too small to fit frame";
    // An internal code that was not mapped ends here as well: 13 gets this text, while its mapped
    // form -1022 gets the one about a busy module.
    default:
        return "Unknown error code";
    }
}

} // namespace gige
