#include "Demosaic8BitRows.h"

namespace lrx::imgtf {

bool HasVectorRows8()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

} // namespace lrx::imgtf

// Everything below runs only after HasVectorRows8() said yes.
#pragma GCC push_options
#pragma GCC target("ssse3")
#include <tmmintrin.h>

namespace lrx::imgtf {
namespace {

// Red, green and blue of 16 consecutive 2x2 windows starting at an even x.
struct Rgb16
{
    __m128i red, green, blue;
};

inline __m128i Select(__m128i mask, __m128i whenSet, __m128i whenClear)
{
    return _mm_or_si128(_mm_and_si128(mask, whenSet), _mm_andnot_si128(mask, whenClear));
}

// Truncating mean of unsigned bytes (_mm_avg_epu8 rounds up).
inline __m128i FloorMean(__m128i a, __m128i b)
{
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

struct RowPair
{
    const uint8_t* redRow;  // the row of the two holding red samples
    const uint8_t* blueRow; // the other one
    __m128i redColumns;     // lanes whose window starts on a red column
};

inline RowPair RowPairOf(const uint8_t* source, size_t width, size_t y, uint32_t pattern)
{
    const uint8_t* top = source + y * width;
    const bool redOnTop = ((pattern >> 1) & 1u) == (y & 1u);
    const __m128i evenLanes = _mm_set1_epi16(0x00FF);
    return RowPair{redOnTop ? top : top + width, redOnTop ? top + width : top,
                   (pattern & 1u) == 0 ? evenLanes : _mm_slli_epi16(evenLanes, 8)};
}

inline Rgb16 Windows16(const RowPair& rows, size_t x)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.redRow + x));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.redRow + x + 1));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.blueRow + x));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.blueRow + x + 1));
    const __m128i m = rows.redColumns;
    return Rgb16{Select(m, a, a1), FloorMean(Select(m, a1, a), Select(m, b, b1)), Select(m, b1, b)};
}

inline void Store(uint8_t* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); }

void StorePacked3(uint8_t* out, __m128i c0, __m128i c1, __m128i c2)
{
    const __m128i m00 = _mm_setr_epi8(0, -128, -128, 1, -128, -128, 2, -128, -128, 3, -128, -128, 4, -128, -128, 5);
    const __m128i m01 = _mm_setr_epi8(-128, 0, -128, -128, 1, -128, -128, 2, -128, -128, 3, -128, -128, 4, -128, -128);
    const __m128i m02 = _mm_setr_epi8(-128, -128, 0, -128, -128, 1, -128, -128, 2, -128, -128, 3, -128, -128, 4, -128);
    const __m128i m10 = _mm_setr_epi8(-128, -128, 6, -128, -128, 7, -128, -128, 8, -128, -128, 9, -128, -128, 10, -128);
    const __m128i m11 = _mm_setr_epi8(5, -128, -128, 6, -128, -128, 7, -128, -128, 8, -128, -128, 9, -128, -128, 10);
    const __m128i m12 = _mm_setr_epi8(-128, 5, -128, -128, 6, -128, -128, 7, -128, -128, 8, -128, -128, 9, -128, -128);
    const __m128i m20 = _mm_setr_epi8(-128, 11, -128, -128, 12, -128, -128, 13, -128, -128, 14, -128, -128, 15, -128, -128);
    const __m128i m21 = _mm_setr_epi8(-128, -128, 11, -128, -128, 12, -128, -128, 13, -128, -128, 14, -128, -128, 15, -128);
    const __m128i m22 = _mm_setr_epi8(10, -128, -128, 11, -128, -128, 12, -128, -128, 13, -128, -128, 14, -128, -128, 15);
    Store(out, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c0, m00), _mm_shuffle_epi8(c1, m01)),
                            _mm_shuffle_epi8(c2, m02)));
    Store(out + 16, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c0, m10), _mm_shuffle_epi8(c1, m11)),
                                 _mm_shuffle_epi8(c2, m12)));
    Store(out + 32, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c0, m20), _mm_shuffle_epi8(c1, m21)),
                                 _mm_shuffle_epi8(c2, m22)));
}

// Three colour bytes per pixel, the fourth byte of every pixel kept.
void StorePacked4(uint8_t* out, __m128i c0, __m128i c1, __m128i c2)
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

// Luminance of 8 pixels in 16-bit lanes; the weighted sum stays below 2^16.
inline __m128i Luma8Lanes(__m128i r, __m128i g, __m128i b, __m128i wr, __m128i wg, __m128i wb, __m128i round)
{
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, wr), _mm_mullo_epi16(g, wg)),
                                      _mm_add_epi16(_mm_mullo_epi16(b, wb), round));
    return _mm_srli_epi16(sum, 8);
}

void StoreMono8(uint8_t* out, const Rgb16& c, bool rec709)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i wr = _mm_set1_epi16(rec709 ? 54 : 77);
    const __m128i wg = _mm_set1_epi16(rec709 ? 184 : 150);
    const __m128i wb = _mm_set1_epi16(rec709 ? 18 : 29);
    const __m128i round = _mm_set1_epi16(rec709 ? 128 : 0);
    const __m128i lo = Luma8Lanes(_mm_unpacklo_epi8(c.red, zero), _mm_unpacklo_epi8(c.green, zero),
                                  _mm_unpacklo_epi8(c.blue, zero), wr, wg, wb, round);
    const __m128i hi = Luma8Lanes(_mm_unpackhi_epi8(c.red, zero), _mm_unpackhi_epi8(c.green, zero),
                                  _mm_unpackhi_epi8(c.blue, zero), wr, wg, wb, round);
    Store(out, _mm_packus_epi16(lo, hi));
}

void StoreLayout(Rgb8RowLayout layout, uint8_t* out, const Rgb16& c)
{
    switch (layout) {
    case Rgb8RowLayout::Mono8:
        StoreMono8(out, c, false);
        break;
    case Rgb8RowLayout::Mono8Rec709:
        StoreMono8(out, c, true);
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

size_t BytesPerPixel(Rgb8RowLayout layout)
{
    switch (layout) {
    case Rgb8RowLayout::Mono8:
    case Rgb8RowLayout::Mono8Rec709:
        return 1;
    case Rgb8RowLayout::Bgr8:
    case Rgb8RowLayout::Rgb8:
        return 3;
    default:
        return 4;
    }
}

template <Rgb8RowLayout Layout>
size_t RowOf(uint8_t* outRow, const uint8_t* source, size_t width, size_t y, uint32_t pattern)
{
    const RowPair rows = RowPairOf(source, width, y, pattern);
    const size_t bytes = BytesPerPixel(Layout);
    size_t x = 0;
    // Windows x .. x + 15 read columns up to x + 16, the last column at most.
    for (; x + 17 <= width; x += 16)
        StoreLayout(Layout, outRow + x * bytes, Windows16(rows, x));
    return x;
}

// Studio-range Y and the chroma terms of 8 pixels in 16-bit lanes (the sums
// wrap modulo 2^16 but their results fit: Y below 2^16, chroma within int16).
struct Yuv8
{
    __m128i y, u, v;
};

inline Yuv8 StudioYuv8(__m128i r, __m128i g, __m128i b)
{
    const __m128i round = _mm_set1_epi16(128);
    const __m128i y = _mm_add_epi16(
        _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(66)),
                                                   _mm_mullo_epi16(g, _mm_set1_epi16(129))),
                                     _mm_add_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(25)), round)),
                       8),
        _mm_set1_epi16(16));
    const __m128i u = _mm_srai_epi16(
        _mm_add_epi16(_mm_sub_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(112)), _mm_mullo_epi16(r, _mm_set1_epi16(38))),
                      _mm_sub_epi16(round, _mm_mullo_epi16(g, _mm_set1_epi16(74)))),
        8);
    const __m128i v = _mm_srai_epi16(
        _mm_add_epi16(_mm_sub_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(112)), _mm_mullo_epi16(g, _mm_set1_epi16(94))),
                      _mm_sub_epi16(round, _mm_mullo_epi16(b, _mm_set1_epi16(18)))),
        8);
    return Yuv8{y, u, v};
}

// Four UYVY pairs from 8 pixels: each 32-bit lane is U | Y0 << 8 | V << 16 | Y1 << 24.
inline __m128i Uyvy4(const Yuv8& p)
{
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i offset = _mm_set1_epi32(128);
    const __m128i u = _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(p.u, ones), 1), offset);
    const __m128i v = _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(p.v, ones), 1), offset);
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(p.y, 8), u), _mm_slli_epi32(v, 16));
}

} // namespace

size_t Demosaic8RowVector(Rgb8RowLayout layout, uint8_t* outRow, const uint8_t* source, uint32_t width, size_t y,
                          uint32_t pattern)
{
    switch (layout) {
    case Rgb8RowLayout::Mono8:
        return RowOf<Rgb8RowLayout::Mono8>(outRow, source, width, y, pattern);
    case Rgb8RowLayout::Mono8Rec709:
        return RowOf<Rgb8RowLayout::Mono8Rec709>(outRow, source, width, y, pattern);
    case Rgb8RowLayout::Bgr8:
        return RowOf<Rgb8RowLayout::Bgr8>(outRow, source, width, y, pattern);
    case Rgb8RowLayout::Rgb8:
        return RowOf<Rgb8RowLayout::Rgb8>(outRow, source, width, y, pattern);
    case Rgb8RowLayout::Bgra8:
        return RowOf<Rgb8RowLayout::Bgra8>(outRow, source, width, y, pattern);
    case Rgb8RowLayout::Rgba8:
        return RowOf<Rgb8RowLayout::Rgba8>(outRow, source, width, y, pattern);
    }
    return 0;
}

size_t Yuv422RowVector(uint8_t* outRow, const uint8_t* source, uint32_t width, size_t y, uint32_t pattern)
{
    const RowPair rows = RowPairOf(source, width, y, pattern);
    const __m128i zero = _mm_setzero_si128();
    size_t x = 0;
    for (; x + 17 <= width; x += 16) {
        const Rgb16 c = Windows16(rows, x);
        const Yuv8 lo = StudioYuv8(_mm_unpacklo_epi8(c.red, zero), _mm_unpacklo_epi8(c.green, zero),
                                   _mm_unpacklo_epi8(c.blue, zero));
        const Yuv8 hi = StudioYuv8(_mm_unpackhi_epi8(c.red, zero), _mm_unpackhi_epi8(c.green, zero),
                                   _mm_unpackhi_epi8(c.blue, zero));
        Store(outRow + 2 * x, Uyvy4(lo));
        Store(outRow + 2 * x + 16, Uyvy4(hi));
    }
    return x;
}

} // namespace lrx::imgtf

#pragma GCC pop_options
