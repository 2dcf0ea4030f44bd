#include "YuvGroupsVector.h"

#include "ByteLumaAvx2.h"
#include "VectorTargets.h"
#include "Yuv444GreyRowsAvx512.h"
#include "YuvPixel.h"

#include <array>
#include <immintrin.h>

namespace lrx::imgtf {
namespace {

// Byte shuffles that spread three planes of sixteen bytes over three 16-byte
// blocks of 3-byte pixels: kSpread[block][plane].
struct SpreadMasks
{
    alignas(16) int8_t mask[3][3][16];
};

constexpr SpreadMasks BuildSpreadMasks()
{
    SpreadMasks m{};
    for (int block = 0; block < 3; ++block)
        for (int plane = 0; plane < 3; ++plane)
            for (int j = 0; j < 16; ++j) {
                const int byte = 16 * block + j;
                m.mask[block][plane][j] = static_cast<int8_t>(byte % 3 == plane ? byte / 3 : -128);
            }
    return m;
}

constexpr SpreadMasks kSpread = BuildSpreadMasks();

// The factors of YuvPixel.h as 16-bit multipliers for the U lane and the V
// lane of a pair: blue and red factors exceed 1 and are 1 + k / 2^16.
static_assert(kUToBlue.k > 65536 && kUToBlue.k - 65536 < 65536 && !kUToBlue.negative, "blue factor");
static_assert(kVToRed.k > 65536 && kVToRed.k - 65536 < 65536 && !kVToRed.negative, "red factor");
static_assert(kUToGreen.k < 65536 && kUToGreen.negative && kVToGreen.k < 65536 && kVToGreen.negative,
              "green factors");

// Red, green and blue of eight pixels (four pairs in 16 bytes) in 16-bit lanes.
struct Rgb16
{
    __m128i r, g, b;
};

template <bool LumaFirst> __attribute__((target("ssse3"))) inline Rgb16 PairsToRgb16(__m128i in)
{
    const __m128i low = _mm_set1_epi16(0x00FF);
    const __m128i y = LumaFirst ? _mm_and_si128(in, low) : _mm_srli_epi16(in, 8);
    const __m128i uv = LumaFirst ? _mm_srli_epi16(in, 8) : _mm_and_si128(in, low); // U0 V0 U1 V1 ...
    const __m128i centred = _mm_sub_epi16(uv, _mm_set1_epi16(128));
    const __m128i magnitude = _mm_abs_epi16(centred);
    // Blue offsets in the U lanes, red offsets in the V lanes.
    const auto blueK = static_cast<short>(kUToBlue.k - 65536), redK = static_cast<short>(kVToRed.k - 65536);
    const __m128i wide = _mm_add_epi16(magnitude, _mm_mulhi_epu16(magnitude, _mm_setr_epi16(blueK, redK, blueK, redK,
                                                                                          blueK, redK, blueK, redK)));
    const __m128i blueRed = _mm_sign_epi16(wide, centred);
    // Green parts: negative factors.
    const auto ugK = static_cast<short>(kUToGreen.k), vgK = static_cast<short>(kVToGreen.k);
    const __m128i greenParts =
        _mm_sign_epi16(_mm_mulhi_epu16(magnitude, _mm_setr_epi16(ugK, vgK, ugK, vgK, ugK, vgK, ugK, vgK)),
                       _mm_sub_epi16(_mm_setzero_si128(), centred));
    const __m128i swapLanes = _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
    const __m128i green = _mm_add_epi16(greenParts, _mm_shuffle_epi8(greenParts, swapLanes));
    const __m128i evenLanes = _mm_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13);
    const __m128i oddLanes = _mm_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15);
    return {_mm_add_epi16(y, _mm_shuffle_epi8(blueRed, oddLanes)), _mm_add_epi16(y, green),
            _mm_add_epi16(y, _mm_shuffle_epi8(blueRed, evenLanes))};
}

__attribute__((target("ssse3"))) inline __m128i Spread(const __m128i planes[3], int block)
{
    __m128i out = _mm_setzero_si128();
    for (int plane = 0; plane < 3; ++plane) {
        const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(kSpread.mask[block][plane]));
        out = _mm_or_si128(out, _mm_shuffle_epi8(planes[plane], mask));
    }
    return out;
}

// Four pixels of c0 c1 c2 into dst, keeping the fourth byte of each.
__attribute__((target("ssse3"))) inline void StoreKeepingFourth(uint8_t* dst, __m128i pixels)
{
    const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(_mm_and_si128(old, fourth), pixels));
}

// Asks for the source bytes a page ahead of the loop: the processor's own
// prefetching does not keep up with these loops, which otherwise wait for
// the source more than they compute (measured: YUYV to Mono8 twice as fast).
constexpr size_t kGroupPrefetchAhead = 4096;

inline void PrefetchAhead(const uint8_t* src)
{
    _mm_prefetch(reinterpret_cast<const char*>(src + kGroupPrefetchAhead), _MM_HINT_T0);
}

// The same for destination bytes about to be written.
inline void PrefetchForWriting(uint8_t* dst)
{
    __builtin_prefetch(dst + kGroupPrefetchAhead, 1);
}

// A constant the compiler must take as it is: multiplications by known
// weights otherwise become chains of shifts and adds, several times slower
// than one multiply per lane.
__attribute__((target("ssse3"))) inline __m128i Opaque(__m128i v)
{
    __asm__("" : "+x"(v));
    return v;
}

// Grey of eight pixels in 16-bit lanes from channels clamped to 0..255, with
// the weights of Luminance.h (the sums stay below 2^16).
template <bool Rec709> __attribute__((target("ssse3"))) inline __m128i Grey(const Rgb16& c)
{
    const __m128i top = _mm_set1_epi16(255), zero = _mm_setzero_si128();
    const __m128i r = _mm_min_epi16(_mm_max_epi16(c.r, zero), top);
    const __m128i g = _mm_min_epi16(_mm_max_epi16(c.g, zero), top);
    const __m128i b = _mm_min_epi16(_mm_max_epi16(c.b, zero), top);
    const short wr = Rec709 ? 54 : 77, wg = Rec709 ? 184 : 150, wb = Rec709 ? 18 : 29, round = Rec709 ? 128 : 0;
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(r, Opaque(_mm_set1_epi16(wr))),
                                _mm_mullo_epi16(g, Opaque(_mm_set1_epi16(wg))));
    sum = _mm_add_epi16(sum,
                        _mm_add_epi16(_mm_mullo_epi16(b, Opaque(_mm_set1_epi16(wb))), _mm_set1_epi16(round)));
    return _mm_srli_epi16(sum, 8);
}

// Sixteen grey bytes into a Mono8 or Mono16 target.
template <uint32_t PixelBytes> __attribute__((target("ssse3"))) inline void StoreGrey(uint8_t* dst, __m128i grey)
{
    if constexpr (PixelBytes == 1) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), grey);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(grey, _mm_setzero_si128()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_unpackhi_epi8(grey, _mm_setzero_si128()));
    }
}

// Sixteen pixels from byte planes into a 3- or 4-byte colour target.
template <bool RedFirst, uint32_t PixelBytes>
__attribute__((target("ssse3"))) inline void StorePlanes(uint8_t* dst, __m128i red, __m128i green, __m128i blue)
{
    const __m128i planes[3] = {RedFirst ? red : blue, green, RedFirst ? blue : red};
    if constexpr (PixelBytes == 3) {
        for (int block = 0; block < 3; ++block)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * block), Spread(planes, block));
    } else {
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo01 = _mm_unpacklo_epi8(planes[0], planes[1]);
        const __m128i hi01 = _mm_unpackhi_epi8(planes[0], planes[1]);
        const __m128i lo2 = _mm_unpacklo_epi8(planes[2], zero);
        const __m128i hi2 = _mm_unpackhi_epi8(planes[2], zero);
        StoreKeepingFourth(dst, _mm_unpacklo_epi16(lo01, lo2));
        StoreKeepingFourth(dst + 16, _mm_unpackhi_epi16(lo01, lo2));
        StoreKeepingFourth(dst + 32, _mm_unpacklo_epi16(hi01, hi2));
        StoreKeepingFourth(dst + 48, _mm_unpackhi_epi16(hi01, hi2));
    }
}

// Sixteen pixels (a, then b) into the target.
template <bool RedFirst, bool Rec709, uint32_t PixelBytes>
__attribute__((target("ssse3"))) inline void StoreBlock(uint8_t* dst, const Rgb16& a, const Rgb16& b)
{
    if constexpr (PixelBytes <= 2) {
        StoreGrey<PixelBytes>(dst, _mm_packus_epi16(Grey<Rec709>(a), Grey<Rec709>(b)));
    } else {
        // packus clamps to 0..255 as ClampToByte does.
        StorePlanes<RedFirst, PixelBytes>(dst, _mm_packus_epi16(a.r, b.r), _mm_packus_epi16(a.g, b.g),
                                          _mm_packus_epi16(a.b, b.b));
    }
}

// PairsToRgb16 and Grey in 256-bit registers: every step works within
// 128-bit lanes, and each lane holds four whole pairs, so each lane computes
// what the 128-bit code computes for its sixteen bytes.
struct Rgb16x2
{
    __m256i r, g, b;
};

// The 256-bit rows take each chroma term from twice the centred chroma,
// 2c = 2 (chroma - 128), and half the factor: (2|c| x k / 2) >> 16 is
// (|c| x k) >> 16, one unsigned multiply even for the factors above 1. The
// green terms come out negated (their factors are negative) and are
// subtracted from the luma.
static_assert(kUToBlue.k % 2 == 0 && kVToRed.k % 2 == 0 && kUToGreen.k % 2 == 0 && kVToGreen.k % 2 == 0,
              "even factors");
static_assert(kUToBlue.k / 2 < 65536 && kVToRed.k / 2 < 65536, "half factors fit 16 bits");

// Half factors a (even 16-bit lanes) and b (odd lanes) for _mm256_mulhi_epu16.
__attribute__((target("avx2"))) inline __m256i HalfFactors(ChromaFactor a, ChromaFactor b)
{
    return _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(b.k / 2) << 16 | static_cast<uint32_t>(a.k / 2)));
}

// The chroma term, or the negated green term, of 2c given with its magnitude.
__attribute__((target("avx2"))) inline __m256i ChromaTermOfTwice(__m256i twiceCentred, __m256i magnitude,
                                                                 __m256i halfFactor)
{
    return _mm256_sign_epi16(_mm256_mulhi_epu16(magnitude, halfFactor), twiceCentred);
}

// The sum of the U and V lanes of each pair in both.
__attribute__((target("avx2"))) inline __m256i SumOfPairLanes(__m256i parts)
{
    const __m256i swapLanes = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
    return _mm256_add_epi16(parts, _mm256_shuffle_epi8(parts, swapLanes));
}

// Red, green and blue of a pair's two pixels from its luma words and its
// blue-red and negated green terms (U lane, V lane).
__attribute__((target("avx2"))) inline Rgb16x2 SpreadPairTerms(__m256i y, __m256i blueRed, __m256i greenParts)
{
    const __m256i green = SumOfPairLanes(greenParts);
    const __m256i evenLanes =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13));
    const __m256i oddLanes =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15));
    return {_mm256_add_epi16(y, _mm256_shuffle_epi8(blueRed, oddLanes)), _mm256_sub_epi16(y, green),
            _mm256_add_epi16(y, _mm256_shuffle_epi8(blueRed, evenLanes))};
}

template <bool LumaFirst> __attribute__((target("avx2"))) inline Rgb16x2 PairsToRgb16x2(__m256i in)
{
    const __m256i y = LumaFirst ? _mm256_and_si256(in, _mm256_set1_epi16(0x00FF)) : _mm256_srli_epi16(in, 8);
    // 2c of U (even lanes) and V (odd lanes).
    const __m256i twice =
        _mm256_maddubs_epi16(in, _mm256_set1_epi16(LumaFirst ? ByteWeightPair(0, 2) : ByteWeightPair(2, 0)));
    const __m256i centred = _mm256_sub_epi16(twice, _mm256_set1_epi16(256));
    const __m256i magnitude = _mm256_abs_epi16(centred);
    return SpreadPairTerms(y, ChromaTermOfTwice(centred, magnitude, HalfFactors(kUToBlue, kVToRed)),
                           ChromaTermOfTwice(centred, magnitude, HalfFactors(kUToGreen, kVToGreen)));
}

// Bytes of a then b, saturated, in pixel order: the in-lane pack leaves
// them as a.low, b.low, a.high, b.high.
__attribute__((target("avx2"))) inline __m256i PackInOrder(__m256i a, __m256i b)
{
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

template <bool Split> __attribute__((target("avx2"))) inline __m256i PackPixels(__m256i a, __m256i b)
{
    return Split ? _mm256_packus_epi16(a, b) : PackInOrder(a, b);
}

// Grey bytes of the thirty-two pixels of a and b, in the order
// _mm256_packus_epi16(a, b) leaves them: the pack clamps each channel to
// 0..255 as Grey does.
template <bool Rec709>
__attribute__((target("avx2"))) inline __m256i GreyBytes(const Rgb16x2& a, const Rgb16x2& b)
{
    const __m256i r = _mm256_packus_epi16(a.r, b.r), g = _mm256_packus_epi16(a.g, b.g),
                  bl = _mm256_packus_epi16(a.b, b.b);
    // The in-lane unpacks and the pack cancel out.
    return _mm256_packus_epi16(
        LumaOfBytePairs<Rec709>(_mm256_unpacklo_epi8(r, g), _mm256_unpacklo_epi8(bl, g)),
        LumaOfBytePairs<Rec709>(_mm256_unpackhi_epi8(r, g), _mm256_unpackhi_epi8(bl, g)));
}

// Thirty-two pixels from the colours of a and b into the target. Split: a
// holds pixels 0-7 and 16-23, b pixels 8-15 and 24-31 (otherwise a holds
// 0-15 and b 16-31).
template <bool RedFirst, bool Rec709, uint32_t PixelBytes, bool Split>
__attribute__((target("avx2"))) inline void StorePixels32(uint8_t* dst, const Rgb16x2& a, const Rgb16x2& b)
{
    if constexpr (PixelBytes <= 2) {
        const __m256i packed = GreyBytes<Rec709>(a, b);
        const __m256i grey = Split ? packed : _mm256_permute4x64_epi64(packed, 0xD8);
        if constexpr (PixelBytes == 1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), grey);
        } else {
            StoreGrey<PixelBytes>(dst, _mm256_castsi256_si128(grey));
            StoreGrey<PixelBytes>(dst + 16 * PixelBytes, _mm256_extracti128_si256(grey, 1));
        }
    } else {
        const __m256i red = PackPixels<Split>(a.r, b.r), green = PackPixels<Split>(a.g, b.g),
                      blue = PackPixels<Split>(a.b, b.b);
        StorePlanes<RedFirst, PixelBytes>(dst, _mm256_castsi256_si128(red), _mm256_castsi256_si128(green),
                                          _mm256_castsi256_si128(blue));
        StorePlanes<RedFirst, PixelBytes>(dst + 16 * PixelBytes, _mm256_extracti128_si256(red, 1),
                                          _mm256_extracti128_si256(green, 1),
                                          _mm256_extracti128_si256(blue, 1));
    }
}

// Blocks of sixteen pairs (thirty-two pixels) in 256-bit registers; returns the pairs done.
template <bool LumaFirst, bool RedFirst, bool Rec709, uint32_t PixelBytes>
__attribute__((target("avx2"))) size_t ConvertPairBlocksAvx2(uint8_t* dst, const uint8_t* src, size_t pairs)
{
    const size_t blocks = pairs / 16;
    for (size_t k = 0; k < blocks; ++k, src += 64, dst += 32 * PixelBytes) {
        PrefetchAhead(src);
        PrefetchForWriting(dst);
        const Rgb16x2 a = PairsToRgb16x2<LumaFirst>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
        const Rgb16x2 b = PairsToRgb16x2<LumaFirst>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32)));
        StorePixels32<RedFirst, Rec709, PixelBytes, false>(dst, a, b);
    }
    return blocks * 16;
}

// Sums of neighbouring bytes: word k = p[2k] + p[2k + 1], for k = 0..15.
__attribute__((target("avx2"))) inline __m256i PairSums(const uint8_t* p)
{
    return _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), _mm256_set1_epi8(1));
}

// Twice the filtered chroma of pairs 0..15 from the chroma row c (pair k at
// c[2k]), the filter as the plain rows of YuvDemosaicChain.cpp compute it:
// the mean with its last bit cleared in place of one more shift.
template <ChromaTaps Taps>
__attribute__((target("avx2"))) inline __m256i TwiceFilteredChroma(const uint8_t* c, size_t rowBytes)
{
    const __m256i even = _mm256_set1_epi16(~1);
    if constexpr (Taps == ChromaTaps::Two) {
        return _mm256_and_si256(PairSums(c), even);
    } else if constexpr (Taps == ChromaTaps::Four) {
        return _mm256_and_si256(_mm256_srli_epi16(_mm256_add_epi16(PairSums(c - 2), PairSums(c)), 1), even);
    } else {
        const __m256i row = _mm256_add_epi16(PairSums(c - 1), PairSums(c + 1));
        const __m256i below = _mm256_add_epi16(PairSums(c + rowBytes - 1), PairSums(c + rowBytes + 1));
        return _mm256_and_si256(
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(row, below), _mm256_set1_epi16(4)), 2), even);
    }
}

// Red, green and blue of thirty-two pixels from twice the chroma of their
// sixteen pairs and their luma bytes, with the terms of PairsToRgb16x2
// taken once per pair: a holds pixels 0-7 and 16-23, b pixels 8-15 and 24-31.
__attribute__((target("avx2"))) inline void PairChromaToRgb(__m256i twiceU, __m256i twiceV, __m256i luma,
                                                            Rgb16x2& a, Rgb16x2& b)
{
    const __m256i offset = _mm256_set1_epi16(256), zero = _mm256_setzero_si256();
    const __m256i cu = _mm256_sub_epi16(twiceU, offset), cv = _mm256_sub_epi16(twiceV, offset);
    const __m256i mu = _mm256_abs_epi16(cu), mv = _mm256_abs_epi16(cv);
    const __m256i blue = ChromaTermOfTwice(cu, mu, HalfFactors(kUToBlue, kUToBlue));
    const __m256i red = ChromaTermOfTwice(cv, mv, HalfFactors(kVToRed, kVToRed));
    const __m256i green = _mm256_add_epi16(ChromaTermOfTwice(cu, mu, HalfFactors(kUToGreen, kUToGreen)),
                                           ChromaTermOfTwice(cv, mv, HalfFactors(kVToGreen, kVToGreen)));
    // Each pair's terms to both of its pixels.
    const __m256i lowLuma = _mm256_unpacklo_epi8(luma, zero), highLuma = _mm256_unpackhi_epi8(luma, zero);
    a = {_mm256_add_epi16(lowLuma, _mm256_unpacklo_epi16(red, red)),
         _mm256_sub_epi16(lowLuma, _mm256_unpacklo_epi16(green, green)),
         _mm256_add_epi16(lowLuma, _mm256_unpacklo_epi16(blue, blue))};
    b = {_mm256_add_epi16(highLuma, _mm256_unpackhi_epi16(red, red)),
         _mm256_sub_epi16(highLuma, _mm256_unpackhi_epi16(green, green)),
         _mm256_add_epi16(highLuma, _mm256_unpackhi_epi16(blue, blue))};
}

// Sixteen pairs from planes into the target, as the UYVY pairs the filter
// would write convert in ConvertPairBlocksAvx2.
template <ChromaTaps Taps, bool RedFirst, bool Rec709, uint32_t PixelBytes>
__attribute__((target("avx2"))) inline void
ConvertFilteredBlock(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, size_t rowBytes)
{
    Rgb16x2 a, b;
    PairChromaToRgb(TwiceFilteredChroma<Taps>(u, rowBytes), TwiceFilteredChroma<Taps>(v, rowBytes),
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y)), a, b);
    StorePixels32<RedFirst, Rec709, PixelBytes, true>(dst, a, b);
}

template <ChromaTaps Taps, bool RedFirst, bool Rec709, uint32_t PixelBytes>
__attribute__((target("avx2"))) size_t ConvertFilteredRowAvx2(uint8_t* dst, const uint8_t* y,
                                                              const uint8_t* u, const uint8_t* v,
                                                              size_t rowBytes, size_t pairs)
{
    if (pairs < 16)
        return 0;
    for (size_t p = 0;; p += 16) {
        // The last block ends at the last pair, over pairs done already:
        // they come out the same.
        const size_t at = p + 16 <= pairs ? p : pairs - 16;
        PrefetchForWriting(dst + 2 * PixelBytes * at);
        ConvertFilteredBlock<Taps, RedFirst, Rec709, PixelBytes>(dst + 2 * PixelBytes * at, y + 2 * at,
                                                                 u + 2 * at, v + 2 * at, rowBytes);
        if (at + 16 == pairs)
            return pairs;
    }
}

template <ChromaTaps Taps>
size_t ConvertFilteredRowForm(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                              size_t rowBytes, size_t pairs, const YuvGroupsVectorForm& form)
{
    switch (form.pixelBytes) {
    case 1:
        return form.rec709 ? ConvertFilteredRowAvx2<Taps, false, true, 1>(dst, y, u, v, rowBytes, pairs)
                           : ConvertFilteredRowAvx2<Taps, false, false, 1>(dst, y, u, v, rowBytes, pairs);
    case 2:
        return form.rec709 ? ConvertFilteredRowAvx2<Taps, false, true, 2>(dst, y, u, v, rowBytes, pairs)
                           : ConvertFilteredRowAvx2<Taps, false, false, 2>(dst, y, u, v, rowBytes, pairs);
    case 3:
        return form.redFirst ? ConvertFilteredRowAvx2<Taps, true, false, 3>(dst, y, u, v, rowBytes, pairs)
                             : ConvertFilteredRowAvx2<Taps, false, false, 3>(dst, y, u, v, rowBytes, pairs);
    default:
        return form.redFirst ? ConvertFilteredRowAvx2<Taps, true, false, 4>(dst, y, u, v, rowBytes, pairs)
                             : ConvertFilteredRowAvx2<Taps, false, false, 4>(dst, y, u, v, rowBytes, pairs);
    }
}

template <bool LumaFirst, bool RedFirst, bool Rec709, uint32_t PixelBytes>
__attribute__((target("ssse3"))) size_t ConvertPairBlocks(uint8_t* dst, const uint8_t* src, size_t pairs)
{
    const size_t wide = HasAvx2() ? ConvertPairBlocksAvx2<LumaFirst, RedFirst, Rec709, PixelBytes>(dst, src, pairs) : 0;
    src += 4 * wide;
    dst += 2 * PixelBytes * wide;
    const size_t blocks = (pairs - wide) / 8;
    for (size_t k = 0; k < blocks; ++k, src += 32, dst += 16 * PixelBytes) {
        PrefetchAhead(src);
        const Rgb16 a = PairsToRgb16<LumaFirst>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
        const Rgb16 b = PairsToRgb16<LumaFirst>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)));
        StoreBlock<RedFirst, Rec709, PixelBytes>(dst, a, b);
    }
    return wide + blocks * 8;
}

// Red, green and blue of eight pixels from their Y, U and V in 16-bit lanes.
__attribute__((target("ssse3"))) inline Rgb16 PlanesToRgb16(__m128i y, __m128i u, __m128i v)
{
    const __m128i offset = _mm_set1_epi16(128), zero = _mm_setzero_si128();
    const __m128i cu = _mm_sub_epi16(u, offset), cv = _mm_sub_epi16(v, offset);
    const __m128i mu = _mm_abs_epi16(cu), mv = _mm_abs_epi16(cv);
    const __m128i blue =
        _mm_sign_epi16(_mm_add_epi16(mu, _mm_mulhi_epu16(mu, _mm_set1_epi16(static_cast<short>(kUToBlue.k - 65536)))),
                       cu);
    const __m128i red =
        _mm_sign_epi16(_mm_add_epi16(mv, _mm_mulhi_epu16(mv, _mm_set1_epi16(static_cast<short>(kVToRed.k - 65536)))),
                       cv);
    const __m128i green =
        _mm_add_epi16(_mm_sign_epi16(_mm_mulhi_epu16(mu, _mm_set1_epi16(static_cast<short>(kUToGreen.k))),
                                     _mm_sub_epi16(zero, cu)),
                      _mm_sign_epi16(_mm_mulhi_epu16(mv, _mm_set1_epi16(static_cast<short>(kVToGreen.k))),
                                     _mm_sub_epi16(zero, cv)));
    return {_mm_add_epi16(y, red), _mm_add_epi16(y, green), _mm_add_epi16(y, blue)};
}

// Shuffles that gather the Y, U and V of sixteen pixels (16 / Pixels groups
// of Bytes bytes) from 16-byte blocks at offsets 0, 16, 32 (4:4:4, 48 bytes)
// or 0, 8 (4:1:1, 24 bytes): each pixel's byte comes from the first block
// holding it, so no block reaches past the sixteen pixels' bytes.
struct GatherMasks
{
    int blockBytes;
    int blocks;
    int offsets[3];
    alignas(16) int8_t mask[3][3][16]; // [Y U V][block][lane]
};

template <int Bytes, int Pixels, int U, int V, int... Y> constexpr GatherMasks BuildGather()
{
    GatherMasks m{};
    m.blockBytes = 16 / Pixels * Bytes;
    const bool wide = m.blockBytes == 48;
    m.blocks = wide ? 3 : 2;
    m.offsets[0] = 0;
    m.offsets[1] = wide ? 16 : 8;
    m.offsets[2] = 32;
    constexpr int yAt[] = {Y...};
    for (int channel = 0; channel < 3; ++channel)
        for (int pixel = 0; pixel < 16; ++pixel) {
            const int inGroup = channel == 0 ? yAt[pixel % Pixels] : channel == 1 ? U : V;
            const int at = pixel / Pixels * Bytes + inGroup;
            bool taken = false;
            for (int block = 0; block < 3; ++block) {
                const int local = at - m.offsets[block];
                const bool here = block < m.blocks && !taken && local >= 0 && local < 16;
                m.mask[channel][block][pixel] = static_cast<int8_t>(here ? local : -128);
                taken = taken || here;
            }
        }
    return m;
}

// The word shuffles of the 256-bit rows (below).
template <int Pixels, int U, int V, int... Y> struct WordGather;

template <int Bytes, int Pixels, int U, int V, int... Y> struct GroupGather
{
    static constexpr GatherMasks kMasks = BuildGather<Bytes, Pixels, U, V, Y...>();
    static constexpr int kBlocks = kMasks.blocks;
    static constexpr int kBlockBytes = kMasks.blockBytes;
    static constexpr int kPixels = Pixels;
    using Words = WordGather<Pixels, U, V, Y...>;
};

template <class Gather>
__attribute__((target("ssse3"))) inline __m128i GatherChannel(const __m128i blocks[3], int channel)
{
    __m128i out = _mm_setzero_si128();
    for (int block = 0; block < Gather::kBlocks; ++block)
        out = _mm_or_si128(out, _mm_shuffle_epi8(blocks[block], _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                                    Gather::kMasks.mask[channel][block]))));
    return out;
}

// The source blocks of one sixteen-pixel gather; unused blocks are zero.
template <class Gather>
__attribute__((target("ssse3"))) inline void LoadGatherBlocks(const uint8_t* src, __m128i blocks[3])
{
    for (int block = 0; block < 3; ++block)
        blocks[block] = block < Gather::kBlocks
                            ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + Gather::kMasks.offsets[block]))
                            : _mm_setzero_si128();
}

// PlanesToRgb16 of sixteen pixels in each 128-bit lane, the green terms
// negated and subtracted as in PairsToRgb16x2.
__attribute__((target("avx2"))) inline Rgb16x2 PlanesToRgb16x2(__m256i y, __m256i u, __m256i v)
{
    const __m256i offset = _mm256_set1_epi16(128);
    const __m256i cu = _mm256_sub_epi16(u, offset), cv = _mm256_sub_epi16(v, offset);
    const __m256i mu = _mm256_abs_epi16(cu), mv = _mm256_abs_epi16(cv);
    const __m256i blue = _mm256_sign_epi16(
        _mm256_add_epi16(mu, _mm256_mulhi_epu16(mu, _mm256_set1_epi16(static_cast<short>(kUToBlue.k - 65536)))), cu);
    const __m256i red = _mm256_sign_epi16(
        _mm256_add_epi16(mv, _mm256_mulhi_epu16(mv, _mm256_set1_epi16(static_cast<short>(kVToRed.k - 65536)))), cv);
    const __m256i green =
        _mm256_add_epi16(_mm256_sign_epi16(_mm256_mulhi_epu16(mu, _mm256_set1_epi16(static_cast<short>(kUToGreen.k))), cu),
                         _mm256_sign_epi16(_mm256_mulhi_epu16(mv, _mm256_set1_epi16(static_cast<short>(kVToGreen.k))), cv));
    return {_mm256_add_epi16(y, red), _mm256_sub_epi16(y, green), _mm256_add_epi16(y, blue)};
}

// Word shuffles of the 256-bit gathers, the same in both 128-bit lanes: a
// lane makes eight pixels' 16-bit lanes (the byte, then zero) from two
// 16-byte blocks of the source, at bytes 0 and 8 of the lane's 24.
// 4:4:4: each channel of the lane's eight pixels from the first block that
// holds it.
struct TripleWordMasks
{
    alignas(16) int8_t first[3][16]; // [Y U V]
    alignas(16) int8_t second[3][16];
};

template <int U, int V, int Y> constexpr TripleWordMasks BuildTripleWords()
{
    TripleWordMasks m{};
    const int at[3] = {Y, U, V};
    for (int channel = 0; channel < 3; ++channel)
        for (int pixel = 0; pixel < 8; ++pixel) {
            const int byte = 3 * pixel + at[channel];
            m.first[channel][2 * pixel] = static_cast<int8_t>(byte < 16 ? byte : -128);
            m.second[channel][2 * pixel] = static_cast<int8_t>(byte < 16 ? -128 : byte - 8);
            m.first[channel][2 * pixel + 1] = m.second[channel][2 * pixel + 1] = -128;
        }
    return m;
}

// 4:1:1: a lane's 24 bytes are four groups; the first block holds groups 0
// and 1 (the lane's pixels of a), the second groups 2 and 3 (those of b).
// The chroma words are U, V of groups 0 to 3; each group's terms go to its
// four pixels from the U lane (blue, green) or the V lane (red).
struct QuadWordMasks
{
    alignas(16) int8_t luma[2][16];      // [a from first, b from second]
    alignas(16) int8_t chroma[2][16];    // [groups 0, 1 from first; groups 2, 3 from second]
    alignas(16) int8_t spread[2][2][16]; // [a, b][U lane, V lane]
};

template <int U, int V, int... Y> constexpr QuadWordMasks BuildQuadWords()
{
    QuadWordMasks m{};
    const int yAt[] = {Y...};
    for (int half = 0; half < 2; ++half)
        for (int j = 0; j < 16; ++j)
            m.luma[half][j] = m.chroma[half][j] = -128;
    for (int half = 0; half < 2; ++half)
        for (int pixel = 0; pixel < 8; ++pixel) {
            const int group = 2 * half + pixel / 4;
            m.luma[half][2 * pixel] = static_cast<int8_t>(6 * group + yAt[pixel % 4] - 8 * half);
            for (int lane = 0; lane < 2; ++lane) {
                m.spread[half][lane][2 * pixel] = static_cast<int8_t>(4 * group + 2 * lane);
                m.spread[half][lane][2 * pixel + 1] = static_cast<int8_t>(4 * group + 2 * lane + 1);
            }
        }
    for (int group = 0; group < 4; ++group) {
        const int half = group / 2;
        m.chroma[half][4 * group] = static_cast<int8_t>(6 * group + U - 8 * half);
        m.chroma[half][4 * group + 2] = static_cast<int8_t>(6 * group + V - 8 * half);
    }
    return m;
}

template <int U, int V, int Y> struct WordGather<1, U, V, Y>
{
    static constexpr TripleWordMasks kMasks = BuildTripleWords<U, V, Y>();
};
template <int U, int V, int... Y> struct WordGather<4, U, V, Y...>
{
    static constexpr QuadWordMasks kMasks = BuildQuadWords<U, V, Y...>();
};

__attribute__((target("avx2"))) inline __m256i LaneMask(const int8_t* mask)
{
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(mask)));
}

// 16 bytes at `low` in the low lane and 16 at `high` in the high lane.
__attribute__((target("avx2"))) inline __m256i LoadLanes(const uint8_t* low, const uint8_t* high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// 4:4:4 straight into 16-bit lanes, thirty-two pixels from 96 bytes.
template <class Masks> struct TripleSteps
{
    static constexpr size_t kStepBytes = 96;

    static __attribute__((target("avx2"))) inline void Load(const uint8_t* src, Rgb16x2 half[2])
    {
        constexpr const TripleWordMasks& m = Masks::kMasks;
        for (int h = 0; h < 2; ++h) {
            const uint8_t* s = src + 24 * h;
            const __m256i first = LoadLanes(s, s + 48), second = LoadLanes(s + 8, s + 56);
            __m256i channel[3];
            for (int c = 0; c < 3; ++c)
                channel[c] = _mm256_or_si256(_mm256_shuffle_epi8(first, LaneMask(m.first[c])),
                                             _mm256_shuffle_epi8(second, LaneMask(m.second[c])));
            half[h] = PlanesToRgb16x2(channel[0], channel[1], channel[2]);
        }
    }
};

// 4:1:1 with the chroma terms once per group, as PairsToRgb16x2 takes them
// once per pair, thirty-two pixels from 48 bytes.
template <class Masks> struct QuadSteps
{
    static constexpr size_t kStepBytes = 48;

    static __attribute__((target("avx2"))) inline void Load(const uint8_t* src, Rgb16x2 half[2])
    {
        constexpr const QuadWordMasks& m = Masks::kMasks;
        // Groups 0-3 and 4-7 in the two lanes.
        const __m256i first = LoadLanes(src, src + 24), second = LoadLanes(src + 8, src + 32);
        const __m256i chroma = _mm256_or_si256(_mm256_shuffle_epi8(first, LaneMask(m.chroma[0])),
                                               _mm256_shuffle_epi8(second, LaneMask(m.chroma[1])));
        const __m256i centred = _mm256_sub_epi16(_mm256_add_epi16(chroma, chroma), _mm256_set1_epi16(256));
        const __m256i magnitude = _mm256_abs_epi16(centred);
        const __m256i blueRed = ChromaTermOfTwice(centred, magnitude, HalfFactors(kUToBlue, kVToRed));
        const __m256i green =
            SumOfPairLanes(ChromaTermOfTwice(centred, magnitude, HalfFactors(kUToGreen, kVToGreen)));
        for (int h = 0; h < 2; ++h) {
            const __m256i y = _mm256_shuffle_epi8(h == 0 ? first : second, LaneMask(m.luma[h]));
            const __m256i uLane = LaneMask(m.spread[h][0]), vLane = LaneMask(m.spread[h][1]);
            half[h] = {_mm256_add_epi16(y, _mm256_shuffle_epi8(blueRed, vLane)),
                       _mm256_sub_epi16(y, _mm256_shuffle_epi8(green, uLane)),
                       _mm256_add_epi16(y, _mm256_shuffle_epi8(blueRed, uLane))};
        }
    }
};

// Thirty-two pixels per step from Steps::Load (a holding pixels 0-7 and
// 16-23, b pixels 8-15 and 24-31) into the target; returns the pixels done.
template <class Steps, bool RedFirst, bool Rec709, uint32_t PixelBytes>
__attribute__((target("avx2"))) size_t ConvertSteps32(uint8_t* dst, const uint8_t* src, size_t pixels)
{
    const size_t steps = pixels / 32;
    for (size_t k = 0; k < steps; ++k, src += Steps::kStepBytes, dst += 32 * PixelBytes) {
        // Every cache line of the step's source (96 bytes for 4:4:4).
        for (size_t at = 0; at < Steps::kStepBytes; at += 64)
            PrefetchAhead(src + at);
        PrefetchForWriting(dst);
        Rgb16x2 half[2];
        Steps::Load(src, half);
        StorePixels32<RedFirst, Rec709, PixelBytes, true>(dst, half[0], half[1]);
    }
    return steps * 32;
}

// The 256-bit rows of a gathered layout; returns the pixels done.
template <class Gather, bool RedFirst, bool Rec709, uint32_t PixelBytes>
size_t ConvertGatheredAvx2(uint8_t* dst, const uint8_t* src, size_t pixels)
{
    if constexpr (Gather::kPixels == 1)
        return ConvertSteps32<TripleSteps<typename Gather::Words>, RedFirst, Rec709, PixelBytes>(dst, src, pixels);
    else
        return ConvertSteps32<QuadSteps<typename Gather::Words>, RedFirst, Rec709, PixelBytes>(dst, src, pixels);
}

template <class Gather, bool RedFirst, bool Rec709, uint32_t PixelBytes>
__attribute__((target("ssse3"))) size_t ConvertGatheredBlocks(uint8_t* dst, const uint8_t* src, size_t pixels,
                                                              const YuvGroupsVectorForm& form)
{
    // 4:4:4 to grey in 512-bit steps of 64 pixels first, where the processor has them.
    const size_t widest = Gather::kPixels == 1 ? ConvertYuv444GreyAvx512(dst, src, pixels, form) : 0;
    const size_t wide =
        widest + (HasAvx2() ? ConvertGatheredAvx2<Gather, RedFirst, Rec709, PixelBytes>(
                                  dst + widest * PixelBytes, src + widest / 16 * Gather::kBlockBytes, pixels - widest)
                            : 0);
    src += wide / 16 * Gather::kBlockBytes;
    dst += wide * PixelBytes;
    const size_t blocks = (pixels - wide) / 16;
    const __m128i zero = _mm_setzero_si128();
    for (size_t k = 0; k < blocks; ++k, src += Gather::kBlockBytes, dst += 16 * PixelBytes) {
        PrefetchAhead(src);
        PrefetchForWriting(dst);
        __m128i in[3];
        LoadGatherBlocks<Gather>(src, in);
        const __m128i y = GatherChannel<Gather>(in, 0), u = GatherChannel<Gather>(in, 1),
                      v = GatherChannel<Gather>(in, 2);
        const Rgb16 a = PlanesToRgb16(_mm_unpacklo_epi8(y, zero), _mm_unpacklo_epi8(u, zero), _mm_unpacklo_epi8(v, zero));
        const Rgb16 b = PlanesToRgb16(_mm_unpackhi_epi8(y, zero), _mm_unpackhi_epi8(u, zero), _mm_unpackhi_epi8(v, zero));
        StoreBlock<RedFirst, Rec709, PixelBytes>(dst, a, b);
    }
    return wide + blocks * 16;
}

template <bool LumaFirst>
size_t ConvertPairsInOrder(uint8_t* dst, const uint8_t* src, size_t pairs, const YuvGroupsVectorForm& form)
{
    switch (form.pixelBytes) {
    case 1:
        return form.rec709 ? ConvertPairBlocks<LumaFirst, false, true, 1>(dst, src, pairs)
                           : ConvertPairBlocks<LumaFirst, false, false, 1>(dst, src, pairs);
    case 2:
        return form.rec709 ? ConvertPairBlocks<LumaFirst, false, true, 2>(dst, src, pairs)
                           : ConvertPairBlocks<LumaFirst, false, false, 2>(dst, src, pairs);
    case 3:
        return form.redFirst ? ConvertPairBlocks<LumaFirst, true, false, 3>(dst, src, pairs)
                             : ConvertPairBlocks<LumaFirst, false, false, 3>(dst, src, pairs);
    default:
        return form.redFirst ? ConvertPairBlocks<LumaFirst, true, false, 4>(dst, src, pairs)
                             : ConvertPairBlocks<LumaFirst, false, false, 4>(dst, src, pairs);
    }
}

// Any target of a gathered layout; returns the groups done.
template <class Gather, int Pixels>
size_t ConvertGathered(uint8_t* dst, const uint8_t* src, size_t groups, const YuvGroupsVectorForm& form)
{
    const size_t pixels = groups * Pixels;
    size_t done = 0;
    switch (form.pixelBytes) {
    case 1:
        done = form.rec709 ? ConvertGatheredBlocks<Gather, false, true, 1>(dst, src, pixels, form)
                           : ConvertGatheredBlocks<Gather, false, false, 1>(dst, src, pixels, form);
        break;
    case 2:
        done = form.rec709 ? ConvertGatheredBlocks<Gather, false, true, 2>(dst, src, pixels, form)
                           : ConvertGatheredBlocks<Gather, false, false, 2>(dst, src, pixels, form);
        break;
    case 3:
        done = form.redFirst ? ConvertGatheredBlocks<Gather, true, false, 3>(dst, src, pixels, form)
                             : ConvertGatheredBlocks<Gather, false, false, 3>(dst, src, pixels, form);
        break;
    default:
        done = form.redFirst ? ConvertGatheredBlocks<Gather, true, false, 4>(dst, src, pixels, form)
                             : ConvertGatheredBlocks<Gather, false, false, 4>(dst, src, pixels, form);
        break;
    }
    return done / Pixels;
}

} // namespace

size_t ConvertFilteredRowVector(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                size_t rowBytes, size_t pairs, ChromaTaps taps,
                                const YuvGroupsVectorForm& form)
{
    if (!HasAvx2() || form.pixelBytes < 1 || form.pixelBytes > 4)
        return 0;
    switch (taps) {
    case ChromaTaps::Two:
        return ConvertFilteredRowForm<ChromaTaps::Two>(dst, y, u, v, rowBytes, pairs, form);
    case ChromaTaps::Four:
        return ConvertFilteredRowForm<ChromaTaps::Four>(dst, y, u, v, rowBytes, pairs, form);
    case ChromaTaps::Eight:
        return ConvertFilteredRowForm<ChromaTaps::Eight>(dst, y, u, v, rowBytes, pairs, form);
    }
    return 0;
}

size_t ConvertYuvGroupsVector(uint8_t* dst, const uint8_t* src, size_t groups, const YuvGroupsVectorForm& form)
{
    if (!HasSsse3() || form.pixelBytes < 1 || form.pixelBytes > 4)
        return 0;
    switch (form.layout) {
    case YuvVectorLayout::Uyvy:
        return ConvertPairsInOrder<false>(dst, src, groups, form);
    case YuvVectorLayout::Yuyv:
        return ConvertPairsInOrder<true>(dst, src, groups, form);
    case YuvVectorLayout::Yuv:
        return ConvertGathered<GroupGather<3, 1, 1, 2, 0>, 1>(dst, src, groups, form);
    case YuvVectorLayout::Uyv:
        return ConvertGathered<GroupGather<3, 1, 0, 2, 1>, 1>(dst, src, groups, form);
    case YuvVectorLayout::Uyyvyy:
        return ConvertGathered<GroupGather<6, 4, 0, 3, 1, 2, 4, 5>, 4>(dst, src, groups, form);
    case YuvVectorLayout::Yyuyyv:
        return ConvertGathered<GroupGather<6, 4, 2, 5, 0, 1, 3, 4>, 4>(dst, src, groups, form);
    }
    return 0;
}

} // namespace lrx::imgtf
