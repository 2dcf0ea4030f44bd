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

// The weighted sum of 8-bit values, without the rounding term.
IMGTF_AVX2 inline __m256i Weigh(__m256i r, __m256i g, __m256i b, const Weights256& w)
{
    return _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(r, w.red), _mm256_mullo_epi16(g, w.green)),
                            _mm256_mullo_epi16(b, w.blue));
}

// Luminance of the 16 windows starting at column x, one per 16-bit lane; Cut8:
// of the samples' top bytes, as LumaStage<Weights, 8, false> over them.
template <bool RedEven, bool Cut8>
IMGTF_AVX2 inline __m256i Luma16(const uint16_t* red, const uint16_t* blue, const Weights256& w)
{
    __m256i r0 = Load(red), r1 = Load(red + 1), b0 = Load(blue), b1 = Load(blue + 1);
    if constexpr (Cut8) {
        r0 = _mm256_srli_epi16(r0, 8);
        r1 = _mm256_srli_epi16(r1, 8);
        b0 = _mm256_srli_epi16(b0, 8);
        b1 = _mm256_srli_epi16(b1, 8);
    }
    // Even windows start on the red column when RedEven: odd lanes take the other column.
    constexpr int kOdd = RedEven ? 0xAA : 0x55;
    const __m256i r = _mm256_blend_epi16(r0, r1, kOdd);
    const __m256i b = _mm256_blend_epi16(b1, b0, kOdd);
    const __m256i g1 = _mm256_blend_epi16(r1, r0, kOdd);
    const __m256i g2 = _mm256_blend_epi16(b0, b1, kOdd);
    // (g1 + g2) >> 1 without the 17th bit.
    const __m256i g = _mm256_add_epi16(_mm256_and_si256(g1, g2), _mm256_srli_epi16(_mm256_xor_si256(g1, g2), 1));
    if constexpr (Cut8)
        return _mm256_srli_epi16(_mm256_add_epi16(Weigh(r, g, b, w), w.round), 8);
    const __m256i high = Weigh(_mm256_srli_epi16(r, 8), _mm256_srli_epi16(g, 8), _mm256_srli_epi16(b, 8), w);
    const __m256i low = _mm256_add_epi16(
        Weigh(_mm256_and_si256(r, w.lowByte), _mm256_and_si256(g, w.lowByte), _mm256_and_si256(b, w.lowByte), w),
        w.round);
    return _mm256_srli_epi16(_mm256_add_epi16(high, _mm256_srli_epi16(low, 8)), 8);
}

template <bool RedEven, bool Cut8>
IMGTF_AVX2 size_t Row(uint8_t* out, const uint16_t* red, const uint16_t* blue, size_t count, const Weights256& w)
{
    size_t x = 0;
    for (; x + 32 <= count; x += 32) {
        const __m256i lo = Luma16<RedEven, Cut8>(red + x, blue + x, w);
        const __m256i hi = Luma16<RedEven, Cut8>(red + x + 16, blue + x + 16, w);
        // packus interleaves the 128-bit halves; the permute puts them back in order.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), bytes);
    }
    if (x + 16 <= count) {
        const __m256i v = Luma16<RedEven, Cut8>(red + x, blue + x, w);
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), bytes);
        x += 16;
    }
    return x;
}

} // namespace

IMGTF_AVX2 size_t PackedLuma8RowAvx2(uint8_t* out, const uint16_t* red, const uint16_t* blue, size_t count,
                                     bool redEven, bool cut8, LumaWeights16 weights)
{
    const Weights256 w{_mm256_set1_epi16(static_cast<short>(weights.red)),
                       _mm256_set1_epi16(static_cast<short>(weights.green)),
                       _mm256_set1_epi16(static_cast<short>(weights.blue)),
                       _mm256_set1_epi16(static_cast<short>(weights.round)), _mm256_set1_epi16(0xFF)};
    if (cut8)
        return redEven ? Row<true, true>(out, red, blue, count, w) : Row<false, true>(out, red, blue, count, w);
    return redEven ? Row<true, false>(out, red, blue, count, w) : Row<false, false>(out, red, blue, count, w);
}

} // namespace lrx::imgtf
