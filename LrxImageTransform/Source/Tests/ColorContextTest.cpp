/*
 * Checks the YUV 4:2:2 colour conversion from its tables up to whole pixels: table entries, worked
 * pixel pairs, agreement with the plain converters on random bytes, and closeness to an
 * independent decoder. A source group is four bytes, U Y V Y, and holds two pixels that share one
 * chroma pair. The pixel tests use the context from LibraryColorContext(), whose hue of 0 and
 * saturation of 1 are the settings the worked numbers hold for. Two tests read their reference
 * numbers through test::ReadNumbers.
 */
#include "ColorContext.h"

#include "TestData.h"
#include "YuvConverters.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace lrx::imgtf {
namespace {

TEST(ChromaTables, EveryEntryMatchesTheIndependentReference)
{
    const auto rows = test::ReadNumbers("chroma_tables.txt");
    // Stops on a missing or short list, which would otherwise let the loop pass with little or
    // nothing compared.
    ASSERT_EQ(rows.size(), 256u);
    for (const auto& row : rows) {
        const size_t c = static_cast<size_t>(row[0]);
        // One table entry packs two signed offsets. For U the upper part goes to blue and the
        // lower to green; for V the upper goes to red and the lower to green.
        EXPECT_EQ(ChromaUpper(ChromaTableU[c]), row[1]) << c;
        EXPECT_EQ(ChromaLower(ChromaTableU[c]), row[2]) << c;
        EXPECT_EQ(ChromaUpper(ChromaTableV[c]), row[3]) << c;
        EXPECT_EQ(ChromaLower(ChromaTableV[c]), row[4]) << c;
    }
}

TEST(ChromaTables, TellingEntries)
{
    struct Entry
    {
        // 128 is neutral and gives 0. Inputs equally far from it mirror each other: 64 gives blue
        // -113 and 192 gives 113, 1 gives -224 and 255 gives 224. 0 has no partner, since it lies
        // 128 below and 255 only 127 above.
        int c, blue, greenU, red, greenV;
    } entries[] = {
        {0, -226, 44, -179, 91}, {1, -224, 43, -178, 90},  {64, -113, 22, -89, 45},   {127, -1, 0, -1, 0},
        {128, 0, 0, 0, 0},       {192, 113, -22, 89, -45}, {255, 224, -43, 178, -90},
    };
    for (const Entry& e : entries) {
        EXPECT_EQ(ChromaUpper(ChromaTableU[e.c]), e.blue) << e.c;
        EXPECT_EQ(ChromaLower(ChromaTableU[e.c]), e.greenU) << e.c;
        EXPECT_EQ(ChromaUpper(ChromaTableV[e.c]), e.red) << e.c;
        EXPECT_EQ(ChromaLower(ChromaTableV[e.c]), e.greenV) << e.c;
    }
}

struct PairCase
{
    uint8_t u, y, v;
    uint8_t r, g, b;
    // Grey comes from the converted and clamped colour, not straight from Y: the last pair has Y
    // 0, yet its green of 44 gives grey 25 and 32.
    uint8_t mono601, mono709;
};

// Worked pairs; both pixels of each pair carry the same luma.
const PairCase kPairs[] = {
    {85, 76, 255, 254, 0, 0, 76, 54},
    {43, 149, 21, 0, 254, 0, 148, 183},
    {255, 28, 107, 0, 0, 252, 28, 18},
    {128, 77, 128, 77, 77, 77, 77, 77},
    {255, 255, 128, 255, 212, 255, 229, 224}, // blue clamped at 255
    {0, 0, 128, 0, 44, 0, 25, 32},            // blue clamped at 0
};

TEST(ColorContext, ConvertsWorkedPairsIntoEveryTarget)
{
    const ColorContext& context = LibraryColorContext();
    EXPECT_EQ(context.HueAngle(), 0.0f);
    EXPECT_EQ(context.Saturation(), 1.0f);
    for (const PairCase& p : kPairs) {
        const uint8_t src[4] = {p.u, p.y, p.v, p.y};
        uint8_t out[16];
        std::fill(std::begin(out), std::end(out), 0xEE);
        EXPECT_EQ(context.Yuv422ToRgb8(out, src, 2), 1);
        EXPECT_EQ(out[0], p.r);
        EXPECT_EQ(out[1], p.g);
        EXPECT_EQ(out[2], p.b);
        EXPECT_EQ(out[3], p.r);
        // Two pixels of three bytes end at index 5, so this is the first byte past the output.
        EXPECT_EQ(out[6], 0xEE);

        EXPECT_EQ(context.Yuv422ToBgr8(out, src, 2), 1);
        EXPECT_EQ(out[0], p.b);
        EXPECT_EQ(out[2], p.r);

        // The three-byte conversions have overwritten index 3, so the marker is laid down again
        // before checking that the fourth byte of each pixel is kept.
        std::fill(std::begin(out), std::end(out), 0xEE);
        EXPECT_EQ(context.Yuv422ToBgra8(out, src, 2), 1);
        EXPECT_EQ(out[0], p.b);
        EXPECT_EQ(out[2], p.r);
        EXPECT_EQ(out[3], 0xEE);
        EXPECT_EQ(out[4], p.b);
        EXPECT_EQ(out[7], 0xEE);

        // No new fill is needed: the conversion before this one has to leave the marker at index
        // 3.
        EXPECT_EQ(context.Yuv422ToRgba8(out, src, 2), 1);
        EXPECT_EQ(out[0], p.r);
        EXPECT_EQ(out[3], 0xEE);

        EXPECT_EQ(context.Yuv422ToMono8(out, src, 2), 1);
        EXPECT_EQ(out[0], p.mono601);
        EXPECT_EQ(out[1], p.mono601);
        EXPECT_EQ(context.Yuv422ToMono8Rec709(out, src, 2), 1);
        EXPECT_EQ(out[0], p.mono709);

        EXPECT_EQ(context.Yuv422ToMono16(out, src, 2), 1);
        // The 16-bit targets hold the 8-bit grey value unscaled, low byte first: 76 is stored as
        // 76, 0.
        EXPECT_EQ(out[0], p.mono601);
        EXPECT_EQ(out[1], 0);
        EXPECT_EQ(out[2], p.mono601);
        EXPECT_EQ(out[3], 0);
        EXPECT_EQ(context.Yuv422ToMono16Rec709(out, src, 2), 1);
        EXPECT_EQ(out[0], p.mono709);
        EXPECT_EQ(out[1], 0);
    }
}

TEST(ColorContext, OddAndTinyCountsConvertWholePairsOnly)
{
    const ColorContext& context = LibraryColorContext();
    // With both chroma bytes at 128 the offsets are 0, so each channel equals its Y and the
    // expected output can be read off directly.
    const uint8_t src[8] = {128, 10, 128, 20, 128, 30, 128, 40};
    for (size_t count : {0u, 1u, 3u}) {
        // Exactly sized for `count` pixels, so a write past them is caught by ASan.
        std::vector<uint8_t> out(count * 3, 0xEE);
        EXPECT_EQ(context.Yuv422ToRgb8(out.data(), src, count), 1);
        if (count == 3) {
            EXPECT_EQ(out[0], 10);
            EXPECT_EQ(out[3], 20);
            EXPECT_EQ(out[6], 0xEE);
        }
        // For 3 pixels, 3 / 2 = 1 pair is written, which is 6 bytes, and bytes 6 to 8 keep the
        // marker. For 0 and 1 nothing is written, though the call still returns 1.
        for (size_t i = (count / 2) * 6; i < out.size(); ++i) {
            EXPECT_EQ(out[i], 0xEE);
        }
    }
}

TEST(ColorContext, EightBitTargetsMatchThePlainConverters)
{
    const ColorContext& context = LibraryColorContext();
    // A fixed seed gives the same bytes in every run. At two bytes per pixel, the 256 bytes are
    // 128 pixels.
    std::mt19937 random(7);
    std::vector<uint8_t> src(4 * 64);
    for (uint8_t& b : src) {
        b = static_cast<uint8_t>(random());
    }
    using ContextFn = int (ColorContext::*)(uint8_t*, const uint8_t*, size_t) const;
    using PlainFn = bool (*)(uint8_t*, const uint8_t*, size_t);
    const struct
    {
        ContextFn context;
        PlainFn plain;
        size_t bytes;
    } pairs[] = {
        {&ColorContext::Yuv422ToMono8, &Yuv422ToMono8, 1},
        {&ColorContext::Yuv422ToMono8Rec709, &Yuv422ToMono8Rec709, 1},
        {&ColorContext::Yuv422ToBgr8, &Yuv422ToBgr8, 3},
        {&ColorContext::Yuv422ToRgb8, &Yuv422ToRgb8, 3},
        {&ColorContext::Yuv422ToBgra8, &Yuv422ToBgra8, 4},
        {&ColorContext::Yuv422ToRgba8, &Yuv422ToRgba8, 4},
    };
    for (const auto& p : pairs) {
        // Both outputs start with the same value, so the fourth bytes that the four-byte targets
        // leave alone compare equal.
        std::vector<uint8_t> a(128 * p.bytes, 0x11), b(128 * p.bytes, 0x11);
        EXPECT_EQ((context.*p.context)(a.data(), src.data(), 128), 1);
        EXPECT_TRUE(p.plain(b.data(), src.data(), 128));
        EXPECT_EQ(a, b);
    }
}

TEST(ColorContext, AgreesWithAnIndependentFullRangeDecoder)
{
    // PIL's YCbCr decoder uses slightly different factors and rounds; ours
    // truncates, so a difference of 2 is allowed.
    const auto rows = test::ReadNumbers("ycbcr_to_rgb.txt");
    ASSERT_GE(rows.size(), 200u);
    for (const auto& row : rows) {
        // A row holds Y, Cb, Cr and then the expected red, green and blue, so the first two
        // columns change places for the U Y V Y order.
        const uint8_t src[4] = {static_cast<uint8_t>(row[1]), static_cast<uint8_t>(row[0]),
                                static_cast<uint8_t>(row[2]), static_cast<uint8_t>(row[0])};
        // Room for a whole pair, the smallest unit converted. Both pixels have the same input, so
        // only the first is compared.
        uint8_t rgb[6];
        LibraryColorContext().Yuv422ToRgb8(rgb, src, 2);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_LE(std::abs(rgb[ch] - static_cast<int>(row[3 + ch])), 2)
                << "y " << row[0] << " cb " << row[1] << " cr " << row[2] << " channel " << ch;
        }
    }
}

TEST(TechnoProbe, ReportsNoTechnology)
{
    // All bits start set, so the zeros below must come from the call, which reports success as 0.
    TechnoProbe probe{{0xFFFFFFFFu, 0xFFFFFFFFu}};
    EXPECT_EQ(GetTechnoInfoProbe(&probe), 0);
    EXPECT_EQ(probe.flags[0], 0u);
    EXPECT_EQ(probe.flags[1], 0u);
}

} // namespace
} // namespace lrx::imgtf
