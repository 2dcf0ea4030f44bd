/*
 * Turns a float colour matrix into integer coefficients and applies them to single pixels, both
 * depths sharing the header's CorrectPixel and differing only in the channel maximum.
 */
#include "ColourMatrix.h"

#include <cmath>
#include <limits>

namespace lrx::imgtf {

bool MakeFixedPointColorMatrix(const float matrix[9], uint32_t tag, FixedPointColorMatrix* out)
{
    out->Tag = tag;
    for (int i = 0; i < 9; ++i) {
        // Must precede the range tests: a NaN fails both comparisons and would reach the integer
        // cast.
        if (!std::isfinite(matrix[i])) {
            return false;
        }
        // The product is a float on purpose: 0.9999f * 1024 must give 1023.
        const float scaled = std::trunc(1024.0f * matrix[i]);
        // Converting an out-of-range float to an integer is undefined: saturate.
        if (scaled >= 2147483648.0f) {
            // An entry of 2097152 scales to exactly 2^31, one above the Int32 maximum, and
            // saturates here.
            out->Coefficient[i] = std::numeric_limits<int32_t>::max();
        } else if (scaled <= -2147483648.0f) {
            out->Coefficient[i] = std::numeric_limits<int32_t>::min();
        } else {
            out->Coefficient[i] = static_cast<int32_t>(scaled);
        }
    }
    return true;
}

void ApplyColorMatrix8(const FixedPointColorMatrix& matrix, uint8_t& red, uint8_t& green, uint8_t& blue)
{
    // Channels go in by value, so every sum sees the old ones; red 200 with coefficient 2048 gives
    // 400, clamped to 255.
    const CorrectedPixel p = CorrectPixel(matrix, red, green, blue, 255);
    red = static_cast<uint8_t>(p.Red);
    green = static_cast<uint8_t>(p.Green);
    blue = static_cast<uint8_t>(p.Blue);
}

void ApplyColorMatrix16(const FixedPointColorMatrix& matrix, uint16_t& red, uint16_t& green, uint16_t& blue)
{
    // The 65535 limit keeps the narrowing casts below lossless.
    const CorrectedPixel p = CorrectPixel(matrix, red, green, blue, 65535);
    red = static_cast<uint16_t>(p.Red);
    green = static_cast<uint16_t>(p.Green);
    blue = static_cast<uint16_t>(p.Blue);
}

} // namespace lrx::imgtf
