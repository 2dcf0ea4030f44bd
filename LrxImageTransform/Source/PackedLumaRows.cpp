#include "PackedLumaRows.h"

#include <immintrin.h>

namespace lrx::imgtf {
namespace {

#define IMGTF_AVX2 __attribute__((target("avx2")))

struct Weights256
{
    __m256i red, green, blue, round, lowByte;
};

IMGTF_AVX2 inline __m256i Load(const uint16_t* at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Luminance of the 16 windows starting at column x, one per 16-bit lane.
template <bool RedEven> IMGTF_AVX2 inline __m256i Luma16(const uint16_t* red, const uint16_t* blue, const Weights256& w)
{
    const __m256i r0 = Load(red), r1 = Load(red + 1), b0 = Load(blue), b1 = Load(blue + 1);
    // Even windows start on the red column when RedEven: odd lanes take the other column.
    constexpr int kOdd = RedEven ? 0xAA : 0x55;
    const __m256i r = _mm256_blend_epi16(r0, r1, kOdd);
    const __m256i b = _mm256_blend_epi16(b1, b0, kOdd);
    const __m256i g1 = _mm256_blend_epi16(r1, r0, kOdd);
    const __m256i g2 = _mm256_blend_epi16(b0, b1, kOdd);
    // (g1 + g2) >> 1 without the 17th bit.
    const __m256i g = _mm256_add_epi16(_mm256_and_si256(g1, g2), _mm256_srli_epi16(_mm256_xor_si256(g1, g2), 1));
    const __m256i high = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(r, 8), w.red),
                         _mm256_mullo_epi16(_mm256_srli_epi16(g, 8), w.green)),
        _mm256_mullo_epi16(_mm256_srli_epi16(b, 8), w.blue));
    const __m256i low = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(r, w.lowByte), w.red),
                         _mm256_mullo_epi16(_mm256_and_si256(g, w.lowByte), w.green)),
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(b, w.lowByte), w.blue), w.round));
    return _mm256_srli_epi16(_mm256_add_epi16(high, _mm256_srli_epi16(low, 8)), 8);
}

template <bool RedEven>
IMGTF_AVX2 size_t Row(uint8_t* out, const uint16_t* red, const uint16_t* blue, size_t count, const Weights256& w)
{
    size_t x = 0;
    for (; x + 32 <= count; x += 32) {
        const __m256i lo = Luma16<RedEven>(red + x, blue + x, w);
        const __m256i hi = Luma16<RedEven>(red + x + 16, blue + x + 16, w);
        // packus interleaves the 128-bit halves; the permute puts them back in order.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), bytes);
    }
    if (x + 16 <= count) {
        const __m256i v = Luma16<RedEven>(red + x, blue + x, w);
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), bytes);
        x += 16;
    }
    return x;
}

} // namespace

IMGTF_AVX2 size_t PackedLuma8RowAvx2(uint8_t* out, const uint16_t* red, const uint16_t* blue, size_t count,
                                     bool redEven, LumaWeights16 weights)
{
    const Weights256 w{_mm256_set1_epi16(static_cast<short>(weights.red)),
                       _mm256_set1_epi16(static_cast<short>(weights.green)),
                       _mm256_set1_epi16(static_cast<short>(weights.blue)),
                       _mm256_set1_epi16(static_cast<short>(weights.round)), _mm256_set1_epi16(0xFF)};
    return redEven ? Row<true>(out, red, blue, count, w) : Row<false>(out, red, blue, count, w);
}

} // namespace lrx::imgtf
