#include "YuvDemosaicRowsAvx512.h"

#include "ByteLumaAvx512.h"
#include "VectorRowOps.h"
#include "VectorTargets.h"
#include "YuvPixel.h"

#include <immintrin.h>
#include <type_traits>

namespace lrx::imgtf {
namespace {

// Asks for the bytes a page ahead, as the 256-bit rows do: the processor's
// own prefetching falls behind these loops.
constexpr size_t kAhead = 4096;

// Every byte at an odd address.
constexpr uint64_t kOddBytes = 0xAAAAAAAAAAAAAAAAull;

IMGTF_AVX512 LRX_IMGTF_ALWAYS_INLINE __m512i Load64(const uint8_t* p)
{
    return _mm512_loadu_si512(p);
}

// (2|c| x k / 2) >> 16 for a factor k (YuvGroupsVector.cpp, ChromaTermOfTwice).
IMGTF_AVX512 LRX_IMGTF_ALWAYS_INLINE __m512i HalfFactorProduct(__m512i magnitude, ChromaFactor factor)
{
    return _mm512_mulhi_epu16(magnitude, _mm512_set1_epi16(static_cast<short>(factor.k / 2)));
}

struct Rgb16x4
{
    __m512i r, g, b;
};

// The red, the negated green and the blue terms of 32 pairs from twice their
// centred chroma, as PairChromaToRgb of YuvGroupsVector.cpp takes them. There
// is no sign instruction at this width: the terms of negative chroma are
// negated under a mask.
IMGTF_AVX512 LRX_IMGTF_ALWAYS_INLINE Rgb16x4 PairChromaTerms512(__m512i cu, __m512i cv)
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i mu = _mm512_abs_epi16(cu), mv = _mm512_abs_epi16(cv);
    const __mmask32 negativeU = _mm512_movepi16_mask(cu), negativeV = _mm512_movepi16_mask(cv);
    const __m512i blueTerm = HalfFactorProduct(mu, kUToBlue), redTerm = HalfFactorProduct(mv, kVToRed);
    const __m512i greenU = HalfFactorProduct(mu, kUToGreen), greenV = HalfFactorProduct(mv, kVToGreen);
    const __m512i signedU = _mm512_mask_sub_epi16(greenU, negativeU, zero, greenU);
    // +-(U part) +- (V part), each by its chroma's sign.
    return {_mm512_mask_sub_epi16(redTerm, negativeV, zero, redTerm),
            _mm512_mask_sub_epi16(_mm512_add_epi16(signedU, greenV), negativeV, signedU, greenV),
            _mm512_mask_sub_epi16(blueTerm, negativeU, zero, blueTerm)};
}

// Red, green and blue words of one pixel of each pair from its luma words.
IMGTF_AVX512 LRX_IMGTF_ALWAYS_INLINE Rgb16x4 AddPairTerms(__m512i luma, const Rgb16x4& terms)
{
    return {_mm512_add_epi16(luma, terms.r), _mm512_sub_epi16(luma, terms.g),
            _mm512_add_epi16(luma, terms.b)};
}

// Grey bytes of the 64 pixels of a and b in the order
// _mm512_packus_epi16(a, b) leaves them: the packs clamp each channel to
// 0..255, and the in-lane unpacks and pack cancel out.
template <bool Rec709>
IMGTF_AVX512 LRX_IMGTF_ALWAYS_INLINE __m512i GreyBytes512(const Rgb16x4& a, const Rgb16x4& b)
{
    const __m512i r = _mm512_packus_epi16(a.r, b.r), g = _mm512_packus_epi16(a.g, b.g),
                  bl = _mm512_packus_epi16(a.b, b.b);
    return _mm512_packus_epi16(
        LumaOfBytePairs512<Rec709>(_mm512_unpacklo_epi8(r, g), _mm512_unpacklo_epi8(bl, g)),
        LumaOfBytePairs512<Rec709>(_mm512_unpackhi_epi8(r, g), _mm512_unpackhi_epi8(bl, g)));
}

// The grey bytes of pixels 0 .. 63 set in `keep` into a Mono8 or Mono16 target.
template <uint32_t PixelBytes>
IMGTF_AVX512 LRX_IMGTF_ALWAYS_INLINE void StoreGrey64(uint8_t* dst, __m512i grey,
                                                      uint64_t keep = ~uint64_t{0})
{
    // The stores read their lines first; asked for ahead, these rows ran 6-12 % faster.
    vector_rows::FetchDestinationAhead(dst);
    if constexpr (PixelBytes == 1) {
        _mm512_mask_storeu_epi8(dst, _cvtu64_mask64(keep), grey);
    } else {
        vector_rows::FetchDestinationAhead(dst + 64);
        // The masked forms with every lane selected (VectorTargets.h).
        _mm512_mask_storeu_epi16(dst, _cvtu32_mask32(static_cast<uint32_t>(keep)),
                                 _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xF, grey, 0)));
        _mm512_mask_storeu_epi16(dst + 64, _cvtu32_mask32(static_cast<uint32_t>(keep >> 32)),
                                 _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xF, grey, 1)));
    }
}

// Y, and U and V as S >> 8 (without the offset of 128), of the 32 windows
// of one parity of a block, in word lanes: window j at column x + 2j + Parity,
// red at window position Red (bit 0 column, bit 1 row). In the word of a
// window's own two columns of a row, the red (or blue) sample is byte
// k = Red & 1 and the green byte 1 - k; loads one byte further left or right
// put the other row's green or blue where the pairs below need them, so no
// shuffles are needed.
struct WindowTerms
{
    __m512i y, u, v;
};

// The 64 bytes from row + at + shift; the byte left of the block (shift -1)
// is never used and not loaded, nor, in a row's last block (AtRowEnd, at
// width - 64), the bytes right of the row.
template <bool AtRowEnd> IMGTF_AVX512 LRX_IMGTF_ALWAYS_INLINE __m512i LoadShifted(const uint8_t* row, size_t at, int shift)
{
    if (shift < 0)
        return _mm512_maskz_loadu_epi8(_cvtu64_mask64(~uint64_t{1}), row + at - 1);
    if (AtRowEnd && shift > 0)
        return _mm512_maskz_loadu_epi8(_cvtu64_mask64(~uint64_t{0} >> shift), row + at + static_cast<size_t>(shift));
    return Load64(row + at + static_cast<size_t>(shift));
}

template <uint32_t Red, uint32_t Parity, bool AtRowEnd = false>
IMGTF_AVX512 LRX_IMGTF_ALWAYS_INLINE WindowTerms WindowsOfParity(const uint8_t* top, const uint8_t* bottom,
                                                                 size_t x)
{
    constexpr int k = Red & 1;
    // Byte weights (for byte k, for byte 1 - k).
    constexpr auto weights = [](int atK, int atOther) {
        return k == 0 ? ByteWeightPair(atK, atOther) : ByteWeightPair(atOther, atK);
    };
    const uint8_t* redRow = (Red & 2) != 0 ? bottom : top;
    const uint8_t* otherRow = (Red & 2) != 0 ? top : bottom;
    const __mmask64 second = _cvtu64_mask64(k == 0 ? kOddBytes : ~kOddBytes); // byte 1 - k of each word
    const __m512i redGreen = LoadShifted<AtRowEnd>(redRow, x, Parity);                 // red at k, green at 1 - k
    const __m512i greenBlue = LoadShifted<AtRowEnd>(otherRow, x, Parity);              // green at k, blue at 1 - k
    const __m512i otherGreen = LoadShifted<AtRowEnd>(otherRow, x, Parity + 2 * k - 1); // green at 1 - k
    const __m512i blueAtK = LoadShifted<AtRowEnd>(otherRow, x, Parity + 1 - 2 * k);    // blue at k
    // (g1 + g2) >> 1 at byte 1 - k: the rounded-up mean less (g1 ^ g2) & 1.
    const __m512i g =
        _mm512_sub_epi8(_mm512_avg_epu8(redGreen, otherGreen),
                        _mm512_ternarylogic_epi32(redGreen, otherGreen, _mm512_set1_epi8(1), 0x28));
    const __m512i rg = _mm512_mask_blend_epi8(second, redGreen, g);
    const __m512i bg = _mm512_mask_blend_epi8(second, blueAtK, g);
    const __m512i rb = _mm512_mask_blend_epi8(second, redGreen, greenBlue);
    // The sums of BayerBlockToYuv (BayerYuvRows.cpp), term for term.
    const __m512i luma = _mm512_add_epi16(_mm512_maddubs_epi16(rg, _mm512_set1_epi16(weights(77, 51))),
                                          _mm512_maddubs_epi16(bg, _mm512_set1_epi16(weights(29, 99))));
    const __m512i u = _mm512_add_epi16(_mm512_maddubs_epi16(bg, _mm512_set1_epi16(weights(64, -85))),
                                       _mm512_maddubs_epi16(rb, _mm512_set1_epi16(weights(-43, 64))));
    const __m512i v = _mm512_add_epi16(_mm512_maddubs_epi16(rg, _mm512_set1_epi16(weights(64, -107))),
                                       _mm512_maddubs_epi16(rb, _mm512_set1_epi16(weights(64, -21))));
    return {_mm512_srli_epi16(luma, 8), _mm512_srai_epi16(u, 8), _mm512_srai_epi16(v, 8)};
}

// Each 128-bit lane of the grey bytes of GreyBytes512 over the pixels of
// the two parities holds the first pixels of its eight pairs, then the
// second ones: this shuffle puts them in pixel order.
alignas(64) constexpr uint8_t kPixelOrder[64] = {0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15,
                                                 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15,
                                                 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15,
                                                 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15};
// For _mm512_permutex2var_epi16(before, index, words): word j from word
// j - 1 of words, word 0 from word 31 of before.
alignas(64) constexpr uint16_t kWordBeforeAcross[32] = {31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,
                                                        42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52,
                                                        53, 54, 55, 56, 57, 58, 59, 60, 61, 62};

// Grey bytes of 32 pairs in pixel order from the luma words of their first
// and second pixels and twice their centred filtered chroma.
template <bool Rec709>
IMGTF_AVX512 LRX_IMGTF_ALWAYS_INLINE __m512i GreyOfPairs(__m512i firstLuma, __m512i secondLuma, __m512i cu,
                                                         __m512i cv)
{
    const Rgb16x4 terms = PairChromaTerms512(cu, cv);
    return _mm512_maskz_shuffle_epi8(
        ~__mmask64{0}, GreyBytes512<Rec709>(AddPairTerms(firstLuma, terms), AddPairTerms(secondLuma, terms)),
        _mm512_load_si512(kPixelOrder));
}

// The windows of the 32 pairs at x: the even ones, then the odd ones. A
// row's last window (pair 31's odd one in the block at width - 64) is
// beyond the row: the row's last column repeats the one before it.
struct PairWindows
{
    WindowTerms first, second;
};

template <uint32_t RedAt, bool AtRowEnd>
IMGTF_AVX512 LRX_IMGTF_ALWAYS_INLINE PairWindows WindowsOfPairs(const uint8_t* top, const uint8_t* bottom, size_t x)
{
    _mm_prefetch(reinterpret_cast<const char*>(bottom + x + kAhead), _MM_HINT_T0);
    PairWindows w{WindowsOfParity<RedAt, 0, AtRowEnd>(top, bottom, x),
                  WindowsOfParity<RedAt ^ 1, 1, AtRowEnd>(top, bottom, x)};
    if constexpr (AtRowEnd) {
        const __mmask32 last = _cvtu32_mask32(1u << 31);
        w.second = {_mm512_mask_mov_epi16(w.second.y, last, w.first.y),
                    _mm512_mask_mov_epi16(w.second.u, last, w.first.u),
                    _mm512_mask_mov_epi16(w.second.v, last, w.first.v)};
    }
    return w;
}

// P = (S0 >> 8) + (S1 >> 8) of U and V of 32 pairs (S0, S1 of its even and odd window).
struct PairSums
{
    __m512i u, v;
};

// Pixels x .. x + 63 (pairs s .. s + 31, s = x / 2) of a row of the 2-tap or
// 4-tap mode straight from the Bayer rows: each pair is an even and an odd
// window, so its chroma is the sum of the two parities' words and reaches
// both pixels without spreading. With u = (S >> 8) + 128 per window and P
// per pair, twice the 2-tap chroma less 256 is P with its last bit cleared,
// and twice the 4-tap chroma less 256 is (P of the pair before + P) >> 1
// with its last bit cleared. The pair before pair s is lane 31 of `sums`
// (the block before) or, without one (pairBefore false), pair s itself, as
// the 2-tap rule of a filter call's first pair has it; `sums` is left
// holding this block's P.
template <ChromaTaps Taps, uint32_t RedAt, bool Rec709, uint32_t PixelBytes, bool AtRowEnd>
IMGTF_AVX512 LRX_IMGTF_ALWAYS_INLINE void BayerGreyBlock(uint8_t* dst, const uint8_t* top, const uint8_t* bottom,
                                                         size_t x, PairSums* sums, bool pairBefore,
                                                         uint64_t keep = ~uint64_t{0})
{
    const PairWindows w = WindowsOfPairs<RedAt, AtRowEnd>(top, bottom, x);
    const __m512i even = _mm512_set1_epi16(~1);
    const PairSums p{_mm512_add_epi16(w.first.u, w.second.u), _mm512_add_epi16(w.first.v, w.second.v)};
    __m512i cu = p.u, cv = p.v;
    if constexpr (Taps == ChromaTaps::Four) {
        const __m512i across = _mm512_load_si512(kWordBeforeAcross);
        const PairSums before =
            pairBefore ? *sums
                       : PairSums{_mm512_permutexvar_epi16(_mm512_setzero_si512(), p.u),
                                  _mm512_permutexvar_epi16(_mm512_setzero_si512(), p.v)};
        cu = _mm512_srai_epi16(_mm512_add_epi16(p.u, _mm512_permutex2var_epi16(before.u, across, p.u)), 1);
        cv = _mm512_srai_epi16(_mm512_add_epi16(p.v, _mm512_permutex2var_epi16(before.v, across, p.v)), 1);
    }
    *sums = p;
    StoreGrey64<PixelBytes>(
        dst + PixelBytes * x,
        GreyOfPairs<Rec709>(w.first.y, w.second.y, _mm512_and_si512(cu, even), _mm512_and_si512(cv, even)), keep);
}

// A whole row in blocks of 32 pairs, the last block at width - 64; with 4
// taps the pair before the row's first is the carried last pair of the row
// above, and a last block over pairs done already leaves its first pair
// (whose pair before is not lane 31 of the block before).
template <ChromaTaps Taps, uint32_t RedAt, bool Rec709, uint32_t PixelBytes>
IMGTF_AVX512 size_t BayerGreyRow(uint8_t* dst, const uint8_t* top, size_t width, PairChromaCarry* carry)
{
    if (width < 64)
        return 0;
    const uint8_t* bottom = top + width;
    PairSums sums{_mm512_set1_epi16(carry->u), _mm512_set1_epi16(carry->v)};
    const size_t last = width - 64;
    if (last > 0) {
        BayerGreyBlock<Taps, RedAt, Rec709, PixelBytes, false>(dst, top, bottom, 0, &sums, carry->valid);
        for (size_t x = 64; x < last; x += 64)
            BayerGreyBlock<Taps, RedAt, Rec709, PixelBytes, false>(dst, top, bottom, x, &sums, true);
    }
    const bool overlaps = last % 64 != 0;
    BayerGreyBlock<Taps, RedAt, Rec709, PixelBytes, true>(
        dst, top, bottom, last, &sums, last > 0 || carry->valid,
        Taps == ChromaTaps::Four && overlaps ? ~uint64_t{3} : ~uint64_t{0});
    carry->valid = true;
    carry->u = static_cast<int16_t>(_mm_extract_epi16(_mm512_maskz_extracti32x4_epi32(0xF, sums.u, 3), 7));
    carry->v = static_cast<int16_t>(_mm_extract_epi16(_mm512_maskz_extracti32x4_epi32(0xF, sums.v, 3), 7));
    return width / 2;
}

// The 8-tap rows straight from the Bayer rows. The 8-tap chroma of pair j
// sums columns 2j - 1 .. 2j + 2 of a row and the row below, the rows of a
// filter call read as one run of pixels: with X(j) = (S >> 8) of window
// 2j + 1 plus that of window 2j + 2 (for a row's last pair, its last column
// and the first of the row after) the four columns of a row are
// X(j - 1) + X(j), and twice the chroma less 256 is (that of both rows + 4)
// >> 2 with its last bit cleared. X before a call's first pair is twice
// its first column. A row's blocks (32 pairs at 64 k, the last at
// width - 64) carry the luma words and X of the window row below to the
// next row, four registers per block; X of the row above the first pair
// follows them.
struct CarriedTerms
{
    __m512i firstLuma, secondLuma, xu, xv;
};

static_assert(sizeof(CarriedTerms) == 4 * 64, "four registers per block");

// For _mm512_permutex2var_epi16(words, index, after): word j from word j + 1
// of words, word 31 from word 0 of after.
alignas(64) constexpr uint16_t kWordAfterAcross[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                       12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                                       23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

inline size_t EightTapBlocks(size_t width)
{
    return (width + 63) / 64;
}

inline size_t EightTapBlockAt(size_t block, size_t width)
{
    return block * 64 + 64 <= width ? block * 64 : width - 64;
}

// The carried terms of block k.
IMGTF_AVX512 LRX_IMGTF_ALWAYS_INLINE CarriedTerms LoadCarried(const uint8_t* carry, size_t k)
{
    const uint8_t* at = carry + k * sizeof(CarriedTerms);
    return {_mm512_load_si512(at), _mm512_load_si512(at + 64), _mm512_load_si512(at + 128),
            _mm512_load_si512(at + 192)};
}

IMGTF_AVX512 LRX_IMGTF_ALWAYS_INLINE void StoreCarried(uint8_t* carry, size_t k, const CarriedTerms& terms)
{
    uint8_t* at = carry + k * sizeof(CarriedTerms);
    _mm512_store_si512(at, terms.firstLuma);
    _mm512_store_si512(at + 64, terms.secondLuma);
    _mm512_store_si512(at + 128, terms.xu);
    _mm512_store_si512(at + 192, terms.xv);
}

// The words of U and V, X before the row's first pair, after the blocks.
inline int16_t* XBeforeRow(uint8_t* carry, size_t width)
{
    return reinterpret_cast<int16_t*>(carry + EightTapBlocks(width) * sizeof(CarriedTerms));
}

// The carried terms of the window row at `top` block by block: f(k, terms)
// once the next block's first window completes X of the block's last pair;
// the row's last pair takes word 0 of `following` (U and V of the first
// window of the row after).
template <uint32_t RedAt, class F>
IMGTF_AVX512 LRX_IMGTF_ALWAYS_INLINE void ForEachCarriedBlock(const uint8_t* top, size_t width,
                                                              const PairSums& following, F&& f)
{
    const uint8_t* bottom = top + width;
    const size_t blocks = EightTapBlocks(width);
    const __m512i after = _mm512_load_si512(kWordAfterAcross);
    auto complete = [&](size_t k, const PairWindows& w, __m512i nextU, __m512i nextV, __m512i index) IMGTF_AVX512 {
        f(k, CarriedTerms{w.first.y, w.second.y,
                          _mm512_add_epi16(w.second.u, _mm512_permutex2var_epi16(w.first.u, index, nextU)),
                          _mm512_add_epi16(w.second.v, _mm512_permutex2var_epi16(w.first.v, index, nextV))});
    };
    const size_t last = width - 64;
    if (blocks > 1) {
        PairWindows w = WindowsOfPairs<RedAt, false>(top, bottom, 0);
        for (size_t k = 1; k + 1 < blocks; ++k) {
            const PairWindows next = WindowsOfPairs<RedAt, false>(top, bottom, 64 * k);
            complete(k - 1, w, next.first.u, next.first.v, after);
            w = next;
        }
        const PairWindows end = WindowsOfPairs<RedAt, true>(top, bottom, last);
        // The window after the block before the last is in the last block's first windows.
        const __m512i index = _mm512_mask_set1_epi16(
            after, _cvtu32_mask32(1u << 31), static_cast<short>(32 + (64 * (blocks - 1) - last) / 2));
        complete(blocks - 2, w, end.first.u, end.first.v, index);
        complete(blocks - 1, end, following.u, following.v, after);
    } else {
        complete(0, WindowsOfPairs<RedAt, true>(top, bottom, 0), following.u, following.v, after);
    }
}

IMGTF_AVX512 LRX_IMGTF_ALWAYS_INLINE __m512i TwiceEightTapChroma(__m512i rows, __m512i before)
{
    return _mm512_and_si512(
        _mm512_srai_epi16(_mm512_add_epi16(_mm512_add_epi16(rows, before), _mm512_set1_epi16(4)), 2),
        _mm512_set1_epi16(~1));
}

template <uint32_t RedAt>
IMGTF_AVX512 void CarryEightTapRow(uint8_t* carry, const uint8_t* top, size_t width, const PairSums& following)
{
    ForEachCarriedBlock<RedAt>(top, width, following,
                               [&](size_t k, const CarriedTerms& terms) IMGTF_AVX512 { StoreCarried(carry, k, terms); });
    // Loads as at a row's end: the row may be only 64 columns long.
    const WindowTerms first = WindowsOfParity<RedAt, 0, true>(top, top + width, 0);
    int16_t* before = XBeforeRow(carry, width);
    before[0] = static_cast<int16_t>(2 * _mm_extract_epi16(_mm512_maskz_extracti32x4_epi32(0xF, first.u, 0), 0));
    before[1] = static_cast<int16_t>(2 * _mm_extract_epi16(_mm512_maskz_extracti32x4_epi32(0xF, first.v, 0), 0));
}

template <uint32_t RedAt, bool Rec709, uint32_t PixelBytes>
IMGTF_AVX512 size_t EightTapGreyRow(uint8_t* dst, uint8_t* carry, const uint8_t* below, size_t width,
                                    const PairSums& following)
{
    const size_t blocks = EightTapBlocks(width);
    const bool overlaps = width % 64 != 0;
    // The rows before the first pair: X before the row's first pair, and
    // before the first of the row below, X of the row's last pair.
    int16_t* before = XBeforeRow(carry, width);
    const auto* lastX = reinterpret_cast<const int16_t*>(carry + (blocks - 1) * sizeof(CarriedTerms) + 128);
    const int16_t lastU = lastX[31], lastV = lastX[32 + 31];
    PairSums rowsBefore{_mm512_set1_epi16(static_cast<short>(before[0] + lastU)),
                        _mm512_set1_epi16(static_cast<short>(before[1] + lastV))};
    before[0] = lastU;
    before[1] = lastV;
    const __m512i across = _mm512_load_si512(kWordBeforeAcross);
    ForEachCarriedBlock<RedAt>(below, width, following, [&](size_t k, const CarriedTerms& next) IMGTF_AVX512 {
        const CarriedTerms row = LoadCarried(carry, k);
        StoreCarried(carry, k, next);
        const PairSums rows{_mm512_add_epi16(row.xu, next.xu), _mm512_add_epi16(row.xv, next.xv)};
        const __m512i cu = TwiceEightTapChroma(rows.u, _mm512_permutex2var_epi16(rowsBefore.u, across, rows.u));
        const __m512i cv = TwiceEightTapChroma(rows.v, _mm512_permutex2var_epi16(rowsBefore.v, across, rows.v));
        rowsBefore = rows;
        // A last block over pairs done already leaves its first pair.
        StoreGrey64<PixelBytes>(dst + PixelBytes * EightTapBlockAt(k, width),
                                GreyOfPairs<Rec709>(row.firstLuma, row.secondLuma, cu, cv),
                                k + 1 == blocks && overlaps ? ~uint64_t{3} : ~uint64_t{0});
    });
    return width / 2;
}

// f(c) with c the constant redAt & 3 (std::integral_constant).
template <class F> size_t WithRedAt(uint32_t redAt, F&& f)
{
    switch (redAt & 3u) {
    case 0:
        return f(std::integral_constant<uint32_t, 0>{});
    case 1:
        return f(std::integral_constant<uint32_t, 1>{});
    case 2:
        return f(std::integral_constant<uint32_t, 2>{});
    default:
        return f(std::integral_constant<uint32_t, 3>{});
    }
}

// f(rec709, pixelBytes) as constants for a grey form (pixelBytes 1 or 2).
template <class F> size_t WithGreyForm(const YuvGroupsVectorForm& form, F&& f)
{
    using One = std::integral_constant<uint32_t, 1>;
    using Two = std::integral_constant<uint32_t, 2>;
    if (form.pixelBytes == 1)
        return form.rec709 ? f(std::true_type{}, One{}) : f(std::false_type{}, One{});
    return form.rec709 ? f(std::true_type{}, Two{}) : f(std::false_type{}, Two{});
}

} // namespace

size_t BayerGreyRowAvx512(uint8_t* dst, const uint8_t* top, size_t width, uint32_t redAt, ChromaTaps taps,
                          const YuvGroupsVectorForm& form, PairChromaCarry* carry)
{
    if ((form.pixelBytes != 1 && form.pixelBytes != 2) || taps == ChromaTaps::Eight)
        return 0;
    return WithRedAt(redAt, [&](auto red) {
        return WithGreyForm(form, [&](auto rec709, auto bytes) {
            constexpr uint32_t kRed = decltype(red)::value, kBytes = decltype(bytes)::value;
            constexpr bool kRec709 = decltype(rec709)::value;
            return taps == ChromaTaps::Two
                       ? BayerGreyRow<ChromaTaps::Two, kRed, kRec709, kBytes>(dst, top, width, carry)
                       : BayerGreyRow<ChromaTaps::Four, kRed, kRec709, kBytes>(dst, top, width, carry);
        });
    });
}

size_t EightTapCarryBytes(size_t width)
{
    return width < 64 ? 0 : EightTapBlocks(width) * sizeof(CarriedTerms) + 64;
}

namespace {

// U and V of the first window of a window row in word 0.
IMGTF_AVX512 PairSums FirstWindowChroma(const uint8_t* top, size_t width, uint32_t redAt)
{
    PairSums words{};
    WithRedAt(redAt, [&](auto red) IMGTF_AVX512 {
        // Loads as at a row's end: the row may be only 64 columns long.
        const WindowTerms w = WindowsOfParity<decltype(red)::value, 0, true>(top, top + width, 0);
        words = {w.u, w.v};
        return size_t{0};
    });
    return words;
}

} // namespace

void CarryEightTapRowAvx512(uint8_t* carry, const uint8_t* top, const uint8_t* following, size_t width,
                            uint32_t redAt, uint32_t followingRedAt)
{
    const PairSums next = FirstWindowChroma(following, width, followingRedAt);
    WithRedAt(redAt, [&](auto red) {
        CarryEightTapRow<decltype(red)::value>(carry, top, width, next);
        return size_t{0};
    });
}

size_t EightTapGreyRowAvx512(uint8_t* dst, uint8_t* carry, const uint8_t* below, const uint8_t* following,
                             size_t width, uint32_t redAt, uint32_t followingRedAt, const YuvGroupsVectorForm& form)
{
    if (form.pixelBytes != 1 && form.pixelBytes != 2)
        return 0;
    const PairSums next = FirstWindowChroma(following, width, followingRedAt);
    return WithRedAt(redAt, [&](auto red) {
        return WithGreyForm(form, [&](auto rec709, auto bytes) {
            return EightTapGreyRow<decltype(red)::value, decltype(rec709)::value, decltype(bytes)::value>(
                dst, carry, below, width, next);
        });
    });
}

} // namespace lrx::imgtf
