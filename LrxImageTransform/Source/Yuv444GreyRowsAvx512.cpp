#include "Yuv444GreyRowsAvx512.h"

#include "ByteLumaAvx2.h"
#include "VectorTargets.h"
#include "YuvPixel.h"

#include <immintrin.h>

namespace lrx::imgtf {
namespace {

// Byte permutes that put one channel of 32 pixels into 16-bit lanes (the
// byte, then zero): half h of a 192-byte step takes its 96 bytes from the
// register pair starting at byte 64 h.
struct ChannelPicks
{
    alignas(64) uint8_t pick[2][3][64]; // [half][Y U V]
};

constexpr ChannelPicks BuildPicks(int yAt, int uAt, int vAt)
{
    ChannelPicks m{};
    const int at[3] = {yAt, uAt, vAt};
    for (int half = 0; half < 2; ++half)
        for (int channel = 0; channel < 3; ++channel)
            for (int pixel = 0; pixel < 32; ++pixel)
                m.pick[half][channel][2 * pixel] = static_cast<uint8_t>(32 * half + 3 * pixel + at[channel]);
    return m;
}

template <int Y, int U, int V> constexpr ChannelPicks kPicks = BuildPicks(Y, U, V);

constexpr __mmask64 kEvenBytes = 0x5555555555555555ull;

struct Rgb16x4
{
    __m512i r, g, b;
};

// y + t where the centred chroma is at least 0, y - t where it is negative.
IMGTF_AVX512 inline __m512i AddSigned(__m512i y, __m512i t, __mmask32 negative)
{
    return _mm512_mask_sub_epi16(_mm512_add_epi16(y, t), negative, y, t);
}

// Red, green and blue of 32 pixels in 16-bit lanes, unclamped, as YuvToRgb
// with ComputeChroma before its clamps: (|c| k) >> 16 with the sign of c,
// the factors above 1 as |c| + (|c| (k - 2^16)) >> 16, the green factors
// negative.
IMGTF_AVX512 inline Rgb16x4 PlanesToRgb16x4(__m512i y, __m512i u, __m512i v)
{
    const __m512i offset = _mm512_set1_epi16(128);
    const __m512i cu = _mm512_sub_epi16(u, offset), cv = _mm512_sub_epi16(v, offset);
    const __m512i mu = _mm512_abs_epi16(cu), mv = _mm512_abs_epi16(cv);
    const __mmask32 negativeU = _mm512_movepi16_mask(cu), negativeV = _mm512_movepi16_mask(cv);
    const __m512i blue = _mm512_add_epi16(
        mu, _mm512_mulhi_epu16(mu, _mm512_set1_epi16(static_cast<short>(kUToBlue.k - 65536))));
    const __m512i red = _mm512_add_epi16(
        mv, _mm512_mulhi_epu16(mv, _mm512_set1_epi16(static_cast<short>(kVToRed.k - 65536))));
    const __m512i greenU = _mm512_mulhi_epu16(mu, _mm512_set1_epi16(static_cast<short>(kUToGreen.k)));
    const __m512i greenV = _mm512_mulhi_epu16(mv, _mm512_set1_epi16(static_cast<short>(kVToGreen.k)));
    // The green factors are negative: the terms add where the chroma is below 128.
    const __m512i partGreen = _mm512_mask_add_epi16(_mm512_sub_epi16(y, greenU), negativeU, y, greenU);
    const __m512i green = _mm512_mask_add_epi16(_mm512_sub_epi16(partGreen, greenV), negativeV, partGreen, greenV);
    return {AddSigned(y, red, negativeV), green, AddSigned(y, blue, negativeU)};
}

// LumaOfBytePairs of ByteLumaAvx2.h in 512-bit registers.
template <bool Rec709> IMGTF_AVX512 inline __m512i LumaOfBytePairs512(__m512i rg, __m512i bg)
{
    const __m512i redGreen = _mm512_set1_epi16(Rec709 ? ByteWeightPair(54, 74) : ByteWeightPair(77, 51));
    const __m512i blueGreen = _mm512_set1_epi16(Rec709 ? ByteWeightPair(18, 110) : ByteWeightPair(29, 99));
    const __m512i sum = _mm512_add_epi16(_mm512_maddubs_epi16(rg, redGreen), _mm512_maddubs_epi16(bg, blueGreen));
    return _mm512_srli_epi16(Rec709 ? _mm512_add_epi16(sum, _mm512_set1_epi16(128)) : sum, 8);
}

// Grey bytes of 64 pixels in order, a holding pixels 0-31 and b 32-63: the
// packs clamp each channel to 0..255 as ClampToByte does; the in-lane unpacks
// and the last pack cancel out, which leaves each 128-bit lane with eight
// pixels of a, then eight of b.
template <bool Rec709> IMGTF_AVX512 inline __m512i GreyBytes64(const Rgb16x4& a, const Rgb16x4& b)
{
    const __m512i r = _mm512_packus_epi16(a.r, b.r), g = _mm512_packus_epi16(a.g, b.g),
                  bl = _mm512_packus_epi16(a.b, b.b);
    const __m512i packed = _mm512_packus_epi16(
        LumaOfBytePairs512<Rec709>(_mm512_unpacklo_epi8(r, g), _mm512_unpacklo_epi8(bl, g)),
        LumaOfBytePairs512<Rec709>(_mm512_unpackhi_epi8(r, g), _mm512_unpackhi_epi8(bl, g)));
    return _mm512_maskz_permutexvar_epi64(0xFF, _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), packed);
}

// Asks for the source 2 kB and the destination 1 kB ahead (measured: a page
// ahead, or the destination asked for writing, left the loop waiting).
constexpr size_t kPrefetchAhead = 2048;
constexpr size_t kStorePrefetchAhead = 1024;

template <int Y, int U, int V, bool Rec709, uint32_t PixelBytes>
IMGTF_AVX512 size_t ConvertSteps64(uint8_t* dst, const uint8_t* src, size_t pixels)
{
    constexpr const ChannelPicks& picks = kPicks<Y, U, V>;
    __m512i pick[2][3];
    for (int half = 0; half < 2; ++half)
        for (int channel = 0; channel < 3; ++channel)
            pick[half][channel] = _mm512_load_si512(picks.pick[half][channel]);
    const size_t steps = pixels / 64;
    for (size_t k = 0; k < steps; ++k, src += 192, dst += 64 * PixelBytes) {
        for (size_t at = 0; at < 192; at += 64)
            _mm_prefetch(reinterpret_cast<const char*>(src + kPrefetchAhead + at), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(dst + kStorePrefetchAhead), _MM_HINT_T0);
        const __m512i in[3] = {_mm512_loadu_si512(src), _mm512_loadu_si512(src + 64),
                               _mm512_loadu_si512(src + 128)};
        Rgb16x4 half[2];
        for (int h = 0; h < 2; ++h) {
            __m512i channel[3];
            for (int c = 0; c < 3; ++c)
                channel[c] = _mm512_maskz_permutex2var_epi8(kEvenBytes, in[h], pick[h][c], in[h + 1]);
            half[h] = PlanesToRgb16x4(channel[0], channel[1], channel[2]);
        }
        const __m512i grey = GreyBytes64<Rec709>(half[0], half[1]);
        if constexpr (PixelBytes == 1) {
            _mm512_storeu_si512(dst, grey);
        } else {
            _mm512_storeu_si512(dst, _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xFF, grey, 0)));
            _mm512_storeu_si512(dst + 64, _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xFF, grey, 1)));
        }
    }
    return steps * 64;
}

template <int Y, int U, int V>
size_t ConvertLayout(uint8_t* dst, const uint8_t* src, size_t pixels, const YuvGroupsVectorForm& form)
{
    if (form.pixelBytes == 1)
        return form.rec709 ? ConvertSteps64<Y, U, V, true, 1>(dst, src, pixels)
                           : ConvertSteps64<Y, U, V, false, 1>(dst, src, pixels);
    return form.rec709 ? ConvertSteps64<Y, U, V, true, 2>(dst, src, pixels)
                       : ConvertSteps64<Y, U, V, false, 2>(dst, src, pixels);
}

} // namespace

size_t ConvertYuv444GreyAvx512(uint8_t* dst, const uint8_t* src, size_t pixels, const YuvGroupsVectorForm& form)
{
    if (!HasAvx512() || form.pixelBytes < 1 || form.pixelBytes > 2)
        return 0;
    switch (form.layout) {
    case YuvVectorLayout::Yuv:
        return ConvertLayout<0, 1, 2>(dst, src, pixels, form);
    case YuvVectorLayout::Uyv:
        return ConvertLayout<1, 0, 2>(dst, src, pixels, form);
    default:
        return 0;
    }
}

} // namespace lrx::imgtf
