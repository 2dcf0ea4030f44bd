// Grey values from 8-bit red, green and blue. Both weight sets sum to 256, so
// the results lie in 0..255 and a grey input (r = g = b) comes back unchanged;
// the sums stay below 2^16, so vector code works in 16-bit lanes.
#pragma once

#include <cstdint>

namespace lrx::imgtf {

// Rec.601 weights, truncated (no rounding term).
inline uint8_t LumaRec601(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<uint8_t>(static_cast<uint16_t>(77 * r + 150 * g + 29 * b) >> 8);
}

// Rec.709 weights, rounded.
inline uint8_t LumaRec709(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<uint8_t>(static_cast<uint16_t>(54 * r + 184 * g + 18 * b + 128) >> 8);
}

} // namespace lrx::imgtf
