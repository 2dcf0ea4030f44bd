// The YUV-based debayer chain with its vector rows against the same chain
// under ScopedVectorCap(Plain), byte for byte, at every capped level: every
// chroma filter and target, all four Bayer phases, widths leaving every
// remainder of the 16-pair blocks (and rows too short for them), heights
// whose filter calls have no, one or several rows of the plain row rule, and
// strips of several heights. Source and destination are exactly as long as
// the call needs, under canary guards (poisoned under the address
// sanitizer), at an aligned and an unaligned address.
#include "ColorContext.h"
#include "DemosaicTestSupport.h"
#include "DestinationCode.h"
#include "VectorTargets.h"
#include "YuvDemosaicChain.h"
#include "YuvDemosaicModes.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace lrx::imgtf;
using imgtf_test::GuardedBuffer;

namespace {

struct Filter
{
    const char* name;
    ChromaFilter filter;
};

const Filter kFilters[] = {
    {"2-tap", Yuv444ToYuv422_2Tap}, {"4-tap", Yuv444ToYuv422_4Tap}, {"8-tap", Yuv444ToYuv422_8Tap}};

const uint32_t kCodes[] = {kDestMono8, kDestMono8Rec709, kDestMono16, kDestMono16Rec709,
                           kDestBgr8,  kDestRgb8,        kDestBgra8,  kDestRgba8};

struct Call
{
    const std::vector<uint8_t>& source;
    uint32_t width, height, pattern, stripRows, offset;
    ChromaFilter filter;
    UyvyTargetConversion convert;
    uint32_t bytesPerPixel;
};

// The destination bytes of one chain call at the calling thread's vector
// level; the destination starts with the same pattern every time, so bytes
// the targets keep (the fourth of four-byte pixels) are compared too.
std::vector<uint8_t> RunChain(const Call& c)
{
    const size_t pixels = size_t{c.width} * c.height;
    GuardedBuffer src(c.source.size() + c.offset), dst(pixels * c.bytesPerPixel + c.offset);
    std::copy(c.source.begin(), c.source.end(), src.data() + c.offset);
    for (size_t i = 0; i < pixels * c.bytesPerPixel; ++i)
        dst[c.offset + i] = static_cast<uint8_t>(0x5A ^ i);
    EXPECT_TRUE(RunYuvDemosaicChainInStrips(LibraryColorContext(), dst.data() + c.offset, src.data() + c.offset,
                                            c.width, c.height, c.pattern, c.filter, c.convert, c.bytesPerPixel,
                                            c.stripRows));
    EXPECT_TRUE(dst.CanariesIntact() && src.CanariesIntact());
    const std::vector<uint8_t> all = dst.bytes();
    return {all.begin() + c.offset, all.end()};
}

// Every filter, target and Bayer phase at each width and height, with the
// given strip heights (0: the default), against the plain chain.
void ExpectChainsEqualThePlainChain(const std::vector<uint32_t>& widths, const std::vector<uint32_t>& heights,
                                    const std::vector<uint32_t>& strips, uint32_t seed)
{
    std::mt19937 engine{seed};
    for (const uint32_t w : widths)
        for (const uint32_t h : heights) {
            std::vector<uint8_t> source(size_t{w} * h);
            for (auto& b : source)
                b = static_cast<uint8_t>(engine());
            for (uint32_t pattern = 0; pattern < 4; ++pattern)
                for (const Filter& f : kFilters)
                    for (const uint32_t code : kCodes) {
                        UyvyTarget target{};
                        ASSERT_TRUE(FindUyvyTarget(code, &target));
                        for (const uint32_t stripRows : strips) {
                            const uint32_t strip = stripRows == 0 ? DefaultStripRows(w) : stripRows;
                            const Call call{source, w,        h, pattern, strip, (w / 2 + code) % 2, f.filter,
                                            target.convert, target.bytesPerPixel};
                            std::vector<uint8_t> plain;
                            {
                                const ScopedVectorCap cap(VectorLevel::Plain);
                                plain = RunChain(call);
                            }
                            for (const VectorLevel level :
                                 {VectorLevel::Ssse3, VectorLevel::Sse41, VectorLevel::Avx2, VectorLevel::Avx512}) {
                                const ScopedVectorCap cap(level);
                                ASSERT_EQ(RunChain(call), plain)
                                    << w << "x" << h << " pattern " << pattern << " " << f.name << " code " << code
                                    << " strips of " << strip << " level " << static_cast<int>(level);
                            }
                        }
                    }
        }
}

TEST(YuvDemosaicVectorPaths, ChainEqualsThePlainChainAtEveryLevel)
{
    // 1 to 65 pairs per row: below one block, whole blocks, and every kind of
    // overlap of the last block, for the 2-tap rows (all pairs), the 4-tap
    // rows (all but the first) and the 8-tap rows (all but the first and last).
    ASSERT_NO_FATAL_FAILURE(ExpectChainsEqualThePlainChain(
        {2, 4, 30, 32, 34, 36, 38, 64, 66, 68, 70, 96, 130}, {2, 4, 6, 10}, {1, 3, 0}, 61));
}

TEST(YuvDemosaicVectorPaths, EveryRemainderOfTheWideStepsEqualsThePlainChain)
{
    // 31 to 98 pairs per row: rows just too short for the 512-bit grey rows
    // and every remainder of their 32-pair blocks, with one, two and three
    // blocks (the last one over 1 to 31 pairs of the block before, or none),
    // each filter's rows carried from row to row.
    std::vector<uint32_t> widths;
    for (uint32_t w = 62; w <= 196; w += 2)
        widths.push_back(w);
    ASSERT_NO_FATAL_FAILURE(ExpectChainsEqualThePlainChain(widths, {4, 6, 10}, {3, 0}, 67));
}

// Samples at both ends of the range drive the chroma terms and the channels
// to their clamps on every row.
TEST(YuvDemosaicVectorPaths, ExtremeSamplesEqualThePlainChain)
{
    const uint32_t w = 98, h = 6;
    std::vector<uint8_t> source(size_t{w} * h);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = ((i * 7) % 5 < 2) ? 255 : 0;
    for (uint32_t pattern = 0; pattern < 4; ++pattern)
        for (const Filter& f : kFilters)
            for (const uint32_t code : kCodes) {
                UyvyTarget target{};
                ASSERT_TRUE(FindUyvyTarget(code, &target));
                const Call call{source, w, h, pattern, DefaultStripRows(w), 1, f.filter, target.convert,
                                target.bytesPerPixel};
                std::vector<uint8_t> plain;
                {
                    const ScopedVectorCap cap(VectorLevel::Plain);
                    plain = RunChain(call);
                }
                ASSERT_EQ(RunChain(call), plain) << "pattern " << pattern << " " << f.name << " code " << code;
            }
}

} // namespace
