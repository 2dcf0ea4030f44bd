// Luminance of 2x2 Bayer windows in AVX2 without sorting the samples into
// red, green and blue first. With the greens' truncating mean written as
//   w * ((g1 + g2) >> 1) = (w / 2) * g1 + (w / 2) * g2 - (w / 2) * ((g1 ^ g2) & 1)
// (both green weights are even), the weighted sum is linear in the four
// samples of a window, so a row pair of samples multiplied by per-column
// weights and summed pairwise gives it: the byte rows of 8-bit samples with
// _mm256_maddubs_epi16, the word rows of 16-bit samples with _mm256_madd_epi16.
// Samples enter as signed values (sample - 2^(bits - 1)); the weights add up to
// 256, so the true sum is the lane's sum plus 2^(bits + 7).
//
// Windows of even and odd columns take separate lanes: the even ones from the
// rows loaded at column x, the odd ones from the rows loaded at x + 1.
// Call these functions only when HasAvx2() is true.
#pragma once

#include "BayerLayout.h"
#include "VectorTargets.h"

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

#define IMGTF_AVX2_LANES __attribute__((target("avx2")))

namespace lrx::imgtf::bayer_luma {

// A mono row reads its bottom row for the first time (the top one was the
// bottom one of the row before); the row below that comes next. Asking for
// the bytes of that row each step reads here gives them a whole row's time to
// arrive from the L3: asking 2 kB ahead in the bottom row left the rows
// waiting on it (12-bit words to Mono8: 2.1 ms against 1.5 ms).
inline void PrefetchRowBelow(const uint8_t* at)
{
    _mm_prefetch(reinterpret_cast<const char*>(at), _MM_HINT_T0);
}

// Rows of bytes (half as long) do as well asking 2 kB ahead in the bottom row.
inline void PrefetchAhead(const uint8_t* at)
{
    _mm_prefetch(reinterpret_cast<const char*>(at) + 2048, _MM_HINT_T0);
}

// Weights of one window's samples by position, and where its greens lie:
// on the diagonal (top left, bottom right) or the other one.
struct WindowWeights
{
    int32_t top[2], bottom[2];
    bool greensOnDiagonal;
};

// The window whose top-left sample is in column parity `parity` of row y;
// green is the weight of the greens' mean (even).
inline WindowWeights WeightsOfWindow(uint32_t pattern, size_t parity, size_t y, int32_t red, int32_t green,
                                     int32_t blue)
{
    const WindowRoles roles = RolesOfWindow(pattern, parity, y, 2);
    int32_t w[4];
    w[roles.red] = red;
    w[roles.green1] = green / 2;
    w[roles.green2] = green / 2;
    w[roles.blue] = blue;
    return WindowWeights{{w[0], w[1]}, {w[2], w[3]}, roles.green1 == 0 || roles.green2 == 0};
}

// The weights of a row pair in lanes of two 8-bit samples (16 bits) or of
// two 16-bit samples (32 bits): lane k of the even sums is window x + 2k, of
// the odd sums window x + 2k + 1.
struct LumaLanes
{
    __m256i topEven, bottomEven, topOdd, bottomOdd; // weight pairs (unsigned for bytes)
    __m256i greenEven, greenOdd;                    // minus half the green weight, on the parity's sample
    __m256i diagonal, antiDiagonal;                 // bit 0 of the samples whose greens lie there
    __m256i bias;                                   // rounding term, plus 2^23 for words
};

IMGTF_AVX2_LANES inline __m256i PairLanes(int32_t low, int32_t high, bool words)
{
    if (words)
        return _mm256_set1_epi32(
            static_cast<int32_t>((static_cast<uint32_t>(low) & 0xFFFFu) | static_cast<uint32_t>(high) << 16));
    return _mm256_set1_epi16(static_cast<int16_t>((low & 0xFF) | (high & 0xFF) << 8));
}

IMGTF_AVX2_LANES inline LumaLanes LumaLanesOf(uint32_t pattern, size_t y, bool rec709, bool words)
{
    const int32_t red = rec709 ? 54 : 77, green = rec709 ? 184 : 150, blue = rec709 ? 18 : 29;
    const int32_t round = rec709 ? 128 : 0;
    const WindowWeights even = WeightsOfWindow(pattern, 0, y, red, green, blue);
    const WindowWeights odd = WeightsOfWindow(pattern, 1, y, red, green, blue);
    // The windows of the two parities have their greens on different diagonals.
    const int32_t onDiagonal = even.greensOnDiagonal ? 1 : 0;
    return LumaLanes{PairLanes(even.top[0], even.top[1], words),
                     PairLanes(even.bottom[0], even.bottom[1], words),
                     PairLanes(odd.top[0], odd.top[1], words),
                     PairLanes(odd.bottom[0], odd.bottom[1], words),
                     PairLanes(-green / 2, 0, words),
                     PairLanes(0, -green / 2, words),
                     PairLanes(onDiagonal, 1 - onDiagonal, words),
                     PairLanes(1 - onDiagonal, onDiagonal, words),
                     words ? _mm256_set1_epi32((1 << 23) + round)
                           : _mm256_set1_epi16(static_cast<int16_t>(round))};
}

// Luminance bytes of windows x .. x + 31 from the samples of the top row at
// x (t0) and x + 1 (t1) and of the bottom row at x (b0) and x + 1 (b1), each
// vector in the same byte order; the result has that order too.
template <bool Rounded>
IMGTF_AVX2_LANES inline __m256i ByteLuma32(const LumaLanes& k, __m256i t0, __m256i t1, __m256i b0, __m256i b1)
{
    // Greens on the diagonal: top x and bottom x + 1; on the other one: top x + 1 and bottom x.
    const __m256i parity = _mm256_or_si256(_mm256_and_si256(_mm256_xor_si256(t0, b1), k.diagonal),
                                           _mm256_and_si256(_mm256_xor_si256(t1, b0), k.antiDiagonal));
    const __m256i flip = _mm256_set1_epi8(-128);
    __m256i even = _mm256_add_epi16(_mm256_maddubs_epi16(k.topEven, _mm256_xor_si256(t0, flip)),
                                    _mm256_maddubs_epi16(k.bottomEven, _mm256_xor_si256(b0, flip)));
    __m256i odd = _mm256_add_epi16(_mm256_maddubs_epi16(k.topOdd, _mm256_xor_si256(t1, flip)),
                                   _mm256_maddubs_epi16(k.bottomOdd, _mm256_xor_si256(b1, flip)));
    even = _mm256_add_epi16(even, _mm256_maddubs_epi16(parity, k.greenEven));
    odd = _mm256_add_epi16(odd, _mm256_maddubs_epi16(parity, k.greenOdd));
    if constexpr (Rounded) {
        even = _mm256_add_epi16(even, k.bias);
        odd = _mm256_add_epi16(odd, k.bias);
    }
    // Each lane holds the sum minus 2^15 modulo 2^16 (the sum is below 2^16):
    // flipping bit 15 adds it back, here after the shift as bit 7 of each byte.
    const __m256i luma = _mm256_or_si256(
        _mm256_srli_epi16(even, 8), _mm256_and_si256(odd, _mm256_set1_epi16(static_cast<int16_t>(0xFF00))));
    return _mm256_xor_si256(luma, flip);
}

// Weighted sums of windows x .. x + 15 (before the final shift) from full-scale
// samples of the top row at x (t0) and x + 1 (t1) and of the bottom row (b0,
// b1): the even windows' in `even`, the odd ones' in `odd`, 32-bit lanes.
IMGTF_AVX2_LANES inline void WordLumaSums16(const LumaLanes& k, __m256i t0, __m256i t1, __m256i b0,
                                            __m256i b1, __m256i& even, __m256i& odd)
{
    const __m256i parity = _mm256_or_si256(_mm256_and_si256(_mm256_xor_si256(t0, b1), k.diagonal),
                                           _mm256_and_si256(_mm256_xor_si256(t1, b0), k.antiDiagonal));
    const __m256i flip = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
    even = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_xor_si256(t0, flip), k.topEven),
                                             _mm256_madd_epi16(_mm256_xor_si256(b0, flip), k.bottomEven)),
                            _mm256_add_epi32(_mm256_madd_epi16(parity, k.greenEven), k.bias));
    odd = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_xor_si256(t1, flip), k.topOdd),
                                            _mm256_madd_epi16(_mm256_xor_si256(b1, flip), k.bottomOdd)),
                           _mm256_add_epi32(_mm256_madd_epi16(parity, k.greenOdd), k.bias));
}

// The same lanes in 512-bit registers (every lane pattern repeats within 32 bits).
struct LumaLanes512
{
    __m512i topEven, bottomEven, topOdd, bottomOdd, greenEven, greenOdd, diagonal, antiDiagonal, bias;
};

IMGTF_AVX512 inline LumaLanes512 Widened(const LumaLanes& k)
{
    return LumaLanes512{
        _mm512_maskz_broadcast_i64x4(0xFF, k.topEven),   _mm512_maskz_broadcast_i64x4(0xFF, k.bottomEven),
        _mm512_maskz_broadcast_i64x4(0xFF, k.topOdd),    _mm512_maskz_broadcast_i64x4(0xFF, k.bottomOdd),
        _mm512_maskz_broadcast_i64x4(0xFF, k.greenEven), _mm512_maskz_broadcast_i64x4(0xFF, k.greenOdd),
        _mm512_maskz_broadcast_i64x4(0xFF, k.diagonal),  _mm512_maskz_broadcast_i64x4(0xFF, k.antiDiagonal),
        _mm512_maskz_broadcast_i64x4(0xFF, k.bias)};
}

// ByteLuma32 over 64 windows, from samples already flipped to signed
// (sample ^ 0x80: the greens' parity is the same between flipped samples).
// The 16-bit sums hold the sum minus 2^15; the flip of bit 15 back is folded
// into the bias when there is one.
template <bool Rounded>
IMGTF_AVX512 inline __m512i ByteLuma64(const LumaLanes512& k, __m512i t0, __m512i t1, __m512i b0, __m512i b1)
{
    // (a ^ b) & c in one ternary logic operation each.
    const __m512i parity = _mm512_or_si512(_mm512_ternarylogic_epi32(t0, b1, k.diagonal, 0x28),
                                           _mm512_ternarylogic_epi32(t1, b0, k.antiDiagonal, 0x28));
    __m512i even =
        _mm512_add_epi16(_mm512_maddubs_epi16(k.topEven, t0), _mm512_maddubs_epi16(k.bottomEven, b0));
    __m512i odd = _mm512_add_epi16(_mm512_maddubs_epi16(k.topOdd, t1), _mm512_maddubs_epi16(k.bottomOdd, b1));
    even = _mm512_add_epi16(even, _mm512_maddubs_epi16(parity, k.greenEven));
    odd = _mm512_add_epi16(odd, _mm512_maddubs_epi16(parity, k.greenOdd));
    if constexpr (Rounded) {
        const __m512i bias = _mm512_xor_si512(k.bias, _mm512_set1_epi16(static_cast<int16_t>(0x8000)));
        even = _mm512_add_epi16(even, bias);
        odd = _mm512_add_epi16(odd, bias);
    }
    // Byte 2j the top byte of even lane j, byte 2j + 1 that of odd lane j.
    alignas(64) static constexpr uint8_t kTops[64] = {
        1,  65,  3,  67,  5,  69,  7,  71,  9,  73,  11, 75,  13, 77,  15, 79,  17, 81,  19, 83,  21, 85,
        23, 87,  25, 89,  27, 91,  29, 93,  31, 95,  33, 97,  35, 99,  37, 101, 39, 103, 41, 105, 43, 107,
        45, 109, 47, 111, 49, 113, 51, 115, 53, 117, 55, 119, 57, 121, 59, 123, 61, 125, 63, 127};
    const __m512i luma = _mm512_permutex2var_epi8(even, _mm512_load_si512(kTops), odd);
    return Rounded ? luma : _mm512_xor_si512(luma, _mm512_set1_epi8(-128));
}

// The first n bytes of 64 (none for n <= 0): masks of the loads and stores
// that stop at a row's end.
IMGTF_AVX512 inline __mmask64 FirstBytes(ptrdiff_t n)
{
    return _cvtu64_mask64(n <= 0 ? 0 : n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1);
}

// Bytes 1 .. 64 of the 128 bytes of first and then next.
IMGTF_AVX512 inline __m512i OneByteOn512(__m512i first, __m512i next)
{
    alignas(64) static constexpr uint8_t kOn[64] = {
        1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
        23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
        45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64};
    return _mm512_permutex2var_epi8(first, _mm512_load_si512(kOn), next);
}

} // namespace lrx::imgtf::bayer_luma
