// Copies one typed GenTL info value into a caller's buffer with the GenTL
// size rules: a null buffer asks for the size, a short buffer gives
// GC_ERR_BUFFER_TOO_SMALL.
#pragma once

#include "GenTL.h"

#include <cstring>
#include <string>

namespace testproducer {

inline GC_ERROR CopyInfo(INFO_DATATYPE type, const void* value, size_t valueSize, INFO_DATATYPE* piType,
                         void* pBuffer, size_t* piSize)
{
    if (!piSize)
        return GC_ERR_INVALID_PARAMETER;
    if (piType)
        *piType = type;
    if (!pBuffer) {
        *piSize = valueSize;
        return GC_ERR_SUCCESS;
    }
    if (*piSize < valueSize) {
        *piSize = valueSize;
        return GC_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(pBuffer, value, valueSize);
    *piSize = valueSize;
    return GC_ERR_SUCCESS;
}

inline GC_ERROR CopyString(const std::string& text, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return CopyInfo(INFO_DATATYPE_STRING, text.c_str(), text.size() + 1, piType, pBuffer, piSize);
}

template <typename T>
GC_ERROR CopyValue(INFO_DATATYPE type, T value, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return CopyInfo(type, &value, sizeof(value), piType, pBuffer, piSize);
}

}  // namespace testproducer
