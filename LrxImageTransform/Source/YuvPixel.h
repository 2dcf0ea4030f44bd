// One YUV sample to 8-bit red, green and blue through the chroma tables;
// shared by every conversion of YUV data in the library.
#pragma once

#include "ColorContext.h"

#include <cstdint>

namespace lrx::imgtf {

struct Rgb8
{
    uint8_t r;
    uint8_t g;
    uint8_t b;
};

// The offsets one U and one V sample add to every luma sample sharing them.
struct ChromaOffsets
{
    int32_t red;
    int32_t green; // both green parts, added before the single clamp
    int32_t blue;
};

inline ChromaOffsets LookUpChroma(uint8_t u, uint8_t v)
{
    const int32_t a = ChromaTableU[u];
    const int32_t b = ChromaTableV[v];
    return {ChromaUpper(b), ChromaLower(a) + ChromaLower(b), ChromaUpper(a)};
}

// The chroma tables' terms trunc(factor x (c - 128)) in integer arithmetic:
// with K = |factor| x 2^16 rounded, (|c - 128| x K) >> 16 equals
// floor(|factor| x |c - 128|) for every byte; ColorContext.cpp checks every
// entry of both tables at compile time.
struct ChromaFactor
{
    int32_t k;
    bool negative;
};
constexpr ChromaFactor kUToBlue{116062, false}; // 1.771
constexpr ChromaFactor kUToGreen{22656, true};  // -0.3457
constexpr ChromaFactor kVToRed{91894, false};   // 1.4022
constexpr ChromaFactor kVToGreen{46816, true};  // -0.7144

constexpr int32_t ChromaTerm(uint8_t c, ChromaFactor factor)
{
    const int32_t centred = c - 128;
    const int32_t magnitude = ((centred < 0 ? -centred : centred) * factor.k) >> 16;
    return (centred < 0) != factor.negative ? -magnitude : magnitude;
}

// LookUpChroma without lookups, for loops the compiler vectorises.
inline ChromaOffsets ComputeChroma(uint8_t u, uint8_t v)
{
    return {ChromaTerm(v, kVToRed), ChromaTerm(u, kUToGreen) + ChromaTerm(v, kVToGreen), ChromaTerm(u, kUToBlue)};
}

inline uint8_t ClampToByte(int32_t value)
{
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

inline Rgb8 YuvToRgb(uint8_t y, const ChromaOffsets& c)
{
    return {ClampToByte(y + c.red), ClampToByte(y + c.green), ClampToByte(y + c.blue)};
}

} // namespace lrx::imgtf
