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
#include "VectorRowOps.h"

namespace lrx::imgtf {
namespace {

using namespace vector_rows;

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
