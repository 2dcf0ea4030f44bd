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

} // namespace lrx::imgtf
