// Packed Bayer rows unpacked once into 16-bit words for the 2x2 walk: the
// walk's prefix unpacks each source row as the walk reaches it (row r into
// slot r & 1 of a two-row buffer, so slot s always holds a row of parity s)
// and lets the 16-bit vector row code write the leading windows from the
// buffer; the walk finishes each row from the same buffer. With AVX2 the mono
// stages' rows read the packed bytes themselves, and only the columns they
// leave to the walk are unpacked; so do the 8-bit colour stages' rows.
//
// Source: a packed sample reader with operator()(index) giving the sample at
// 16-bit scale (X16), Row(out, first, count) writing the X16 samples
// first .. first + count - 1 to out (first and count even), and its packed
// bytes `data` in the layout kLayout. Cut8 walks take the top 8 bits.
//
// One cache belongs to one call; not shared between threads.
#pragma once

#include "Bayer2x2Walk.h"
#include "Demosaic16BitRows.h"
#include "PackedColourRows.h"
#include "PackedLumaRows.h"
#include "PixelStages.h"
#include "VectorTargets.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace lrx::imgtf {

struct PackedRowCache
{
    std::unique_ptr<uint16_t[]> words; // two rows of width samples
    size_t width = 0;
    size_t top = 0; // the output row being written: rows top and top + 1 are held

    // The X16 sample of a source index in rows top or top + 1.
    uint32_t At(size_t index) const
    {
        const size_t i = index - top * width;
        const size_t lower = i >= width ? 1 : 0;
        return words[((top + lower) & 1u) * width + i - lower * width];
    }
};

template <bool Cut8> struct CachedRowSource
{
    const PackedRowCache* cache;
    uint32_t operator()(size_t index) const
    {
        const uint32_t v = cache->At(index);
        return Cut8 ? v >> 8 : v;
    }
};

// The 16-bit vector row code reads the words as little-endian bytes.
inline const uint8_t* Bytes(const uint16_t* words)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words are stored little-endian");
    return reinterpret_cast<const uint8_t*>(words);
}

// The vector rows that write what a stage writes from X16 samples (Cut8:
// from their top 8 bits), if any; they see the two-row buffer as an image of
// two rows whose first row has even parity, which slot 0 always holds.
template <class Stage, bool Cut8> struct PackedVectorRows
{
    static size_t Run(uint8_t* out, const uint16_t* words, uint32_t width, uint32_t pattern, bool ssse3)
    {
        if constexpr (Cut8 && RowLayoutOf<Stage>::kVector)
            return !ssse3 ? 0
                          : Demosaic16To8RowVector(RowLayoutOf<Stage>::kLayout, WordDecoding{false, 0}, out,
                                                   Bytes(words), width, 0, pattern);
        else
            return 0;
    }
};

template <ChannelOrder Order, size_t Channels, unsigned ValueShift>
struct PackedVectorRows<ColorStage<Order, Channels, ValueShift, true>, false>
{
    static size_t Run(uint8_t* out, const uint16_t* words, uint32_t width, uint32_t pattern, bool ssse3)
    {
        const DeepRowLayout layout{ValueShift, Order == ChannelOrder::Rgb, static_cast<unsigned>(Channels)};
        return ssse3 ? Demosaic16DeepRowVector(layout, WordDecoding{false, 0}, out, Bytes(words), width, 0, pattern)
                     : 0;
    }
};

// 8-bit colour from X16 samples: green from the mean of the full greens.
template <ChannelOrder Order, size_t Channels> struct PackedVectorRows<ColorStage<Order, Channels, 8, false>, false>
{
    static size_t Run(uint8_t* out, const uint16_t* words, uint32_t width, uint32_t pattern, bool ssse3)
    {
        constexpr bool kRgb = Order == ChannelOrder::Rgb;
        constexpr Rgb8RowLayout kLayout = Channels == 3 ? (kRgb ? Rgb8RowLayout::Rgb8 : Rgb8RowLayout::Bgr8)
                                                        : (kRgb ? Rgb8RowLayout::Rgba8 : Rgb8RowLayout::Bgra8);
        return ssse3 ? Demosaic16To8RowVector(kLayout, WordDecoding{false, 0}, out, Bytes(words), width, 0, pattern,
                                              true)
                     : 0;
    }
};

// Luminance of the windows 0 .. 2 x pairs - 1 of a two-row buffer: red in the
// row `red` at even columns (RedEven) or odd ones, blue in the row `blue`.
template <class Weights, unsigned Shift, bool Word, bool RedEven> struct LumaRowLoop
{
    static LRX_IMGTF_ALWAYS_INLINE void Run(uint8_t* out, const uint16_t* red, const uint16_t* blue, size_t pairs)
    {
        constexpr size_t kBytes = Word ? 2 : 1;
        for (size_t j = 0; j < pairs; ++j) {
            const size_t x = 2 * j;
            // Even windows start on the red column when RedEven, odd ones one column later.
            const size_t r0 = RedEven ? x : x + 1, c0 = RedEven ? x + 1 : x;
            const size_t r1 = RedEven ? x + 2 : x + 1, c1 = RedEven ? x + 1 : x + 2;
            StoreChannel<Word>(out + kBytes * x, 0,
                               Luminance<Weights, Shift>(red[r0], (red[c0] + blue[r0]) >> 1, blue[c0]));
            StoreChannel<Word>(out + kBytes * (x + 1), 0,
                               Luminance<Weights, Shift>(red[r1], (red[c1] + blue[r1]) >> 1, blue[c1]));
        }
    }
};

template <class Weights, unsigned Shift, bool Word> struct PackedVectorRows<LumaStage<Weights, Shift, Word>, false>
{
    static size_t Run(uint8_t* out, const uint16_t* words, uint32_t width, uint32_t pattern, bool)
    {
        const uint16_t* red = words + ((pattern >> 1) & 1u) * width;
        const uint16_t* blue = words + (1 - ((pattern >> 1) & 1u)) * width;
        // Window x reads columns x and x + 1: the pairs stop before the last window.
        const size_t pairs = (width - 2) / 2;
        if ((pattern & 1u) == 0)
            RunVectorised<LumaRowLoop<Weights, Shift, Word, true>>(out, red, blue, pairs);
        else
            RunVectorised<LumaRowLoop<Weights, Shift, Word, false>>(out, red, blue, pairs);
        return 2 * pairs;
    }
};

// 8-bit luminance of the samples' top bytes: the 128-bit rows.
template <class Weights> struct PackedVectorRows<LumaStage<Weights, 8, false>, true>
{
    static size_t Run(uint8_t* out, const uint16_t* words, uint32_t width, uint32_t pattern, bool ssse3)
    {
        using Stage = LumaStage<Weights, 8, false>;
        static_assert(RowLayoutOf<Stage>::kVector, "both luminance weights have 128-bit rows");
        return !ssse3 ? 0
                      : Demosaic16To8RowVector(RowLayoutOf<Stage>::kLayout, WordDecoding{false, 0}, out,
                                               Bytes(words), width, 0, pattern);
    }
};

// The AVX2 luminance rows straight from the packed bytes (PackedLumaRows.h):
// the mono stages of X16 samples and the 8-bit one of their top bytes.
template <class Stage, bool Cut8> struct PackedLumaOf
{
    static constexpr bool kServes = false;
};

template <class Weights, unsigned Shift, bool Word>
struct PackedLumaOf<LumaStage<Weights, Shift, Word>, false>
{
    // Words of Shift 10 and more stay below 2^16, as the 32-bit sums packed to words need.
    static constexpr bool kServes = Word ? Shift >= 10 && Shift <= 16 : Shift == 16;
    static constexpr PackedLumaTarget Target(PackedLayout layout)
    {
        const LumaWeights16 weights{Weights::kRed, Weights::kGreen, Weights::kBlue, Weights::kRound};
        return {layout, false, Word, Shift, weights};
    }
};

template <class Weights> struct PackedLumaOf<LumaStage<Weights, 8, false>, true>
{
    static constexpr bool kServes = true;
    static constexpr PackedLumaTarget Target(PackedLayout layout)
    {
        const LumaWeights16 weights{Weights::kRed, Weights::kGreen, Weights::kBlue, Weights::kRound};
        return {layout, true, false, 8, weights};
    }
};

// The AVX2 colour rows straight from the packed bytes (PackedColourRows.h):
// the 8-bit colour stages of X16 samples and those of their top bytes.
template <class Stage, bool Cut8> struct PackedColourOf
{
    static constexpr bool kServes = false;
};

template <ChannelOrder Order, size_t Channels, unsigned ValueShift, bool Cut8>
struct PackedColourOf<ColorStage<Order, Channels, ValueShift, false>, Cut8>
{
    // X16 samples cut to 8 bits by the stage (10p, 12p), or by the walk (12Packed).
    static constexpr bool kServes = Cut8 ? ValueShift == 0 : ValueShift == 8;
    static constexpr PackedColourTarget Target(PackedLayout layout)
    {
        return {layout, Cut8, Order == ChannelOrder::Rgb, static_cast<unsigned>(Channels)};
    }
};

// The two rows of output row y of a packed source, red's first, and the row after them.
struct PackedRowPair
{
    PackedSampleStart red, blue;
    const uint8_t* next;
    bool redEven;
};

template <PackedLayout Layout>
PackedRowPair PackedRowPairOf(const uint8_t* data, size_t w, size_t y, uint32_t height, uint32_t pattern)
{
    const bool redOnTop = ((pattern >> 1) & 1u) == (y & 1u);
    const PackedSampleStart top = SampleStart(Layout, data, y * w);
    const PackedSampleStart bottom = SampleStart(Layout, data, (y + 1) * w);
    // The row after the pair, or the bottom row again after the last pair.
    const uint8_t* next = y + 2 < height ? SampleStart(Layout, data, (y + 2) * w).byte : bottom.byte;
    return {redOnTop ? top : bottom, redOnTop ? bottom : top, next, (pattern & 1u) == 0};
}

template <class Stage, bool Cut8, class Source> struct PackedRowPrefix
{
    PackedRowCache* cache;
    const Source* source;
    uint32_t width;
    uint32_t height;
    uint32_t pattern;
    bool ssse3;
    bool avx2;

    size_t operator()(uint8_t* out, size_t y) const
    {
        const size_t w = width;
        size_t done = 0;
        if constexpr (PackedLumaOf<Stage, Cut8>::kServes)
            if (avx2) {
                const PackedRowPair p = PackedRowPairOf<Source::kLayout>(source->data, w, y, height, pattern);
                done = PackedLumaRowAvx2(out, p.red, p.blue, p.next, w - 2, p.redEven,
                                         PackedLumaOf<Stage, Cut8>::Target(Source::kLayout));
            }
        if constexpr (PackedColourOf<Stage, Cut8>::kServes)
            if (avx2) {
                const PackedRowPair p = PackedRowPairOf<Source::kLayout>(source->data, w, y, height, pattern);
                done = PackedColourRowAvx2(out, p.red, p.blue, p.next, w - 2, p.redEven,
                                           PackedColourOf<Stage, Cut8>::Target(Source::kLayout));
            }
        // The words of the columns from `done` on, the same in every row; the
        // walk and the rows below read no others.
        uint16_t* words = cache->words.get();
        if (y == 0)
            source->Row(words + done, done, w - done);
        source->Row(words + ((y + 1) & 1u) * w + done, (y + 1) * w + done, w - done);
        cache->top = y;
        return done != 0 ? done : PackedVectorRows<Stage, Cut8>::Run(out, words, width, pattern, ssse3);
    }
};

// The 2x2 walk of a packed source through the row cache; without memory for
// the cache, the plain walk over the packed samples (same result). Cut8: the
// stage takes the samples' top 8 bits.
template <class Stage, LastColumn Last, bool Cut8, class Source>
void WalkPackedRows(uint8_t* d, const Source& s, uint32_t w, uint32_t h, uint32_t k)
{
    PackedRowCache cache;
    cache.words.reset(new (std::nothrow) uint16_t[2 * size_t{w}]);
    if (!cache.words) {
        if constexpr (Cut8)
            Walk2x2<Stage, Last>(d, [&s](size_t i) { return s(i) >> 8; }, w, h, k);
        else
            Walk2x2<Stage, Last>(d, s, w, h, k);
        return;
    }
    cache.width = w;
    const PackedRowPrefix<Stage, Cut8, Source> prefix{&cache, &s, w, h, k, HasVectorRows8(), HasAvx2()};
    Walk2x2<Stage, Last>(d, CachedRowSource<Cut8>{&cache}, w, h, k, prefix);
}

} // namespace lrx::imgtf
