// Texts a producer answers in two calls, as GenTL has them read: the size (and data type) first,
// then the text into a buffer of that size. Both sizes come from the producer: a size above
// kMaxInfoText is refused before anything is allocated, and a size written back beyond the
// buffer is never used.
//
// Reentrant.
#pragma once

#include "GenTL.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace lrx {

// A text of 64 KiB and its NUL.
constexpr size_t kMaxInfoText = 64 * 1024 + 1;

enum class eInfoText {
    kRead,       // bytes hold the buffer as the producer left it
    kCallFailed, // the size query failed; code holds the GenTL code
    kTextFailed, // the size was answered, the text query failed; code holds the GenTL code
    kNotAText,   // another data type than INFO_DATATYPE_STRING
    kEmpty,      // a size of 0
    kTooLong,    // a size above kMaxInfoText
    kNoMemory,
};

struct tInfoText
{
    eInfoText result = eInfoText::kCallFailed;
    GC_ERROR code = GC_ERR_SUCCESS;
    std::vector<char> bytes;

    // Up to the first NUL; a buffer the producer did not terminate ends with the buffer. No bytes
    // (an answer of size 0 among others) is the empty text.
    std::string Text() const
    {
        return bytes.empty() ? std::string() : std::string(bytes.data(), ::strnlen(bytes.data(), bytes.size()));
    }
    bool EndsInNul() const { return !bytes.empty() && bytes.back() == '\0'; }
};

// `query(INFO_DATATYPE* type, void* buffer, size_t* size, GC_ERROR* code)` makes the producer's
// call and answers whether it succeeded. `typed`: only INFO_DATATYPE_STRING is a text (calls
// without a data type leave it to false).
template <typename Query> tInfoText ReadInfoText(Query query, bool typed)
{
    tInfoText answer;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size_t size = 0;
    if (!query(&type, nullptr, &size, &answer.code))
        return answer;
    if (typed && type != INFO_DATATYPE_STRING)
        answer.result = eInfoText::kNotAText;
    else if (size == 0)
        answer.result = eInfoText::kEmpty;
    else if (size > kMaxInfoText)
        answer.result = eInfoText::kTooLong;
    if (answer.result != eInfoText::kCallFailed)
        return answer;
    try {
        answer.bytes.assign(size, '\0');
    } catch (const std::bad_alloc&) {
        answer.result = eInfoText::kNoMemory;
        return answer;
    }
    size_t room = size;
    if (!query(&type, answer.bytes.data(), &room, &answer.code)) {
        answer.result = eInfoText::kTextFailed;
        answer.bytes.clear();
        return answer;
    }
    answer.result = eInfoText::kRead;
    return answer;
}

} // namespace lrx
