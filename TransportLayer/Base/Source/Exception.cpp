/*
 * Joins a message with a GC_ERROR code, so that a throw site can state both and a handler can
 * return the code or print the two together. ToString takes its readable part from GetErrorName,
 * and ErrorData stores that text in its record.
 */
#include "KPX/TransportLayer/Base/Exception.h"

#include <cstdio>

namespace KPX {
namespace TransportLayer {
namespace Base {

Exception::Exception(const std::string& message, GC_ERROR errorCode)
    : KPX::System::Exception(message)
    , m_errorCode(errorCode)
{
}

// The base is built anew from the other's message instead of being copied, so only the message and
// the code are carried over.
Exception::Exception(const Exception& other)
    : KPX::System::Exception(other.GetMessage())
    , m_errorCode(other.m_errorCode)
{
}

Exception::~Exception() = default;

GC_ERROR Exception::GetErrorCode() const
{
    return m_errorCode;
}

std::string Exception::ToString() const
{
    // Large enough for any 32-bit value: "-2147483648" takes 11 characters and the closing zero
    // one more.
    char code[16];
    std::snprintf(code, sizeof code, "%d", static_cast<int>(GetErrorCode()));
    // The number follows the name because several codes can share the name "Unknown"; the number
    // still tells them apart.
    return GetMessage() + " - Error: " + GetErrorName(GetErrorCode()) + " (" + code + ")";
}

const char* Exception::GetErrorName(GC_ERROR errorCode)
{
    switch (errorCode) {
    case GC_ERR_SUCCESS: return "Success";
    case GC_ERR_ERROR: return "Error";
    case GC_ERR_NOT_INITIALIZED: return "Not Initialized";
    case GC_ERR_NOT_IMPLEMENTED: return "Not Implemented";
    case GC_ERR_RESOURCE_IN_USE: return "Resource In Use";
    case GC_ERR_ACCESS_DENIED: return "Access Denied";
    case GC_ERR_INVALID_HANDLE: return "Invalid Handle";
    case GC_ERR_INVALID_ID: return "Invalid ID";
    case GC_ERR_NO_DATA: return "No Data";
    case GC_ERR_INVALID_PARAMETER: return "Invalid Parameter";
    case GC_ERR_IO: return "IO";
    case GC_ERR_TIMEOUT: return "Timeout";
    case GC_ERR_ABORT: return "Abort";
    case GC_ERR_INVALID_BUFFER: return "Invalid Buffer";
    case GC_ERR_NOT_AVAILABLE: return "Not Available";
    case GC_ERR_INVALID_ADDRESS: return "Invalid Address";
    case GC_ERR_BUFFER_TOO_SMALL: return "Buffer too small";
    case GC_ERR_INVALID_INDEX: return "Invalid Index";
    case GC_ERR_PARSING_CHUNK_DATA: return "Parsing Chunk Data";
    case GC_ERR_INVALID_VALUE: return "Invalid Value";
    case GC_ERR_RESOURCE_EXHAUSTED: return "Resource Exhausted";
    case GC_ERR_OUT_OF_MEMORY: return "Out of Memory";
    case GC_ERR_BUSY: return "Busy";
    case GC_ERR_CUSTOM_ID: return "Cancelled";
    // Custom codes count downwards from GC_ERR_CUSTOM_ID, so a further one would be
    // GC_ERR_CUSTOM_ID - 2 and needs its own case to get a name.
    case GC_ERR_CUSTOM_ID - 1: return "Size Mismatch";
    default: return "Unknown";
    }
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
