// The luminance of Luminance.h for 8-bit red, green and blue held as byte
// pairs in 256-bit registers: the green weight is split in two,
// (wr r + wg1 g) + (wb b + wg2 g), so that each byte multiply-add stays within
// the signed 16 bits of maddubs (at most 128 x 255) and the total below 2^16.
// Only for functions compiled for AVX2 that run after HasAvx2() said yes.
#pragma once

#include <cstdint>
#include <immintrin.h>

namespace lrx::imgtf {

// Two signed byte weights for _mm256_maddubs_epi16: `first` for the even
// byte of each word, `second` for the odd one.
constexpr short ByteWeightPair(int first, int second)
{
    return static_cast<short>(static_cast<uint16_t>((second & 0xFF) << 8 | (first & 0xFF)));
}

// Sixteen luminance words from red-green and blue-green byte pairs (red and
// blue in the even bytes).
template <bool Rec709> __attribute__((target("avx2"))) inline __m256i LumaOfBytePairs(__m256i rg, __m256i bg)
{
    const __m256i redGreen = _mm256_set1_epi16(Rec709 ? ByteWeightPair(54, 74) : ByteWeightPair(77, 51));
    const __m256i blueGreen = _mm256_set1_epi16(Rec709 ? ByteWeightPair(18, 110) : ByteWeightPair(29, 99));
    const __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(rg, redGreen), _mm256_maddubs_epi16(bg, blueGreen));
    return _mm256_srli_epi16(Rec709 ? _mm256_add_epi16(sum, _mm256_set1_epi16(128)) : sum, 8);
}

} // namespace lrx::imgtf
