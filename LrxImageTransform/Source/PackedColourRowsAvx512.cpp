#include "PackedColourRowsAvx512.h"

#include "PackedBytes512.h"
#include "VectorTargets.h"

#include <array>
#include <immintrin.h>

namespace lrx::imgtf {
namespace {

using packed512::BytesOfColumns;
using packed512::FirstBytes;

// The column a window takes from one row: its own when the window's parity
// is `first`, else the one after it. In the row holding red, red takes
// first = 0 when red lies on even columns and green the other parity; in the
// row holding blue, green takes red's parity and blue the other.
constexpr unsigned WindowColumn(unsigned window, unsigned first)
{
    return window % 2 == first ? window : window + 1;
}

// Pixels: three byte registers of 64 windows (first, green, last channel)
// into 3 or 4 registers of pixels. Register k takes the first two channels
// with one two-register permute and the third with a masked one.
struct PixelPicks
{
    alignas(64) uint8_t firstTwo[64];
    alignas(64) uint8_t third[64];
    uint64_t thirdBytes;
};

constexpr PixelPicks MakePixelPicks(unsigned channels, unsigned reg)
{
    PixelPicks p{};
    for (unsigned b = 0; b < 64; ++b) {
        const unsigned byte = 64 * reg + b;
        const unsigned window = byte / channels, channel = byte % channels;
        p.firstTwo[b] = static_cast<uint8_t>(channel == 0 ? window : channel == 1 ? 64 + window : 0);
        p.third[b] = static_cast<uint8_t>(channel == 2 ? window : 0);
        if (channel == 2)
            p.thirdBytes |= uint64_t{1} << b;
    }
    return p;
}

template <unsigned Channels> constexpr std::array<PixelPicks, Channels> MakePixelRegisters()
{
    std::array<PixelPicks, Channels> regs{};
    for (unsigned k = 0; k < Channels; ++k)
        regs[k] = MakePixelPicks(Channels, k);
    return regs;
}

template <unsigned Channels>
constexpr std::array<PixelPicks, Channels> kPixelPicks = MakePixelRegisters<Channels>();

// Every byte but the fourth of each pixel.
constexpr uint64_t kColourBytes = 0x7777777777777777ull;

template <unsigned Channels> struct PixelStore
{
    __m512i firstTwo[Channels], third[Channels];
};

template <unsigned Channels> IMGTF_AVX512 inline PixelStore<Channels> PixelStoreOf()
{
    PixelStore<Channels> s;
    for (unsigned k = 0; k < Channels; ++k) {
        s.firstTwo[k] = _mm512_load_si512(kPixelPicks<Channels>[k].firstTwo);
        s.third[k] = _mm512_load_si512(kPixelPicks<Channels>[k].third);
    }
    return s;
}

// The pixels of windows 0 .. windows - 1 (at most 64) from out on.
template <unsigned Channels, bool Last>
IMGTF_AVX512 inline void StorePixels(uint8_t* out, const PixelStore<Channels>& s, __m512i c0, __m512i c1,
                                     __m512i c2, size_t windows)
{
    for (unsigned k = 0; k < Channels; ++k) {
        if (!Last && Channels == 4)
            _mm_prefetch(reinterpret_cast<const char*>(out + 64 * k + 2048), _MM_HINT_T0);
        const __m512i two = _mm512_permutex2var_epi8(c0, s.firstTwo[k], c1);
        const __mmask64 thirdBytes = _cvtu64_mask64(kPixelPicks<Channels>[k].thirdBytes);
        const __m512i pixels = _mm512_mask_permutexvar_epi8(two, thirdBytes, s.third[k], c2);
        __mmask64 keep = Channels == 4 ? _cvtu64_mask64(kColourBytes) : ~__mmask64{0};
        if (Last)
            keep = _kand_mask64(keep, FirstBytes(static_cast<ptrdiff_t>(Channels * windows) - 64 * k));
        if (Channels == 3 && !Last)
            _mm512_storeu_si512(out + 64 * k, pixels);
        else
            _mm512_mask_storeu_epi8(out + 64 * k, keep, pixels);
    }
}

// Whole samples of 10p and 12p: a block of 32 windows in word lanes, lane j
// taking its sample's two bytes with one byte permute, then shifted right by
// the sample's bit (whole samples, masked) or by that plus bits - 8 (its top
// 8 bits in the low byte).
struct WordPicks
{
    alignas(64) uint8_t pick[64];
    alignas(64) uint16_t whole[32];
    alignas(64) uint16_t top[32];
    unsigned loadBytes; // bytes of the block the picks reach
};

constexpr WordPicks MakeWordPicks(PackedLayout layout, unsigned phase, unsigned first)
{
    WordPicks t{};
    for (unsigned j = 0; j < 32; ++j) {
        const unsigned bit = phase + BitsOf(layout) * WindowColumn(j, first);
        t.pick[2 * j] = static_cast<uint8_t>(bit / 8);
        t.pick[2 * j + 1] = static_cast<uint8_t>(bit / 8 + 1);
        t.whole[j] = static_cast<uint16_t>(bit % 8);
        t.top[j] = static_cast<uint16_t>(bit % 8 + BitsOf(layout) - 8);
        if (bit / 8 + 2 > t.loadBytes)
            t.loadBytes = bit / 8 + 2;
    }
    return t;
}

template <PackedLayout Layout, unsigned Phase>
constexpr WordPicks kWordPicks[2] = {MakeWordPicks(Layout, Phase, 0), MakeWordPicks(Layout, Phase, 1)};

template <PackedLayout Layout> const WordPicks& WordPicksOf(unsigned phase, unsigned first)
{
    // Rows of 12p start at even samples, on a byte; 10p rows may start at bit 4.
    if constexpr (Layout == PackedLayout::Lsb10)
        if (phase != 0)
            return kWordPicks<Layout, 4>[first];
    return kWordPicks<Layout, 0>[first];
}

// One row of a pair: `own` takes the columns red takes in its row (red's
// top 8 bits in the red row, green2 whole in the blue row), `other` the
// others (green1 whole, blue's top 8 bits).
struct WordRow
{
    const uint8_t* bytes;
    __m512i ownPick, ownShift, otherPick, otherShift;
    __mmask64 load;
    size_t size; // the bytes it may read
};

IMGTF_AVX512 inline WordRow WordRowOf(const uint8_t* bytes, size_t size, const WordPicks& own, bool ownTop,
                                      const WordPicks& other, bool otherTop)
{
    return WordRow{
        bytes,
        _mm512_load_si512(own.pick),
        _mm512_load_si512(ownTop ? own.top : own.whole),
        _mm512_load_si512(other.pick),
        _mm512_load_si512(otherTop ? other.top : other.whole),
        FirstBytes(static_cast<ptrdiff_t>(own.loadBytes > other.loadBytes ? own.loadBytes : other.loadBytes)),
        size};
}

struct WordPair
{
    __m512i own, other; // shifted, not masked
};

template <bool Last> IMGTF_AVX512 inline WordPair WordSamples(const WordRow& row, size_t at)
{
    const __mmask64 load = Last ? _kand_mask64(row.load, FirstBytes(static_cast<ptrdiff_t>(row.size) -
                                                                    static_cast<ptrdiff_t>(at)))
                                : row.load;
    const __m512i bytes = _mm512_maskz_loadu_epi8(load, row.bytes + at);
    return WordPair{
        _mm512_srlv_epi16(_mm512_maskz_permutexvar_epi8(~__mmask64{0}, row.ownPick, bytes), row.ownShift),
        _mm512_srlv_epi16(_mm512_maskz_permutexvar_epi8(~__mmask64{0}, row.otherPick, bytes),
                          row.otherShift)};
}

struct Channels64
{
    __m512i red, green, blue;
};

// Red, green and blue of the 32 windows of the block at byte `at`, each in the low byte of a word.
template <PackedLayout Layout, bool Last>
IMGTF_AVX512 inline Channels64 WordChannels(const WordRow& red, const WordRow& blue, size_t at)
{
    constexpr unsigned kBits = BitsOf(Layout);
    const __m512i sample = _mm512_set1_epi16(static_cast<int16_t>((1u << kBits) - 1));
    const WordPair r = WordSamples<Last>(red, at), b = WordSamples<Last>(blue, at);
    // The X16 greens' sum >> 9 is the samples' sum >> (bits - 7): the shift drops no set bit.
    const __m512i greens =
        _mm512_add_epi16(_mm512_and_si512(r.other, sample), _mm512_and_si512(b.own, sample));
    return Channels64{r.own, _mm512_srli_epi16(greens, kBits - 7), b.other};
}

// The pixels of the 64 windows from byte `at` (the first `windows` of them stored).
template <PackedLayout Layout, unsigned Channels, bool Last>
IMGTF_AVX512 inline void WordStep(uint8_t* out, const WordRow& red, const WordRow& blue, size_t at,
                                  const PixelStore<Channels>& store, __m512i lowBytes, bool rgb,
                                  size_t windows)
{
    constexpr size_t kBlockBytes = 4 * BitsOf(Layout); // 32 columns
    const Channels64 a = WordChannels<Layout, Last>(red, blue, at);
    const Channels64 b = WordChannels<Layout, Last>(red, blue, at + kBlockBytes);
    const __m512i r = _mm512_permutex2var_epi8(a.red, lowBytes, b.red);
    const __m512i g = _mm512_permutex2var_epi8(a.green, lowBytes, b.green);
    const __m512i bl = _mm512_permutex2var_epi8(a.blue, lowBytes, b.blue);
    StorePixels<Channels, Last>(out, store, rgb ? r : bl, g, rgb ? bl : r, windows);
}

template <PackedLayout Layout, unsigned Channels>
IMGTF_AVX512 size_t WordRowPixels(uint8_t* out, PackedSampleStart red, PackedSampleStart blue,
                                  const uint8_t* next, size_t count, bool redEven, bool rgb)
{
    constexpr size_t kBlockBytes = 4 * BitsOf(Layout); // 32 columns
    const unsigned redFirst = redEven ? 0 : 1, otherFirst = 1 - redFirst;
    const WordRow redRow = WordRowOf(red.byte, BytesOfColumns(Layout, red.phase, count),
                                     WordPicksOf<Layout>(red.phase, redFirst), true,
                                     WordPicksOf<Layout>(red.phase, otherFirst), false);
    const WordRow blueRow = WordRowOf(blue.byte, BytesOfColumns(Layout, blue.phase, count),
                                      WordPicksOf<Layout>(blue.phase, redFirst), false,
                                      WordPicksOf<Layout>(blue.phase, otherFirst), true);
    const PixelStore<Channels> store = PixelStoreOf<Channels>();
    alignas(64) static constexpr uint8_t kLowBytes[64] = {
        0,  2,  4,  6,  8,  10, 12,  14,  16,  18,  20,  22,  24,  26,  28,  30,  32,  34,  36,  38, 40, 42,
        44, 46, 48, 50, 52, 54, 56,  58,  60,  62,  64,  66,  68,  70,  72,  74,  76,  78,  80,  82, 84, 86,
        88, 90, 92, 94, 96, 98, 100, 102, 104, 106, 108, 110, 112, 114, 116, 118, 120, 122, 124, 126};
    const __m512i lowBytes = _mm512_load_si512(kLowBytes);
    const size_t windows = count & ~size_t{1};
    size_t x = 0;
    // Windows x .. x + 63 read columns up to x + 64.
    for (; x + 64 <= windows; x += 64) {
        const size_t at = x / 32 * kBlockBytes;
        _mm_prefetch(reinterpret_cast<const char*>(next + at), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(next + at + 64), _MM_HINT_T0);
        WordStep<Layout, Channels, false>(out + Channels * x, redRow, blueRow, at, store, lowBytes, rgb, 64);
    }
    // The last windows, their loads cut at the row's end, only they stored.
    if (x < windows)
        WordStep<Layout, Channels, true>(out + Channels * x, redRow, blueRow, x / 32 * kBlockBytes, store,
                                         lowBytes, rgb, windows - x);
    return windows;
}

// 12Packed's top bytes: bytes 0 and 2 of each triple are the top 8 bits of
// the even and the odd sample, so one two-register permute of a step's bytes
// gives one colour of 64 windows.
constexpr auto Split12Picks(unsigned first)
{
    struct Picks
    {
        alignas(64) uint8_t of[64];
    } p{};
    for (unsigned j = 0; j < 64; ++j) {
        const unsigned column = WindowColumn(j, first);
        p.of[j] = static_cast<uint8_t>(3 * (column / 2) + 2 * (column % 2));
    }
    return p;
}

constexpr auto kSplitPicks0 = Split12Picks(0);
constexpr auto kSplitPicks1 = Split12Picks(1);

// The pixels of the 64 windows of the steps at red and blue, `left` bytes
// of the rows from there (the first `windows` of them stored).
template <unsigned Channels, bool Last>
IMGTF_AVX512 inline void Split12Step(uint8_t* out, const uint8_t* red, const uint8_t* blue, ptrdiff_t left,
                                     __m512i own, __m512i other, const PixelStore<Channels>& store, bool rgb,
                                     size_t windows)
{
    const packed512::Split12Step r = packed512::LoadSplit12Step(red, left);
    const packed512::Split12Step b = packed512::LoadSplit12Step(blue, left);
    const __m512i redBytes = _mm512_permutex2var_epi8(r.low, own, r.high);
    const __m512i green1 = _mm512_permutex2var_epi8(r.low, other, r.high);
    const __m512i green2 = _mm512_permutex2var_epi8(b.low, own, b.high);
    const __m512i blueBytes = _mm512_permutex2var_epi8(b.low, other, b.high);
    // The truncating mean: the rounding-up average less the odd bit of the sum.
    const __m512i green =
        _mm512_sub_epi8(_mm512_avg_epu8(green1, green2),
                        _mm512_and_si512(_mm512_xor_si512(green1, green2), _mm512_set1_epi8(1)));
    StorePixels<Channels, Last>(out, store, rgb ? redBytes : blueBytes, green, rgb ? blueBytes : redBytes,
                                windows);
}

template <unsigned Channels>
IMGTF_AVX512 size_t Split12RowPixels(uint8_t* out, const uint8_t* red, const uint8_t* blue,
                                     const uint8_t* next, size_t count, bool redEven, bool rgb)
{
    const __m512i own = _mm512_load_si512(redEven ? kSplitPicks0.of : kSplitPicks1.of);
    const __m512i other = _mm512_load_si512(redEven ? kSplitPicks1.of : kSplitPicks0.of);
    const PixelStore<Channels> store = PixelStoreOf<Channels>();
    const auto size = static_cast<ptrdiff_t>(BytesOfColumns(PackedLayout::Split12, 0, count));
    const size_t windows = count & ~size_t{1};
    size_t x = 0;
    for (; x + 64 <= windows; x += 64) {
        const size_t at = x / 2 * 3; // 64 columns take 96 bytes
        _mm_prefetch(reinterpret_cast<const char*>(next + at), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(next + at + 64), _MM_HINT_T0);
        Split12Step<Channels, false>(out + Channels * x, red + at, blue + at,
                                     size - static_cast<ptrdiff_t>(at), own, other, store, rgb, 64);
    }
    if (x < windows) {
        const size_t at = x / 2 * 3;
        Split12Step<Channels, true>(out + Channels * x, red + at, blue + at,
                                    size - static_cast<ptrdiff_t>(at), own, other, store, rgb, windows - x);
    }
    return windows;
}

template <unsigned Channels>
IMGTF_AVX512 size_t RowPixels(uint8_t* out, PackedSampleStart red, PackedSampleStart blue,
                              const uint8_t* next, size_t count, bool redEven,
                              const PackedColourTarget& target)
{
    switch (target.layout) {
    case PackedLayout::Lsb10:
        return target.top8 ? 0
                           : WordRowPixels<PackedLayout::Lsb10, Channels>(out, red, blue, next, count,
                                                                          redEven, target.rgb);
    case PackedLayout::Lsb12:
        return target.top8 ? 0
                           : WordRowPixels<PackedLayout::Lsb12, Channels>(out, red, blue, next, count,
                                                                          redEven, target.rgb);
    case PackedLayout::Split12:
        return target.top8
                   ? Split12RowPixels<Channels>(out, red.byte, blue.byte, next, count, redEven, target.rgb)
                   : 0;
    }
    return 0;
}

} // namespace

IMGTF_AVX512 size_t PackedColourRowAvx512(uint8_t* out, PackedSampleStart red, PackedSampleStart blue,
                                          const uint8_t* next, size_t count, bool redEven,
                                          const PackedColourTarget& target)
{
    if (target.channels == 3)
        return RowPixels<3>(out, red, blue, next, count, redEven, target);
    if (target.channels == 4)
        return RowPixels<4>(out, red, blue, next, count, redEven, target);
    return 0;
}

} // namespace lrx::imgtf
