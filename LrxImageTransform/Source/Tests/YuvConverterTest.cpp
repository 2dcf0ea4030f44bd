/*
 * Checks the converters from packed YUV 4:4:4, 4:2:2 and 4:1:1 against hand-worked values, an
 * outside decoder and the library's own chroma tables. Many of the tests loop over one table that
 * describes each byte order by its smallest repeating group, build source bytes from it and call
 * the converter through its pointer, so a new order is covered by them once it has a row there.
 * Chroma 128 is neutral and isolates the luma path, while other chroma exercises the colour
 * arithmetic and its clamping. Destinations are pre-filled wherever some bytes have to stay
 * untouched.
 */
#include "ColorContext.h"
#include "DestinationCode.h"
#include "Luminance.h"
#include "TestData.h"
#include "YuvConverters.h"
#include "YuvPixel.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace lrx::imgtf {
namespace {

using YuvConverter = LrxErrorType (*)(uint8_t*, const uint8_t*, size_t, int32_t, uint32_t);

// One byte order, described by the smallest run of bytes whose pixels share one U and one V.
// UYYVYY, for instance, has 6 bytes for 4 pixels, UYVY 4 bytes for 2.
struct YuvFormat
{
    const char* name;
    YuvConverter convert;
    int32_t order;
    size_t groupBytes;
    size_t groupPixels;
    // Byte positions of U, V and the luma samples in a group.
    size_t u, v;
    // Listed in pixel order: y[i] belongs to pixel i of the group, so the size has to equal
    // groupPixels. For UYVY it is {1, 3}.
    std::vector<size_t> y;
};

const std::vector<YuvFormat>& Formats()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    // In each row u, v and y together name every byte of the group exactly once; a gap would leave
    // a zero in the bytes that Group builds.
    static const std::vector<YuvFormat> formats = {
        {"UYV", ConvertYuv444, kYuv444Uyv, 3, 1, 0, 2, {1}},
        {"YUV", ConvertYuv444, kYuv444Yuv, 3, 1, 1, 2, {0}},
        {"UYVY", ConvertYuv422, kYuv422Uyvy, 4, 2, 0, 2, {1, 3}},
        {"YUYV", ConvertYuv422, kYuv422Yuyv, 4, 2, 1, 3, {0, 2}},
        {"UYYVYY", ConvertYuv411, kYuv411Uyyvyy, 6, 4, 0, 3, {1, 2, 4, 5}},
        {"YYUYYV", ConvertYuv411, kYuv411Yyuyyv, 6, 4, 2, 5, {0, 1, 3, 4}},
    };
    return formats;
}

// Builds one group. The luma values are taken in turn and start over when they run out: {100}
// fills all four samples of UYYVYY, while a one-pixel UYV group uses just the first of four
// values. The list must not be empty, because its size is the divisor of the remainder.
std::vector<uint8_t> Group(const YuvFormat& f, uint8_t u, uint8_t v, const std::vector<uint8_t>& y)
{
    std::vector<uint8_t> g(f.groupBytes);
    g[f.u] = u;
    g[f.v] = v;
    for (size_t i = 0; i < f.y.size(); ++i) {
        g[f.y[i]] = y[i % y.size()];
    }
    return g;
}

// With U and V at 128, red, green and blue all equal Y, and both sets of luma weights must give
// that value back exactly, so a rounding loss of one fails. The luma values differ from each other
// so that samples read in the wrong order within a group show up.
TEST(YuvConverters, GreyChromaGivesLumaBackInPixelOrder)
{
    for (const YuvFormat& f : Formats()) {
        const std::vector<uint8_t> luma = {3, 77, 128, 254};
        const auto src = Group(f, 128, 128, luma);
        std::vector<uint8_t> rgb(f.groupPixels * 3), grey(f.groupPixels), grey709(f.groupPixels);
        EXPECT_EQ(f.convert(rgb.data(), src.data(), f.groupPixels, f.order, kDestRgb8), LrxErrorSuccess);
        EXPECT_EQ(f.convert(grey.data(), src.data(), f.groupPixels, f.order, kDestMono8), LrxErrorSuccess);
        EXPECT_EQ(f.convert(grey709.data(), src.data(), f.groupPixels, f.order, kDestMono8Rec709),
                  LrxErrorSuccess);
        for (size_t i = 0; i < f.groupPixels; ++i) {
            EXPECT_EQ(grey[i], luma[i]) << f.name << " pixel " << i;
            EXPECT_EQ(grey709[i], luma[i]) << f.name << " pixel " << i;
            EXPECT_EQ(rgb[3 * i], luma[i]) << f.name;
            EXPECT_EQ(rgb[3 * i + 1], luma[i]) << f.name;
            EXPECT_EQ(rgb[3 * i + 2], luma[i]) << f.name;
        }
    }
}

// Grey comes from the clamped colour and is not a copy of Y. The colour (255, 54, 0) gives 0.299 *
// 255 + 0.587 * 54 = 107.9, so 108, and with the Rec.709 weights 54.2 + 38.6 = 92.8, so 93.
// Without the clamps the Rec.601 result would fall back to about 100, the value of Y.
TEST(YuvConverters, StronglyColouredPixelClampsEachChannel)
{
    // Y 100, U 0, V 255: red from 278, blue from -126.
    for (const YuvFormat& f : Formats()) {
        const auto src = Group(f, 0, 255, {100});
        std::vector<uint8_t> bgr(f.groupPixels * 3), grey(f.groupPixels), grey709(f.groupPixels);
        f.convert(bgr.data(), src.data(), f.groupPixels, f.order, kDestBgr8);
        f.convert(grey.data(), src.data(), f.groupPixels, f.order, kDestMono8);
        f.convert(grey709.data(), src.data(), f.groupPixels, f.order, kDestMono8Rec709);
        EXPECT_EQ(bgr[0], 0) << f.name;
        EXPECT_EQ(bgr[1], 54) << f.name;
        EXPECT_EQ(bgr[2], 255) << f.name;
        EXPECT_EQ(grey[0], 108) << f.name;
        EXPECT_EQ(grey709[0], 93) << f.name;
    }
}

// The same four bytes are read in both orders. As UYVY they are neutral chroma with luma 50 and
// 200. As YUYV they are luma 128 twice with U 50 and V 200: red is 128 + 1.402 * 72 = 228.9,
// stored as 228, and blue falls below zero and clamps to 0.
TEST(YuvConverters, ByteOrderOfFourTwoTwo)
{
    const std::vector<uint8_t> src = {128, 50, 128, 200};
    std::vector<uint8_t> rgb(6);
    EXPECT_EQ(ConvertYuv422(rgb.data(), src.data(), 2, kYuv422Uyvy, kDestRgb8), LrxErrorSuccess);
    EXPECT_EQ(rgb, (std::vector<uint8_t>{50, 50, 50, 200, 200, 200}));
    EXPECT_EQ(ConvertYuv422(rgb.data(), src.data(), 2, kYuv422Yuyv, kDestRgb8), LrxErrorSuccess);
    EXPECT_EQ(rgb, (std::vector<uint8_t>{228, 103, 0, 228, 103, 0}));
}

TEST(YuvConverters, AgreeWithAnIndependentFullRangeDecoder)
{
    // PIL decodes full-range YCbCr with its own factors and rounding: within 2.
    const auto rows = test::ReadNumbers("ycbcr_to_rgb.txt");
    // Guards the loops below, which would pass without comparing anything if the file gave no
    // rows.
    ASSERT_GE(rows.size(), 200u);
    for (const YuvFormat& f : Formats()) {
        std::vector<uint8_t> src;
        for (const auto& row : rows) {
            // Columns 0 to 2 of a row are Y, U and V, columns 3 to 5 the expected red, green and
            // blue. The single luma value fills the group, so all its pixels have the same
            // expected colour.
            const auto g = Group(f, static_cast<uint8_t>(row[1]), static_cast<uint8_t>(row[2]),
                                 {static_cast<uint8_t>(row[0])});
            src.insert(src.end(), g.begin(), g.end());
        }
        const size_t count = rows.size() * f.groupPixels;
        std::vector<uint8_t> rgba(count * 4);
        ASSERT_EQ(f.convert(rgba.data(), src.data(), count, f.order, kDestRgba8), LrxErrorSuccess);
        for (size_t i = 0; i < count; ++i) {
            // Each row became one group, so in UYYVYY pixels 8 to 11 belong to row 2.
            const auto& row = rows[i / f.groupPixels];
            for (size_t ch = 0; ch < 3; ++ch) {
                EXPECT_LE(std::abs(rgba[4 * i + ch] - static_cast<int>(row[3 + ch])), 2)
                    << f.name << " pixel " << i << " channel " << ch;
            }
        }
    }
}

// All refused calls share one destination, and a single comparison after them shows that none
// wrote to it. The calls expected to succeed have to stay behind that comparison, since a real
// conversion changes the buffer.
TEST(YuvConverters, ChecksComeBeforeAnyWrite)
{
    uint8_t src[24] = {};
    uint8_t dst[96];
    std::fill(std::begin(dst), std::end(dst), 0xEE);
    EXPECT_EQ(ConvertYuv422(dst, nullptr, 2, kYuv422Uyvy, 0), LrxErrorInvalidParameter);
    EXPECT_EQ(ConvertYuv444(nullptr, src, 2, kYuv444Uyv, 0), LrxErrorInvalidParameter);
    EXPECT_EQ(ConvertYuv411(dst, nullptr, 4, kYuv411Uyyvyy, 0), LrxErrorInvalidParameter);
    // A 4:2:2 count has to be even and above 0, and 4:1:1 refuses 6 and 2 because they are no
    // multiples of 4. For 4:4:4 a count of 0 is a success, as the end of the test shows.
    EXPECT_EQ(ConvertYuv422(dst, src, 3, kYuv422Uyvy, 0), LrxErrorInvalidParameter);
    EXPECT_EQ(ConvertYuv422(dst, src, 1, kYuv422Uyvy, 0), LrxErrorInvalidParameter);
    EXPECT_EQ(ConvertYuv422(dst, src, 0, kYuv422Uyvy, 0), LrxErrorInvalidParameter);
    EXPECT_EQ(ConvertYuv411(dst, src, 6, kYuv411Uyyvyy, 0), LrxErrorInvalidParameter);
    EXPECT_EQ(ConvertYuv411(dst, src, 2, kYuv411Uyyvyy, 0), LrxErrorInvalidParameter);
    // An order that belongs to another subsampling, or to none, has an error of its own, distinct
    // from the one for null pointers and bad counts.
    EXPECT_EQ(ConvertYuv422(dst, src, 2, kYuv444Uyv, 0), LrxErrorUnexpectedFault);
    EXPECT_EQ(ConvertYuv444(dst, src, 2, kYuv422Uyvy, 0), LrxErrorUnexpectedFault);
    EXPECT_EQ(ConvertYuv411(dst, src, 4, 9, 0), LrxErrorUnexpectedFault);
    for (uint32_t code : {6u, 7u, 9u, 10u, 23u, 30u, 31u}) {
        EXPECT_EQ(ConvertYuv422(dst, src, 2, kYuv422Uyvy, code), LrxErrorNotImplemented) << code;
        EXPECT_EQ(ConvertYuv444(dst, src, 2, kYuv444Yuv, code), LrxErrorNotImplemented) << code;
        EXPECT_EQ(ConvertYuv411(dst, src, 4, kYuv411Yyuyyv, code), LrxErrorNotImplemented) << code;
    }
    EXPECT_EQ(std::vector<uint8_t>(std::begin(dst), std::end(dst)), std::vector<uint8_t>(96, 0xEE));
    EXPECT_EQ(ConvertYuv444(dst, src, 0, kYuv444Yuv, 0), LrxErrorSuccess);
    EXPECT_EQ(ConvertYuv411(dst, src, 4, kYuv411Uyyvyy, 0), LrxErrorSuccess);
}

// Every format and 8-bit target on exactly sized buffers (caught by ASan when
// overrun); the fourth byte of 4-byte targets keeps its old value.
TEST(YuvConverters, EveryTargetOnExactlySizedBuffers)
{
    std::mt19937 random(3);
    for (const YuvFormat& f : Formats()) {
        // Short inputs matter most here: one group is only 3 to 6 source bytes, less than a vector
        // register, so a full-width load would already leave the buffer.
        for (size_t groups : {1, 2, 3, 7, 16}) {
            std::vector<uint8_t> src(groups * f.groupBytes);
            for (uint8_t& b : src) {
                b = static_cast<uint8_t>(random());
            }
            const size_t count = groups * f.groupPixels;
            for (uint32_t code = 0; code <= 5; ++code) {
                const size_t bytes = DestinationBytesPerPixel(code);
                std::vector<uint8_t> dst(count * bytes, 0xEE);
                ASSERT_EQ(f.convert(dst.data(), src.data(), count, f.order, code), LrxErrorSuccess)
                    << f.name << " code " << code;
                if (bytes == 4) {
                    for (size_t i = 0; i < count; ++i) {
                        EXPECT_EQ(dst[4 * i + 3], 0xEE) << f.name << " code " << code << " pixel " << i;
                    }
                }
            }
        }
    }
}

// What one pixel of a 4:2:2 target holds, from the lookups of the chroma tables.
struct PairTarget
{
    const char* name;
    uint32_t code;
    size_t bytes;
    bool (*uyvy)(uint8_t*, const uint8_t*, size_t); // the plain UYVY converter, or null
};

// The 16-bit grey targets hold the 8-bit luma unscaled in the low byte, so 76 is stored as 76, 0.
// Four-byte targets yield three bytes here, because the caller compares only as many bytes as it
// gets and checks the fourth against its old value.
std::vector<uint8_t> ExpectedPixel(uint32_t code, Rgb8 c)
{
    switch (code) {
    case kDestMono8:
        return {LumaRec601(c.r, c.g, c.b)};
    case kDestMono8Rec709:
        return {LumaRec709(c.r, c.g, c.b)};
    case kDestMono16:
        return {LumaRec601(c.r, c.g, c.b), 0};
    case kDestMono16Rec709:
        return {LumaRec709(c.r, c.g, c.b), 0};
    case kDestRgb8:
    case kDestRgba8:
        return {c.r, c.g, c.b};
    default:
        return {c.b, c.g, c.r};
    }
}

// Every pixel of every target of pairs against the chroma tables, over random
// pairs and counts that leave a tail after whole vector blocks; the fourth
// byte of a 4-byte pixel keeps its value.
TEST(YuvConverters, PairsMatchTheChromaTablesInEveryTarget)
{
    std::mt19937 random(422);
    const PairTarget targets[] = {{"Mono8", kDestMono8, 1, Yuv422ToMono8},
                                  {"Mono8Rec709", kDestMono8Rec709, 1, Yuv422ToMono8Rec709},
                                  {"Mono16", kDestMono16, 2,
                                   [](uint8_t* d, const uint8_t* s, size_t n) {
                                       // Turns the method's integer status into the bool that
                                       // PairTarget::uyvy returns. The lambda captures nothing,
                                       // which its conversion to a plain function pointer
                                       // requires.
                                       return LibraryColorContext().Yuv422ToMono16(d, s, n) == 1;
                                   }},
                                  {"Mono16Rec709", kDestMono16Rec709, 2,
                                   [](uint8_t* d, const uint8_t* s, size_t n) {
                                       return LibraryColorContext().Yuv422ToMono16Rec709(d, s, n) == 1;
                                   }},
                                  {"Bgr8", kDestBgr8, 3, Yuv422ToBgr8},
                                  {"Rgb8", kDestRgb8, 3, Yuv422ToRgb8},
                                  {"Bgra8", kDestBgra8, 4, Yuv422ToBgra8},
                                  {"Rgba8", kDestRgba8, 4, Yuv422ToRgba8}};
    for (const YuvFormat& f : Formats()) {
        if (f.groupPixels != 2)
            continue;
        for (size_t groups : {8u, 9u, 23u, 1000u}) {
            std::vector<uint8_t> src(groups * f.groupBytes);
            for (uint8_t& b : src)
                b = static_cast<uint8_t>(random());
            for (const PairTarget& t : targets) {
                std::vector<uint8_t> dst(groups * 2 * t.bytes);
                // Random old contents, unlike one fixed fill value, also expose a converter that
                // writes a constant into the fourth byte.
                for (uint8_t& b : dst)
                    b = static_cast<uint8_t>(random());
                const std::vector<uint8_t> before = dst;
                // UYVY runs through the plain converters and YUYV through the dispatching one.
                // Targets with a code above 5 are therefore compared for UYVY only.
                if (f.order == kYuv422Uyvy) {
                    ASSERT_TRUE(t.uyvy(dst.data(), src.data(), groups * 2));
                } else if (t.code <= 5) {
                    ASSERT_EQ(f.convert(dst.data(), src.data(), groups * 2, f.order, t.code), LrxErrorSuccess);
                } else {
                    continue;
                }
                for (size_t i = 0; i < groups * 2; ++i) {
                    // Both pixels of a pair take the same U and V. Pixel 5 lies in pair 2, which
                    // starts at byte 8, and uses the second luma sample: byte 11 in UYVY, byte 10
                    // in YUYV.
                    const uint8_t* g = src.data() + i / 2 * f.groupBytes;
                    const std::vector<uint8_t> expected =
                        ExpectedPixel(t.code, YuvToRgb(g[f.y[i % 2]], LookUpChroma(g[f.u], g[f.v])));
                    const uint8_t* d = dst.data() + i * t.bytes;
                    ASSERT_EQ(std::vector<uint8_t>(d, d + expected.size()), expected)
                        << f.name << " to " << t.name << " pixel " << i;
                    if (t.bytes == 4) {
                        ASSERT_EQ(d[3], before[i * 4 + 3]) << f.name << " to " << t.name << " pixel " << i;
                    }
                }
            }
        }
    }
}

// An odd count is rounded down here, not refused. Three pixels convert one pair and leave the
// third byte alone, and one pixel writes nothing yet still returns true, whereas ConvertYuv422
// rejects both counts.
TEST(YuvConverters, PlainUyvyConvertersTakeWholePairs)
{
    const uint8_t src[8] = {128, 10, 128, 20, 128, 30, 128, 40};
    std::vector<uint8_t> grey(3, 0xEE);
    EXPECT_TRUE(Yuv422ToMono8(grey.data(), src, 3));
    EXPECT_EQ(grey, (std::vector<uint8_t>{10, 20, 0xEE}));
    std::vector<uint8_t> none(1, 0xEE);
    EXPECT_TRUE(Yuv422ToRgba8(none.data(), src, 1));
    EXPECT_EQ(none[0], 0xEE);
}

} // namespace
} // namespace lrx::imgtf
