#include "ColourMatrixRows.h"

#include "BayerLumaLanes.h"
#include "ColourMatrixPairLanes.h"
#include "VectorRowOps.h"
#include "VectorTargets.h"

#include <immintrin.h>
#include <smmintrin.h>

// SSE4.1 for the 32-bit products and the unsigned 32-to-16-bit pack.
#define IMGTF_SSE41 __attribute__((target("sse4.1")))

namespace lrx::imgtf {
namespace {

bool CoefficientsWithin(const FixedPointColorMatrix& matrix, int32_t low, int32_t high)
{
    for (const int32_t c : matrix.Coefficient)
        if (c < low || c > high)
            return false;
    return true;
}

} // namespace

bool MatrixFitsVectorRows8(const FixedPointColorMatrix& matrix)
{
    return CoefficientsWithin(matrix, -32768, 32767);
}

namespace {

using namespace vector_rows;

// Each row of the matrix as 16-bit multipliers: (red, green) pairs for
// _mm_madd_epi16 over (r, g) lanes and (blue, 0) over (b, 0) lanes.
struct MatrixLanes
{
    __m128i redGreen[3];
    __m128i blue[3];
};

IMGTF_SSSE3 inline MatrixLanes LanesOf(const FixedPointColorMatrix& m)
{
    MatrixLanes lanes;
    for (int k = 0; k < 3; ++k) {
        const auto low = static_cast<uint16_t>(m.Coefficient[3 * k]);
        const auto high = static_cast<uint16_t>(m.Coefficient[3 * k + 1]);
        lanes.redGreen[k] = _mm_set1_epi32(static_cast<int32_t>(uint32_t{high} << 16 | low));
        lanes.blue[k] = _mm_set1_epi32(static_cast<uint16_t>(m.Coefficient[3 * k + 2]));
    }
    return lanes;
}

// Products below 2^15 x 2^8 and their sums of three below 2^25: the 32-bit
// lanes hold the 64-bit sums exactly, and their arithmetic shift is the floor.
// After the shift every value fits in 16 bits, so the two saturating packs
// clamp to 0..255 as ClampShifted does.
IMGTF_SSSE3 inline __m128i Channel8(const __m128i redGreen[4], const __m128i blue[4], __m128i mRedGreen,
                                    __m128i mBlue)
{
    __m128i sums[4];
    for (int i = 0; i < 4; ++i)
        sums[i] = _mm_srai_epi32(
            _mm_add_epi32(_mm_madd_epi16(redGreen[i], mRedGreen), _mm_madd_epi16(blue[i], mBlue)), 10);
    return _mm_packus_epi16(_mm_packs_epi32(sums[0], sums[1]), _mm_packs_epi32(sums[2], sums[3]));
}

// The (r, g) and (b, 0) pairs of 16 pixels in 32-bit lanes, pixels
// 4i .. 4i + 3 in entry i.
struct Pairs16
{
    __m128i redGreen[4];
    __m128i blue[4];
};

IMGTF_SSSE3 inline Rgb16Pixels CorrectPairs16(const Pairs16& p, const MatrixLanes& m)
{
    return Rgb16Pixels{Channel8(p.redGreen, p.blue, m.redGreen[0], m.blue[0]),
                       Channel8(p.redGreen, p.blue, m.redGreen[1], m.blue[1]),
                       Channel8(p.redGreen, p.blue, m.redGreen[2], m.blue[2])};
}

IMGTF_SSSE3 inline Rgb16Pixels Correct16(const Rgb16Pixels& in, const MatrixLanes& m)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i rgLow = _mm_unpacklo_epi8(in.red, in.green);
    const __m128i rgHigh = _mm_unpackhi_epi8(in.red, in.green);
    const __m128i bLow = _mm_unpacklo_epi8(in.blue, zero);
    const __m128i bHigh = _mm_unpackhi_epi8(in.blue, zero);
    return CorrectPairs16({{_mm_unpacklo_epi8(rgLow, zero), _mm_unpackhi_epi8(rgLow, zero),
                            _mm_unpacklo_epi8(rgHigh, zero), _mm_unpackhi_epi8(rgHigh, zero)},
                           {_mm_unpacklo_epi16(bLow, zero), _mm_unpackhi_epi16(bLow, zero),
                            _mm_unpacklo_epi16(bHigh, zero), _mm_unpackhi_epi16(bHigh, zero)}},
                          m);
}

// The same sums in 256-bit lanes, half the multiplies of Correct16: the
// 16 pixels' (r, g) pairs and (b, 0) pairs widened straight into 32-bit lanes.
struct WideMatrixLanes // MatrixLanes broadcast to both halves
{
    __m256i redGreen[3];
    __m256i blue[3];
};

IMGTF_AVX2 inline WideMatrixLanes WideLanesOf(const MatrixLanes& m)
{
    WideMatrixLanes wide;
    for (int k = 0; k < 3; ++k) {
        wide.redGreen[k] = _mm256_broadcastsi128_si256(m.redGreen[k]);
        wide.blue[k] = _mm256_broadcastsi128_si256(m.blue[k]);
    }
    return wide;
}

// Sums of pixels 0-7 in `low`, 8-15 in `high`; the in-lane packs leave the
// 64-bit groups in the order 0, 2, 1, 3, which the permutation restores.
IMGTF_AVX2 inline __m128i Channel8Wide(const __m256i redGreen[2], const __m256i blue[2], __m256i mRedGreen,
                                       __m256i mBlue)
{
    __m256i sums[2];
    for (int i = 0; i < 2; ++i) {
        const __m256i sum =
            _mm256_add_epi32(_mm256_madd_epi16(redGreen[i], mRedGreen), _mm256_madd_epi16(blue[i], mBlue));
        sums[i] = _mm256_srai_epi32(sum, 10);
    }
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(sums[0], sums[1]), 0xD8);
    return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

IMGTF_AVX2 inline Rgb16Pixels Correct16Wide(const Rgb16Pixels& in, const WideMatrixLanes& m)
{
    const __m256i redGreen[2] = {_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(in.red, in.green)),
                                 _mm256_cvtepu8_epi16(_mm_unpackhi_epi8(in.red, in.green))};
    const __m256i blue[2] = {_mm256_cvtepu8_epi32(in.blue), _mm256_cvtepu8_epi32(_mm_srli_si128(in.blue, 8))};
    return Rgb16Pixels{Channel8Wide(redGreen, blue, m.redGreen[0], m.blue[0]),
                       Channel8Wide(redGreen, blue, m.redGreen[1], m.blue[1]),
                       Channel8Wide(redGreen, blue, m.redGreen[2], m.blue[2])};
}

// Shuffles interleaving three channel vectors of Elem-byte lanes into Step
// 16-byte blocks of Step-element pixels, the fourth element of 4-element
// pixels left out: mask[block][channel], repeated for both 128-bit lanes.
// PairOrder: byte channels whose lanes hold their pixels in pair order
// (ColourMatrixPairLanes.h).
template <int Elem, int Step, bool PairOrder> struct InterleaveMasks
{
    alignas(32) int8_t mask[Step][3][32];
};

template <int Elem, int Step, bool PairOrder>
constexpr InterleaveMasks<Elem, Step, PairOrder> BuildInterleaveMasks()
{
    static_assert(Elem == 1 || !PairOrder);
    InterleaveMasks<Elem, Step, PairOrder> m{};
    for (int block = 0; block < Step; ++block)
        for (int channel = 0; channel < 3; ++channel)
            for (int byte = 0; byte < 32; ++byte) {
                const int position = 16 * block + byte % 16;
                const int element = position / Elem;
                const bool here = element % Step == channel;
                const int from = Elem * (element / Step) + position % Elem;
                const int source = PairOrder ? pair_lanes::PairOrderByte(from) : from;
                m.mask[block][channel][byte] = static_cast<int8_t>(here ? source : -128);
            }
    return m;
}

template <int Elem, int Step, bool PairOrder = false>
constexpr InterleaveMasks<Elem, Step, PairOrder> kInterleave = BuildInterleaveMasks<Elem, Step, PairOrder>();

IMGTF_AVX2 inline __m256i Load32(const void* at)
{
    return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

IMGTF_AVX2 inline void Store32(uint8_t* at, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v);
}

// Three channel vectors (each lane holding consecutive pixels, the high lane
// the pixels after the low lane's) as Step-element pixels; a fourth element is
// kept. The blocks are built lane by lane, then put in order by the stores.
template <int Elem, int Step, bool PairOrder = false>
IMGTF_AVX2 inline void StoreInterleaved(uint8_t* out, const __m256i c[3])
{
    const auto& masks = kInterleave<Elem, Step, PairOrder>.mask;
    __m256i v[Step];
    for (int block = 0; block < Step; ++block)
        v[block] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(c[0], Load32(masks[block][0])),
                                                   _mm256_shuffle_epi8(c[1], Load32(masks[block][1]))),
                                   _mm256_shuffle_epi8(c[2], Load32(masks[block][2])));
    if constexpr (Step == 3) {
        Store32(out, _mm256_permute2x128_si256(v[0], v[1], 0x20));
        Store32(out + 32, _mm256_blend_epi32(v[2], v[0], 0xF0));
        Store32(out + 64, _mm256_permute2x128_si256(v[1], v[2], 0x31));
    } else {
        const __m256i keep = Elem == 1 ? _mm256_set1_epi32(static_cast<int>(0xFF000000u))
                                       : _mm256_set1_epi64x(static_cast<int64_t>(0xFFFF000000000000ull));
        const __m256i blocks[4] = {
            _mm256_permute2x128_si256(v[0], v[1], 0x20), _mm256_permute2x128_si256(v[2], v[3], 0x20),
            _mm256_permute2x128_si256(v[0], v[1], 0x31), _mm256_permute2x128_si256(v[2], v[3], 0x31)};
        for (int i = 0; i < 4; ++i)
            Store32(out + 32 * i, _mm256_or_si256(_mm256_and_si256(Load32(out + 32 * i), keep), blocks[i]));
    }
}

// The (r, g) and (b, 0) pairs of 32 pixels in 32-bit lanes: entry i holds
// pixels 4i .. 4i + 3 of the low lane and 16 + 4i .. 19 + 4i of the high one.
struct Pairs32
{
    __m256i redGreen[4];
    __m256i blue[4];
};

// The corrected bytes of 32 pixels, in the order of the input. The floored
// sums fit in 16 bits (Channel8): the signed pack keeps them and the byte
// pack clamps them.
IMGTF_AVX2 inline Windows32Pixels CorrectPairs32(const Pairs32& p, const WideMatrixLanes& m)
{
    __m256i c[3];
    for (int k = 0; k < 3; ++k) {
        __m256i sums[4];
        for (int i = 0; i < 4; ++i)
            sums[i] = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(p.redGreen[i], m.redGreen[k]),
                                                         _mm256_madd_epi16(p.blue[i], m.blue[k])),
                                        10);
        c[k] = _mm256_packus_epi16(_mm256_packs_epi32(sums[0], sums[1]), _mm256_packs_epi32(sums[2], sums[3]));
    }
    return {c[0], c[1], c[2]};
}

using namespace pair_lanes;

// The rows ask for their bottom row's bytes and for the destination's 2 kB
// ahead: asking for the destination (to write) made three-byte pixels 15-20 %
// faster.
inline void PrefetchRowsAhead(const uint8_t* bottom, uint8_t* out)
{
    bayer_luma::PrefetchAhead(bottom);
    __builtin_prefetch(out + 2048, 1);
}

// Where a row's last step of `step` windows starts when it ends the row
// overlapping windows already written (their bytes written again, the same),
// or `done` when no step fits or none is left. Steps start on even windows
// (the pairs' roles, and the walk after the rows, take them so) and read
// columns up to start + step, so that column must lie in the row.
inline size_t LastOverlappingStep(size_t done, size_t width, size_t step)
{
    if (width < step + 1)
        return done;
    const size_t start = (width - step - 1) & ~size_t{1};
    return start + step > done ? start : done;
}

// Grey windows 64 at a time, the row's end in one overlapping step; returns
// the first one not written (even).
template <bool Rec709>
IMGTF_AVX512 size_t CorrectedLumaRow512(uint8_t* outRow, const uint8_t* bottom, size_t width,
                                        const WindowPairRows& rows, const FixedPointColorMatrix& matrix)
{
    WindowPairWeights<Lanes512> w;
    WindowPairWeightsOf(matrix, rows.redShared, w);
    size_t x = 0;
    // Windows x .. x + 63 read columns up to x + 64.
    for (; x + 65 <= width; x += 64) {
        PrefetchRowsAhead(bottom + x, outRow + x);
        StoreScaledCorrectedLuma(outRow + x, rows, w, x, Rec709);
    }
    const size_t last = LastOverlappingStep(x, width, 64);
    if (last != x)
        StoreScaledCorrectedLuma(outRow + last, rows, w, last, Rec709);
    return last == x ? x : last + 64;
}

// Windows x .. x + 31 (columns up to x + 32) into the layout.
template <Rgb8RowLayout Layout>
IMGTF_AVX2 inline void CorrectStep256(uint8_t* outRow, const WindowPairRows& rows, const WindowPairWeights<Lanes256>& w,
                                      size_t x)
{
    uint8_t* out = outRow + x * BytesPerPixel(Layout);
    if constexpr (IsMono(Layout)) {
        StoreCorrectedLuma<Lanes256>(out, rows, w, x, IsRec709(Layout));
    } else {
        WindowPairs<Lanes256> p;
        WindowPairsOf<Lanes256>(rows, x, p);
        __m256i c[3];
        CorrectPairs<Lanes256>(p, w, c);
        const __m256i ordered[3] = {Layout == Rgb8RowLayout::Rgb8 ? c[0] : c[2], c[1],
                                    Layout == Rgb8RowLayout::Rgb8 ? c[2] : c[0]};
        StoreInterleaved<1, 3, true>(out, ordered);
    }
}

template <Rgb8RowLayout Layout>
IMGTF_AVX2 size_t CorrectRowOfWide(uint8_t* outRow, const uint8_t* top, const uint8_t* bottom, size_t width,
                                   size_t y, uint32_t pattern, const FixedPointColorMatrix& matrix)
{
    const WindowPairRows rows = WindowPairRowsOf(top, bottom, y, pattern);
    const size_t bytes = BytesPerPixel(Layout);
    size_t x = 0;
    if constexpr (IsMono(Layout))
        if (HasAvx512())
            x = CorrectedLumaRow512<IsRec709(Layout)>(outRow, bottom, width, rows, matrix);
    WindowPairWeights<Lanes256> w;
    WindowPairWeightsOf(matrix, rows.redShared, w);
    // Windows x .. x + 31 read columns up to x + 32; the row's end in one overlapping step.
    for (; x + 33 <= width; x += 32) {
        PrefetchRowsAhead(bottom + x, outRow + x * bytes);
        CorrectStep256<Layout>(outRow, rows, w, x);
    }
    const size_t last = LastOverlappingStep(x, width, 32);
    if (last != x) {
        CorrectStep256<Layout>(outRow, rows, w, last);
        x = last + 32;
    }
    const RowPair pair = RowPairOf(top, bottom, y, pattern);
    const WideMatrixLanes m = WideLanesOf(LanesOf(matrix));
    for (; x + 17 <= width; x += 16)
        StoreLayout(Layout, outRow + x * bytes, Correct16Wide(Windows16(pair, x), m));
    return x;
}

template <Rgb8RowLayout Layout>
IMGTF_SSSE3 size_t CorrectRowOf(uint8_t* outRow, const uint8_t* top, const uint8_t* bottom, size_t width, size_t y,
                                uint32_t pattern, const FixedPointColorMatrix& matrix)
{
    if (HasAvx2())
        return CorrectRowOfWide<Layout>(outRow, top, bottom, width, y, pattern, matrix);
    const RowPair rows = RowPairOf(top, bottom, y, pattern);
    const MatrixLanes m = LanesOf(matrix);
    const size_t bytes = BytesPerPixel(Layout);
    size_t x = 0;
    // Windows x .. x + 15 read columns up to x + 16, the last column at most.
    for (; x + 17 <= width; x += 16)
        StoreLayout(Layout, outRow + x * bytes, Correct16(Windows16(rows, x), m));
    return x;
}

IMGTF_SSSE3 inline __m128i Load(const uint8_t* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

IMGTF_SSE41 inline __m128i Mask(const int8_t* bytes)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
}

IMGTF_SSE41 inline void StoreWords(uint8_t* out, const __m128i c[3], uint32_t channels)
{
    if (channels == 3) {
        for (int block = 0; block < 3; ++block) {
            const auto& m = kInterleave<2, 3>.mask[block];
            Store(out + 16 * block,
                  _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c[0], Mask(m[0])), _mm_shuffle_epi8(c[1], Mask(m[1]))),
                               _mm_shuffle_epi8(c[2], Mask(m[2]))));
        }
        return;
    }
    const __m128i keep = _mm_set1_epi64x(static_cast<int64_t>(0xFFFF000000000000ull));
    for (int block = 0; block < 4; ++block) {
        const auto& m = kInterleave<2, 4>.mask[block];
        const __m128i old = Load(out + 16 * block);
        Store(out + 16 * block,
              _mm_or_si128(_mm_and_si128(old, keep),
                           _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c[0], Mask(m[0])),
                                                     _mm_shuffle_epi8(c[1], Mask(m[1]))),
                                        _mm_shuffle_epi8(c[2], Mask(m[2])))));
    }
}

// Eight words of a row from column `column`, at full 16-bit scale.
IMGTF_SSE41 inline __m128i Words8(const uint8_t* row, size_t column, const Bayer16RowForm& form, __m128i up)
{
    __m128i v = Load(row + 2 * column);
    if (form.bigEndian)
        v = _mm_shuffle_epi8(v, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    return _mm_sll_epi16(v, up);
}

// One corrected channel of eight pixels: the sums in 32-bit lanes, floored
// by the arithmetic shift, clamped to 0..65535 by the unsigned pack.
IMGTF_SSE41 inline __m128i Channel16(const __m128i r[2], const __m128i g[2], const __m128i b[2], const int32_t* c)
{
    __m128i half[2];
    for (int i = 0; i < 2; ++i)
        half[i] = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(r[i], _mm_set1_epi32(c[0])),
                                                             _mm_mullo_epi32(g[i], _mm_set1_epi32(c[1]))),
                                               _mm_mullo_epi32(b[i], _mm_set1_epi32(c[2]))),
                                 10);
    return _mm_packus_epi32(half[0], half[1]);
}

} // namespace

bool MatrixFitsVectorRows16(const FixedPointColorMatrix& matrix)
{
    return CoefficientsWithin(matrix, -10922, 10922);
}

namespace {

// Without a matrix (Correct false) the channels go to the target as they are.
// The 16-bit lanes of v as signed values v - 32768, for _mm256_madd_epi16.
IMGTF_AVX2 inline __m256i Biased(__m256i v)
{
    return _mm256_xor_si256(v, _mm256_set1_epi16(static_cast<int16_t>(0x8000)));
}

// w0 x0 + w1 x1 + w2 x2 + constant over unsigned 16-bit lanes x0, x1, x2 of
// 16 pixels in 32-bit lanes, pixels 0-3 and 8-11 in sums[0], 4-7 and 12-15
// in sums[1]. The samples enter biased by -32768 and `constant` holds
// 32768 (w0 + w1 + w2) on top: the 32-bit sum is exact whenever the true sum
// fits, since every step is an addition modulo 2^32.
struct Weights16
{
    __m256i pair;  // (w0, w1) in each 32-bit lane
    __m256i third; // (w2, 0)
    __m256i constant;
};

IMGTF_AVX2 inline Weights16 WeightsOf(int32_t w0, int32_t w1, int32_t w2, int64_t extra)
{
    const auto low = static_cast<uint16_t>(w0), high = static_cast<uint16_t>(w1);
    const int64_t constant = 32768 * (int64_t{w0} + w1 + w2) + extra;
    return {_mm256_set1_epi32(static_cast<int32_t>(uint32_t{high} << 16 | low)),
            _mm256_set1_epi32(static_cast<uint16_t>(w2)),
            _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(constant)))};
}

struct Triples16
{
    __m256i pairs[2], thirds[2];
};

IMGTF_AVX2 inline Triples16 TriplesOf(__m256i x0, __m256i x1, __m256i x2)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i a = Biased(x0), b = Biased(x1), c = Biased(x2);
    return {{_mm256_unpacklo_epi16(a, b), _mm256_unpackhi_epi16(a, b)},
            {_mm256_unpacklo_epi16(c, zero), _mm256_unpackhi_epi16(c, zero)}};
}

IMGTF_AVX2 inline __m256i WeighedSum(const Triples16& t, const Weights16& w, int i)
{
    return _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(t.pairs[i], w.pair), _mm256_madd_epi16(t.thirds[i], w.third)),
                            w.constant);
}

// Bayer16Rows for windows 0 .. 15 + 16k in 256-bit lanes; returns the count done.
template <bool Correct>
IMGTF_AVX2 size_t Bayer16RowsWide(const Words16Target& target, uint8_t* outRow, const uint8_t* top,
                                  const uint8_t* bottom, size_t windows, size_t y, uint32_t pattern,
                                  Bayer16RowForm form, const int32_t* c)
{
    const bool redOnTop = ((pattern >> 1) & 1u) == (y & 1u);
    const uint8_t* redRow = redOnTop ? top : bottom;
    const uint8_t* blueRow = redOnTop ? bottom : top;
    const __m256i evenLanes = _mm256_set1_epi32(0x0000FFFF);
    const __m256i redColumns = (pattern & 1u) == 0 ? evenLanes : _mm256_slli_epi32(evenLanes, 16);
    const __m128i up = _mm_cvtsi32_si128(static_cast<int>(form.upShift));
    const __m128i down = _mm_cvtsi32_si128(static_cast<int>(form.downShift));
    const __m128i targetShift = _mm_cvtsi32_si128(static_cast<int>(target.shift));
    const __m256i swap = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    const auto words = [&](const uint8_t* row, size_t column) __attribute__((target("avx2"))) {
        __m256i v = Load32(row + 2 * column);
        if (form.bigEndian)
            v = _mm256_shuffle_epi8(v, swap);
        return _mm256_sll_epi16(v, up);
    };
    Weights16 matrix[3] = {};
    if constexpr (Correct)
        for (int k = 0; k < 3; ++k)
            matrix[k] = WeightsOf(c[3 * k], c[3 * k + 1], c[3 * k + 2], 0);
    const Weights16 luma = target.rec709 ? WeightsOf(54, 184, 18, 128) : WeightsOf(77, 150, 29, 0);
    const size_t pixelBytes = target.mono ? target.bytes : 2 * target.channels;
    size_t x = 0;
    // Windows x .. x + 15 read columns x .. x + 16.
    for (; x + 16 <= windows; x += 16) {
        const __m256i a = words(redRow, x), a1 = words(redRow, x + 1);
        const __m256i b = words(blueRow, x), b1 = words(blueRow, x + 1);
        const __m256i redDiffer = _mm256_and_si256(_mm256_xor_si256(a1, a), redColumns);
        const __m256i blueDiffer = _mm256_and_si256(_mm256_xor_si256(b1, b), redColumns);
        const __m256i green1 = _mm256_xor_si256(a, redDiffer), green2 = _mm256_xor_si256(b1, blueDiffer);
        // (g1 + g2) >> (down + 1) without a 17th bit: the floored mean, then the shift.
        const __m256i green = _mm256_srl_epi16(
            _mm256_add_epi16(_mm256_and_si256(green1, green2),
                             _mm256_srli_epi16(_mm256_xor_si256(green1, green2), 1)),
            down);
        const __m256i red = _mm256_srl_epi16(_mm256_xor_si256(a1, redDiffer), down);
        const __m256i blue = _mm256_srl_epi16(_mm256_xor_si256(b, blueDiffer), down);
        __m256i corrected[3] = {red, green, blue};
        if constexpr (Correct) {
            const Triples16 t = TriplesOf(red, green, blue);
            // Floored by the arithmetic shift, clamped to 0..65535 by the unsigned pack.
            for (int k = 0; k < 3; ++k)
                corrected[k] = _mm256_packus_epi32(_mm256_srai_epi32(WeighedSum(t, matrix[k], 0), 10),
                                                   _mm256_srai_epi32(WeighedSum(t, matrix[k], 1), 10));
        }
        uint8_t* out = outRow + x * pixelBytes;
        if (target.mono) {
            const Triples16 t = TriplesOf(corrected[0], corrected[1], corrected[2]);
            // The shifted sums fit the target: the packs only narrow.
            const __m256i y16 = _mm256_packus_epi32(_mm256_srl_epi32(WeighedSum(t, luma, 0), targetShift),
                                                    _mm256_srl_epi32(WeighedSum(t, luma, 1), targetShift));
            if (target.bytes == 1)
                Store(out, _mm256_castsi256_si128(
                               _mm256_permute4x64_epi64(_mm256_packus_epi16(y16, y16), 0xD8)));
            else
                Store32(out, y16);
            continue;
        }
        const __m256i first = target.redFirst ? corrected[0] : corrected[2];
        const __m256i last = target.redFirst ? corrected[2] : corrected[0];
        const __m256i ordered[3] = {_mm256_srl_epi16(first, targetShift), _mm256_srl_epi16(corrected[1], targetShift),
                                    _mm256_srl_epi16(last, targetShift)};
        if (target.channels == 3)
            StoreInterleaved<2, 3>(out, ordered);
        else
            StoreInterleaved<2, 4>(out, ordered);
    }
    return x;
}

template <bool Correct>
IMGTF_SSE41 size_t Bayer16Rows(const Words16Target& target, uint8_t* outRow, const uint8_t* top,
                               const uint8_t* bottom, size_t windows, size_t y, uint32_t pattern, Bayer16RowForm form,
                               const int32_t* c)
{
    size_t x = HasAvx2() ? Bayer16RowsWide<Correct>(target, outRow, top, bottom, windows, y, pattern, form, c) : 0;
    const bool redOnTop = ((pattern >> 1) & 1u) == (y & 1u);
    const uint8_t* redRow = redOnTop ? top : bottom;
    const uint8_t* blueRow = redOnTop ? bottom : top;
    // Lanes whose window starts on a red column (x even in every block).
    const __m128i evenLanes = _mm_set1_epi32(0x0000FFFF);
    const __m128i redColumns = (pattern & 1u) == 0 ? evenLanes : _mm_slli_epi32(evenLanes, 16);
    const __m128i up = _mm_cvtsi32_si128(static_cast<int>(form.upShift));
    const __m128i down = _mm_cvtsi32_si128(static_cast<int>(form.downShift));
    const __m128i greenDown = _mm_cvtsi32_si128(static_cast<int>(form.downShift + 1));
    const __m128i targetShift = _mm_cvtsi32_si128(static_cast<int>(target.shift));
    const __m128i zero = _mm_setzero_si128();
    const size_t pixelBytes = target.mono ? target.bytes : 2 * target.channels;
    // Windows x .. x + 7 read columns x .. x + 8.
    for (; x + 8 <= windows; x += 8) {
        const __m128i a = Words8(redRow, x, form, up), a1 = Words8(redRow, x + 1, form, up);
        const __m128i b = Words8(blueRow, x, form, up), b1 = Words8(blueRow, x + 1, form, up);
        __m128i red, green1, green2, blue;
        ExchangeWhere(redColumns, a1, a, red, green1);
        ExchangeWhere(redColumns, b1, b, green2, blue);
        red = _mm_srl_epi16(red, down);
        blue = _mm_srl_epi16(blue, down);
        const __m128i r[2] = {_mm_unpacklo_epi16(red, zero), _mm_unpackhi_epi16(red, zero)};
        const __m128i bl[2] = {_mm_unpacklo_epi16(blue, zero), _mm_unpackhi_epi16(blue, zero)};
        const __m128i g[2] = {
            _mm_srl_epi32(_mm_add_epi32(_mm_unpacklo_epi16(green1, zero), _mm_unpacklo_epi16(green2, zero)), greenDown),
            _mm_srl_epi32(_mm_add_epi32(_mm_unpackhi_epi16(green1, zero), _mm_unpackhi_epi16(green2, zero)),
                          greenDown)};
        __m128i corrected[3];
        if constexpr (Correct) {
            corrected[0] = Channel16(r, g, bl, c);
            corrected[1] = Channel16(r, g, bl, c + 3);
            corrected[2] = Channel16(r, g, bl, c + 6);
        } else {
            corrected[0] = red;
            corrected[1] = _mm_packus_epi32(g[0], g[1]);
            corrected[2] = blue;
        }
        uint8_t* out = outRow + x * pixelBytes;
        if (target.mono) {
            const int32_t w601[3] = {77, 150, 29}, w709[3] = {54, 184, 18};
            const int32_t* weights = target.rec709 ? w709 : w601;
            const __m128i round = _mm_set1_epi32(target.rec709 ? 128 : 0);
            __m128i luma[2];
            for (int i = 0; i < 2; ++i) {
                const auto lanes = [&](const __m128i& v) {
                    return i == 0 ? _mm_unpacklo_epi16(v, zero) : _mm_unpackhi_epi16(v, zero);
                };
                const __m128i sum = _mm_add_epi32(
                    _mm_add_epi32(_mm_mullo_epi32(lanes(corrected[0]), _mm_set1_epi32(weights[0])),
                                  _mm_mullo_epi32(lanes(corrected[1]), _mm_set1_epi32(weights[1]))),
                    _mm_add_epi32(_mm_mullo_epi32(lanes(corrected[2]), _mm_set1_epi32(weights[2])), round));
                luma[i] = _mm_srl_epi32(sum, targetShift);
            }
            // The shifted sums fit the target: the packs only narrow.
            const __m128i words = _mm_packus_epi32(luma[0], luma[1]);
            if (target.bytes == 1)
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, zero));
            else
                Store(out, words);
            continue;
        }
        const __m128i first = target.redFirst ? corrected[0] : corrected[2];
        const __m128i last = target.redFirst ? corrected[2] : corrected[0];
        const __m128i words[3] = {_mm_srl_epi16(first, targetShift), _mm_srl_epi16(corrected[1], targetShift),
                                  _mm_srl_epi16(last, targetShift)};
        StoreWords(out, words, target.channels);
    }
    return x;
}

} // namespace

IMGTF_SSE41 size_t CorrectBayer16RowVector(const Words16Target& target, uint8_t* outRow, const uint8_t* top,
                                           const uint8_t* bottom, size_t windows, size_t y, uint32_t pattern,
                                           Bayer16RowForm form, const FixedPointColorMatrix& matrix)
{
    return Bayer16Rows<true>(target, outRow, top, bottom, windows, y, pattern, form, matrix.Coefficient);
}

IMGTF_SSE41 size_t LumaBayer16RowVector(const Words16Target& target, uint8_t* outRow, const uint8_t* top,
                                        const uint8_t* bottom, size_t windows, size_t y, uint32_t pattern,
                                        Bayer16RowForm form)
{
    return Bayer16Rows<false>(target, outRow, top, bottom, windows, y, pattern, form, nullptr);
}

IMGTF_SSSE3 size_t CorrectBayer8RowVector(Rgb8RowLayout layout, uint8_t* outRow, const uint8_t* top,
                                          const uint8_t* bottom, uint32_t width, size_t y, uint32_t pattern,
                                          const FixedPointColorMatrix& matrix)
{
    switch (layout) {
    case Rgb8RowLayout::Mono8:
        return CorrectRowOf<Rgb8RowLayout::Mono8>(outRow, top, bottom, width, y, pattern, matrix);
    case Rgb8RowLayout::Mono8Rec709:
        return CorrectRowOf<Rgb8RowLayout::Mono8Rec709>(outRow, top, bottom, width, y, pattern, matrix);
    case Rgb8RowLayout::Bgr8:
        return CorrectRowOf<Rgb8RowLayout::Bgr8>(outRow, top, bottom, width, y, pattern, matrix);
    case Rgb8RowLayout::Rgb8:
        return CorrectRowOf<Rgb8RowLayout::Rgb8>(outRow, top, bottom, width, y, pattern, matrix);
    default:
        return 0; // the kernels write no other layout
    }
}

namespace {

// Shuffles taking the (r, g) and (b, 0) pairs of four pixels of `in` from
// the 16 bytes at the first one.
struct PairMasks
{
    __m128i redGreen, blue;
};

IMGTF_SSSE3 inline PairMasks PairMasksOf(RgbBytes in)
{
    alignas(16) int8_t redGreen[16], blue[16];
    for (uint32_t p = 0; p < 4; ++p) {
        const auto at = static_cast<int8_t>(p * in.step);
        const int8_t pair[2][4] = {{static_cast<int8_t>(at + in.red), -128, static_cast<int8_t>(at + in.green), -128},
                                   {static_cast<int8_t>(at + in.blue), -128, -128, -128}};
        for (int i = 0; i < 4; ++i) {
            redGreen[4 * p + i] = pair[0][i];
            blue[4 * p + i] = pair[1][i];
        }
    }
    return {_mm_load_si128(reinterpret_cast<const __m128i*>(redGreen)),
            _mm_load_si128(reinterpret_cast<const __m128i*>(blue))};
}

// 3-byte pixels are read 16 bytes per four, 4 bytes past the last of them:
// two more pixels must follow a step.
inline size_t PixelsAfterStep(RgbBytes in)
{
    return in.step == 3 ? 2 : 0;
}

IMGTF_SSSE3 inline void StoreRgb16(uint8_t* dst, const Rgb16Pixels& c, RgbBytes out)
{
    const __m128i first = out.red == 0 ? c.red : c.blue, last = out.red == 0 ? c.blue : c.red;
    if (out.step == 3)
        StorePacked3(dst, first, c.green, last);
    else
        StorePacked4(dst, first, c.green, last);
}

IMGTF_SSSE3 inline size_t CorrectRgb8Pixels16(uint8_t* dst, const uint8_t* src, size_t pixels, RgbBytes in,
                                              RgbBytes out, const MatrixLanes& m)
{
    const PairMasks masks = PairMasksOf(in);
    const size_t group = 4 * in.step;
    size_t done = 0;
    for (; done + 16 + PixelsAfterStep(in) <= pixels; done += 16, src += 16 * in.step, dst += 16 * out.step) {
        Pairs16 p;
        for (int j = 0; j < 4; ++j) {
            const __m128i v = Load(src + group * j);
            p.redGreen[j] = _mm_shuffle_epi8(v, masks.redGreen);
            p.blue[j] = _mm_shuffle_epi8(v, masks.blue);
        }
        StoreRgb16(dst, CorrectPairs16(p, m), out);
    }
    return done;
}

IMGTF_AVX2 size_t CorrectRgb8PixelsWide(uint8_t* dst, const uint8_t* src, size_t pixels, RgbBytes in,
                                        RgbBytes out, const FixedPointColorMatrix& matrix)
{
    const MatrixLanes lanes = LanesOf(matrix);
    const WideMatrixLanes m = WideLanesOf(lanes);
    const PairMasks masks = PairMasksOf(in);
    const __m256i redGreen = _mm256_broadcastsi128_si256(masks.redGreen);
    const __m256i blue = _mm256_broadcastsi128_si256(masks.blue);
    const bool redFirst = out.red == 0;
    const size_t group = 4 * in.step;
    size_t done = 0;
    // Pixels 0-15 of a step in the low lanes, 16-31 in the high ones.
    for (; done + 32 + PixelsAfterStep(in) <= pixels; done += 32, src += 32 * in.step, dst += 32 * out.step) {
        Pairs32 p;
        for (int j = 0; j < 4; ++j) {
            const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(Load(src + group * j)),
                                                      Load(src + 4 * group + group * j), 1);
            p.redGreen[j] = _mm256_shuffle_epi8(v, redGreen);
            p.blue[j] = _mm256_shuffle_epi8(v, blue);
        }
        const Windows32Pixels c = CorrectPairs32(p, m);
        const __m256i ordered[3] = {redFirst ? c.red : c.blue, c.green, redFirst ? c.blue : c.red};
        if (out.step == 3)
            StoreInterleaved<1, 3>(dst, ordered);
        else
            StoreInterleaved<1, 4>(dst, ordered);
    }
    return done + CorrectRgb8Pixels16(dst, src, pixels - done, in, out, lanes);
}

} // namespace

IMGTF_SSSE3 size_t CorrectRgb8PixelsVector(uint8_t* dst, const uint8_t* src, size_t pixels, RgbBytes in,
                                           RgbBytes out, const FixedPointColorMatrix& matrix)
{
    if (HasAvx2())
        return CorrectRgb8PixelsWide(dst, src, pixels, in, out, matrix);
    return CorrectRgb8Pixels16(dst, src, pixels, in, out, LanesOf(matrix));
}

IMGTF_SSSE3 size_t Packed12HighBytesVector(uint8_t* out, const uint8_t* triples, size_t pairs)
{
    // Eight triples (24 bytes) give sixteen samples: ten from the first 16
    // bytes, six from the 16 bytes at offset 8.
    const __m128i first = _mm_setr_epi8(0, 2, 3, 5, 6, 8, 9, 11, 12, 14, -128, -128, -128, -128, -128, -128);
    const __m128i second =
        _mm_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, -128, -128, 7, 9, 10, 12, 13, 15);
    size_t p = 0;
    for (; p + 8 <= pairs; p += 8, triples += 24, out += 16)
        Store(out, _mm_or_si128(_mm_shuffle_epi8(Load(triples), first), _mm_shuffle_epi8(Load(triples + 8), second)));
    return p;
}

} // namespace lrx::imgtf
