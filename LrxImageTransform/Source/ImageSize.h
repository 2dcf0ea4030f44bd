// Sizes computed from outside width and height, in size_t with overflow
// checks: a record's geometry never wraps into a small buffer size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

// width x height; false when the product does not fit in size_t.
inline bool PixelCountOf(uint32_t width, uint32_t height, size_t* pixelCount)
{
    return !__builtin_mul_overflow(static_cast<size_t>(width), static_cast<size_t>(height), pixelCount);
}

// Bytes of pixelCount pixels at bitsPerPixel, rounded up to whole bytes (packed
// formats); false on overflow.
inline bool ImageByteCount(size_t pixelCount, uint32_t bitsPerPixel, size_t* bytes)
{
    // Eight pixels take bitsPerPixel whole bytes; only the remainder is
    // counted in bits, so no intermediate exceeds the result.
    size_t whole = 0;
    if (__builtin_mul_overflow(pixelCount / 8, static_cast<size_t>(bitsPerPixel), &whole)) {
        return false;
    }
    const size_t restBits = (pixelCount % 8) * static_cast<size_t>(bitsPerPixel);
    return !__builtin_add_overflow(whole, (restBits + 7) / 8, bytes);
}

// Bytes of a whole image of width x height pixels at bitsPerPixel; false when
// any step overflows.
inline bool ImageByteCount(uint32_t width, uint32_t height, uint32_t bitsPerPixel, size_t* bytes)
{
    size_t pixels = 0;
    return PixelCountOf(width, height, &pixels) && ImageByteCount(pixels, bitsPerPixel, bytes);
}

} // namespace lrx::imgtf
