// MAC address helpers. A MAC address is 6 bytes at the given pointer; comparisons
// are lexicographic over the unsigned bytes, the first byte most significant.
// Reentrant; no failure.
#pragma once

#include <cstdint>

namespace llk {

constexpr unsigned kMacLength = 6;

// The byte at the index; an index above 5 reads byte 5.
uint8_t MacByte(const uint8_t* mac, unsigned index);
bool IsZeroMac(const uint8_t* mac);
void MacClear(uint8_t* mac);
void MacCopy(uint8_t* destination, const uint8_t* source);

bool MacEqual(const uint8_t* a, const uint8_t* b);
bool MacNotEqual(const uint8_t* a, const uint8_t* b);
bool MacLess(const uint8_t* a, const uint8_t* b);
bool MacLessOrEqual(const uint8_t* a, const uint8_t* b);
bool MacGreater(const uint8_t* a, const uint8_t* b);
bool MacGreaterOrEqual(const uint8_t* a, const uint8_t* b);

} // namespace llk
