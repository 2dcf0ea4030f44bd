#include "PackedLumaRowsAvx512.h"

#include "BayerLumaLanes.h"
#include "VectorTargets.h"

#include <algorithm>
#include <immintrin.h>

namespace lrx::imgtf {
namespace {

using bayer_luma::FirstBytes;

// Whole samples of 10p and 12p: a register holds 16 windows in 32 word lanes,
// lanes 2j and 2j + 1 the two columns of window j (the red or blue column
// first, then green), as in the AVX2 rows. One byte permute of the 16
// columns' bytes puts the two bytes of each sample in its lane, a shift by
// the sample's bit and a mask leave the sample, and two fused multiply-adds
// per block give 2 wr R + wg G1 + 2 wb B + wg G2 + round in 32-bit lanes.
struct RawLaneTables
{
    uint8_t pick[64];
    uint16_t shift[32];
    unsigned loadBytes; // bytes of the block the picks reach
};

constexpr RawLaneTables MakeRawLanes(PackedLayout layout, unsigned phase, unsigned first)
{
    RawLaneTables t{};
    for (unsigned lane = 0; lane < 32; ++lane) {
        const unsigned window = lane / 2;
        const bool onFirst = window % 2 == first;
        const unsigned column =
            lane % 2 == 0 ? (onFirst ? window : window + 1) : (onFirst ? window + 1 : window);
        const unsigned bit = phase + BitsOf(layout) * column;
        t.pick[2 * lane] = static_cast<uint8_t>(bit / 8);
        t.pick[2 * lane + 1] = static_cast<uint8_t>(bit / 8 + 1);
        t.shift[lane] = static_cast<uint16_t>(bit % 8);
        if (bit / 8 + 2 > t.loadBytes)
            t.loadBytes = bit / 8 + 2;
    }
    return t;
}

template <PackedLayout Layout, unsigned Phase>
constexpr RawLaneTables kRawLanes[2] = {MakeRawLanes(Layout, Phase, 0), MakeRawLanes(Layout, Phase, 1)};

template <PackedLayout Layout> const RawLaneTables& RawLanesOf(unsigned phase, unsigned first)
{
    // Rows of 12p start at even samples, on a byte; 10p rows may start at bit 4.
    if constexpr (Layout == PackedLayout::Lsb10)
        if (phase != 0)
            return kRawLanes<Layout, 4>[first];
    return kRawLanes<Layout, 0>[first];
}

struct RawRow512
{
    const uint8_t* bytes;
    __m512i pick, shift, weights;
    __mmask64 load;
    size_t size; // the bytes it may read
};

IMGTF_AVX512 inline RawRow512 RawRow512Of(const uint8_t* bytes, size_t size, const RawLaneTables& t,
                                          uint32_t weights)
{
    return RawRow512{bytes,
                     _mm512_loadu_si512(t.pick),
                     _mm512_loadu_si512(t.shift),
                     _mm512_set1_epi32(static_cast<int>(weights)),
                     FirstBytes(static_cast<ptrdiff_t>(t.loadBytes)),
                     size};
}

// Last: the block may reach past the row's end, where it loads zeros.
template <PackedLayout Layout, bool Last>
IMGTF_AVX512 inline __m512i RawSamples(const RawRow512& row, size_t at)
{
    const __mmask64 load = Last ? _kand_mask64(row.load, FirstBytes(static_cast<ptrdiff_t>(row.size) -
                                                                    static_cast<ptrdiff_t>(at)))
                                : row.load;
    const __m512i bytes = _mm512_maskz_loadu_epi8(load, row.bytes + at);
    const __m512i words = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, row.pick, bytes);
    return _mm512_and_si512(_mm512_srlv_epi16(words, row.shift),
                            _mm512_set1_epi16(static_cast<int16_t>((1u << BitsOf(Layout)) - 1)));
}

// The sums of the 16 windows of the block at byte `at`, scaled by
// 2^(15 - bits) (weights and rounding term both) so that the luminance byte
// is byte 2 of each 32-bit lane.
template <PackedLayout Layout, bool Last>
IMGTF_AVX512 inline __m512i RawSums(const RawRow512& red, const RawRow512& blue, size_t at, __m512i round)
{
    const __m512i sum = _mm512_dpwssd_epi32(round, RawSamples<Layout, Last>(red, at), red.weights);
    return _mm512_dpwssd_epi32(sum, RawSamples<Layout, Last>(blue, at), blue.weights);
}

// The luminance bytes of the 64 windows from byte `at`.
template <PackedLayout Layout, bool Last>
IMGTF_AVX512 inline __m512i RawLuma64(const RawRow512& red, const RawRow512& blue, size_t at, __m512i round)
{
    constexpr size_t kBlockBytes = 2 * BitsOf(Layout); // sixteen columns
    alignas(64) static constexpr uint8_t kThirdBytes[64] = {
        2,  6,  10, 14,  18,  22,  26,  30,  34,  38,  42, 46, 50, 54,  58,  62,  66,  70,  74,  78, 82, 86,
        90, 94, 98, 102, 106, 110, 114, 118, 122, 126, 2,  6,  10, 14,  18,  22,  26,  30,  34,  38, 42, 46,
        50, 54, 58, 62,  66,  70,  74,  78,  82,  86,  90, 94, 98, 102, 106, 110, 114, 118, 122, 126};
    const __m512i thirdBytes = _mm512_load_si512(kThirdBytes);
    const __m512i s0 = RawSums<Layout, Last>(red, blue, at, round);
    const __m512i s1 = RawSums<Layout, Last>(red, blue, at + kBlockBytes, round);
    const __m512i s2 = RawSums<Layout, Last>(red, blue, at + 2 * kBlockBytes, round);
    const __m512i s3 = RawSums<Layout, Last>(red, blue, at + 3 * kBlockBytes, round);
    const __m512i low = _mm512_permutex2var_epi8(s0, thirdBytes, s1);
    const __m512i high = _mm512_permutex2var_epi8(s2, thirdBytes, s3);
    return _mm512_maskz_shuffle_i64x2(0xFF, low, high, 0x44); // the low halves of both
}

template <PackedLayout Layout>
IMGTF_AVX512 size_t RawBytesRow(uint8_t* out, PackedSampleStart red, PackedSampleStart blue,
                                const uint8_t* next, size_t count, bool redEven, const LumaWeights16& w)
{
    constexpr unsigned kBits = BitsOf(Layout);
    constexpr size_t kBlockBytes = 2 * kBits; // sixteen columns
    // Luminance<Weights, 16> of X16 samples is (sum + (round >> (15 - bits))) >> (bits + 1);
    // scaled by 2^(15 - bits) the shift is 16. The scaled weights stay below 2^15.
    constexpr unsigned kScale = 1u << (15 - kBits);
    const uint32_t redWeights = 2u * w.red * kScale | uint32_t{w.green} * kScale << 16;
    const uint32_t blueWeights = 2u * w.blue * kScale | uint32_t{w.green} * kScale << 16;
    const RawRow512 redRow = RawRow512Of(red.byte, BytesOfColumns(Layout, red.phase, count),
                                         RawLanesOf<Layout>(red.phase, redEven ? 0 : 1), redWeights);
    const RawRow512 blueRow = RawRow512Of(blue.byte, BytesOfColumns(Layout, blue.phase, count),
                                          RawLanesOf<Layout>(blue.phase, redEven ? 1 : 0), blueWeights);
    const size_t windows = count & ~size_t{1};
    const __m512i round = _mm512_set1_epi32(static_cast<int>((w.round >> (15 - kBits)) * kScale));
    size_t x = 0;
    // Windows x .. x + 63 read columns up to x + 64.
    for (; x + 64 <= windows; x += 64) {
        const size_t at = x / 16 * kBlockBytes;
        for (size_t ahead = 0; ahead < 4 * kBlockBytes; ahead += 64)
            _mm_prefetch(reinterpret_cast<const char*>(next + at + ahead), _MM_HINT_T0);
        _mm512_storeu_si512(out + x, RawLuma64<Layout, false>(redRow, blueRow, at, round));
    }
    // The last windows, their loads cut at the row's end, only they stored.
    if (x < windows) {
        const __m512i luma = RawLuma64<Layout, true>(redRow, blueRow, x / 16 * kBlockBytes, round);
        _mm512_mask_storeu_epi8(out + x, FirstBytes(static_cast<ptrdiff_t>(windows - x)), luma);
    }
    return windows;
}

// 12Packed's top bytes: bytes 0 and 2 of each triple are the top 8 bits of
// the even and the odd sample, so two byte permutes of a row's bytes give
// the samples at x and at x + 1, and the luminance of 8-bit Bayer windows
// (BayerLumaLanes.h) takes them, the red row on top.
constexpr auto Split12TopBytes(unsigned from)
{
    struct Picks
    {
        uint8_t of[64];
    } p{};
    for (unsigned j = 0; j < 64; ++j) {
        const unsigned sample = j + from;
        p.of[j] = static_cast<uint8_t>(3 * (sample / 2) + 2 * (sample % 2));
    }
    return p;
}

constexpr auto kSplitAt = Split12TopBytes(0);
constexpr auto kSplitOn = Split12TopBytes(1);

struct Split12Row512
{
    __m512i at, on; // samples x .. x + 63 and x + 1 .. x + 64, flipped to signed
};

// Columns x .. x + 64 lie in bytes 0 .. 97 of the step; `size` cuts the
// loads at the row's end (zeros beyond).
IMGTF_AVX512 inline Split12Row512 Split12Bytes(const uint8_t* step, ptrdiff_t size, __m512i pickAt,
                                               __m512i pickOn)
{
    const __m512i flip = _mm512_set1_epi8(-128);
    const __m512i lo = _mm512_xor_si512(_mm512_maskz_loadu_epi8(FirstBytes(size), step), flip);
    const __m512i hi = _mm512_xor_si512(
        _mm512_maskz_loadu_epi8(FirstBytes(std::min<ptrdiff_t>(size - 64, 34)), step + 64), flip);
    return Split12Row512{_mm512_permutex2var_epi8(lo, pickAt, hi), _mm512_permutex2var_epi8(lo, pickOn, hi)};
}

template <bool Rec709>
IMGTF_AVX512 size_t Split12Top8Row(uint8_t* out, const uint8_t* red, const uint8_t* blue, const uint8_t* next,
                                   size_t count, bool redEven)
{
    // Pattern 0 has red on the top row at even columns, pattern 1 at odd ones.
    const bayer_luma::LumaLanes512 lanes =
        bayer_luma::Widened(bayer_luma::LumaLanesOf(redEven ? 0 : 1, 0, Rec709, false));
    const __m512i pickAt = _mm512_loadu_si512(kSplitAt.of), pickOn = _mm512_loadu_si512(kSplitOn.of);
    const auto size = static_cast<ptrdiff_t>(BytesOfColumns(PackedLayout::Split12, 0, count));
    const size_t windows = count & ~size_t{1};
    for (size_t x = 0; x < windows; x += 64) {
        const size_t at = x / 2 * 3; // 64 columns take 96 bytes
        _mm_prefetch(reinterpret_cast<const char*>(next + at), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(next + at + 64), _MM_HINT_T0);
        const ptrdiff_t left = size - static_cast<ptrdiff_t>(at);
        const Split12Row512 r = Split12Bytes(red + at, left, pickAt, pickOn);
        const Split12Row512 b = Split12Bytes(blue + at, left, pickAt, pickOn);
        // The last windows stored alone.
        _mm512_mask_storeu_epi8(out + x, FirstBytes(static_cast<ptrdiff_t>(windows - x)),
                                bayer_luma::ByteLuma64<Rec709>(lanes, r.at, r.on, b.at, b.on));
    }
    return windows;
}

bool Is(const LumaWeights16& w, uint16_t red, uint16_t green, uint16_t blue, uint16_t round)
{
    return w.red == red && w.green == green && w.blue == blue && w.round == round;
}

} // namespace

IMGTF_AVX512 size_t PackedLumaRowAvx512(uint8_t* out, PackedSampleStart red, PackedSampleStart blue,
                                        const uint8_t* next, size_t count, bool redEven,
                                        const PackedLumaTarget& target)
{
    if (target.words)
        return 0;
    if (target.top8) {
        if (target.layout != PackedLayout::Split12)
            return 0;
        // The byte lanes know the two weight sets of the mono targets.
        if (Is(target.weights, 77, 150, 29, 0))
            return Split12Top8Row<false>(out, red.byte, blue.byte, next, count, redEven);
        if (Is(target.weights, 54, 184, 18, 128))
            return Split12Top8Row<true>(out, red.byte, blue.byte, next, count, redEven);
        return 0;
    }
    if (target.shift != 16)
        return 0;
    switch (target.layout) {
    case PackedLayout::Lsb10:
        return RawBytesRow<PackedLayout::Lsb10>(out, red, blue, next, count, redEven, target.weights);
    case PackedLayout::Lsb12:
        return RawBytesRow<PackedLayout::Lsb12>(out, red, blue, next, count, redEven, target.weights);
    case PackedLayout::Split12:
        return 0;
    }
    return 0;
}

} // namespace lrx::imgtf
