/*
 * Answers the GenTL queries about this producer and copies values into a caller's buffer.
 * GetTLInfo picks the value for a command and hands it to CopyInfoText or CopyInfoValue, through
 * which each result passes. A caller can ask twice, first with a null buffer for the size and then
 * with a buffer that large.
 */
#include "InfoCopy.h"

#include "Producer.h"

#include <cstring>
#include <string>

namespace gige {

int32_t CopyInfoValue(const void* value, size_t length, INFO_DATATYPE valueType, INFO_DATATYPE* type,
                      void* buffer, size_t* size)
{
    if (type)
        *type = valueType;
    if (!buffer) {
        *size = length;
        return GC_ERR_SUCCESS;
    }
    // size must not be null here or above, since it is used without a test. The type has been
    // written by now, even when the copy is refused.
    if (*size < length)
        return GC_ERR_BUFFER_TOO_SMALL;
    std::memcpy(buffer, value, length);
    *size = length;
    return GC_ERR_SUCCESS;
}

int32_t CopyInfoText(const char* text, INFO_DATATYPE* type, void* buffer, size_t* size)
{
    // The terminator counts as part of the value, so "GEV" takes 4 bytes.
    return CopyInfoValue(text, std::strlen(text) + 1, INFO_DATATYPE_STRING, type, buffer, size);
}

int32_t GetTLInfo(TL_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size)
{
    switch (command) {
    case TL_INFO_ID:
    case TL_INFO_PATHNAME: {
        const std::string path = Producer::ModulePath();
        if (path.empty())
            return GC_ERR_ERROR;
        return CopyInfoText(path.c_str(), type, buffer, size);
    }
    case TL_INFO_VENDOR:
        return CopyInfoText("Norvane", type, buffer, size);
    case TL_INFO_MODEL:
        return CopyInfoText("GigETL", type, buffer, size);
    case TL_INFO_VERSION:
        return CopyInfoText("1.9.2", type, buffer, size);
    case TL_INFO_TLTYPE:
        return CopyInfoText(TLTypeGEVName, type, buffer, size);
    case TL_INFO_NAME:
        return CopyInfoText("LorixGigETL.cti", type, buffer, size);
    case TL_INFO_DISPLAYNAME:
        return CopyInfoText("KPX GigE Transport Layer", type, buffer, size);
    case TL_INFO_CHAR_ENCODING: {
        const int32_t utf8 = TL_CHAR_ENCODING_UTF8;
        return CopyInfoValue(&utf8, 4, INFO_DATATYPE_INT32, type, buffer, size);
    }
    case TL_INFO_GENTL_VER_MAJOR:
    case TL_INFO_GENTL_VER_MINOR: {
        const uint32_t v = command == TL_INFO_GENTL_VER_MAJOR ? 1 : 5;
        return CopyInfoValue(&v, 4, INFO_DATATYPE_UINT32, type, buffer, size);
    }
    default:
        return GC_ERR_NOT_IMPLEMENTED;
    }
}

} // namespace gige
