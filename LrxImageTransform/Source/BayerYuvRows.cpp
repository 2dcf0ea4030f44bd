#include "BayerYuvRows.h"

#include "ByteLumaAvx2.h"
#include "VectorTargets.h"

#include <immintrin.h>

namespace lrx::imgtf {
namespace {

// Y is the Rec.601 luminance of ByteLumaAvx2.h. U = 128 b - 43 r - 85 g and
// V = 128 r - 21 b - 107 g lie within +-128 x 255; each is two byte
// multiply-adds, (64 b - 85 g) + (64 b - 43 r) and (64 r - 107 g) +
// (64 r - 21 b), none beyond 16 signed bits. (S >> 8) + 128 is the signed
// byte S >> 8 with its top bit flipped.
template <uint32_t RedAt>
__attribute__((target("avx2"))) inline void BayerBlockToYuv(uint8_t* yRow, uint8_t* uRow, uint8_t* vRow,
                                                            const uint8_t* top, const uint8_t* bottom, size_t x)
{
    const __m256i odd = _mm256_set1_epi16(static_cast<short>(0xFF00));
    const __m256i one = _mm256_set1_epi8(1), topBit = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i uBg = _mm256_set1_epi16(ByteWeightPair(64, -85)), uRb = _mm256_set1_epi16(ByteWeightPair(-43, 64)),
                  vRg = _mm256_set1_epi16(ByteWeightPair(64, -107)), vRb = _mm256_set1_epi16(ByteWeightPair(64, -21));
    // The processor's prefetching falls behind this loop (as in YuvGroupsVector.cpp).
    _mm_prefetch(reinterpret_cast<const char*>(bottom + x + 4096), _MM_HINT_T0);
    const __m256i q[4] = {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + x)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + x + 1)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + x)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + x + 1))};
    // Odd windows take the other sample of each row: the differing bits
    // flipped in both, cheaper than four byte blends (measured).
    const __m256i topSwap = _mm256_and_si256(_mm256_xor_si256(q[RedAt], q[RedAt ^ 1]), odd);
    const __m256i bottomSwap = _mm256_and_si256(_mm256_xor_si256(q[RedAt ^ 3], q[RedAt ^ 2]), odd);
    const __m256i r = _mm256_xor_si256(q[RedAt], topSwap);
    const __m256i g1 = _mm256_xor_si256(q[RedAt ^ 1], topSwap);
    const __m256i b = _mm256_xor_si256(q[RedAt ^ 3], bottomSwap);
    const __m256i g2 = _mm256_xor_si256(q[RedAt ^ 2], bottomSwap);
    // (g1 + g2) >> 1: the rounded-up mean less the carried bit.
    const __m256i g = _mm256_sub_epi8(_mm256_avg_epu8(g1, g2), _mm256_and_si256(_mm256_xor_si256(g1, g2), one));
    __m256i out[3][2];
    for (int half = 0; half < 2; ++half) {
        const __m256i rg = half == 0 ? _mm256_unpacklo_epi8(r, g) : _mm256_unpackhi_epi8(r, g);
        const __m256i bg = half == 0 ? _mm256_unpacklo_epi8(b, g) : _mm256_unpackhi_epi8(b, g);
        const __m256i rb = half == 0 ? _mm256_unpacklo_epi8(r, b) : _mm256_unpackhi_epi8(r, b);
        out[0][half] = LumaOfBytePairs<false>(rg, bg);
        out[1][half] =
            _mm256_srai_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(bg, uBg), _mm256_maddubs_epi16(rb, uRb)), 8);
        out[2][half] =
            _mm256_srai_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(rg, vRg), _mm256_maddubs_epi16(rb, vRb)), 8);
    }
    // The in-lane unpacks and packs cancel out: the bytes come back in column order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(yRow + x), _mm256_packus_epi16(out[0][0], out[0][1]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(uRow + x),
                        _mm256_xor_si256(_mm256_packs_epi16(out[1][0], out[1][1]), topBit));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(vRow + x),
                        _mm256_xor_si256(_mm256_packs_epi16(out[2][0], out[2][1]), topBit));
}

template <uint32_t RedAt>
__attribute__((target("avx2"))) size_t BayerRowToYuvBlocks(uint8_t* yRow, uint8_t* uRow, uint8_t* vRow,
                                                           const uint8_t* top, size_t width)
{
    const uint8_t* bottom = top + width;
    const size_t windows = width - 1;
    size_t x = 0;
    for (; x + 32 <= windows; x += 32)
        BayerBlockToYuv<RedAt>(yRow, uRow, vRow, top, bottom, x);
    // One more block over windows done already (they come out the same),
    // starting at an even window as every block does.
    const size_t last = windows >= 32 ? (windows - 32) & ~size_t{1} : 0;
    if (windows >= 32 && last + 32 > x) {
        BayerBlockToYuv<RedAt>(yRow, uRow, vRow, top, bottom, last);
        x = last + 32;
    }
    return x;
}

} // namespace

size_t BayerRowToYuvVector(uint8_t* yRow, uint8_t* uRow, uint8_t* vRow, const uint8_t* top, size_t width,
                           uint32_t redAt)
{
    if (!HasAvx2())
        return 0;
    switch (redAt & 3u) {
    case 0:
        return BayerRowToYuvBlocks<0>(yRow, uRow, vRow, top, width);
    case 1:
        return BayerRowToYuvBlocks<1>(yRow, uRow, vRow, top, width);
    case 2:
        return BayerRowToYuvBlocks<2>(yRow, uRow, vRow, top, width);
    default:
        return BayerRowToYuvBlocks<3>(yRow, uRow, vRow, top, width);
    }
}

} // namespace lrx::imgtf
