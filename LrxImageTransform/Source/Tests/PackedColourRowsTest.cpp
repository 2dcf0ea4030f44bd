// Packed Bayer (10p, 12p, 12Packed) to the 8-bit colour targets against the
// plain walk at every vector level (the AVX2 rows that read the packed
// bytes, the word rows capped below): every even width from below two
// 32-window steps to past eight, so each remainder of the step is met, 10p
// rows starting inside a byte (widths 4k + 2), all four Bayer layouts,
// random and all-ones samples, images of one and of three row pairs, and
// source and destination buffers exactly as long as the call needs, one
// byte past an aligned address. The destination starts with bytes that are
// not zero, so a four-byte pixel's kept byte is checked.
#include "Demosaic10Packed2x2.h"
#include "Demosaic12Packed2x2.h"
#include "Demosaic12p2x2.h"
#include "DestinationCode.h"
#include "VectorPathsSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

using namespace lrx::imgtf;
using namespace lrx::imgtf::test;

namespace {

using Entry = LrxErrorType (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

const struct
{
    const char* name;
    Entry entry;
    uint32_t bits;
} kSources[] = {{"10p", DebayerRaw10Packed_2x2, 10},
                {"12p", DebayerRaw12p_2x2, 12},
                {"12Packed", DebayerRaw12Packed_2x2, 12}};

const struct
{
    uint32_t code;
    size_t bytes;
} kTargets[] = {{kDestRgb8, 3}, {kDestBgr8, 3}, {kDestRgba8, 4}, {kDestBgra8, 4}};

void ExpectEveryLevelEqualsPlain(uint32_t width, uint32_t height, bool allOnes)
{
    for (const auto& s : kSources)
        for (const auto& t : kTargets)
            for (uint32_t bayerWord = 0; bayerWord < 4; ++bayerWord) {
                const size_t pixels = size_t{width} * height;
                Unaligned src = RandomBytes((pixels * s.bits + 7) / 8, width * 16 + bayerWord);
                if (allOnes)
                    std::fill(src.data(), src.data() + src.size(), uint8_t{0xFF});
                ExpectVectorEqualsPlain(
                    pixels * t.bytes,
                    [&](uint8_t* dst) {
                        ASSERT_EQ(s.entry(dst, src.data(), width, height, t.code, bayerWord, s.bits),
                                  LrxErrorSuccess);
                    },
                    std::string(s.name) + " code " + std::to_string(t.code) + " " + std::to_string(width) +
                        "x" + std::to_string(height) + " word " + std::to_string(bayerWord) +
                        (allOnes ? " all ones" : ""));
            }
}

} // namespace

TEST(PackedColourRows, EveryWidthEqualsThePlainWalk)
{
    for (uint32_t width = 60; width <= 262; width += 2)
        ExpectEveryLevelEqualsPlain(width, 4, false);
}

TEST(PackedColourRows, AllOnesAndNarrowImagesEqualThePlainWalk)
{
    for (const uint32_t width : {2u, 4u, 6u, 62u, 64u, 66u, 126u, 128u, 130u, 194u})
        for (const uint32_t height : {2u, 6u})
            for (const bool allOnes : {false, true})
                ExpectEveryLevelEqualsPlain(width, height, allOnes);
}
