#include "GreyPixelRows.h"

#include <immintrin.h>

namespace lrx::imgtf {

__attribute__((target("avx2"))) size_t GreyWordsToQuadsAvx2(uint8_t* dst, const uint8_t* words, size_t count,
                                                             uint32_t shift)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the samples are loaded as native words");
    const __m128i by = _mm_cvtsi32_si128(static_cast<int>(shift));
    // The shuffle copies each lane's low byte (the grey value; the bits above
    // it are dropped with the other bytes) into the pixel's first three.
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1, 0, 0, 0, -1, 4, 4,
                                            4, -1, 8, 8, 8, -1, 12, 12, 12, -1);
    const __m256i fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 2 * i));
        const __m256i samples = _mm256_srl_epi32(_mm256_cvtepu16_epi32(w), by);
        __m256i* at = reinterpret_cast<__m256i*>(dst + 4 * i);
        const __m256i grey = _mm256_shuffle_epi8(samples, spread);
        _mm256_storeu_si256(at, _mm256_blendv_epi8(grey, _mm256_loadu_si256(at), fourth));
    }
    return i;
}

namespace {

#define IMGTF_AVX2 __attribute__((target("avx2")))

// Sixteen samples as the grey bytes they become, one per 16-bit lane.
template <bool BigEndian> IMGTF_AVX2 inline __m256i GreyLanes(const uint8_t* at, __m128i shift)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the samples are loaded as native words");
    __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    if constexpr (BigEndian)
        w = _mm256_shuffle_epi8(w, _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1,
                                                    0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    return _mm256_and_si256(_mm256_srl_epi16(w, shift), _mm256_set1_epi16(0xFF));
}

template <bool BigEndian>
IMGTF_AVX2 size_t Row(uint8_t* out, const uint8_t* words, size_t count, uint32_t shift)
{
    const __m128i by = _mm_cvtsi32_si128(static_cast<int>(shift));
    size_t x = 0;
    for (; x + 32 <= count; x += 32) {
        // Without it the source streams in at about half the speed when it is not in the cache.
        _mm_prefetch(reinterpret_cast<const char*>(words + 2 * x + 2048), _MM_HINT_T0);
        const __m256i packed = _mm256_packus_epi16(GreyLanes<BigEndian>(words + 2 * x, by),
                                                   GreyLanes<BigEndian>(words + 2 * x + 32, by));
        // packus interleaves the 128-bit halves; the permute puts them back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    if (x + 16 <= count) {
        const __m256i v = GreyLanes<BigEndian>(words + 2 * x, by);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(packed));
        x += 16;
    }
    return x;
}

} // namespace

IMGTF_AVX2 size_t GreyWordsToBytesAvx2(uint8_t* out, const uint8_t* words, size_t count, uint32_t shift,
                                       bool bigEndian)
{
    return bigEndian ? Row<true>(out, words, count, shift) : Row<false>(out, words, count, shift);
}

} // namespace lrx::imgtf
