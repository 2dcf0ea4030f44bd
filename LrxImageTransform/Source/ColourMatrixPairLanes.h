// The colour matrix over 8-bit Bayer windows taken in pairs: the templates
// over lanes run the 256-bit rows (AVX2), the scaled functions at the end the
// 512-bit grey rows (IMGTF_AVX512). Every function that passes a vector by
// value carries its target, as clang requires even of inlined ones.
// Reentrant; no state.
//
// Windows x + 2m and x + 2m + 1 (x even) share one of their red and blue
// samples, the one in column x + 2m + 1; the other colour comes from columns
// x + 2m and x + 2m + 2 of the other row (each window's own sample), whose
// column x + 2m + 1 holds the green both windows average with the shared
// row's columns x + 2m and x + 2m + 2. Red is the shared colour when red
// columns are odd. A channel of a pair is then three products in 32-bit
// lanes, not four: (own, green) for each window and (green, shared) with
// weights (0, c) added to both.
#pragma once

#include "ColourMatrix.h"
#include "VectorRowOps.h"
#include "VectorTargets.h"

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

// GCC warns that vectors returned by value would be passed differently where
// their target is off; these functions run only inlined into their target.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace lrx::imgtf::pair_lanes {

struct Lanes256
{
    using V = __m256i;
    static constexpr size_t kBytes = 32;
    IMGTF_AVX2 static V Load(const void* at) { return _mm256_loadu_si256(static_cast<const __m256i*>(at)); }
    IMGTF_AVX2 static void Store(uint8_t* at, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v); }
    IMGTF_AVX2 static V Words(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
    IMGTF_AVX2 static V Dwords(uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
    IMGTF_AVX2 static V Zero() { return _mm256_setzero_si256(); }
    IMGTF_AVX2 static V And(V a, V b) { return _mm256_and_si256(a, b); }
    IMGTF_AVX2 static V Or(V a, V b) { return _mm256_or_si256(a, b); }
    IMGTF_AVX2 static V AddWords(V a, V b) { return _mm256_add_epi16(a, b); }
    template <int N> IMGTF_AVX2 static V ShiftWords(V a) { return _mm256_srli_epi16(a, N); }
    template <int N> IMGTF_AVX2 static V ShiftDwords(V a) { return _mm256_srai_epi32(a, N); }
    IMGTF_AVX2 static V LowWords(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    IMGTF_AVX2 static V HighWords(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    IMGTF_AVX2 static V LowBytes(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
    IMGTF_AVX2 static V HighBytes(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
    IMGTF_AVX2 static V Madd(V a, V b) { return _mm256_madd_epi16(a, b); }
    IMGTF_AVX2 static V MaddAdd(V sum, V a, V b) { return _mm256_add_epi32(sum, _mm256_madd_epi16(a, b)); }
    IMGTF_AVX2 static V PackDwords(V a, V b) { return _mm256_packs_epi32(a, b); }
    IMGTF_AVX2 static V PackWords(V a, V b) { return _mm256_packus_epi16(a, b); }
    IMGTF_AVX2 static V MaddBytes(V a, V b) { return _mm256_maddubs_epi16(a, b); }
};

// GCC 12 warns of an uninitialised operand in some unmasked 512-bit forms
// (VectorTargets.h): those take the masked forms with every lane selected.
struct Lanes512
{
    using V = __m512i;
    static constexpr size_t kBytes = 64;
    static constexpr __mmask32 kWords = ~__mmask32{0};
    static constexpr __mmask16 kDwords = static_cast<__mmask16>(~0u);
    IMGTF_AVX512 static V Load(const void* at) { return _mm512_loadu_si512(at); }
    IMGTF_AVX512 static void Store(uint8_t* at, V v) { _mm512_storeu_si512(at, v); }
    IMGTF_AVX512 static V Words(int v) { return _mm512_set1_epi16(static_cast<short>(v)); }
    IMGTF_AVX512 static V Dwords(uint32_t v) { return _mm512_set1_epi32(static_cast<int>(v)); }
    IMGTF_AVX512 static V Zero() { return _mm512_setzero_si512(); }
    IMGTF_AVX512 static V And(V a, V b) { return _mm512_and_si512(a, b); }
    IMGTF_AVX512 static V Or(V a, V b) { return _mm512_or_si512(a, b); }
    IMGTF_AVX512 static V AddWords(V a, V b) { return _mm512_add_epi16(a, b); }
    template <int N> IMGTF_AVX512 static V ShiftWords(V a) { return _mm512_maskz_srli_epi16(kWords, a, N); }
    template <int N> IMGTF_AVX512 static V ShiftDwords(V a) { return _mm512_maskz_srai_epi32(kDwords, a, N); }
    IMGTF_AVX512 static V LowWords(V a, V b) { return _mm512_unpacklo_epi16(a, b); }
    IMGTF_AVX512 static V HighWords(V a, V b) { return _mm512_unpackhi_epi16(a, b); }
    IMGTF_AVX512 static V LowBytes(V a, V b) { return _mm512_unpacklo_epi8(a, b); }
    IMGTF_AVX512 static V HighBytes(V a, V b) { return _mm512_unpackhi_epi8(a, b); }
    IMGTF_AVX512 static V Madd(V a, V b) { return _mm512_madd_epi16(a, b); }
    IMGTF_AVX512 static V MaddAdd(V sum, V a, V b) { return _mm512_dpwssd_epi32(sum, a, b); }
    IMGTF_AVX512 static V PackDwords(V a, V b) { return _mm512_packs_epi32(a, b); }
    IMGTF_AVX512 static V PackWords(V a, V b) { return _mm512_packus_epi16(a, b); }
    IMGTF_AVX512 static V MaddBytes(V a, V b) { return _mm512_maddubs_epi16(a, b); }
};

// The row of each colour: own samples and the greens in `own`, shared ones in `shared`.
struct WindowPairRows
{
    const uint8_t* own;
    const uint8_t* shared;
    bool redShared;
};

inline WindowPairRows WindowPairRowsOf(const uint8_t* top, const uint8_t* bottom, size_t y, uint32_t pattern)
{
    const bool redOnTop = ((pattern >> 1) & 1u) == (y & 1u);
    const uint8_t* redRow = redOnTop ? top : bottom;
    const uint8_t* blueRow = redOnTop ? bottom : top;
    const bool redShared = (pattern & 1u) != 0;
    return {redShared ? blueRow : redRow, redShared ? redRow : blueRow, redShared};
}

// Each row of the matrix as (own, green) and (0, shared) 16-bit multipliers.
template <class L> struct WindowPairWeights
{
    typename L::V ownGreen[3];
    typename L::V shared[3];
};

// The (own, green) and (0, shared) multiplier pairs of each matrix row as
// 32-bit values, broadcast by the overloads below for their register width.
struct PairWeightDwords
{
    uint32_t ownGreen[3];
    uint32_t shared[3];
};

inline PairWeightDwords PairWeightDwordsOf(const FixedPointColorMatrix& m, bool redShared)
{
    PairWeightDwords d{};
    for (int k = 0; k < 3; ++k) {
        const auto own = static_cast<uint16_t>(m.Coefficient[3 * k + (redShared ? 2 : 0)]);
        const auto green = static_cast<uint16_t>(m.Coefficient[3 * k + 1]);
        const auto shared = static_cast<uint16_t>(m.Coefficient[3 * k + (redShared ? 0 : 2)]);
        d.ownGreen[k] = uint32_t{green} << 16 | own;
        d.shared[k] = uint32_t{shared} << 16;
    }
    return d;
}

IMGTF_AVX2 inline void WindowPairWeightsOf(const FixedPointColorMatrix& m, bool redShared,
                                           WindowPairWeights<Lanes256>& w)
{
    const PairWeightDwords d = PairWeightDwordsOf(m, redShared);
    for (int k = 0; k < 3; ++k) {
        w.ownGreen[k] = Lanes256::Dwords(d.ownGreen[k]);
        w.shared[k] = Lanes256::Dwords(d.shared[k]);
    }
}

IMGTF_AVX512 inline void WindowPairWeightsOf(const FixedPointColorMatrix& m, bool redShared,
                                             WindowPairWeights<Lanes512>& w)
{
    const PairWeightDwords d = PairWeightDwordsOf(m, redShared);
    for (int k = 0; k < 3; ++k) {
        w.ownGreen[k] = Lanes512::Dwords(d.ownGreen[k]);
        w.shared[k] = Lanes512::Dwords(d.shared[k]);
    }
}

// The pairs of windows x .. x + kBytes - 1 (columns up to x + kBytes) in
// 32-bit lanes: of the eight pairs of each 128-bit lane, 0-3 in the first
// entry of each half, 4-7 in the second; ownGreen holds the even windows,
// then the odd ones.
template <class L> struct WindowPairs
{
    typename L::V ownGreen[4];
    typename L::V shared[2];
};

template <class L>
IMGTF_AVX2 LRX_IMGTF_ALWAYS_INLINE void WindowPairsOf(const WindowPairRows& rows, size_t x, WindowPairs<L>& p)
{
    using V = typename L::V;
    const V own0 = L::Load(rows.own + x), own1 = L::Load(rows.own + x + 1);
    const V shared0 = L::Load(rows.shared + x), shared1 = L::Load(rows.shared + x + 1);
    const V lowBytes = L::Words(0x00FF);
    // Word m of each: own[x + 2m], the green own[x + 2m + 1] and own[x + 2m + 2].
    const V evenOwn = L::And(own0, lowBytes);
    const V green = L::And(own1, lowBytes);
    const V oddOwn = L::template ShiftWords<8>(own1);
    // The truncated means with shared[x + 2m] and shared[x + 2m + 2].
    const V evenGreen = L::template ShiftWords<1>(L::AddWords(green, L::And(shared0, lowBytes)));
    const V oddGreen = L::template ShiftWords<1>(L::AddWords(green, L::template ShiftWords<8>(shared1)));
    p.ownGreen[0] = L::LowWords(evenOwn, evenGreen);
    p.ownGreen[1] = L::HighWords(evenOwn, evenGreen);
    p.ownGreen[2] = L::LowWords(oddOwn, oddGreen);
    p.ownGreen[3] = L::HighWords(oddOwn, oddGreen);
    p.shared[0] = L::LowBytes(shared0, L::Zero());
    p.shared[1] = L::HighBytes(shared0, L::Zero());
}

// One corrected channel of the windows as bytes clamped to 0..255 in pair
// order: in each 128-bit lane the even windows, then the odd ones. The
// products stay below 2^15 x 2^8 and the sums of three below 2^25, so the
// 32-bit lanes hold the 64-bit sums of CorrectPixel exactly, their arithmetic
// shift is the floor, the floored sums fit in 16 bits (the signed pack keeps
// them) and the byte pack clamps them.
template <class L>
IMGTF_AVX2 LRX_IMGTF_ALWAYS_INLINE void PairChannel(const WindowPairs<L>& p, const typename L::V& ownGreen,
                                         const typename L::V& shared, typename L::V& bytes)
{
    typename L::V sums[4];
    for (int i = 0; i < 2; ++i) {
        const typename L::V common = L::Madd(p.shared[i], shared);
        for (int odd = 0; odd < 2; ++odd)
            sums[2 * odd + i] =
                L::template ShiftDwords<10>(L::MaddAdd(common, p.ownGreen[2 * odd + i], ownGreen));
    }
    bytes = L::PackWords(L::PackDwords(sums[0], sums[1]), L::PackDwords(sums[2], sums[3]));
}

template <class L>
IMGTF_AVX2 LRX_IMGTF_ALWAYS_INLINE void CorrectPairs(const WindowPairs<L>& p, const WindowPairWeights<L>& w,
                                          typename L::V channels[3])
{
    for (int k = 0; k < 3; ++k)
        PairChannel<L>(p, w.ownGreen[k], w.shared[k], channels[k]);
}

// Where byte pixel p of a 16-pixel lane sits in pair order.
constexpr int PairOrderByte(int p)
{
    return p % 2 == 0 ? p / 2 : 8 + p / 2;
}

// The luminance of channel bytes in pair order, in pixel order, from byte
// multiply-adds: the weights split into (red, green) and (green, blue) pairs
// that each add up to 128, so neither 16-bit sum saturates and their total,
// below 2^16, is the plain sum (LumaSum601, LumaSum709). The even windows'
// sums fill the words of the first half, the odd ones' those of the second,
// so their top bytes interleave into pixel order.
template <class L>
IMGTF_AVX2 LRX_IMGTF_ALWAYS_INLINE void LumaOfPairBytes(const typename L::V c[3], bool rec709, typename L::V& luma)
{
    using V = typename L::V;
    const V redGreen = L::Words(rec709 ? (74 << 8 | 54) : (51 << 8 | 77));
    const V greenBlue = L::Words(rec709 ? (18 << 8 | 110) : (29 << 8 | 99));
    V sum[2];
    for (int i = 0; i < 2; ++i) {
        const V rg = i == 0 ? L::LowBytes(c[0], c[1]) : L::HighBytes(c[0], c[1]);
        const V gb = i == 0 ? L::LowBytes(c[1], c[2]) : L::HighBytes(c[1], c[2]);
        sum[i] = L::AddWords(L::MaddBytes(rg, redGreen), L::MaddBytes(gb, greenBlue));
        if (rec709)
            sum[i] = L::AddWords(sum[i], L::Words(128));
    }
    luma = L::Or(L::template ShiftWords<8>(sum[0]), L::And(sum[1], L::Words(0xFF00)));
}

// The grey bytes of windows x .. x + kBytes - 1 (columns up to x + kBytes), in order.
template <class L>
IMGTF_AVX2 LRX_IMGTF_ALWAYS_INLINE void StoreCorrectedLuma(uint8_t* out, const WindowPairRows& rows,
                                                const WindowPairWeights<L>& w, size_t x, bool rec709)
{
    WindowPairs<L> p;
    WindowPairsOf<L>(rows, x, p);
    typename L::V c[3], luma;
    CorrectPairs<L>(p, w, c);
    LumaOfPairBytes<L>(c, rec709, luma);
    L::Store(out, luma);
}

// The grey rows at 512 bits take the samples scaled by 64: each channel's
// sum in a 32-bit lane is then 64 S, whose top word is S >> 10, so neither
// the shift nor the 32-to-16-bit pack of PairChannel is needed. In numbers:
// |c| <= 32768 and 64 x 255 = 16320 give products below 5.35e8 and sums of
// three below 1.605e9 < 2^31, so the lane holds 64 S exactly, and its top
// word, the floor of 64 S / 2^16, is the floor of S / 2^10 that ClampShifted
// takes (|S >> 10| <= 24480 fits the signed word). The scaled green mean is
// 64 floor((a + b) / 2) = 32 (a + b) with bit 5 (its parity) cleared.
struct ScaledWindowPairs
{
    __m512i ownGreen[4]; // as WindowPairs
    __m512i shared[2];   // the shared sample in both words of its pair's lane
};

IMGTF_AVX512 inline void ScaledWindowPairsOf(const WindowPairRows& rows, size_t x, ScaledWindowPairs& p)
{
    const __m512i own0 = _mm512_loadu_si512(rows.own + x), own1 = _mm512_loadu_si512(rows.own + x + 1);
    const __m512i shared0 = _mm512_loadu_si512(rows.shared + x), shared1 = _mm512_loadu_si512(rows.shared + x + 1);
    constexpr __mmask64 kOddBytes = 0xAAAAAAAAAAAAAAAAull;
    // Byte weights (low, high) of the multiply-adds making word m.
    const __m512i low64 = _mm512_set1_epi16(64), high64 = _mm512_set1_epi16(64 << 8);
    const __m512i halves = _mm512_set1_epi16(32 << 8 | 32);
    const __m512i floorMask = _mm512_set1_epi16(static_cast<short>(0xFFC0));
    // Word m of each: (shared[x + 2m], own[x + 2m + 1]) and (own[x + 2m + 1], shared[x + 2m + 2]).
    const __m512i evenGreenPair = _mm512_mask_blend_epi8(kOddBytes, shared0, own0);
    const __m512i oddGreenPair = _mm512_mask_blend_epi8(kOddBytes, own1, shared1);
    const __m512i evenGreen = _mm512_and_si512(_mm512_maddubs_epi16(evenGreenPair, halves), floorMask);
    const __m512i oddGreen = _mm512_and_si512(_mm512_maddubs_epi16(oddGreenPair, halves), floorMask);
    const __m512i evenOwn = _mm512_maddubs_epi16(own0, low64);
    const __m512i oddOwn = _mm512_maddubs_epi16(own1, high64);
    const __m512i shared = _mm512_maddubs_epi16(shared0, high64);
    p.ownGreen[0] = _mm512_unpacklo_epi16(evenOwn, evenGreen);
    p.ownGreen[1] = _mm512_unpackhi_epi16(evenOwn, evenGreen);
    p.ownGreen[2] = _mm512_unpacklo_epi16(oddOwn, oddGreen);
    p.ownGreen[3] = _mm512_unpackhi_epi16(oddOwn, oddGreen);
    p.shared[0] = _mm512_unpacklo_epi16(shared, shared);
    p.shared[1] = _mm512_unpackhi_epi16(shared, shared);
}

// The scaled sums of one channel: entries 0 and 1 the even windows of pairs
// 0-3 and 4-7 of each 128-bit lane, 2 and 3 the odd ones.
IMGTF_AVX512 inline void ScaledChannelSums(const ScaledWindowPairs& p, __m512i ownGreen, __m512i shared,
                                           __m512i sums[4])
{
    for (int i = 0; i < 2; ++i) {
        const __m512i common = _mm512_madd_epi16(p.shared[i], shared);
        for (int odd = 0; odd < 2; ++odd)
            sums[2 * odd + i] = _mm512_dpwssd_epi32(common, p.ownGreen[2 * odd + i], ownGreen);
    }
}

// The top words of `low` and `high` lane by lane: (low >> 16, high >> 16) in
// each 32-bit lane, by one byte shuffle of `low` over the bytes of `high`.
IMGTF_AVX512 inline __m512i TopWordPairs(__m512i low, __m512i high)
{
    const __m512i topToBottom = _mm512_set4_epi32(0x0F0E0F0E, 0x0B0A0B0A, 0x07060706, 0x03020302);
    return _mm512_mask_shuffle_epi8(high, 0x3333333333333333ull, low, topToBottom);
}

// The grey bytes of windows x .. x + 63 (columns up to x + 64), in order:
// the channels clamped by the byte pack of their (green, red) and (green,
// blue) word pairs (green the shuffled one, so that red and blue take the
// bytes in place), weighed as LumaOfPairBytes does.
IMGTF_AVX512 inline void StoreScaledCorrectedLuma(uint8_t* out, const WindowPairRows& rows,
                                                  const WindowPairWeights<Lanes512>& w, size_t x, bool rec709)
{
    ScaledWindowPairs p;
    ScaledWindowPairsOf(rows, x, p);
    __m512i c[3][4];
    for (int k = 0; k < 3; ++k)
        ScaledChannelSums(p, w.ownGreen[k], w.shared[k], c[k]);
    const __m512i greenRed = _mm512_set1_epi16(rec709 ? (54 << 8 | 74) : (77 << 8 | 51));
    const __m512i greenBlue = _mm512_set1_epi16(rec709 ? (18 << 8 | 110) : (29 << 8 | 99));
    __m512i sum[2];
    for (int odd = 0; odd < 2; ++odd) {
        const int a = 2 * odd, b = 2 * odd + 1;
        const __m512i gr = _mm512_packus_epi16(TopWordPairs(c[1][a], c[0][a]), TopWordPairs(c[1][b], c[0][b]));
        const __m512i gb = _mm512_packus_epi16(TopWordPairs(c[1][a], c[2][a]), TopWordPairs(c[1][b], c[2][b]));
        sum[odd] = _mm512_add_epi16(_mm512_maddubs_epi16(gr, greenRed), _mm512_maddubs_epi16(gb, greenBlue));
        if (rec709)
            sum[odd] = _mm512_add_epi16(sum[odd], _mm512_set1_epi16(128));
    }
    const __m512i luma = _mm512_ternarylogic_epi32(Lanes512::ShiftWords<8>(sum[0]), sum[1],
                                                   _mm512_set1_epi16(static_cast<short>(0xFF00)), 0xF8);
    _mm512_storeu_si512(out, luma);
}

} // namespace lrx::imgtf::pair_lanes

#pragma GCC diagnostic pop
