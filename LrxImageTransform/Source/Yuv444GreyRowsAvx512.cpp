#include "Yuv444GreyRowsAvx512.h"

#include "ByteLumaAvx512.h"
#include "VectorTargets.h"
#include "YuvPixel.h"

#include <immintrin.h>

namespace lrx::imgtf {
namespace {

// Each chroma term of YuvPixel.h, ChromaTerm(c, factor), is looked up in
// byte lanes: the permutes index 128 bytes with the low seven bits of c, so
// a term takes one table for c below 128 and one for c from 128 up.
struct TermTable
{
    alignas(64) uint8_t below[128]; // c = 0..127
    alignas(64) uint8_t above[128]; // c = 128..255
};

// Magnitudes (red and blue: up to 226, a byte) or the signed terms (green:
// within -91..91, a signed byte).
constexpr TermTable BuildTerms(ChromaFactor factor, bool magnitude)
{
    TermTable t{};
    for (int c = 0; c < 256; ++c) {
        const int32_t term = ChromaTerm(static_cast<uint8_t>(c), factor);
        const auto byte = static_cast<uint8_t>((magnitude && term < 0 ? -term : term) & 0xFF);
        (c < 128 ? t.below : t.above)[c & 127] = byte;
    }
    return t;
}

constexpr TermTable kRedTerms = BuildTerms(kVToRed, true);
constexpr TermTable kBlueTerms = BuildTerms(kUToBlue, true);
constexpr TermTable kGreenUTerms = BuildTerms(kUToGreen, false);
constexpr TermTable kGreenVTerms = BuildTerms(kVToGreen, false);
static_assert(-ChromaTerm(0, kUToBlue) < 256 && ChromaTerm(255, kUToBlue) < 256 && -ChromaTerm(0, kVToRed) < 256,
              "red and blue magnitudes fit a byte");
static_assert(ChromaTerm(0, kUToGreen) < 128 && ChromaTerm(0, kVToGreen) < 128 &&
                  -ChromaTerm(255, kUToGreen) <= 128 && -ChromaTerm(255, kVToGreen) <= 128,
              "green terms fit a signed byte");

struct TermLookup
{
    __m512i below[2], above[2];
};

IMGTF_AVX512 inline TermLookup LoadTerms(const TermTable& t)
{
    return {{_mm512_load_si512(t.below), _mm512_load_si512(t.below + 64)},
            {_mm512_load_si512(t.above), _mm512_load_si512(t.above + 64)}};
}

IMGTF_AVX512 inline __m512i Below(const TermLookup& t, __m512i c)
{
    return _mm512_permutex2var_epi8(t.below[0], c, t.below[1]);
}

IMGTF_AVX512 inline __m512i Above(const TermLookup& t, __m512i c)
{
    return _mm512_permutex2var_epi8(t.above[0], c, t.above[1]);
}

// clamp(y + term) of a red or blue term from its magnitude tables: a
// saturating subtraction below 128, a saturating addition from 128 up.
IMGTF_AVX512 inline __m512i ClampedChannel(__m512i y, const TermLookup& t, __m512i c, __mmask64 fromMiddle)
{
    return _mm512_mask_adds_epu8(_mm512_subs_epu8(y, Below(t, c)), fromMiddle, y, Above(t, c));
}

// clamp(y + gu + gv) of the signed green terms, in signed bytes (y - 128):
// the sum of two terms of the same sign may pass 127 (up to 135), so it goes
// in as its saturated part and then the rest, which has the same sign.
IMGTF_AVX512 inline __m512i ClampedGreen(__m512i y, __m512i gu, __m512i gv)
{
    const __m512i flip = _mm512_set1_epi8(static_cast<char>(0x80));
    const __m512i saturated = _mm512_adds_epi8(gu, gv);
    const __m512i rest = _mm512_sub_epi8(_mm512_add_epi8(gu, gv), saturated);
    const __m512i centred = _mm512_xor_si512(y, flip);
    return _mm512_xor_si512(_mm512_adds_epi8(_mm512_adds_epi8(centred, saturated), rest), flip);
}

// The permute indices of one channel of 64 pixels in a 192-byte step, each
// lane's byte from the 64-byte register holding it (the index's low six
// bits): one single-register permute per register, which takes fewer
// operations than the two-register form.
struct ChannelPicks
{
    alignas(64) uint8_t pick[3][64]; // [Y U V]
    uint64_t from[3][3];             // [channel][register]: lanes taken from it
};

constexpr ChannelPicks BuildPicks(int yAt, int uAt, int vAt)
{
    ChannelPicks m{};
    const int at[3] = {yAt, uAt, vAt};
    for (int channel = 0; channel < 3; ++channel)
        for (int pixel = 0; pixel < 64; ++pixel) {
            const int byte = 3 * pixel + at[channel];
            m.pick[channel][pixel] = static_cast<uint8_t>(byte % 64);
            m.from[channel][byte / 64] |= uint64_t{1} << pixel;
        }
    return m;
}

template <int Y, int U, int V> constexpr ChannelPicks kPicks = BuildPicks(Y, U, V);

// Grey bytes of 64 pixels from their clamped channels; the in-lane unpacks
// and the pack cancel out.
template <bool Rec709> IMGTF_AVX512 inline __m512i GreyBytes64(__m512i r, __m512i g, __m512i b)
{
    return _mm512_packus_epi16(LumaOfBytePairs512<Rec709>(_mm512_unpacklo_epi8(r, g), _mm512_unpacklo_epi8(b, g)),
                               LumaOfBytePairs512<Rec709>(_mm512_unpackhi_epi8(r, g), _mm512_unpackhi_epi8(b, g)));
}

// The source 2 kB ahead and the destination 1 kB ahead, as reads: asked
// for a page ahead, or the destination for writing, the loop waited on the
// cache (measured; the 256-bit rows, slower, measured the same either way).
constexpr size_t kSourceAhead = 2048;
constexpr size_t kDestinationAhead = 1024;

inline void FetchAhead(const uint8_t* at, size_t ahead)
{
    _mm_prefetch(reinterpret_cast<const char*>(at + ahead), _MM_HINT_T0);
}

template <int Y, int U, int V, bool Rec709>
IMGTF_AVX512 size_t ConvertSteps64(uint8_t* dst, const uint8_t* src, size_t pixels)
{
    constexpr const ChannelPicks& picks = kPicks<Y, U, V>;
    __m512i pick[3];
    for (int channel = 0; channel < 3; ++channel)
        pick[channel] = _mm512_load_si512(picks.pick[channel]);
    const TermLookup red = LoadTerms(kRedTerms), blue = LoadTerms(kBlueTerms), greenU = LoadTerms(kGreenUTerms),
                     greenV = LoadTerms(kGreenVTerms);
    const size_t steps = pixels / 64;
    for (size_t k = 0; k < steps; ++k, src += 192, dst += 64) {
        for (size_t at = 0; at < 192; at += 64)
            FetchAhead(src + at, kSourceAhead);
        FetchAhead(dst, kDestinationAhead);
        const __m512i in0 = _mm512_loadu_si512(src), in1 = _mm512_loadu_si512(src + 64),
                      in2 = _mm512_loadu_si512(src + 128);
        __m512i channel[3];
        for (int c = 0; c < 3; ++c)
            channel[c] = _mm512_mask_permutexvar_epi8(
                _mm512_mask_permutexvar_epi8(_mm512_maskz_permutexvar_epi8(picks.from[c][0], pick[c], in0),
                                             picks.from[c][1], pick[c], in1),
                picks.from[c][2], pick[c], in2);
        const __m512i y = channel[0], u = channel[1], v = channel[2];
        const __mmask64 uFromMiddle = _mm512_movepi8_mask(u), vFromMiddle = _mm512_movepi8_mask(v);
        const __m512i gu = _mm512_mask_blend_epi8(uFromMiddle, Below(greenU, u), Above(greenU, u));
        const __m512i gv = _mm512_mask_blend_epi8(vFromMiddle, Below(greenV, v), Above(greenV, v));
        const __m512i grey = GreyBytes64<Rec709>(ClampedChannel(y, red, v, vFromMiddle), ClampedGreen(y, gu, gv),
                                                 ClampedChannel(y, blue, u, uFromMiddle));
        _mm512_storeu_si512(dst, grey);
    }
    return steps * 64;
}

template <int Y, int U, int V> size_t ConvertLayout(uint8_t* dst, const uint8_t* src, size_t pixels, bool rec709)
{
    return rec709 ? ConvertSteps64<Y, U, V, true>(dst, src, pixels) : ConvertSteps64<Y, U, V, false>(dst, src, pixels);
}

} // namespace

size_t ConvertYuv444GreyAvx512(uint8_t* dst, const uint8_t* src, size_t pixels, const YuvGroupsVectorForm& form)
{
    if (!HasAvx512() || form.pixelBytes != 1)
        return 0;
    switch (form.layout) {
    case YuvVectorLayout::Yuv:
        return ConvertLayout<0, 1, 2>(dst, src, pixels, form.rec709);
    case YuvVectorLayout::Uyv:
        return ConvertLayout<1, 0, 2>(dst, src, pixels, form.rec709);
    default:
        return 0;
    }
}

} // namespace lrx::imgtf
