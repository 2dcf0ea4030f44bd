// The YUV-based debayer chain: YUV444 demosaic, the three chroma filters and
// the chain's buffer handling. Buffers are sized exactly so that the address
// sanitizer sees any read outside the image.
#include "YuvDemosaicChain.h"

#include "TransformTestImages.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace lrx::imgtf;

namespace {

using transform_test::Bytes;
using transform_test::RedScene;

Bytes Uniform(uint32_t w, uint32_t h, uint8_t value)
{
    return Bytes(size_t{w} * h, value);
}

// A YUV444 image whose U of pixel i is i and V is 200 - i (i < 200).
Bytes Ramp(uint32_t w, uint32_t h)
{
    Bytes yuv(size_t{w} * h * 3);
    for (size_t i = 0; i < size_t{w} * h; ++i) {
        // The flipped bits keep Y different from U in every pixel, so a mix-up of channels shows:
        // pixel 4 has Y 94, U 4 and V 196.
        yuv[3 * i] = static_cast<uint8_t>(i ^ 0x5A);
        yuv[3 * i + 1] = static_cast<uint8_t>(i);
        yuv[3 * i + 2] = static_cast<uint8_t>(200 - i);
    }
    return yuv;
}

// A flat scene has to give the same triple at every pixel, borders included, for all four
// patterns. The red luma 76 is 77 * 255 >> 8, with the weights 77, 150 and 29 out of 256 that the
// 2 x 2 test spells out.
TEST(YuvDemosaicChainTest, UniformGreyAndRedScenes)
{
    for (uint32_t pattern = 0; pattern < 4; ++pattern) {
        const Bytes grey = Uniform(6, 4, 100);
        Bytes yuv(6 * 4 * 3);
        DebayerRaw8ToYuv444Buffer_2x2(yuv.data(), grey.data(), 6, 4, pattern);
        for (size_t i = 0; i < 24; ++i) {
            EXPECT_EQ(yuv[3 * i], 100);
            EXPECT_EQ(yuv[3 * i + 1], 128);
            EXPECT_EQ(yuv[3 * i + 2], 128);
        }
        const Bytes red = RedScene(6, 4, pattern);
        DebayerRaw8ToYuv444Buffer_2x2(yuv.data(), red.data(), 6, 4, pattern);
        for (size_t i = 0; i < 24; ++i) {
            EXPECT_EQ(yuv[3 * i], 76) << pattern << " " << i;
            EXPECT_EQ(yuv[3 * i + 1], 85);
            EXPECT_EQ(yuv[3 * i + 2], 255);
        }
    }
}

// The image holds a single Bayer window, so the other three pixels have to reuse it. Pattern 0
// reads it as red 200, the greens 100 and 50 averaged to 75, and blue 10; the luma is 26940 >> 8 =
// 105.
TEST(YuvDemosaicChainTest, TwoByTwoImageRepeatsItsOnlyWindow)
{
    const Bytes src = {200, 100, 50, 10};
    Bytes yuv(12);
    DebayerRaw8ToYuv444Buffer_2x2(yuv.data(), src.data(), 2, 2, 0);
    for (int p = 1; p < 4; ++p) {
        EXPECT_EQ(0, std::memcmp(&yuv[0], &yuv[3 * p], 3));
    }
    EXPECT_EQ(yuv[0], (77 * 200 + 150 * 75 + 29 * 10) >> 8);
}

TEST(YuvDemosaicChainTest, TwoTapAveragesEachPair)
{
    const Bytes yuv = Ramp(4, 2);
    Bytes uyvy(4 * 2 * 2);
    // The source is indexed from the start of the image, but the output starts at the front of the
    // destination. Row 1 of width 4 begins at pixel 4, and its first U is 9 >> 1 = 4, rounded
    // down.
    Yuv444ToYuv422_2Tap(uyvy.data(), yuv.data(), 4, 1, 1); // row 1 only
    EXPECT_EQ(uyvy[0], (4 + 5) >> 1);
    EXPECT_EQ(uyvy[1], 4 ^ 0x5A);
    EXPECT_EQ(uyvy[2], (196 + 195) >> 1);
    EXPECT_EQ(uyvy[3], 5 ^ 0x5A);
    EXPECT_EQ(uyvy[4], (6 + 7) >> 1);
}

// A pair averages its own two pixels and the two before them in memory, regardless of row ends.
// The first pair of a call has no predecessors even when rows exist above it, so it averages only
// its own: 17 >> 1 = 8. Splitting the same rows over more calls therefore changes the chroma at
// each split.
TEST(YuvDemosaicChainTest, FourTapRunsAcrossRowsButRestartsEachCall)
{
    const uint32_t w = 4;
    const Bytes yuv = Ramp(w, 4);
    Bytes uyvy(w * 2 * 2);
    Yuv444ToYuv422_4Tap(uyvy.data(), yuv.data(), w, 2, 2); // lower half of a 4-row image
    EXPECT_EQ(uyvy[0], (8 + 9) >> 1);                      // first pair of the call: two pixels
    EXPECT_EQ(uyvy[4], (8 + 9 + 10 + 11) >> 2);
    EXPECT_EQ(uyvy[8], (10 + 11 + 12 + 13) >> 2); // first pair of row 3 takes the end of row 2
    EXPECT_EQ(uyvy[10], (190 + 189 + 188 + 187) >> 2);
}

// Eight taps as the rows are defined; every index must lie inside the image.
uint8_t EightTapReference(const Bytes& yuv, uint32_t w, uint32_t firstRow, uint32_t rows, size_t p, int ch)
{
    // Pairs are numbered through the whole call, not per row. P counts the pairs before the last
    // row. With w 4 and 3 rows there are 6 pairs, P is 4 and s is 3.
    const size_t pairs = size_t{rows} * w / 2;
    const size_t P = size_t{rows - 1} * w / 2;
    // The first run ends one pair before P because the window of pair P - 1 spills one pixel into
    // the next row. Shifted a row down, it would end at pixel 8 + 4 = 12 in the example, past the
    // call's own 0 to 11.
    const size_t s = P > 0 ? P - 1 : 0;
    const long origin = long(firstRow) * w;
    // Takes an index relative to the first pixel of the call. Negative indices reach rows above
    // the call, which is allowed as long as they stay inside the image.
    auto c = [&](long i) {
        const long a = origin + i;
        EXPECT_GE(a, 0);
        EXPECT_LT(a, long(yuv.size() / 3));
        return int(yuv[size_t(a) * 3 + ch]);
    };
    // Adds four neighbouring pixels, from one before the pair to one after it, moved by d pixels:
    // w for the row below, -w for the row above.
    auto sum = [&](long d) {
        const long first = long(2 * p) - 1;
        // Only pair 0 starts at -1. In its own row it counts pixel 0 twice, but in the row below
        // index w - 1 is a valid pixel and is used as it is.
        return c(first < 0 && d == 0 ? 0 : first + d) + c(first + 1 + d) + c(first + 2 + d) +
               c(first + 3 + d);
    };
    // Own row plus the row below. Adding 4 before the shift rounds the eighths to the nearest
    // value.
    if (p < s) {
        return uint8_t((sum(0) + sum(long(w)) + 4) >> 3);
    }
    // With two or more rows this bound works out at pairs - 2. For w 4 and 3 rows only pair 3
    // takes the row above, and pairs 4 and 5 fall through unfiltered; for w 2 the run is empty.
    if (p < std::min(pairs, s + w / 2 - 1)) {
        return uint8_t((sum(0) + sum(-long(w)) + 4) >> 3);
    }
    return yuv[size_t(origin + long(2 * p)) * 3 + ch];
}

// Six rows or more give each half at least three, so a pair that takes the row above has one
// inside the image and the reference formula holds. Shorter halves have special cases, which the
// next test covers with worked numbers.
TEST(YuvDemosaicChainTest, EightTapFollowsItsThreeRuns)
{
    for (uint32_t w : {2u, 4u, 6u, 8u}) {
        for (uint32_t h : {6u, 8u, 10u}) {
            const Bytes yuv = Ramp(w, h);
            for (uint32_t half = 0; half < 2; ++half) {
                const uint32_t rows = h / 2;
                Bytes uyvy(size_t{w} * rows * 2);
                Yuv444ToYuv422_8Tap(uyvy.data(), yuv.data(), w, half * rows, rows);
                for (size_t p = 0; p < size_t{rows} * w / 2; ++p) {
                    EXPECT_EQ(uyvy[4 * p], EightTapReference(yuv, w, half * rows, rows, p, 1))
                        << w << "x" << h << " half " << half << " pair " << p;
                    EXPECT_EQ(uyvy[4 * p + 2], EightTapReference(yuv, w, half * rows, rows, p, 2));
                }
                // The last two pairs carry the chroma of their first pixel.
                const size_t last = size_t{rows} * w / 2 - 1;
                EXPECT_EQ(uyvy[4 * last], yuv[(size_t{half} * rows * w + 2 * last) * 3 + 1]);
            }
        }
    }
}

TEST(YuvDemosaicChainTest, EightTapStaysInsideTwoAndFourRowImages)
{
    for (uint32_t w : {2u, 4u, 6u, 8u, 16u}) {
        for (uint32_t h : {2u, 4u}) {
            const Bytes yuv = Ramp(w, h); // exact size: the sanitizer catches any stray read
            const uint32_t rows = h / 2;
            for (uint32_t half = 0; half < 2; ++half) {
                Bytes uyvy(size_t{w} * rows * 2, 0xEE);
                Yuv444ToYuv422_8Tap(uyvy.data(), yuv.data(), w, half * rows, rows);
                for (size_t p = 0; p < size_t{rows} * w / 2; ++p) {
                    const size_t pixel = size_t{half} * rows * w + 2 * p;
                    // Luma passes through the filter unchanged, so it can be checked at every size
                    // without modelling the chroma rules of such short halves.
                    EXPECT_EQ(uyvy[4 * p + 1], yuv[pixel * 3]);
                    EXPECT_EQ(uyvy[4 * p + 3], yuv[(pixel + 1) * 3]);
                }
            }
        }
    }
    // Upper half of a 2-row image: with no row above, the pair's own row counts twice.
    const Bytes yuv = Ramp(8, 2);
    Bytes uyvy(8 * 2);
    Yuv444ToYuv422_8Tap(uyvy.data(), yuv.data(), 8, 0, 1);
    // This is 24 >> 3 = 3. Pair 0 counts pixel 0 twice in both windows and gets 10 >> 3 = 1.
    EXPECT_EQ(uyvy[4 * 1], (2 * (1 + 2 + 3 + 4) + 4) >> 3);
    EXPECT_EQ(uyvy[4 * 0], (2 * (0 + 0 + 1 + 2) + 4) >> 3);
    EXPECT_EQ(uyvy[4 * 3], 6); // last pair: unfiltered
    // Lower half of that image: the row above is row 0; the column before it reads pixel 0.
    Yuv444ToYuv422_8Tap(uyvy.data(), yuv.data(), 8, 1, 1);
    // Pixel 7 lies just before this half in memory but is not used; pixel 8 is counted twice in
    // its place. The results are 42 >> 3 = 5 here and 56 >> 3 = 7 for pair 1.
    EXPECT_EQ(uyvy[4 * 0], ((8 + 8 + 9 + 10) + (0 + 0 + 1 + 2) + 4) >> 3);
    EXPECT_EQ(uyvy[4 * 1], ((9 + 10 + 11 + 12) + (1 + 2 + 3 + 4) + 4) >> 3);
}

// The chain as whole-image passes: YUV444 of the image, then each half through
// the filter and the conversion.
Bytes WholeImageChain(const Bytes& src, uint32_t w, uint32_t h, uint32_t pattern, ChromaFilter filter,
                      UyvyTargetConversion convert, uint32_t bytesPerPixel)
{
    const size_t pixels = size_t{w} * h;
    // One byte of UYVY per image pixel is enough, since the buffer holds half an image at 2 bytes
    // a pixel. Both halves reuse it, so each has to be converted before the next filter call
    // overwrites it.
    Bytes yuv(3 * pixels), uyvy(pixels), dst(pixels * bytesPerPixel, 0xEE);
    DebayerRaw8ToYuv444Buffer_2x2(yuv.data(), src.data(), w, h, pattern);
    for (uint32_t half = 0; half < 2; ++half) {
        filter(uyvy.data(), yuv.data(), w, half * (h / 2), h / 2);
        (LibraryColorContext().*convert)(dst.data() + half * (pixels / 2) * bytesPerPixel, uyvy.data(),
                                          pixels / 2);
    }
    return dst;
}

// The 4- and 8-tap filters look beyond their own pair and treat the ends of a call specially, so
// plain calls per strip would change the chroma at strip borders. The chain has to hide this for
// every strip height, including strips taller than a half, such as 5 rows against the single row
// in half of a 2-row image.
TEST(YuvDemosaicChainTest, StripsGiveTheWholeImageResult)
{
    struct Filter
    {
        const char* name;
        ChromaFilter filter;
    };
    const Filter filters[] = {
        {"2-tap", Yuv444ToYuv422_2Tap}, {"4-tap", Yuv444ToYuv422_4Tap}, {"8-tap", Yuv444ToYuv422_8Tap}};
    struct Target
    {
        UyvyTargetConversion convert;
        uint32_t bytesPerPixel;
    };
    const Target targets[] = {{&ColorContext::Yuv422ToMono8, 1}, {&ColorContext::Yuv422ToBgr8, 3}};
    std::mt19937 engine{27};
    for (uint32_t w : {2u, 4u, 6u, 10u, 66u}) {
        for (uint32_t h : {2u, 4u, 6u, 8u, 14u}) {
            Bytes src(size_t{w} * h);
            for (auto& b : src)
                b = static_cast<uint8_t>(engine());
            for (uint32_t pattern = 0; pattern < 4; ++pattern) {
                for (const Filter& f : filters) {
                    for (const Target& t : targets) {
                        const Bytes expected =
                            WholeImageChain(src, w, h, pattern, f.filter, t.convert, t.bytesPerPixel);
                        for (uint32_t strip : {1u, 2u, 3u, 5u, DefaultStripRows(w)}) {
                            Bytes dst(expected.size(), 0xEE);
                            ASSERT_TRUE(RunYuvDemosaicChainInStrips(LibraryColorContext(), dst.data(), src.data(),
                                                                    w, h, pattern, f.filter, t.convert,
                                                                    t.bytesPerPixel, strip, AllocateWorkBuffer));
                            ASSERT_EQ(dst, expected) << w << "x" << h << " pattern " << pattern << " " << f.name
                                                     << " strips of " << strip << " rows";
                        }
                    }
                }
            }
        }
    }
}

// Passed to the chain as its allocator to force the out-of-memory path.
uint8_t* FailingAllocator(size_t)
{
    return nullptr;
}

// A failed allocation has to be reported before any output is written. The second call leaves out
// the allocator and so runs with the default one; a uniform 9 comes out as grey 9, clearly
// different from the 0x33 fill.
TEST(YuvDemosaicChainTest, ChainReportsAllocationFailureAndLeavesDestination)
{
    const Bytes src = Uniform(4, 4, 9);
    Bytes dst(16, 0x33);
    const ColorContext& context = LibraryColorContext();
    EXPECT_FALSE(RunYuvDemosaicChain(context, dst.data(), src.data(), 4, 4, 0, Yuv444ToYuv422_2Tap,
                                     &ColorContext::Yuv422ToMono8, 1, FailingAllocator));
    EXPECT_EQ(dst, Bytes(16, 0x33));
    EXPECT_TRUE(RunYuvDemosaicChain(context, dst.data(), src.data(), 4, 4, 0, Yuv444ToYuv422_2Tap,
                                    &ColorContext::Yuv422ToMono8, 1));
    EXPECT_EQ(dst, Bytes(16, 9));
    EXPECT_EQ(src, Uniform(4, 4, 9));
}

} // namespace
