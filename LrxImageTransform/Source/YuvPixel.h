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

inline uint8_t ClampToByte(int32_t value)
{
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

inline Rgb8 YuvToRgb(uint8_t y, const ChromaOffsets& c)
{
    return {ClampToByte(y + c.red), ClampToByte(y + c.green), ClampToByte(y + c.blue)};
}

} // namespace lrx::imgtf
