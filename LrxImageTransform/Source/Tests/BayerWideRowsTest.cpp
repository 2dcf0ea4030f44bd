// The 64-window rows of 8-bit (3x3), 16-bit and packed Bayer sources to the
// mono targets against the plain loops at every vector level (the 512-bit rows where
// the processor has them, the 256-bit ones capped below): every even width
// from just below one 64-window step to past three (every width for 3x3),
// so each remainder the 256-bit rows and the walk finish is met, 10p rows
// starting inside a byte (widths 4k + 2), all four Bayer layouts, random
// samples and all-ones samples (the largest sums), buffers exactly as long
// as the call needs.
#include "Demosaic10Packed2x2.h"
#include "Demosaic12Packed2x2.h"
#include "Demosaic12p2x2.h"
#include "Demosaic16Bit2x2.h"
#include "Demosaic3x3.h"
#include "DestinationCode.h"
#include "VectorPathsSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

using namespace lrx::imgtf;
using namespace lrx::imgtf::test;

namespace {

constexpr uint32_t kFirstWidth = 120, kLastWidth = 262;

Unaligned SourceOf(size_t bytes, bool allOnes, uint32_t seed)
{
    Unaligned src = RandomBytes(bytes, seed);
    if (allOnes)
        std::fill(src.data(), src.data() + bytes, uint8_t{0xFF});
    return src;
}

} // namespace

TEST(BayerWideRows, ThreeByThreeToMonoEqualThePlainRows)
{
    using Kernel = bool (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
    const struct
    {
        const char* name;
        Kernel kernel;
        size_t bytesPerPixel;
    } cases[] = {{"Mono8", DebayerRaw8ToMono8_3x3, 1},
                 {"Mono8Rec709", DebayerRaw8ToMono8Rec709_3x3, 1},
                 {"Mono16", DebayerRaw8ToMono16_3x3, 2},
                 {"Mono16Rec709", DebayerRaw8ToMono16Rec709_3x3, 2}};
    // Odd widths too: the rows' last overlapping step starts on an odd column
    // and leaves the walk the last pixel of such a row.
    for (uint32_t width = kFirstWidth; width <= kLastWidth; ++width)
        for (const bool allOnes : {false, true})
            for (uint32_t pattern = 0; pattern < 4; ++pattern) {
                const uint32_t height = 4;
                Unaligned src = SourceOf(size_t{width} * height, allOnes, width + pattern);
                for (const auto& c : cases)
                    ExpectVectorEqualsPlain(
                        size_t{width} * height * c.bytesPerPixel,
                        [&](uint8_t* dst) { c.kernel(dst, src.data(), width, height, pattern); },
                        std::string(c.name) + " " + std::to_string(width) + " pattern " +
                            std::to_string(pattern) + (allOnes ? " all ones" : ""));
            }
}

TEST(BayerWideRows, WordsToMono8EqualThePlainWalk)
{
    using Selector = bool (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
    const struct
    {
        const char* name;
        Selector kernel;
    } cases[] = {{"Mono8", DebayerRaw16ToMono8_2x2}, {"Mono8Rec709", DebayerRaw16ToMono8Rec709_2x2}};
    for (uint32_t width = kFirstWidth; width <= kLastWidth; width += 2)
        for (const bool allOnes : {false, true}) {
            const uint32_t height = 3;
            const uint32_t pattern = width / 2 % 4;
            Unaligned src = SourceOf(size_t{width} * height * 2, allOnes, width);
            for (const auto& c : cases)
                for (uint32_t endianness = 0; endianness < 2; ++endianness)
                    for (const uint32_t shift : {0u, 4u, 6u})
                        ExpectVectorEqualsPlain(
                            size_t{width} * height,
                            [&](uint8_t* dst) {
                                ASSERT_TRUE(
                                    c.kernel(dst, src.data(), width, height, pattern, endianness, shift));
                            },
                            std::string(c.name) + " " + std::to_string(width) + " pattern " +
                                std::to_string(pattern) + " endianness " + std::to_string(endianness) +
                                " shift " + std::to_string(shift) + (allOnes ? " all ones" : ""));
        }
}

TEST(BayerWideRows, PackedToMono8EqualThePlainWalk)
{
    using Entry =
        LrxErrorType (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
    const struct
    {
        const char* name;
        Entry entry;
        uint32_t bits;
    } cases[] = {{"10p", DebayerRaw10Packed_2x2, 10},
                 {"12p", DebayerRaw12p_2x2, 12},
                 {"12Packed", DebayerRaw12Packed_2x2, 12}};
    for (const auto& c : cases)
        for (uint32_t width = kFirstWidth; width <= kLastWidth; width += 2)
            for (const bool allOnes : {false, true})
                for (const uint32_t code : {kDestMono8, kDestMono8Rec709}) {
                    const uint32_t height = 4;
                    const uint32_t bayerWord = width / 2 % 4;
                    const size_t pixels = size_t{width} * height;
                    Unaligned src = SourceOf((pixels * c.bits + 7) / 8, allOnes, width + code);
                    ExpectVectorEqualsPlain(
                        pixels,
                        [&](uint8_t* dst) {
                            ASSERT_EQ(c.entry(dst, src.data(), width, height, code, bayerWord, c.bits),
                                      LrxErrorSuccess);
                        },
                        std::string(c.name) + " code " + std::to_string(code) + " " + std::to_string(width) +
                            " word " + std::to_string(bayerWord) + (allOnes ? " all ones" : ""));
                }
}
