// Values kept in one 64-bit word by their bit pattern (numbers and dictionary entries).
#pragma once

#include <cstdint>
#include <cstring>

namespace llk {

template <class Value> inline uint64_t WordOf(Value value)
{
    static_assert(sizeof(Value) <= sizeof(uint64_t), "one word at most");
    uint64_t word = 0;
    std::memcpy(&word, &value, sizeof value);
    return word;
}

template <class Value> inline Value ValueOf(uint64_t word)
{
    Value value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

} // namespace llk
