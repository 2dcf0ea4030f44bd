#include "Demosaic8BitRows.h"

#include "VectorTargets.h"

namespace lrx::imgtf {

bool HasVectorRows8()
{
    return HasSsse3();
}

} // namespace lrx::imgtf

// Everything below runs only after HasVectorRows8() said yes.
#include "BayerLumaLanes.h"
#include "VectorRowOps.h"

#include <immintrin.h>

namespace lrx::imgtf {
namespace {

using namespace vector_rows;

// Studio-range Y and the chroma terms of 8 pixels in 16-bit lanes (the sums
// wrap modulo 2^16 but their results fit: Y below 2^16, chroma within int16).
struct Yuv8
{
    __m128i y, u, v;
};

IMGTF_SSSE3 inline Yuv8 StudioYuv8(__m128i r, __m128i g, __m128i b)
{
    const __m128i round = _mm_set1_epi16(128);
    const __m128i y = _mm_add_epi16(
        _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(66)),
                                                   _mm_mullo_epi16(g, _mm_set1_epi16(129))),
                                     _mm_add_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(25)), round)),
                       8),
        _mm_set1_epi16(16));
    const __m128i u =
        _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(112)),
                                                   _mm_mullo_epi16(r, _mm_set1_epi16(38))),
                                     _mm_sub_epi16(round, _mm_mullo_epi16(g, _mm_set1_epi16(74)))),
                       8);
    const __m128i v =
        _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(112)),
                                                   _mm_mullo_epi16(g, _mm_set1_epi16(94))),
                                     _mm_sub_epi16(round, _mm_mullo_epi16(b, _mm_set1_epi16(18)))),
                       8);
    return Yuv8{y, u, v};
}

// Four UYVY pairs from 8 pixels: each 32-bit lane is U | Y0 << 8 | V << 16 | Y1 << 24.
IMGTF_SSSE3 inline __m128i Uyvy4(const Yuv8& p)
{
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i offset = _mm_set1_epi32(128);
    const __m128i u = _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(p.u, ones), 1), offset);
    const __m128i v = _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(p.v, ones), 1), offset);
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(p.y, 8), u), _mm_slli_epi32(v, 16));
}

// The neighbourhood means of 8 consecutive pixels in 16-bit lanes; mid is
// the pixel's own row, every pointer at the pixel left of the first one.
struct Neighbourhood8
{
    __m128i centre, cross, diagonal, horizontal, vertical, rising;
};

IMGTF_SSSE3 inline __m128i Load8(const uint8_t* at)
{
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), _mm_setzero_si128());
}

IMGTF_SSSE3 inline Neighbourhood8 NeighbourhoodOf(const uint8_t* up, const uint8_t* mid, const uint8_t* down)
{
    const __m128i nw = Load8(up), n = Load8(up + 1), ne = Load8(up + 2);
    const __m128i w = Load8(mid), c = Load8(mid + 1), e = Load8(mid + 2);
    const __m128i sw = Load8(down), s = Load8(down + 1), se = Load8(down + 2);
    const __m128i ns = _mm_add_epi16(n, s), we = _mm_add_epi16(w, e);
    return Neighbourhood8{c,
                          _mm_srli_epi16(_mm_add_epi16(ns, we), 2),
                          _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(nw, ne), _mm_add_epi16(sw, se)), 2),
                          _mm_srli_epi16(we, 1),
                          _mm_srli_epi16(ns, 1),
                          _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(ne, sw), _mm_add_epi16(c, c)), 2)};
}

template <Rgb8RowLayout Layout>
IMGTF_SSSE3 size_t Row3x3Of(uint8_t* outRow, const uint8_t* source, uint32_t width, size_t y,
                            uint32_t pattern)
{
    const size_t w = width;
    const uint8_t* mid = source + y * w;
    const bool redRow = (y & 1u) == ((pattern >> 1) & 1u);
    // Lanes on the red column parity: from the odd column x, lane i is column x + i.
    const __m128i evenLanes = _mm_set1_epi32(0x0000FFFF);
    const __m128i onRedColumn = (pattern & 1u) != 0 ? evenLanes : _mm_slli_epi32(evenLanes, 16);
    const size_t bytes = BytesPerPixel(Layout);
    size_t x = 1;
    // Pixels x .. x + 15 read columns x - 1 .. x + 16, the last column at most.
    for (; x + 17 <= w; x += 16) {
        __m128i channel[2][3];
        for (size_t half = 0; half < 2; ++half) {
            const size_t at = x - 1 + 8 * half;
            const Neighbourhood8 n = NeighbourhoodOf(mid - w + at, mid + at, mid + w + at);
            const __m128i m = onRedColumn;
            if (redRow) {
                channel[half][0] = Select(m, n.centre, n.horizontal);
                channel[half][1] = Select(m, n.cross, n.rising);
                channel[half][2] = Select(m, n.diagonal, n.vertical);
            } else {
                channel[half][0] = Select(m, n.vertical, n.diagonal);
                channel[half][1] = Select(m, n.rising, n.cross);
                channel[half][2] = Select(m, n.horizontal, n.centre);
            }
        }
        if constexpr (IsMono(Layout)) {
            constexpr bool kRec709 = IsRec709(Layout);
            StoreLuma(Layout, outRow + x * bytes,
                      Luma16Pixels{LumaLanes(channel[0][0], channel[0][1], channel[0][2], kRec709),
                                   LumaLanes(channel[1][0], channel[1][1], channel[1][2], kRec709)});
            continue;
        }
        const Rgb16Pixels c{_mm_packus_epi16(channel[0][0], channel[1][0]),
                            _mm_packus_epi16(channel[0][1], channel[1][1]),
                            _mm_packus_epi16(channel[0][2], channel[1][2])};
        StoreLayout(Layout, outRow + x * bytes, c);
    }
    return x;
}

#define IMGTF_AVX2 __attribute__((target("avx2")))

IMGTF_AVX2 inline __m256i Load16(const uint8_t* at)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

IMGTF_AVX2 inline __m256i Select(__m256i mask, __m256i whenSet, __m256i whenClear)
{
    return _mm256_or_si256(_mm256_and_si256(mask, whenSet), _mm256_andnot_si256(mask, whenClear));
}

IMGTF_AVX2 inline __m256i Load32(const uint8_t* at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Sixteen 16-bit lanes holding 0..255 as sixteen bytes in order.
IMGTF_AVX2 inline __m128i Bytes16(__m256i v)
{
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0xD8));
}

// Four columns of one row around 32 pixels from column x on, in 16-bit
// lanes: lane k of `lo` is column x + 2k + i - 1 (i = 0, 1) and of hi1 and
// hi2 column x + 2k + 1 and x + 2k + 2, the pixels of the two column
// parities apart. hi1 is also the odd pixels' third column (the low bytes
// of a load at x + 1), so that load serves only hi2.
struct Columns32
{
    __m256i lo0, lo1, hi1, hi2;
};

IMGTF_AVX2 inline Columns32 Columns32Of(const uint8_t* row, size_t x)
{
    const __m256i low = _mm256_set1_epi16(0x00FF);
    const __m256i at0 = Load32(row + x - 1), at1 = Load32(row + x), at2 = Load32(row + x + 1);
    return Columns32{_mm256_and_si256(at0, low), _mm256_and_si256(at1, low), _mm256_srli_epi16(at1, 8),
                     _mm256_srli_epi16(at2, 8)};
}

// 16-bit lanes as the compiler's vectors: the sums below are written once for
// 256- and 512-bit registers (+, >> and * are the lane-wise add, logical
// shift and low product, wrapping at 16 bits as the intrinsics do).
typedef uint16_t Words16x16 __attribute__((vector_size(32)));
typedef uint16_t Words16x32 __attribute__((vector_size(64)));

// The 3x3 neighbourhood of one column parity's pixels.
template <class V> struct Around
{
    V nw, n, ne, w, c, e, sw, s, se;
};

// Luminance weights in 16-bit lanes, hidden from the compiler, which would
// otherwise turn each multiplication into four shifts and additions.
template <class V> struct LumaWeightsOf
{
    V red, green, blue;
};

IMGTF_AVX2 inline LumaWeightsOf<Words16x16> LumaWeights256(bool rec709)
{
    __m256i red = _mm256_set1_epi16(rec709 ? 54 : 77), green = _mm256_set1_epi16(rec709 ? 184 : 150),
            blue = _mm256_set1_epi16(rec709 ? 18 : 29);
    asm("" : "+x"(red), "+x"(green), "+x"(blue));
    return {Words16x16(red), Words16x16(green), Words16x16(blue)};
}

IMGTF_AVX512 inline LumaWeightsOf<Words16x32> LumaWeights512(bool rec709)
{
    __m512i red = _mm512_set1_epi16(rec709 ? 54 : 77), green = _mm512_set1_epi16(rec709 ? 184 : 150),
            blue = _mm512_set1_epi16(rec709 ? 18 : 29);
    asm("" : "+v"(red), "+v"(green), "+v"(blue));
    return {Words16x32(red), Words16x32(green), Words16x32(blue)};
}

// Weighted sum (before the shift by 8) of the pixels of a red or blue site
// (Channels of Demosaic3x3.cpp), or a green one in a red or a blue row.
template <bool GreenSite, bool RedRow, bool Rec709, class V>
LRX_IMGTF_ALWAYS_INLINE void Sum3x3(const Around<V>& a, const LumaWeightsOf<V>& weights, V& sum)
{
    if constexpr (GreenSite) {
        const V horizontal = (a.w + a.e) >> 1;
        const V vertical = (a.n + a.s) >> 1;
        const V rising = ((a.ne + a.sw) + (a.c + a.c)) >> 2;
        sum = (RedRow ? horizontal : vertical) * weights.red + rising * weights.green +
              (RedRow ? vertical : horizontal) * weights.blue;
    } else {
        const V cross = ((a.n + a.s) + (a.w + a.e)) >> 2;
        // By columns: the other parity's vertical pair is one of these.
        const V diagonal = ((a.nw + a.sw) + (a.ne + a.se)) >> 2;
        sum = (RedRow ? a.c : diagonal) * weights.red + cross * weights.green +
              (RedRow ? diagonal : a.c) * weights.blue;
    }
    if constexpr (Rec709)
        sum += 128;
}

// The luminance bytes of two column parities' sums, in order: the odd
// pixels' in the low bytes of the lanes, the even ones' in the high bytes.
template <class V> LRX_IMGTF_ALWAYS_INLINE void InterleavedLuma(const V& oddSum, const V& evenSum, V& luma)
{
    luma = (oddSum >> 8) | (evenSum & 0xFF00);
}

// Where a 3x3 row's last step of `step` pixels starts when it ends the row
// overlapping pixels already written (their bytes written again, the same),
// or `done` when no step fits or none is left. Steps start on odd columns
// (every lane keeps its site) and read columns up to start + step, so that
// column must lie in the row: an odd width leaves the walk its last pixel.
inline size_t LastOverlappingStep3x3(size_t done, size_t width, size_t step)
{
    if (width < step + 2)
        return done;
    const size_t fits = width - step - 1;
    const size_t start = (fits & 1u) != 0 ? fits : fits - 1;
    return start + step > done ? start : done;
}

// Pixels x .. x + 31 (x odd, columns x - 1 .. x + 32) into the mono layout.
template <bool RedRow, bool OddGreen, bool Rec709>
IMGTF_AVX2 inline void Luma3x3Step256(uint8_t* outRow, const uint8_t* up, const uint8_t* mid, const uint8_t* down,
                                      size_t bytes, size_t x, const LumaWeightsOf<Words16x16>& weights)
{
    const Columns32 u = Columns32Of(up, x), m = Columns32Of(mid, x), d = Columns32Of(down, x);
    using W = Words16x16;
    const Around<Words16x16> odd{W(u.lo0), W(u.lo1), W(u.hi1), W(m.lo0), W(m.lo1),
                                 W(m.hi1), W(d.lo0), W(d.lo1), W(d.hi1)};
    const Around<Words16x16> even{W(u.lo1), W(u.hi1), W(u.hi2), W(m.lo1), W(m.hi1),
                                  W(m.hi2), W(d.lo1), W(d.hi1), W(d.hi2)};
    Words16x16 oddSum, evenSum;
    Sum3x3<OddGreen, RedRow, Rec709>(odd, weights, oddSum);
    Sum3x3<!OddGreen, RedRow, Rec709>(even, weights, evenSum);
    uint8_t* out = outRow + x * bytes;
    if (bytes == 1) {
        Words16x16 luma;
        InterleavedLuma(oddSum, evenSum, luma);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), __m256i(luma));
    } else {
        // In-lane interleaving gives pixels 0-7 and 16-23 in low, 8-15 and 24-31 in high.
        const __m256i oddLuma = __m256i(oddSum >> 8), evenLuma = __m256i(evenSum >> 8);
        const __m256i low = _mm256_unpacklo_epi16(oddLuma, evenLuma),
                      high = _mm256_unpackhi_epi16(oddLuma, evenLuma);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(low, high, 0x31));
    }
}

// The mono layouts of Row3x3Avx2, 32 pixels per step, the pixels of each
// column parity in lanes of their own so that every lane is the same site:
// OddGreen when the odd columns (x + 2k) hold green. Starts at x (odd); the
// row's end in one overlapping step.
template <bool RedRow, bool OddGreen, bool Rec709>
IMGTF_AVX2 size_t Luma3x3RowAvx2(uint8_t* outRow, const uint8_t* up, const uint8_t* mid, const uint8_t* down,
                                 size_t width, size_t bytes, size_t x)
{
    const LumaWeightsOf<Words16x16> weights = LumaWeights256(Rec709);
    // Pixels x .. x + 31 read columns x - 1 .. x + 32, the last column at most.
    for (; x + 33 <= width; x += 32) {
        bayer_luma::PrefetchAhead(down + x);
        FetchDestinationAhead(outRow + x * bytes);
        Luma3x3Step256<RedRow, OddGreen, Rec709>(outRow, up, mid, down, bytes, x, weights);
    }
    const size_t last = LastOverlappingStep3x3(x, width, 32);
    if (last == x)
        return x;
    Luma3x3Step256<RedRow, OddGreen, Rec709>(outRow, up, mid, down, bytes, last, weights);
    return last + 32;
}

// Pixels x .. x + 63 (x odd, columns x - 1 .. x + 64) into Mono8.
template <bool RedRow, bool OddGreen, bool Rec709>
IMGTF_AVX512 inline void Luma3x3Step512(uint8_t* outRow, const uint8_t* up, const uint8_t* mid,
                                        const uint8_t* down, size_t x, const LumaWeightsOf<Words16x32>& weights)
{
    const Words16x32 low = Words16x32(_mm512_set1_epi16(0x00FF));
    Around<Words16x32> odd, even;
    Words16x32* const oddRows[3][3] = {
        {&odd.nw, &odd.n, &odd.ne}, {&odd.w, &odd.c, &odd.e}, {&odd.sw, &odd.s, &odd.se}};
    Words16x32* const evenRows[3][3] = {
        {&even.nw, &even.n, &even.ne}, {&even.w, &even.c, &even.e}, {&even.sw, &even.s, &even.se}};
    const uint8_t* const rows[3] = {up, mid, down};
    for (int r = 0; r < 3; ++r) {
        const Words16x32 at0 = Words16x32(_mm512_loadu_si512(rows[r] + x - 1));
        const Words16x32 at1 = Words16x32(_mm512_loadu_si512(rows[r] + x));
        const Words16x32 at2 = Words16x32(_mm512_loadu_si512(rows[r] + x + 1));
        // Column x + 2k + 1 is the odd pixels' east and the even ones' centre.
        *oddRows[r][0] = at0 & low;
        *oddRows[r][1] = at1 & low;
        *oddRows[r][2] = at1 >> 8;
        *evenRows[r][0] = at1 & low;
        *evenRows[r][1] = at1 >> 8;
        *evenRows[r][2] = at2 >> 8;
    }
    Words16x32 oddSum, evenSum, luma;
    Sum3x3<OddGreen, RedRow, Rec709>(odd, weights, oddSum);
    Sum3x3<!OddGreen, RedRow, Rec709>(even, weights, evenSum);
    InterleavedLuma(oddSum, evenSum, luma);
    _mm512_storeu_si512(outRow + x, __m512i(luma));
}

// The same in 512-bit registers, 64 pixels per step, Mono8 only; starts at 1,
// the row's end in one overlapping step.
template <bool RedRow, bool OddGreen, bool Rec709>
IMGTF_AVX512 size_t Luma3x3RowAvx512(uint8_t* outRow, const uint8_t* up, const uint8_t* mid,
                                     const uint8_t* down, size_t width)
{
    const LumaWeightsOf<Words16x32> weights = LumaWeights512(Rec709);
    size_t x = 1;
    // Pixels x .. x + 63 read columns x - 1 .. x + 64, the last column at most.
    for (; x + 65 <= width; x += 64) {
        bayer_luma::PrefetchRowBelow(down + width + x);
        FetchDestinationAhead(outRow + x);
        Luma3x3Step512<RedRow, OddGreen, Rec709>(outRow, up, mid, down, x, weights);
    }
    const size_t last = LastOverlappingStep3x3(x, width, 64);
    if (last == x)
        return x;
    Luma3x3Step512<RedRow, OddGreen, Rec709>(outRow, up, mid, down, last, weights);
    return last + 64;
}

template <bool Rec709>
IMGTF_AVX2 size_t Luma3x3RowAvx2(uint8_t* outRow, const uint8_t* source, size_t width, size_t y,
                                 uint32_t pattern, size_t bytes)
{
    const uint8_t* mid = source + y * width;
    const uint8_t* up = mid - width;
    const uint8_t* down = mid + width;
    const bool redRow = (y & 1u) == ((pattern >> 1) & 1u);
    // A red row holds green where red is not; a blue row where red is.
    const bool oddRed = (pattern & 1u) != 0;
    const bool oddGreen = redRow != oddRed;
    // The 256-bit rows finish what the 512-bit ones leave.
    size_t x = 1;
    if (bytes == 1 && HasAvx512()) {
        if (redRow)
            x = oddGreen ? Luma3x3RowAvx512<true, true, Rec709>(outRow, up, mid, down, width)
                         : Luma3x3RowAvx512<true, false, Rec709>(outRow, up, mid, down, width);
        else
            x = oddGreen ? Luma3x3RowAvx512<false, true, Rec709>(outRow, up, mid, down, width)
                         : Luma3x3RowAvx512<false, false, Rec709>(outRow, up, mid, down, width);
    }
    if (redRow)
        return oddGreen ? Luma3x3RowAvx2<true, true, Rec709>(outRow, up, mid, down, width, bytes, x)
                        : Luma3x3RowAvx2<true, false, Rec709>(outRow, up, mid, down, width, bytes, x);
    return oddGreen ? Luma3x3RowAvx2<false, true, Rec709>(outRow, up, mid, down, width, bytes, x)
                    : Luma3x3RowAvx2<false, false, Rec709>(outRow, up, mid, down, width, bytes, x);
}

// Row3x3Of with sixteen pixels per step in 256-bit registers: the same
// sums in sixteen 16-bit lanes, the bytes then stored by the 128-bit code;
// the mono layouts take Luma3x3RowAvx2.
template <Rgb8RowLayout Layout>
IMGTF_AVX2 size_t Row3x3Avx2(uint8_t* outRow, const uint8_t* source, uint32_t width, size_t y,
                                                  uint32_t pattern)
{
    if constexpr (IsMono(Layout))
        return Luma3x3RowAvx2<IsRec709(Layout)>(outRow, source, width, y, pattern, BytesPerPixel(Layout));
    const size_t w = width;
    const uint8_t* mid = source + y * w;
    const uint8_t* up = mid - w;
    const uint8_t* down = mid + w;
    const bool redRow = (y & 1u) == ((pattern >> 1) & 1u);
    const __m256i evenLanes = _mm256_set1_epi32(0x0000FFFF);
    const __m256i m = (pattern & 1u) != 0 ? evenLanes : _mm256_slli_epi32(evenLanes, 16);
    const size_t bytes = BytesPerPixel(Layout);
    size_t x = 1;
    // Pixels x .. x + 15 read columns x - 1 .. x + 16, the last column at most.
    for (; x + 17 <= w; x += 16) {
        const size_t at = x - 1;
        const __m256i nw = Load16(up + at), n = Load16(up + at + 1), ne = Load16(up + at + 2);
        const __m256i we = _mm256_add_epi16(Load16(mid + at), Load16(mid + at + 2)), c = Load16(mid + at + 1);
        const __m256i sw = Load16(down + at), s = Load16(down + at + 1), se = Load16(down + at + 2);
        const __m256i ns = _mm256_add_epi16(n, s);
        const __m256i cross = _mm256_srli_epi16(_mm256_add_epi16(ns, we), 2);
        const __m256i diagonal =
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(nw, ne), _mm256_add_epi16(sw, se)), 2);
        const __m256i horizontal = _mm256_srli_epi16(we, 1), vertical = _mm256_srli_epi16(ns, 1);
        const __m256i rising = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(ne, sw), _mm256_add_epi16(c, c)), 2);
        const __m256i red = redRow ? Select(m, c, horizontal) : Select(m, vertical, diagonal);
        const __m256i green = redRow ? Select(m, cross, rising) : Select(m, rising, cross);
        const __m256i blue = redRow ? Select(m, diagonal, vertical) : Select(m, horizontal, c);
        uint8_t* out = outRow + x * bytes;
        StoreLayout(Layout, out, Rgb16Pixels{Bytes16(red), Bytes16(green), Bytes16(blue)});
    }
    return x;
}

// StudioYuv8 and Uyvy4 in 256-bit registers, lane by lane.
IMGTF_AVX2 inline __m256i Uyvy8(__m256i r, __m256i g, __m256i b)
{
    const __m256i round = _mm256_set1_epi16(128);
    const __m256i y = _mm256_add_epi16(
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(r, _mm256_set1_epi16(66)),
                                                            _mm256_mullo_epi16(g, _mm256_set1_epi16(129))),
                                           _mm256_add_epi16(_mm256_mullo_epi16(b, _mm256_set1_epi16(25)), round)),
                          8),
        _mm256_set1_epi16(16));
    const __m256i u = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_sub_epi16(_mm256_mullo_epi16(b, _mm256_set1_epi16(112)),
                                          _mm256_mullo_epi16(r, _mm256_set1_epi16(38))),
                         _mm256_sub_epi16(round, _mm256_mullo_epi16(g, _mm256_set1_epi16(74)))),
        8);
    const __m256i v = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_sub_epi16(_mm256_mullo_epi16(r, _mm256_set1_epi16(112)),
                                          _mm256_mullo_epi16(g, _mm256_set1_epi16(94))),
                         _mm256_sub_epi16(round, _mm256_mullo_epi16(b, _mm256_set1_epi16(18)))),
        8);
    const __m256i ones = _mm256_set1_epi16(1), offset = _mm256_set1_epi32(128);
    const __m256i uPair = _mm256_add_epi32(_mm256_srai_epi32(_mm256_madd_epi16(u, ones), 1), offset);
    const __m256i vPair = _mm256_add_epi32(_mm256_srai_epi32(_mm256_madd_epi16(v, ones), 1), offset);
    return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(y, 8), uPair), _mm256_slli_epi32(vPair, 16));
}

// Yuv422RowVector with 32 windows per step; returns the count done.
IMGTF_AVX2 size_t Yuv422RowAvx2(uint8_t* outRow, const RowPair& rows, size_t width)
{
    const __m256i mask = _mm256_broadcastsi128_si256(rows.redColumns);
    const __m256i zero = _mm256_setzero_si256();
    size_t x = 0;
    for (; x + 33 <= width; x += 32) {
        const Windows32Pixels w = Windows32(rows, mask, x);
        // Lanes of lo: pixels 0-7 and 16-23; of hi: 8-15 and 24-31.
        const __m256i lo = Uyvy8(_mm256_unpacklo_epi8(w.red, zero), _mm256_unpacklo_epi8(w.green, zero),
                                 _mm256_unpacklo_epi8(w.blue, zero));
        const __m256i hi = Uyvy8(_mm256_unpackhi_epi8(w.red, zero), _mm256_unpackhi_epi8(w.green, zero),
                                 _mm256_unpackhi_epi8(w.blue, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(outRow + 2 * x), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(outRow + 2 * x + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    return x;
}

// The mono layouts of Row2x2Avx2: 32 windows per step from the samples as
// they lie (BayerLumaLanes.h); Mono16 widens the bytes to words.
template <bool Rec709>
IMGTF_AVX2 size_t LumaRow2x2Avx2(uint8_t* outRow, const uint8_t* source, size_t width, size_t y,
                                 uint32_t pattern, size_t bytes)
{
    const uint8_t* top = source + y * width;
    const uint8_t* bottom = top + width;
    const bayer_luma::LumaLanes lanes = bayer_luma::LumaLanesOf(pattern, y, Rec709, false);
    size_t x = 0;
    // Windows x .. x + 31 read columns up to x + 32, the last column at most.
    for (; x + 33 <= width; x += 32) {
        bayer_luma::PrefetchAhead(bottom + x);
        const __m256i luma = bayer_luma::ByteLuma32<Rec709>(lanes, Load32(top + x), Load32(top + x + 1),
                                                            Load32(bottom + x), Load32(bottom + x + 1));
        if (bytes == 1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(outRow + x), luma);
        } else {
            uint8_t* out = outRow + 2 * x;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                                _mm256_cvtepu8_epi16(_mm256_castsi256_si128(luma)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                                _mm256_cvtepu8_epi16(_mm256_extracti128_si256(luma, 1)));
        }
    }
    return x;
}

// RowOf with 32 windows per step in 256-bit registers: every byte step works
// lane by lane as in Windows16, the pixels stored sixteen at a time; the mono
// layouts take LumaRow2x2Avx2.
template <Rgb8RowLayout Layout>
IMGTF_AVX2 size_t Row2x2Avx2(uint8_t* outRow, const uint8_t* source, size_t width, size_t y, uint32_t pattern)
{
    if constexpr (IsMono(Layout)) {
        return LumaRow2x2Avx2<IsRec709(Layout)>(outRow, source, width, y, pattern, BytesPerPixel(Layout));
    } else {
        const RowPair rows = RowPairOf(source, width, y, pattern);
        const __m256i mask = _mm256_broadcastsi128_si256(rows.redColumns);
        const size_t bytes = BytesPerPixel(Layout);
        size_t x = 0;
        // Windows x .. x + 31 read columns up to x + 32, the last column at most.
        for (; x + 33 <= width; x += 32) {
            const Windows32Pixels w = Windows32(rows, mask, x);
            uint8_t* out = outRow + x * bytes;
            StoreLayout(Layout, out,
                        Rgb16Pixels{_mm256_castsi256_si128(w.red), _mm256_castsi256_si128(w.green),
                                    _mm256_castsi256_si128(w.blue)});
            StoreLayout(Layout, out + 16 * bytes,
                        Rgb16Pixels{_mm256_extracti128_si256(w.red, 1), _mm256_extracti128_si256(w.green, 1),
                                    _mm256_extracti128_si256(w.blue, 1)});
        }
        return x;
    }
}

template <Rgb8RowLayout Layout>
IMGTF_SSSE3 size_t Row2x2(uint8_t* outRow, const uint8_t* source, size_t width, size_t y, uint32_t pattern)
{
    // The 128-bit rows finish what the 256-bit ones leave.
    const size_t x = HasAvx2() ? Row2x2Avx2<Layout>(outRow, source, width, y, pattern) : 0;
    const size_t bytes = BytesPerPixel(Layout);
    const RowPair rows = RowPairOf(source, width, y, pattern);
    size_t done = x;
    for (; done + 17 <= width; done += 16)
        StoreLayout(Layout, outRow + done * bytes, Windows16(rows, done));
    return done;
}

template <Rgb8RowLayout Layout>
IMGTF_SSSE3 size_t Row3x3(uint8_t* outRow, const uint8_t* source, uint32_t width, size_t y, uint32_t pattern)
{
    return HasAvx2() ? Row3x3Avx2<Layout>(outRow, source, width, y, pattern)
                     : Row3x3Of<Layout>(outRow, source, width, y, pattern);
}

} // namespace

IMGTF_SSSE3 size_t Demosaic3x3RowVector(Rgb8RowLayout layout, uint8_t* outRow, const uint8_t* source,
                                        uint32_t width, size_t y, uint32_t pattern)
{
    switch (layout) {
    case Rgb8RowLayout::Mono8:
        return Row3x3<Rgb8RowLayout::Mono8>(outRow, source, width, y, pattern);
    case Rgb8RowLayout::Mono8Rec709:
        return Row3x3<Rgb8RowLayout::Mono8Rec709>(outRow, source, width, y, pattern);
    case Rgb8RowLayout::Mono16:
        return Row3x3<Rgb8RowLayout::Mono16>(outRow, source, width, y, pattern);
    case Rgb8RowLayout::Mono16Rec709:
        return Row3x3<Rgb8RowLayout::Mono16Rec709>(outRow, source, width, y, pattern);
    case Rgb8RowLayout::Bgr8:
        return Row3x3<Rgb8RowLayout::Bgr8>(outRow, source, width, y, pattern);
    case Rgb8RowLayout::Rgb8:
        return Row3x3<Rgb8RowLayout::Rgb8>(outRow, source, width, y, pattern);
    case Rgb8RowLayout::Bgra8:
        return Row3x3<Rgb8RowLayout::Bgra8>(outRow, source, width, y, pattern);
    case Rgb8RowLayout::Rgba8:
        return Row3x3<Rgb8RowLayout::Rgba8>(outRow, source, width, y, pattern);
    }
    return 1;
}

IMGTF_SSSE3 size_t Demosaic8RowVector(Rgb8RowLayout layout, uint8_t* outRow, const uint8_t* source,
                                      uint32_t width, size_t y, uint32_t pattern)
{
    switch (layout) {
    case Rgb8RowLayout::Mono8:
        return Row2x2<Rgb8RowLayout::Mono8>(outRow, source, width, y, pattern);
    case Rgb8RowLayout::Mono8Rec709:
        return Row2x2<Rgb8RowLayout::Mono8Rec709>(outRow, source, width, y, pattern);
    case Rgb8RowLayout::Mono16:
        return Row2x2<Rgb8RowLayout::Mono16>(outRow, source, width, y, pattern);
    case Rgb8RowLayout::Mono16Rec709:
        return Row2x2<Rgb8RowLayout::Mono16Rec709>(outRow, source, width, y, pattern);
    case Rgb8RowLayout::Bgr8:
        return Row2x2<Rgb8RowLayout::Bgr8>(outRow, source, width, y, pattern);
    case Rgb8RowLayout::Rgb8:
        return Row2x2<Rgb8RowLayout::Rgb8>(outRow, source, width, y, pattern);
    case Rgb8RowLayout::Bgra8:
        return Row2x2<Rgb8RowLayout::Bgra8>(outRow, source, width, y, pattern);
    case Rgb8RowLayout::Rgba8:
        return Row2x2<Rgb8RowLayout::Rgba8>(outRow, source, width, y, pattern);
    }
    return 0;
}

IMGTF_SSSE3 size_t Yuv422RowVector(uint8_t* outRow, const uint8_t* source, uint32_t width, size_t y,
                                   uint32_t pattern)
{
    const RowPair rows = RowPairOf(source, width, y, pattern);
    const __m128i zero = _mm_setzero_si128();
    size_t x = HasAvx2() ? Yuv422RowAvx2(outRow, rows, width) : 0;
    for (; x + 17 <= width; x += 16) {
        const Rgb16Pixels c = Windows16(rows, x);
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
