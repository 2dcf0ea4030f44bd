// The two-call pattern of texts and lists: a first call without a buffer learns
// the size, a second call fills a buffer of that size.
#pragma once

#include "LorixCPP/Types.h"

#include <cstring>
#include <string>
#include <vector>

namespace KPX {
namespace LrxAPI {

// With a null buffer: size = text length (no terminator). Otherwise the buffer
// holds size + 1 bytes; what fits is copied and terminated, size becomes the
// count copied, and a text that did not fit answers LrxErrorMoreData.
inline LrxErrorType CopyText(const std::string& text, char* buffer, unsigned int& size)
{
    if (!buffer) {
        size = static_cast<unsigned int>(text.size());
        return LrxErrorSuccess;
    }
    const size_t copied = text.size() < size ? text.size() : size;
    std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
    size = static_cast<unsigned int>(copied);
    return copied < text.size() ? LrxErrorMoreData : LrxErrorSuccess;
}

// With a null array: size = element count. Otherwise copies what fits into the
// array of size elements, sets size to the count copied and answers
// LrxErrorMoreData when elements were left out.
template <class T, class U>
LrxErrorType CopyList(const std::vector<U>& items, T* array, unsigned int& size)
{
    if (!array) {
        size = static_cast<unsigned int>(items.size());
        return LrxErrorSuccess;
    }
    const size_t copied = items.size() < size ? items.size() : size;
    for (size_t i = 0; i < copied; ++i)
        array[i] = items[i];
    size = static_cast<unsigned int>(copied);
    return copied < items.size() ? LrxErrorMoreData : LrxErrorSuccess;
}

} // namespace LrxAPI
} // namespace KPX
