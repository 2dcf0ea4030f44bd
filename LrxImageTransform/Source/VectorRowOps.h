// SSSE3 building blocks of the vector row code: lane selection, truncating
// means and the stores of red, green and blue byte vectors into each 8-bit
// target layout. Every function using them carries IMGTF_SSSE3 and runs only
// after HasVectorRows8() said yes.
#pragma once

#include "Demosaic8BitRows.h"

#include <cstddef>
#include <cstdint>
#include <immintrin.h>
#include <tmmintrin.h>

// Compiles one function for SSSE3, leaving the rest of the library at the baseline.
#define IMGTF_SSSE3 __attribute__((target("ssse3")))
// The same for AVX2; those functions run only after HasAvx2() said yes.
#define IMGTF_AVX2 __attribute__((target("avx2")))

namespace lrx::imgtf::vector_rows {

// Red, green and blue of 16 consecutive 2x2 windows starting at an even x.
struct Rgb16Pixels
{
    __m128i red, green, blue;
};

IMGTF_SSSE3 inline __m128i Select(__m128i mask, __m128i whenSet, __m128i whenClear)
{
    return _mm_or_si128(_mm_and_si128(mask, whenSet), _mm_andnot_si128(mask, whenClear));
}

// The lanes of a and b exchanged where the mask is set: first gets
// mask ? b : a, second mask ? a : b, in four operations instead of six.
IMGTF_SSSE3 inline void ExchangeWhere(__m128i mask, __m128i a, __m128i b, __m128i& first, __m128i& second)
{
    const __m128i differ = _mm_and_si128(_mm_xor_si128(a, b), mask);
    first = _mm_xor_si128(a, differ);
    second = _mm_xor_si128(b, differ);
}

// Truncating mean of unsigned bytes (_mm_avg_epu8 rounds up).
IMGTF_SSSE3 inline __m128i FloorMean(__m128i a, __m128i b)
{
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

IMGTF_SSSE3 inline void Store(uint8_t* at, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
}

IMGTF_SSSE3 inline void StorePacked3(uint8_t* out, __m128i c0, __m128i c1, __m128i c2)
{
    const __m128i m00 =
        _mm_setr_epi8(0, -128, -128, 1, -128, -128, 2, -128, -128, 3, -128, -128, 4, -128, -128, 5);
    const __m128i m01 =
        _mm_setr_epi8(-128, 0, -128, -128, 1, -128, -128, 2, -128, -128, 3, -128, -128, 4, -128, -128);
    const __m128i m02 =
        _mm_setr_epi8(-128, -128, 0, -128, -128, 1, -128, -128, 2, -128, -128, 3, -128, -128, 4, -128);
    const __m128i m10 =
        _mm_setr_epi8(-128, -128, 6, -128, -128, 7, -128, -128, 8, -128, -128, 9, -128, -128, 10, -128);
    const __m128i m11 =
        _mm_setr_epi8(5, -128, -128, 6, -128, -128, 7, -128, -128, 8, -128, -128, 9, -128, -128, 10);
    const __m128i m12 =
        _mm_setr_epi8(-128, 5, -128, -128, 6, -128, -128, 7, -128, -128, 8, -128, -128, 9, -128, -128);
    const __m128i m20 =
        _mm_setr_epi8(-128, 11, -128, -128, 12, -128, -128, 13, -128, -128, 14, -128, -128, 15, -128, -128);
    const __m128i m21 =
        _mm_setr_epi8(-128, -128, 11, -128, -128, 12, -128, -128, 13, -128, -128, 14, -128, -128, 15, -128);
    const __m128i m22 =
        _mm_setr_epi8(10, -128, -128, 11, -128, -128, 12, -128, -128, 13, -128, -128, 14, -128, -128, 15);
    Store(out, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c0, m00), _mm_shuffle_epi8(c1, m01)),
                            _mm_shuffle_epi8(c2, m02)));
    Store(out + 16, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c0, m10), _mm_shuffle_epi8(c1, m11)),
                                 _mm_shuffle_epi8(c2, m12)));
    Store(out + 32, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c0, m20), _mm_shuffle_epi8(c1, m21)),
                                 _mm_shuffle_epi8(c2, m22)));
}

// Every store first reads its line unless the line is already cached; rows
// that keep a pixel's fourth byte or word read the destination themselves.
// Asked for 2 kB ahead, the line is there when they come (rows of four-byte
// pixels waited on it for half their time, the grey rows of the debayer
// modes 6-12 %).
inline void FetchDestinationAhead(const uint8_t* at)
{
    _mm_prefetch(reinterpret_cast<const char*>(at) + 2048, _MM_HINT_T0);
}

// Three colour bytes per pixel, the fourth byte of every pixel kept.
IMGTF_SSSE3 inline void StorePacked4(uint8_t* out, __m128i c0, __m128i c1, __m128i c2)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i lo01 = _mm_unpacklo_epi8(c0, c1);
    const __m128i hi01 = _mm_unpackhi_epi8(c0, c1);
    const __m128i lo2 = _mm_unpacklo_epi8(c2, zero);
    const __m128i hi2 = _mm_unpackhi_epi8(c2, zero);
    const __m128i pixels[4] = {_mm_unpacklo_epi16(lo01, lo2), _mm_unpackhi_epi16(lo01, lo2),
                               _mm_unpacklo_epi16(hi01, hi2), _mm_unpackhi_epi16(hi01, hi2)};
    for (int i = 0; i < 4; ++i) {
        uint8_t* at = out + 16 * i;
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        Store(at, _mm_or_si128(_mm_and_si128(old, keep), pixels[i]));
    }
}

// The two rows of a row of 2x2 windows: top is image row y, bottom row y + 1.
struct RowPair
{
    const uint8_t* redRow;  // the row of the two holding red samples
    const uint8_t* blueRow; // the other one
    __m128i redColumns;     // lanes whose window starts on a red column
};

IMGTF_SSSE3 inline RowPair RowPairOf(const uint8_t* top, const uint8_t* bottom, size_t y, uint32_t pattern)
{
    const bool redOnTop = ((pattern >> 1) & 1u) == (y & 1u);
    const __m128i evenLanes = _mm_set1_epi16(0x00FF);
    return RowPair{redOnTop ? top : bottom, redOnTop ? bottom : top,
                   (pattern & 1u) == 0 ? evenLanes : _mm_slli_epi16(evenLanes, 8)};
}

IMGTF_SSSE3 inline RowPair RowPairOf(const uint8_t* source, size_t width, size_t y, uint32_t pattern)
{
    const uint8_t* top = source + y * width;
    return RowPairOf(top, top + width, y, pattern);
}

// Windows x .. x + 15 of a row pair; they read columns x .. x + 16.
IMGTF_SSSE3 inline Rgb16Pixels Windows16(const RowPair& rows, size_t x)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.redRow + x));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.redRow + x + 1));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.blueRow + x));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.blueRow + x + 1));
    // Red columns: red a, greens a1 and b, blue b1; the other columns the reverse.
    __m128i red, green1, green2, blue;
    ExchangeWhere(rows.redColumns, a1, a, red, green1);
    ExchangeWhere(rows.redColumns, b1, b, green2, blue);
    return Rgb16Pixels{red, FloorMean(green1, green2), blue};
}

// Red, green and blue of 32 windows, pixels 0-15 in the low lane, 16-31 in the high one.
struct Windows32Pixels
{
    __m256i red, green, blue;
};

// Windows16 for windows x .. x + 31 (columns up to x + 32); mask: the row
// pair's red columns in both lanes.
IMGTF_AVX2 inline Windows32Pixels Windows32(const RowPair& rows, __m256i mask, size_t x)
{
    const auto* red = rows.redRow + x;
    const auto* blue = rows.blueRow + x;
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(red));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(red + 1));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blue));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blue + 1));
    const __m256i redDiffer = _mm256_and_si256(_mm256_xor_si256(a1, a), mask);
    const __m256i blueDiffer = _mm256_and_si256(_mm256_xor_si256(b1, b), mask);
    const __m256i green1 = _mm256_xor_si256(a, redDiffer), green2 = _mm256_xor_si256(b1, blueDiffer);
    const __m256i green = _mm256_sub_epi8(_mm256_avg_epu8(green1, green2),
                                          _mm256_and_si256(_mm256_xor_si256(green1, green2), _mm256_set1_epi8(1)));
    return {_mm256_xor_si256(a1, redDiffer), green, _mm256_xor_si256(b, blueDiffer)};
}

// Luminance of 8 pixels in 16-bit lanes; the weighted sum stays below 2^16.
IMGTF_SSSE3 inline __m128i Luma8Lanes(__m128i r, __m128i g, __m128i b, __m128i wr, __m128i wg, __m128i wb,
                                      __m128i round)
{
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, wr), _mm_mullo_epi16(g, wg)),
                                      _mm_add_epi16(_mm_mullo_epi16(b, wb), round));
    return _mm_srli_epi16(sum, 8);
}

// Luminance of 16 pixels in two vectors of 16-bit lanes (each 0..255).
struct Luma16Pixels
{
    __m128i low, high;
};

IMGTF_SSSE3 constexpr bool IsRec709(Rgb8RowLayout layout)
{
    return layout == Rgb8RowLayout::Mono8Rec709 || layout == Rgb8RowLayout::Mono16Rec709;
}

IMGTF_SSSE3 inline __m128i LumaLanes(__m128i r, __m128i g, __m128i b, bool rec709)
{
    return Luma8Lanes(r, g, b, _mm_set1_epi16(rec709 ? 54 : 77), _mm_set1_epi16(rec709 ? 184 : 150),
                      _mm_set1_epi16(rec709 ? 18 : 29), _mm_set1_epi16(rec709 ? 128 : 0));
}

IMGTF_SSSE3 inline Luma16Pixels LumaOf(const Rgb16Pixels& c, bool rec709)
{
    const __m128i zero = _mm_setzero_si128();
    return Luma16Pixels{LumaLanes(_mm_unpacklo_epi8(c.red, zero), _mm_unpacklo_epi8(c.green, zero),
                                  _mm_unpacklo_epi8(c.blue, zero), rec709),
                        LumaLanes(_mm_unpackhi_epi8(c.red, zero), _mm_unpackhi_epi8(c.green, zero),
                                  _mm_unpackhi_epi8(c.blue, zero), rec709)};
}

// Mono8 as bytes, Mono16 as little-endian words holding the same 0..255.
IMGTF_SSSE3 inline void StoreLuma(Rgb8RowLayout layout, uint8_t* out, const Luma16Pixels& y)
{
    if (layout == Rgb8RowLayout::Mono8 || layout == Rgb8RowLayout::Mono8Rec709) {
        Store(out, _mm_packus_epi16(y.low, y.high));
    } else {
        Store(out, y.low);
        Store(out + 16, y.high);
    }
}

IMGTF_SSSE3 constexpr bool IsMono(Rgb8RowLayout layout)
{
    return layout == Rgb8RowLayout::Mono8 || layout == Rgb8RowLayout::Mono8Rec709 ||
           layout == Rgb8RowLayout::Mono16 || layout == Rgb8RowLayout::Mono16Rec709;
}

IMGTF_SSSE3 inline void StoreLayout(Rgb8RowLayout layout, uint8_t* out, const Rgb16Pixels& c)
{
    switch (layout) {
    case Rgb8RowLayout::Mono8:
    case Rgb8RowLayout::Mono8Rec709:
    case Rgb8RowLayout::Mono16:
    case Rgb8RowLayout::Mono16Rec709:
        StoreLuma(layout, out, LumaOf(c, IsRec709(layout)));
        break;
    case Rgb8RowLayout::Bgr8:
        StorePacked3(out, c.blue, c.green, c.red);
        break;
    case Rgb8RowLayout::Rgb8:
        StorePacked3(out, c.red, c.green, c.blue);
        break;
    case Rgb8RowLayout::Bgra8:
        StorePacked4(out, c.blue, c.green, c.red);
        break;
    case Rgb8RowLayout::Rgba8:
        StorePacked4(out, c.red, c.green, c.blue);
        break;
    }
}

IMGTF_SSSE3 inline size_t BytesPerPixel(Rgb8RowLayout layout)
{
    switch (layout) {
    case Rgb8RowLayout::Mono8:
    case Rgb8RowLayout::Mono8Rec709:
        return 1;
    case Rgb8RowLayout::Mono16:
    case Rgb8RowLayout::Mono16Rec709:
        return 2;
    case Rgb8RowLayout::Bgr8:
    case Rgb8RowLayout::Rgb8:
        return 3;
    default:
        return 4;
    }
}

} // namespace lrx::imgtf::vector_rows
