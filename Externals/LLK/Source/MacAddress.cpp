/*
 * Reads, clears, copies and compares hardware addresses held as plain byte arrays. Nothing here
 * takes a length or checks for null, so each pointer must refer to kMacLength bytes of the
 * caller's storage. The ordering functions compare from the first byte on, which makes that byte
 * the most significant.
 */
#include "llk/MacAddress.h"

#include <cstring>

namespace llk {

// An index past the end yields the last byte.
uint8_t MacByte(const uint8_t* mac, unsigned index)
{
    return mac[index < kMacLength ? index : kMacLength - 1];
}

bool IsZeroMac(const uint8_t* mac)
{
    static const uint8_t kZero[kMacLength] = {};
    return std::memcmp(mac, kZero, kMacLength) == 0;
}

void MacClear(uint8_t* mac)
{
    std::memset(mac, 0, kMacLength);
}

// memmove lets the two ranges overlap.
void MacCopy(uint8_t* destination, const uint8_t* source)
{
    std::memmove(destination, source, kMacLength);
}

// memcmp compares as unsigned char, which is the lexicographic order wanted.
bool MacEqual(const uint8_t* a, const uint8_t* b)
{
    return std::memcmp(a, b, kMacLength) == 0;
}
bool MacNotEqual(const uint8_t* a, const uint8_t* b)
{
    return std::memcmp(a, b, kMacLength) != 0;
}
bool MacLess(const uint8_t* a, const uint8_t* b)
{
    return std::memcmp(a, b, kMacLength) < 0;
}
bool MacLessOrEqual(const uint8_t* a, const uint8_t* b)
{
    return std::memcmp(a, b, kMacLength) <= 0;
}
bool MacGreater(const uint8_t* a, const uint8_t* b)
{
    return std::memcmp(a, b, kMacLength) > 0;
}
bool MacGreaterOrEqual(const uint8_t* a, const uint8_t* b)
{
    return std::memcmp(a, b, kMacLength) >= 0;
}

} // namespace llk
