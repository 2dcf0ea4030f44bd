#include "PackedLumaRows.h"

#include "PackedLumaRowsAvx512.h"
#include "PackedSampleLanes.h"
#include "VectorTargets.h"

namespace lrx::imgtf {
namespace {

// The luminance of whole samples in 32-bit sums, eight windows per register:
// 16-bit lanes 2j and 2j + 1 of a row's register hold the two columns of
// window j (the red or blue column first, then green), so one multiply-add
// per row gives 2 wr R + wg G1 and 2 wb B + wg G2. Windows 0..3 come from
// the low 128-bit half, 4..7 from the high one, both from the same 16 bytes
// at the register's first column; they reach column kLastColumnRead.
template <PackedLayout Layout> constexpr unsigned kLastColumnRead = 127 / BitsOf(Layout);

// Columns of lanes 0..15 when the first column of each pair has the parity `first`.
constexpr auto PairColumns(unsigned first)
{
    struct Columns
    {
        unsigned of[16];
    } c{};
    for (unsigned lane = 0; lane < 16; ++lane) {
        const unsigned window = lane / 2;
        const bool onFirst = window % 2 == first;
        c.of[lane] = lane % 2 == 0 ? (onFirst ? window : window + 1) : (onFirst ? window + 1 : window);
    }
    return c;
}

constexpr auto kEvenFirst = PairColumns(0);
constexpr auto kOddFirst = PairColumns(1);

template <PackedLayout Layout, unsigned Phase>
constexpr SampleLaneTables kPairs[2] = {MakeSampleLanes(Layout, LaneValue::Raw, Phase, kEvenFirst.of, {0, 0}),
                                        MakeSampleLanes(Layout, LaneValue::Raw, Phase, kOddFirst.of, {0, 0})};

// Tables of a row whose first column of each pair has parity `first`.
template <PackedLayout Layout> const SampleLaneTables& PairsOf(unsigned phase, unsigned first)
{
    // Rows of the 12-bit layouts start at even samples, on a byte; Lsb10 rows may start at bit 4.
    if constexpr (Layout == PackedLayout::Lsb10)
        if (phase != 0)
            return kPairs<Layout, 4>[first];
    return kPairs<Layout, 0>[first];
}

struct PairRow
{
    const uint8_t* bytes;
    SampleLanes lanes;
    __m256i weights; // 32-bit lanes: 2 x (red or blue weight) low, green weight high
};

struct PairSums
{
    __m256i round; // the rounding term at the scale of whole samples
    __m128i shift; // Shift - 15 + bits
};

// Luminance of the 8 windows from the register at byte offset `at`, one per 32-bit lane.
template <PackedLayout Layout>
IMGTF_AVX2 inline __m256i Luma8(const PairRow& red, const PairRow& blue, size_t at, const PairSums& s)
{
    const __m256i r = DecodeSamples<Layout, LaneValue::Raw>(LoadStepTwice(red.bytes + at), red.lanes);
    const __m256i b = DecodeSamples<Layout, LaneValue::Raw>(LoadStepTwice(blue.bytes + at), blue.lanes);
    const __m256i sum =
        _mm256_add_epi32(_mm256_madd_epi16(r, red.weights), _mm256_madd_epi16(b, blue.weights));
    return _mm256_srl_epi32(_mm256_add_epi32(sum, s.round), s.shift);
}

// Luminance of 16 windows in 16-bit lanes, as 0..3, 8..11 | 4..7, 12..15.
template <PackedLayout Layout>
IMGTF_AVX2 inline __m256i Luma16(const PairRow& red, const PairRow& blue, size_t at, const PairSums& s)
{
    constexpr size_t kEightColumns = BitsOf(Layout);
    return _mm256_packus_epi32(Luma8<Layout>(red, blue, at, s),
                               Luma8<Layout>(red, blue, at + kEightColumns, s));
}

// Each step asks for the same bytes of the row after the pair, which the next
// call reads: that row is in the cache when its turn comes, instead of
// arriving by demand while the rows of this call wait.
IMGTF_AVX2 inline void FetchAhead(const uint8_t* next, size_t at)
{
    _mm_prefetch(reinterpret_cast<const char*>(next + at), _MM_HINT_T0);
}

template <PackedLayout Layout, bool Words>
IMGTF_AVX2 size_t RawRow(uint8_t* out, PackedSampleStart red, PackedSampleStart blue, const uint8_t* next,
                         size_t count, bool redEven, const PackedLumaTarget& target)
{
    constexpr unsigned kBits = BitsOf(Layout);
    // Sixteen columns take a whole number of bytes, so every step keeps its row's phase.
    constexpr size_t kStepBytes = 2 * kBits;
    // Columns a block of n windows reads past its last window, beyond the walk's n + 1.
    constexpr size_t kReadAhead = kLastColumnRead<Layout> - 8 - 1;
    const LumaWeights16 w = target.weights;
    const PairRow redRow{red.byte, LoadSampleLanes(PairsOf<Layout>(red.phase, redEven ? 0 : 1)),
                         _mm256_set1_epi32(static_cast<int>(2u * w.red | uint32_t{w.green} << 16))};
    const PairRow blueRow{blue.byte, LoadSampleLanes(PairsOf<Layout>(blue.phase, redEven ? 1 : 0)),
                          _mm256_set1_epi32(static_cast<int>(2u * w.blue | uint32_t{w.green} << 16))};
    // X16 = sample << (16 - bits) makes the green mean exact: Luminance<Weights, Shift>
    // of X16 samples is (2 wr R + wg (G1 + G2) + 2 wb B + round >> (15 - bits)) >> (Shift - 15 + bits).
    const PairSums sums{_mm256_set1_epi32(w.round >> (15 - kBits)),
                        _mm_cvtsi32_si128(static_cast<int>(target.shift - 15 + kBits))};
    size_t x = 0;
    if constexpr (Words) {
        for (; x + 16 + kReadAhead <= count; x += 16) {
            FetchAhead(next, x / 16 * kStepBytes);
            const __m256i v = Luma16<Layout>(redRow, blueRow, x / 16 * kStepBytes, sums);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * x), _mm256_permute4x64_epi64(v, 0xD8));
        }
        return x;
    }
    // After both packs the 4-byte groups run 0, 8, 16, 24 | 4, 12, 20, 28 (in windows).
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (; x + 32 + kReadAhead <= count; x += 32) {
        const size_t at = x / 16 * kStepBytes;
        FetchAhead(next, at);
        const __m256i lo = Luma16<Layout>(redRow, blueRow, at, sums);
        const __m256i hi = Luma16<Layout>(redRow, blueRow, at + kStepBytes, sums);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), bytes);
    }
    if (x + 16 + kReadAhead <= count) {
        const __m256i v = Luma16<Layout>(redRow, blueRow, x / 16 * kStepBytes, sums);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(v, v), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(bytes));
        x += 16;
    }
    return x;
}

// Luminance of the samples' top 8 bits, whose green is the truncating mean of
// two bytes: 16 windows per register in 16-bit lanes, lane i holding the even
// or the odd column of window i.
constexpr unsigned kEvenColumns[16] = {0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14, 16};
constexpr unsigned kOddColumns[16] = {1, 1, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 13, 13, 15, 15};

// The second half's load ends with the top byte of column 16 (byte 24).
constexpr SampleLaneTables kSplitEven =
    MakeSampleLanes(PackedLayout::Split12, LaneValue::Top8, 0, kEvenColumns, {0, 9});
constexpr SampleLaneTables kSplitOdd =
    MakeSampleLanes(PackedLayout::Split12, LaneValue::Top8, 0, kOddColumns, {0, 9});

struct Top8Row
{
    const uint8_t* bytes;
    SampleLanes first, second; // same loads, so one load serves both
};

struct Top8Weights
{
    __m256i red, green, blue, round;
};

IMGTF_AVX2 inline __m256i Top8Luma16(const Top8Row& red, const Top8Row& blue, size_t at, const Top8Weights& w)
{
    const __m256i redBytes = LoadStep(red.bytes + at, red.first);
    const __m256i blueBytes = LoadStep(blue.bytes + at, blue.first);
    const __m256i r = DecodeSamples<PackedLayout::Split12, LaneValue::Top8>(redBytes, red.first);
    const __m256i g1 = DecodeSamples<PackedLayout::Split12, LaneValue::Top8>(redBytes, red.second);
    const __m256i g2 = DecodeSamples<PackedLayout::Split12, LaneValue::Top8>(blueBytes, blue.first);
    const __m256i b = DecodeSamples<PackedLayout::Split12, LaneValue::Top8>(blueBytes, blue.second);
    const __m256i g =
        _mm256_add_epi16(_mm256_and_si256(g1, g2), _mm256_srli_epi16(_mm256_xor_si256(g1, g2), 1));
    const __m256i sum =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(r, w.red), _mm256_mullo_epi16(g, w.green)),
                         _mm256_add_epi16(_mm256_mullo_epi16(b, w.blue), w.round));
    return _mm256_srli_epi16(sum, 8);
}

IMGTF_AVX2 size_t Split12Top8Row(uint8_t* out, PackedSampleStart red, PackedSampleStart blue,
                                 const uint8_t* next, size_t count, bool redEven,
                                 const LumaWeights16& weights)
{
    constexpr size_t kStepBytes = 24; // sixteen columns
    // Red, then green beside it; green beside blue, then blue.
    const Top8Row redRow{red.byte, LoadSampleLanes(redEven ? kSplitEven : kSplitOdd),
                         LoadSampleLanes(redEven ? kSplitOdd : kSplitEven)};
    const Top8Row blueRow{blue.byte, LoadSampleLanes(redEven ? kSplitEven : kSplitOdd),
                          LoadSampleLanes(redEven ? kSplitOdd : kSplitEven)};
    const Top8Weights w{_mm256_set1_epi16(static_cast<short>(weights.red)),
                        _mm256_set1_epi16(static_cast<short>(weights.green)),
                        _mm256_set1_epi16(static_cast<short>(weights.blue)),
                        _mm256_set1_epi16(static_cast<short>(weights.round))};
    size_t x = 0;
    for (; x + 32 <= count; x += 32) {
        const size_t at = x / 16 * kStepBytes;
        FetchAhead(next, at);
        const __m256i lo = Top8Luma16(redRow, blueRow, at, w);
        const __m256i hi = Top8Luma16(redRow, blueRow, at + kStepBytes, w);
        // packus interleaves the 128-bit halves; the permute puts them back in order.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), bytes);
    }
    if (x + 16 <= count) {
        const __m256i v = Top8Luma16(redRow, blueRow, x / 16 * kStepBytes, w);
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), bytes);
        x += 16;
    }
    return x;
}

template <PackedLayout Layout>
IMGTF_AVX2 size_t RawRowOf(uint8_t* out, PackedSampleStart red, PackedSampleStart blue, const uint8_t* next,
                           size_t count, bool redEven, const PackedLumaTarget& target)
{
    return target.words ? RawRow<Layout, true>(out, red, blue, next, count, redEven, target)
                        : RawRow<Layout, false>(out, red, blue, next, count, redEven, target);
}

} // namespace

namespace {

IMGTF_AVX2 size_t PackedLumaRow256(uint8_t* out, PackedSampleStart red, PackedSampleStart blue,
                                   const uint8_t* next, size_t count, bool redEven,
                                   const PackedLumaTarget& target)
{
    if (target.top8)
        return target.layout == PackedLayout::Split12 && !target.words
                   ? Split12Top8Row(out, red, blue, next, count, redEven, target.weights)
                   : 0;
    switch (target.layout) {
    case PackedLayout::Lsb10:
        return RawRowOf<PackedLayout::Lsb10>(out, red, blue, next, count, redEven, target);
    case PackedLayout::Lsb12:
        return RawRowOf<PackedLayout::Lsb12>(out, red, blue, next, count, redEven, target);
    case PackedLayout::Split12:
        return RawRowOf<PackedLayout::Split12>(out, red, blue, next, count, redEven, target);
    }
    return 0;
}

} // namespace

IMGTF_AVX2 size_t PackedLumaRowAvx2(uint8_t* out, PackedSampleStart red, PackedSampleStart blue,
                                    const uint8_t* next, size_t count, bool redEven,
                                    const PackedLumaTarget& target)
{
    // The 512-bit rows take the whole row where they serve the target.
    const size_t wide = HasAvx512() ? PackedLumaRowAvx512(out, red, blue, next, count, redEven, target) : 0;
    return wide != 0 ? wide : PackedLumaRow256(out, red, blue, next, count, redEven, target);
}

} // namespace lrx::imgtf
