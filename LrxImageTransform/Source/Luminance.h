// Grey values from 8-bit red, green and blue. Both weight sets sum to 256, so
// the results lie in 0..255 and a grey input (r = g = b) comes back unchanged.
#pragma once

#include <cstdint>

namespace lrx::imgtf {

// Rec.601 weights, truncated (no rounding term).
inline uint8_t LumaRec601(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<uint8_t>((77 * r + 150 * g + 29 * b) >> 8);
}

// Rec.709 weights, rounded.
inline uint8_t LumaRec709(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<uint8_t>((54 * r + 184 * g + 18 * b + 128) >> 8);
}

} // namespace lrx::imgtf
