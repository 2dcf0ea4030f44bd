#include "RgbFamilyRows.h"

#include "BayerLayout.h"

#include <immintrin.h>
#include <type_traits>

namespace lrx::imgtf {
namespace {

#define IMGTF_AVX2 __attribute__((target("avx2")))

// Bytes requested this far ahead of the loads (and of the stores): with the
// loop's own arithmetic the processor alone keeps too few cache lines in
// flight to stream buffers that do not fit the cache. One request per 64 bytes.
constexpr size_t kPrefetchAhead = 2048;
constexpr size_t kStorePrefetchAhead = 1024;

inline void Prefetch(const uint8_t* at)
{
    _mm_prefetch(reinterpret_cast<const char*>(at), _MM_HINT_T0);
}

// The luminance of a pixel held in a 32-bit lane as bytes (c0, g, c2, g), c0
// weighted w0 and c2 weighted w2: the weights add up to 256, so pmaddubsw can
// weigh (c0, g) by (w0, 128 - w0) and (c2, g) by (w2, 128 - w2) with signed
// byte weights and 16-bit sums below 2^15; pmaddwd adds the two into the
// plain loop's sum.
template <uint32_t W0, uint32_t Wg, uint32_t W2> struct PairWeights
{
    static_assert(W0 + Wg + W2 == 256 && W0 >= 1 && W0 <= 127 && W2 >= 1 && W2 <= 127);
    static constexpr int kBytes = int(W0 | (128 - W0) << 8 | W2 << 16 | (128 - W2) << 24);
};

template <class Weights, bool RedFirst>
using LaneWeights = std::conditional_t<RedFirst, PairWeights<Weights::kRed, Weights::kGreen, Weights::kBlue>,
                                       PairWeights<Weights::kBlue, Weights::kGreen, Weights::kRed>>;

IMGTF_AVX2 inline __m256i Load32(const uint8_t* at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

IMGTF_AVX2 inline void Store32(uint8_t* at, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v);
}

// Byte order within each 32-bit lane of a widened pixel: (c0, c1, c2, 0), or
// (c2, c1, c0, 0) when swap.
IMGTF_AVX2 inline __m256i ThreeToFourOrder(bool swap)
{
    const char a = swap ? 2 : 0, c = swap ? 0 : 2, z = -128;
    return _mm256_setr_epi8(a, 1, c, z, a + 3, 4, c + 3, z, a + 6, 7, c + 6, z, a + 9, 10, c + 9, z, a + 4, 5,
                            c + 4, z, a + 7, 8, c + 7, z, a + 10, 11, c + 10, z, a + 13, 14, c + 13, z);
}

// (c0, g, c2, g) from three-byte pixels.
IMGTF_AVX2 inline __m256i DoubledGreenOrder3()
{
    return _mm256_setr_epi8(0, 1, 2, 1, 3, 4, 5, 4, 6, 7, 8, 7, 9, 10, 11, 10, 4, 5, 6, 5, 7, 8, 9, 8, 10, 11,
                            12, 11, 13, 14, 15, 14);
}

// (c0, g, c2, g) from four-byte pixels.
IMGTF_AVX2 inline __m256i DoubledGreenOrder4()
{
    return _mm256_setr_epi8(0, 1, 2, 1, 4, 5, 6, 5, 8, 9, 10, 9, 12, 13, 14, 13, 0, 1, 2, 1, 4, 5, 6, 5, 8, 9,
                            10, 9, 12, 13, 14, 13);
}

// Eight pixels as 32-bit lanes in the given byte order: four-byte pixels from
// one load; three-byte pixels from exactly their 24 bytes, the upper half
// loaded from byte 8 so that pixels 4..7 sit at its bytes 4..15.
template <size_t SourceBytes> IMGTF_AVX2 inline __m256i Pixels8(const uint8_t* source, __m256i order)
{
    if constexpr (SourceBytes == 4)
        return _mm256_shuffle_epi8(Load32(source), order);
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 8));
    return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), order);
}

struct LumaConstants
{
    __m256i order, weights, ones, round;
};

// Luminance of eight pixels, one per 32-bit lane (0..255).
template <size_t SourceBytes, bool Round>
IMGTF_AVX2 inline __m256i Luma8Pixels(const uint8_t* source, const LumaConstants& k)
{
    const __m256i p = Pixels8<SourceBytes>(source, k.order);
    __m256i sum = _mm256_madd_epi16(_mm256_maddubs_epi16(p, k.weights), k.ones);
    if constexpr (Round)
        sum = _mm256_add_epi32(sum, k.round);
    return _mm256_srli_epi32(sum, 8);
}

// The packs work within 128-bit halves: afterwards 32-bit lane d of the lower
// half holds pixels 8 d .. 8 d + 3, lane d of the upper half the next four.
IMGTF_AVX2 inline __m256i PixelOrder()
{
    return _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
}

template <size_t SourceBytes, class Weights, bool RedFirst>
IMGTF_AVX2 size_t LumaRow(uint8_t* out, const uint8_t* source, size_t count)
{
    constexpr bool kRound = Weights::kRound != 0;
    const LumaConstants k{SourceBytes == 4 ? DoubledGreenOrder4() : DoubledGreenOrder3(),
                          _mm256_set1_epi32(LaneWeights<Weights, RedFirst>::kBytes), _mm256_set1_epi16(1),
                          _mm256_set1_epi32(int(Weights::kRound))};
    const __m256i order = PixelOrder();
    size_t x = 0;
    for (; x + 32 <= count; x += 32) {
        const uint8_t* s = source + SourceBytes * x;
        Prefetch(s + kPrefetchAhead);
        Prefetch(s + kPrefetchAhead + 64);
        Prefetch(out + x + kStorePrefetchAhead);
        const __m256i a = Luma8Pixels<SourceBytes, kRound>(s, k);
        const __m256i b = Luma8Pixels<SourceBytes, kRound>(s + 8 * SourceBytes, k);
        const __m256i c = Luma8Pixels<SourceBytes, kRound>(s + 16 * SourceBytes, k);
        const __m256i d = Luma8Pixels<SourceBytes, kRound>(s + 24 * SourceBytes, k);
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
        Store32(out + x, _mm256_permutevar8x32_epi32(bytes, order));
    }
    for (; x + 8 <= count; x += 8) {
        const __m256i a = Luma8Pixels<SourceBytes, kRound>(source + SourceBytes * x, k);
        const __m256i words = _mm256_packus_epi32(a, a);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), order);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(bytes));
    }
    return x;
}

template <size_t SourceBytes, class Weights>
IMGTF_AVX2 size_t LumaRow(uint8_t* out, const uint8_t* source, size_t count, bool redFirst)
{
    return redFirst ? LumaRow<SourceBytes, Weights, true>(out, source, count)
                    : LumaRow<SourceBytes, Weights, false>(out, source, count);
}

template <size_t SourceBytes>
IMGTF_AVX2 size_t LumaRow(uint8_t* out, const uint8_t* source, size_t count, bool redFirst, bool rec709)
{
    return rec709 ? LumaRow<SourceBytes, Rec709>(out, source, count, redFirst)
                  : LumaRow<SourceBytes, Rec601>(out, source, count, redFirst);
}

template <bool Swap> IMGTF_AVX2 size_t ThreeToFourRow(uint8_t* out, const uint8_t* source, size_t count)
{
    const __m256i order = ThreeToFourOrder(Swap);
    const __m256i keep = _mm256_set1_epi32(int(0xFF000000u));
    size_t x = 0;
    for (; x + 16 <= count; x += 16) {
        uint8_t* at = out + 4 * x;
        Prefetch(source + 3 * x + kPrefetchAhead);
        Prefetch(at + kPrefetchAhead);
        const __m256i a = Pixels8<3>(source + 3 * x, order);
        const __m256i b = Pixels8<3>(source + 3 * x + 24, order);
        Store32(at, _mm256_or_si256(_mm256_and_si256(Load32(at), keep), a));
        Store32(at + 32, _mm256_or_si256(_mm256_and_si256(Load32(at + 32), keep), b));
    }
    if (x + 8 <= count) {
        uint8_t* at = out + 4 * x;
        Store32(at, _mm256_or_si256(_mm256_and_si256(Load32(at), keep), Pixels8<3>(source + 3 * x, order)));
        x += 8;
    }
    return x;
}

} // namespace

IMGTF_AVX2 size_t Luma8RowAvx2(uint8_t* out, const uint8_t* source, size_t count, size_t sourceBytes,
                               bool redFirst, bool rec709)
{
    return sourceBytes == 4 ? LumaRow<4>(out, source, count, redFirst, rec709)
                            : LumaRow<3>(out, source, count, redFirst, rec709);
}

IMGTF_AVX2 size_t ThreeToFourBytesRowAvx2(uint8_t* out, const uint8_t* source, size_t count, bool swapRedBlue)
{
    return swapRedBlue ? ThreeToFourRow<true>(out, source, count) : ThreeToFourRow<false>(out, source, count);
}

} // namespace lrx::imgtf
