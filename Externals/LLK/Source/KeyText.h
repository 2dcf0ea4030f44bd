// Texts kept beside CRC-32 keys, so that two names with one CRC are told apart: the CRC stays
// the ordering key and the text breaks ties (no text orders before any text).
#pragma once

#include "llk/Memory.h"

#include <cstdint>
#include <cstring>

namespace llk {

struct tKeyText
{
    char* text = nullptr;
    std::size_t capacity = 0; // bytes held, terminator included; kept for reuse
    bool named = false;

    // Copies the text (reusing the held bytes when they suffice); false when memory runs out.
    bool Set(const char* name, std::size_t length)
    {
        if (length + 1 > capacity) {
            char* bytes = static_cast<char*>(Allocate(length + 1, false));
            if (!bytes)
                return false;
            Free(text, 0);
            text = bytes;
            capacity = length + 1;
        }
        std::memcpy(text, name, length);
        text[length] = '\0';
        named = true;
        return true;
    }
    // Marks the entry as keyed by number only; the bytes stay for reuse.
    void Clear() { named = false; }
    const char* Text() const { return named ? text : nullptr; }
    void Release()
    {
        named = false;
        Free(text, 0);
        text = nullptr;
        capacity = 0;
    }
};

// Order of (key, text) pairs; a null text stands for a number key.
inline int CompareKeys(uint64_t aKey, const char* aText, uint64_t bKey, const char* bText)
{
    if (aKey != bKey)
        return aKey < bKey ? -1 : 1;
    if (!aText || !bText)
        return (aText ? 1 : 0) - (bText ? 1 : 0);
    return std::strcmp(aText, bText);
}

} // namespace llk
