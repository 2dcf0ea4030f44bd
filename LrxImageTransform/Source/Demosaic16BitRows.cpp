#include "Demosaic16BitRows.h"

// Runs only after HasVectorRows8() said yes.
#include "BayerLumaLanes.h"
#include "VectorRowOps.h"
#include "VectorTargets.h"

#include <algorithm>

namespace lrx::imgtf {
namespace {

using namespace vector_rows;

struct WordRows
{
    const uint8_t* redRow; // the row of the two holding red samples
    const uint8_t* blueRow;
    __m128i redColumns; // 16-bit lanes whose window starts on a red column
    __m128i shift;
    bool bigEndian;
};

IMGTF_SSSE3 WordRows WordRowsOf(const uint8_t* source, size_t width, size_t y, uint32_t pattern,
                                WordDecoding decoding)
{
    const uint8_t* top = source + 2 * y * width;
    const bool redOnTop = ((pattern >> 1) & 1u) == (y & 1u);
    const __m128i evenLanes = _mm_set1_epi32(0x0000FFFF);
    return WordRows{redOnTop ? top : top + 2 * width, redOnTop ? top + 2 * width : top,
                    (pattern & 1u) == 0 ? evenLanes : _mm_slli_epi32(evenLanes, 16),
                    _mm_cvtsi32_si128(static_cast<int>(decoding.shift)), decoding.bigEndian};
}

// Eight normalised samples from sample index x of a row: byte order applied,
// shifted left within each 16-bit lane (bits pushed out at the top are lost).
IMGTF_SSSE3 inline __m128i Normalised(const WordRows& rows, const uint8_t* row, size_t x)
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * x));
    if (rows.bigEndian)
        v = _mm_shuffle_epi8(v, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    return _mm_sll_epi16(v, rows.shift);
}

struct Words8
{
    __m128i red, green1, green2, blue;
};

// The four samples of 8 consecutive windows starting at an even x.
IMGTF_SSSE3 inline Words8 Windows8(const WordRows& rows, size_t x)
{
    const __m128i a = Normalised(rows, rows.redRow, x), a1 = Normalised(rows, rows.redRow, x + 1);
    const __m128i b = Normalised(rows, rows.blueRow, x), b1 = Normalised(rows, rows.blueRow, x + 1);
    Words8 n;
    ExchangeWhere(rows.redColumns, a1, a, n.red, n.green1);
    ExchangeWhere(rows.redColumns, b1, b, n.green2, n.blue);
    return n;
}

// Truncating mean of unsigned 16-bit lanes without a 17-bit sum.
IMGTF_SSSE3 inline __m128i FloorMean16(__m128i a, __m128i b)
{
    return _mm_add_epi16(_mm_and_si128(a, b), _mm_srli_epi16(_mm_xor_si128(a, b), 1));
}

IMGTF_SSSE3 void StoreWords3(uint8_t* out, __m128i c0, __m128i c1, __m128i c2)
{
    const __m128i m00 =
        _mm_setr_epi8(0, 1, -128, -128, -128, -128, 2, 3, -128, -128, -128, -128, 4, 5, -128, -128);
    const __m128i m01 =
        _mm_setr_epi8(-128, -128, 0, 1, -128, -128, -128, -128, 2, 3, -128, -128, -128, -128, 4, 5);
    const __m128i m02 =
        _mm_setr_epi8(-128, -128, -128, -128, 0, 1, -128, -128, -128, -128, 2, 3, -128, -128, -128, -128);
    const __m128i m10 =
        _mm_setr_epi8(-128, -128, 6, 7, -128, -128, -128, -128, 8, 9, -128, -128, -128, -128, 10, 11);
    const __m128i m11 =
        _mm_setr_epi8(-128, -128, -128, -128, 6, 7, -128, -128, -128, -128, 8, 9, -128, -128, -128, -128);
    const __m128i m12 =
        _mm_setr_epi8(4, 5, -128, -128, -128, -128, 6, 7, -128, -128, -128, -128, 8, 9, -128, -128);
    const __m128i m20 =
        _mm_setr_epi8(-128, -128, -128, -128, 12, 13, -128, -128, -128, -128, 14, 15, -128, -128, -128, -128);
    const __m128i m21 =
        _mm_setr_epi8(10, 11, -128, -128, -128, -128, 12, 13, -128, -128, -128, -128, 14, 15, -128, -128);
    const __m128i m22 =
        _mm_setr_epi8(-128, -128, 10, 11, -128, -128, -128, -128, 12, 13, -128, -128, -128, -128, 14, 15);
    Store(out, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c0, m00), _mm_shuffle_epi8(c1, m01)),
                            _mm_shuffle_epi8(c2, m02)));
    Store(out + 16, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c0, m10), _mm_shuffle_epi8(c1, m11)),
                                 _mm_shuffle_epi8(c2, m12)));
    Store(out + 32, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c0, m20), _mm_shuffle_epi8(c1, m21)),
                                 _mm_shuffle_epi8(c2, m22)));
}

// Three words per pixel, the fourth word of every pixel kept.
IMGTF_SSSE3 void StoreWords4(uint8_t* out, __m128i c0, __m128i c1, __m128i c2)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i keep = _mm_set_epi32(-65536, 0, -65536, 0);
    const __m128i lo01 = _mm_unpacklo_epi16(c0, c1), hi01 = _mm_unpackhi_epi16(c0, c1);
    const __m128i lo2 = _mm_unpacklo_epi16(c2, zero), hi2 = _mm_unpackhi_epi16(c2, zero);
    const __m128i pixels[4] = {_mm_unpacklo_epi32(lo01, lo2), _mm_unpackhi_epi32(lo01, lo2),
                               _mm_unpacklo_epi32(hi01, hi2), _mm_unpackhi_epi32(hi01, hi2)};
    for (int i = 0; i < 4; ++i) {
        uint8_t* at = out + 16 * i;
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        Store(at, _mm_or_si128(_mm_and_si128(old, keep), pixels[i]));
    }
}

IMGTF_SSSE3 inline __m128i TopBytes(__m128i lo, __m128i hi)
{
    return _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
}

#define IMGTF_AVX2 __attribute__((target("avx2")))

// Sixteen normalised samples from byte address at: byte order applied, then
// shifted left within each 16-bit lane (when Shifted; scale is 1 << shift):
// a multiplication, as a shift by a register count is two operations.
template <bool BigEndian, bool Shifted>
IMGTF_AVX2 inline __m256i Normalised16(const uint8_t* at, __m256i scale)
{
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    if constexpr (BigEndian) {
        const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
        v = _mm256_shuffle_epi8(v, _mm256_broadcastsi128_si256(swap));
    }
    return Shifted ? _mm256_mullo_epi16(v, scale) : v;
}

// The top bytes of the 32 normalised samples from at, in order.
template <bool BigEndian, bool Shifted> IMGTF_AVX2 inline __m256i TopBytes32(const uint8_t* at, __m256i scale)
{
    const __m256i packed =
        _mm256_packus_epi16(_mm256_srli_epi16(Normalised16<BigEndian, Shifted>(at, scale), 8),
                            _mm256_srli_epi16(Normalised16<BigEndian, Shifted>(at + 32, scale), 8));
    return _mm256_permute4x64_epi64(packed, 0xD8);
}

// Bytes 1 .. 32 of the 64 bytes of first and then next.
IMGTF_AVX2 inline __m256i OneByteOn(__m256i first, __m256i next)
{
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(first, next, 0x21), first, 1);
}

// Mono8 of the samples cut to 8 bits, 32 windows per step (BayerLumaLanes.h);
// the samples of the next step, cut once, give those one column on.
template <bool BigEndian, bool Shifted, bool Rec709>
IMGTF_AVX2 size_t LumaCut8RowAvx2(uint8_t* outRow, const uint8_t* source, size_t width, size_t y,
                                  uint32_t pattern, unsigned upShift)
{
    const uint8_t* top = source + 2 * y * width;
    const uint8_t* bottom = top + 2 * width;
    const __m256i scale = _mm256_set1_epi16(static_cast<int16_t>(1u << upShift));
    const bayer_luma::LumaLanes lanes = bayer_luma::LumaLanesOf(pattern, y, Rec709, false);
    size_t x = 0;
    if (width < 64)
        return x;
    __m256i topBytes = TopBytes32<BigEndian, Shifted>(top, scale);
    __m256i bottomBytes = TopBytes32<BigEndian, Shifted>(bottom, scale);
    // Windows x .. x + 31 read samples up to x + 32, the step after them up to x + 63.
    for (; x + 64 <= width; x += 32) {
        bayer_luma::PrefetchRowBelow(bottom + 2 * width + 2 * x);
        const __m256i topNext = TopBytes32<BigEndian, Shifted>(top + 2 * (x + 32), scale);
        const __m256i bottomNext = TopBytes32<BigEndian, Shifted>(bottom + 2 * (x + 32), scale);
        const __m256i luma = bayer_luma::ByteLuma32<Rec709>(lanes, topBytes, OneByteOn(topBytes, topNext),
                                                            bottomBytes, OneByteOn(bottomBytes, bottomNext));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(outRow + x), luma);
        topBytes = topNext;
        bottomBytes = bottomNext;
    }
    // The last windows but one in steps whose samples one column on are
    // loaded on their own, the last step moved back to end there (its first
    // windows written again, the same): the walk is left the last window
    // and column.
    const size_t windows = (width - 2) & ~size_t{1};
    while (x < windows) {
        x = std::min(x, windows - 32);
        const __m256i luma =
            bayer_luma::ByteLuma32<Rec709>(lanes, TopBytes32<BigEndian, Shifted>(top + 2 * x, scale),
                                           TopBytes32<BigEndian, Shifted>(top + 2 * x + 2, scale),
                                           TopBytes32<BigEndian, Shifted>(bottom + 2 * x, scale),
                                           TopBytes32<BigEndian, Shifted>(bottom + 2 * x + 2, scale));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(outRow + x), luma);
        x += 32;
    }
    return x;
}

// A row function instantiated for each byte order and shifted or not, chosen at run time.
template <template <bool, bool> class Row, class... Args>
IMGTF_AVX2 inline size_t ForDecoding(WordDecoding decoding, Args... args)
{
    if (decoding.bigEndian)
        return decoding.shift != 0 ? Row<true, true>::Run(args...) : Row<true, false>::Run(args...);
    return decoding.shift != 0 ? Row<false, true>::Run(args...) : Row<false, false>::Run(args...);
}

template <bool Rec709> struct LumaCut8Row
{
    template <bool BigEndian, bool Shifted> struct Of
    {
        IMGTF_AVX2 static size_t Run(uint8_t* outRow, const uint8_t* source, size_t width, size_t y,
                                     uint32_t pattern, unsigned upShift)
        {
            return LumaCut8RowAvx2<BigEndian, Shifted, Rec709>(outRow, source, width, y, pattern, upShift);
        }
    };
};

IMGTF_AVX2 size_t LumaCut8RowAvx2(bool rec709, WordDecoding decoding, uint8_t* outRow, const uint8_t* source,
                                  size_t width, size_t y, uint32_t pattern)
{
    return rec709 ? ForDecoding<LumaCut8Row<true>::Of>(decoding, outRow, source, width, y, pattern,
                                                       decoding.shift)
                  : ForDecoding<LumaCut8Row<false>::Of>(decoding, outRow, source, width, y, pattern,
                                                        decoding.shift);
}

// The top bytes of the 64 normalised samples from at, flipped to signed
// (^ 0x80), in order. Little-endian words shifted left by s have as top byte
// the 8 bits from bit 8 - s, which one multishift picks per word (the first
// four bytes of each 64-bit lane); big-endian ones are swapped first. One
// two-register byte permute then gathers the 64 bytes.
struct TopBytes64Tables
{
    __m512i bitsOf; // multishift control: bit 8 - s of word j in byte j of each 64-bit lane
    __m512i gather; // byte permute of the two registers to the 64 top bytes
    __m512i swap;   // byte order of big-endian words
};

// Byte permutes of two registers of words to their 64 top bytes: the high
// (little-endian) or low (big-endian) byte of unshifted words, or the first
// four bytes of each 64-bit lane after the multishift.
constexpr auto TopBytesGather(unsigned shift, bool bigEndian)
{
    struct Picks
    {
        alignas(64) uint8_t of[64];
    } p{};
    for (unsigned j = 0; j < 64; ++j)
        p.of[j] = static_cast<uint8_t>(shift == 0 ? 2 * j + (bigEndian ? 0 : 1)
                                                  : 64 * (j / 32) + 8 * (j % 32 / 4) + j % 4);
    return p;
}

constexpr auto kGatherShifted = TopBytesGather(1, false);
constexpr auto kGatherWordsLittle = TopBytesGather(0, false);
constexpr auto kGatherWordsBig = TopBytesGather(0, true);

constexpr auto WordSwap()
{
    struct Picks
    {
        alignas(64) uint8_t of[64];
    } p{};
    for (unsigned j = 0; j < 64; ++j)
        p.of[j] = static_cast<uint8_t>(j ^ 1u);
    return p;
}

constexpr auto kWordSwap = WordSwap();

IMGTF_AVX512 inline TopBytes64Tables TopBytes64TablesOf(bool bigEndian, unsigned shift)
{
    // Bytes 16 (j % 4) + 8 - s of each 64-bit lane; no byte borrows for s <= 8.
    const uint64_t bitsOf = 0x3828180838281808ull - shift * 0x0101010101010101ull;
    const uint8_t* gather = shift != 0 ? kGatherShifted.of : bigEndian ? kGatherWordsBig.of : kGatherWordsLittle.of;
    return TopBytes64Tables{_mm512_set1_epi64(static_cast<long long>(bitsOf)), _mm512_load_si512(gather),
                            _mm512_load_si512(kWordSwap.of)};
}

// Cut: only the first `bytes` bytes from at are read, zeros taken beyond.
template <bool BigEndian, bool Shifted, bool Cut = false>
IMGTF_AVX512 inline __m512i TopBytes64(const uint8_t* at, const TopBytes64Tables& t, ptrdiff_t bytes = 128)
{
    __m512i lo, hi;
    if constexpr (Cut) {
        lo = _mm512_maskz_loadu_epi8(bayer_luma::FirstBytes(bytes), at);
        hi = _mm512_maskz_loadu_epi8(bayer_luma::FirstBytes(bytes - 64), at + 64);
    } else {
        lo = _mm512_loadu_si512(at);
        hi = _mm512_loadu_si512(at + 64);
    }
    if constexpr (Shifted) {
        if constexpr (BigEndian) {
            lo = _mm512_shuffle_epi8(lo, t.swap);
            hi = _mm512_shuffle_epi8(hi, t.swap);
        }
        lo = _mm512_maskz_multishift_epi64_epi8(~__mmask64{0}, t.bitsOf, lo);
        hi = _mm512_maskz_multishift_epi64_epi8(~__mmask64{0}, t.bitsOf, hi);
    }
    return _mm512_xor_si512(_mm512_permutex2var_epi8(lo, t.gather, hi), _mm512_set1_epi8(-128));
}

// LumaCut8RowAvx2 in 512-bit registers, 64 windows per step.
template <bool BigEndian, bool Shifted, bool Rec709>
IMGTF_AVX512 size_t LumaCut8RowAvx512(uint8_t* outRow, const uint8_t* source, size_t width, size_t y,
                                      uint32_t pattern, unsigned shift)
{
    const uint8_t* top = source + 2 * y * width;
    const uint8_t* bottom = top + 2 * width;
    if (width < 128 || shift > 8)
        return 0;
    const TopBytes64Tables tables = TopBytes64TablesOf(BigEndian, shift);
    const bayer_luma::LumaLanes512 lanes =
        bayer_luma::Widened(bayer_luma::LumaLanesOf(pattern, y, Rec709, false));
    __m512i topBytes = TopBytes64<BigEndian, Shifted>(top, tables);
    __m512i bottomBytes = TopBytes64<BigEndian, Shifted>(bottom, tables);
    size_t x = 0;
    // Windows x .. x + 63 read samples up to x + 64, the step after them up to x + 127.
    for (; x + 128 <= width; x += 64) {
        bayer_luma::PrefetchRowBelow(bottom + 2 * width + 2 * x);
        bayer_luma::PrefetchRowBelow(bottom + 2 * width + 2 * x + 64);
        const __m512i topNext = TopBytes64<BigEndian, Shifted>(top + 2 * (x + 64), tables);
        const __m512i bottomNext = TopBytes64<BigEndian, Shifted>(bottom + 2 * (x + 64), tables);
        const __m512i luma =
            bayer_luma::ByteLuma64<Rec709>(lanes, topBytes, bayer_luma::OneByteOn512(topBytes, topNext),
                                           bottomBytes, bayer_luma::OneByteOn512(bottomBytes, bottomNext));
        _mm512_storeu_si512(outRow + x, luma);
        topBytes = topNext;
        bottomBytes = bottomNext;
    }
    // The last windows but one, the loads cut at the row's end and only they
    // stored: the walk is left the last window and column.
    const size_t windows = (width - 2) & ~size_t{1};
    for (; x < windows; x += 64) {
        const auto left = static_cast<ptrdiff_t>(2 * width) - static_cast<ptrdiff_t>(2 * (x + 64));
        const __m512i topNext = TopBytes64<BigEndian, Shifted, true>(top + 2 * (x + 64), tables, left);
        const __m512i bottomNext = TopBytes64<BigEndian, Shifted, true>(bottom + 2 * (x + 64), tables, left);
        const __m512i luma =
            bayer_luma::ByteLuma64<Rec709>(lanes, topBytes, bayer_luma::OneByteOn512(topBytes, topNext),
                                           bottomBytes, bayer_luma::OneByteOn512(bottomBytes, bottomNext));
        _mm512_mask_storeu_epi8(outRow + x, bayer_luma::FirstBytes(static_cast<ptrdiff_t>(windows - x)), luma);
        topBytes = topNext;
        bottomBytes = bottomNext;
    }
    return windows;
}

template <bool Rec709> struct LumaCut8Row512
{
    template <bool BigEndian, bool Shifted> struct Of
    {
        IMGTF_AVX512 static size_t Run(uint8_t* outRow, const uint8_t* source, size_t width, size_t y,
                                       uint32_t pattern, unsigned shift)
        {
            return LumaCut8RowAvx512<BigEndian, Shifted, Rec709>(outRow, source, width, y, pattern, shift);
        }
    };
};

IMGTF_AVX512 size_t LumaCut8RowAvx512(bool rec709, WordDecoding decoding, uint8_t* outRow,
                                      const uint8_t* source, size_t width, size_t y, uint32_t pattern)
{
    return rec709 ? ForDecoding<LumaCut8Row512<true>::Of>(decoding, outRow, source, width, y, pattern,
                                                          decoding.shift)
                  : ForDecoding<LumaCut8Row512<false>::Of>(decoding, outRow, source, width, y, pattern,
                                                           decoding.shift);
}

template <bool BigEndian, bool Shifted> struct LumaWords16Row
{
    IMGTF_AVX2 static size_t Run(const bayer_luma::LumaLanes& lanes, unsigned shift, unsigned upShift,
                                 uint8_t* outRow, const uint8_t* top, const uint8_t* bottom, size_t windows);
};

template <bool BigEndian, bool Shifted>
IMGTF_AVX2 size_t LumaWords16Row<BigEndian, Shifted>::Run(const bayer_luma::LumaLanes& lanes, unsigned shift,
                                                          unsigned upShift, uint8_t* outRow,
                                                          const uint8_t* top, const uint8_t* bottom,
                                                          size_t windows)
{
    const __m256i up = _mm256_set1_epi16(static_cast<int16_t>(1u << upShift));
    const __m128i down = _mm_cvtsi32_si128(static_cast<int>(shift));
    size_t x = 0;
    // Windows x .. x + 15 read samples up to x + 16.
    for (; x + 16 <= windows; x += 16) {
        bayer_luma::PrefetchRowBelow(bottom + (bottom - top) + 2 * x);
        __m256i even, odd;
        bayer_luma::WordLumaSums16(lanes, Normalised16<BigEndian, Shifted>(top + 2 * x, up),
                                   Normalised16<BigEndian, Shifted>(top + 2 * x + 2, up),
                                   Normalised16<BigEndian, Shifted>(bottom + 2 * x, up),
                                   Normalised16<BigEndian, Shifted>(bottom + 2 * x + 2, up), even, odd);
        // Every shifted sum fits a word: even windows in the low words, odd ones in the high words.
        const __m256i words = _mm256_blend_epi16(_mm256_srl_epi32(even, down),
                                                 _mm256_slli_epi32(_mm256_srl_epi32(odd, down), 16), 0xAA);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(outRow + 2 * x), words);
    }
    return x;
}

} // namespace

IMGTF_SSSE3 size_t Demosaic16DeepRowVector(const DeepRowLayout& layout, WordDecoding decoding,
                                           uint8_t* outRow, const uint8_t* source, uint32_t width, size_t y,
                                           uint32_t pattern)
{
    const WordRows rows = WordRowsOf(source, width, y, pattern, decoding);
    const __m128i valueShift = _mm_cvtsi32_si128(static_cast<int>(layout.valueShift));
    const size_t bytes = 2 * layout.channels;
    size_t x = 0;
    // Windows x .. x + 7 read samples up to x + 8, the last column at most.
    for (; x + 9 <= width; x += 8) {
        const Words8 n = Windows8(rows, x);
        const __m128i red = _mm_srl_epi16(n.red, valueShift), blue = _mm_srl_epi16(n.blue, valueShift);
        const __m128i green = _mm_srl_epi16(FloorMean16(n.green1, n.green2), valueShift);
        const __m128i first = layout.rgb ? red : blue, last = layout.rgb ? blue : red;
        if (layout.channels == 3) {
            StoreWords3(outRow + x * bytes, first, green, last);
        } else {
            FetchDestinationAhead(outRow + x * bytes);
            StoreWords4(outRow + x * bytes, first, green, last);
        }
    }
    return x;
}

IMGTF_SSSE3 size_t Demosaic16To8RowVector(Rgb8RowLayout layout, WordDecoding decoding, uint8_t* outRow,
                                          const uint8_t* source, uint32_t width, size_t y, uint32_t pattern,
                                          bool fullGreenMean)
{
    const bool mono8 = layout == Rgb8RowLayout::Mono8 || layout == Rgb8RowLayout::Mono8Rec709;
    const bool rec709 = layout == Rgb8RowLayout::Mono8Rec709;
    size_t x = 0;
    // The 512-bit row leaves rows below 128 windows to the 256-bit one.
    if (mono8 && !fullGreenMean && HasAvx512())
        x = LumaCut8RowAvx512(rec709, decoding, outRow, source, width, y, pattern);
    if (x == 0 && mono8 && !fullGreenMean && HasAvx2())
        x = LumaCut8RowAvx2(rec709, decoding, outRow, source, width, y, pattern);
    const WordRows rows = WordRowsOf(source, width, y, pattern, decoding);
    const size_t bytes = BytesPerPixel(layout);
    const bool keepsFourth = bytes == 4;
    for (; x + 17 <= width; x += 16) {
        if (keepsFourth)
            FetchDestinationAhead(outRow + x * bytes);
        const Words8 lo = Windows8(rows, x), hi = Windows8(rows, x + 8);
        const __m128i green = fullGreenMean ? TopBytes(FloorMean16(lo.green1, lo.green2),
                                                          FloorMean16(hi.green1, hi.green2))
                                            : FloorMean(TopBytes(lo.green1, hi.green1),
                                                        TopBytes(lo.green2, hi.green2));
        const Rgb16Pixels c{TopBytes(lo.red, hi.red), green, TopBytes(lo.blue, hi.blue)};
        StoreLayout(layout, outRow + x * bytes, c);
    }
    return x;
}

IMGTF_AVX2 size_t LumaWords16RowVector(bool rec709, unsigned shift, WordDecoding decoding, uint8_t* outRow,
                                       const uint8_t* top, const uint8_t* bottom, size_t windows, size_t y,
                                       uint32_t pattern)
{
    const bayer_luma::LumaLanes lanes = bayer_luma::LumaLanesOf(pattern, y, rec709, true);
    return ForDecoding<LumaWords16Row>(decoding, lanes, shift, decoding.shift, outRow, top, bottom, windows);
}

} // namespace lrx::imgtf
