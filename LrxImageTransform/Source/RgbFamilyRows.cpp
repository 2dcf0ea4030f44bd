#include "RgbFamilyRows.h"

#include "BayerLayout.h"

#include <immintrin.h>
#include <type_traits>

namespace lrx::imgtf {
namespace {

#define IMGTF_AVX2 __attribute__((target("avx2")))

// Source bytes requested this far ahead of the loads: with the loop's own
// arithmetic the processor alone keeps too few cache lines in flight to
// stream a source that does not fit the cache (one prefetch per 64 bytes).
constexpr size_t kPrefetchAhead = 2048;

// The luminance of a pixel held in a 32-bit lane as bytes (c0, g, c2, x), c0
// weighted w0 and c2 weighted w2: pmaddubsw takes signed byte weights, so it
// weighs (c0, g) by (w0 - 1, wg - 256) and (c2, x) by (w2, 0), and the low
// word of the lane itself (c0 + 256 g) adds back what those weights leave
// out. The 16-bit pair sums then stay within the instruction's range, and the
// 32-bit total w0 c0 + wg g + w2 c2 + round is the plain loop's sum.
template <uint32_t W0, uint32_t Wg, uint32_t W2> struct PairWeights
{
    static constexpr int kFirst = int(W0) - 1, kGreen = int(Wg) - 256, kThird = int(W2);
    static_assert(kFirst >= -128 && kFirst <= 127 && kGreen >= -128 && kGreen <= 127 && kThird <= 127);
    static constexpr int Positive(int w) { return w > 0 ? w : 0; }
    static constexpr int Negative(int w) { return w < 0 ? w : 0; }
    static_assert(255 * (Positive(kFirst) + Positive(kGreen)) <= 32767 &&
                  255 * (Negative(kFirst) + Negative(kGreen)) >= -32768);
    static constexpr int kBytes =
        int(uint32_t(uint8_t(kFirst)) | uint32_t(uint8_t(kGreen)) << 8 | uint32_t(uint8_t(kThird)) << 16);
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

// Eight three-byte pixels as 32-bit lanes (c0, c1, c2, 0), or (c2, c1, c0, 0)
// when Swap. Reads exactly the 24 source bytes: the upper half is loaded from
// byte 8, so pixels 4..7 sit at its bytes 4..15.
template <bool Swap> IMGTF_AVX2 inline __m256i Widen8(const uint8_t* source)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 8));
    constexpr char a = Swap ? 2 : 0, c = Swap ? 0 : 2, z = -128;
    const __m256i order =
        _mm256_setr_epi8(a, 1, c, z, a + 3, 4, c + 3, z, a + 6, 7, c + 6, z, a + 9, 10, c + 9, z, a + 4, 5,
                         c + 4, z, a + 7, 8, c + 7, z, a + 10, 11, c + 10, z, a + 13, 14, c + 13, z);
    return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), order);
}

struct LumaConstants
{
    __m256i weights, ones, lowWord, round;
};

// Luminance of eight pixels, one per 32-bit lane (0..255).
template <size_t SourceBytes, bool Round>
IMGTF_AVX2 inline __m256i Luma8Pixels(const uint8_t* source, const LumaConstants& k)
{
    const __m256i p = SourceBytes == 4 ? Load32(source) : Widen8<false>(source);
    const __m256i pairs = _mm256_madd_epi16(_mm256_maddubs_epi16(p, k.weights), k.ones);
    __m256i sum = _mm256_add_epi32(pairs, _mm256_and_si256(p, k.lowWord));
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
    const LumaConstants k{_mm256_set1_epi32(LaneWeights<Weights, RedFirst>::kBytes), _mm256_set1_epi16(1),
                          _mm256_set1_epi32(0xFFFF), _mm256_set1_epi32(int(Weights::kRound))};
    const __m256i order = PixelOrder();
    size_t x = 0;
    for (; x + 32 <= count; x += 32) {
        const uint8_t* s = source + SourceBytes * x;
        _mm_prefetch(reinterpret_cast<const char*>(s + kPrefetchAhead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(s + kPrefetchAhead + 64), _MM_HINT_T0);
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
    const __m256i keep = _mm256_set1_epi32(int(0xFF000000u));
    size_t x = 0;
    for (; x + 16 <= count; x += 16) {
        uint8_t* at = out + 4 * x;
        _mm_prefetch(reinterpret_cast<const char*>(source + 3 * x + kPrefetchAhead), _MM_HINT_T0);
        __builtin_prefetch(at + kPrefetchAhead, 1);
        const __m256i a = Widen8<Swap>(source + 3 * x);
        const __m256i b = Widen8<Swap>(source + 3 * x + 24);
        Store32(at, _mm256_or_si256(_mm256_and_si256(Load32(at), keep), a));
        Store32(at + 32, _mm256_or_si256(_mm256_and_si256(Load32(at + 32), keep), b));
    }
    if (x + 8 <= count) {
        uint8_t* at = out + 4 * x;
        Store32(at, _mm256_or_si256(_mm256_and_si256(Load32(at), keep), Widen8<Swap>(source + 3 * x)));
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
