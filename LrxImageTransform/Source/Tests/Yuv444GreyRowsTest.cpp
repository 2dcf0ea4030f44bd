// The 512-bit 4:4:4 grey rows (64 pixels per step, byte lanes) against the
// plain loops, at every capped level: every width up to three steps and
// more (each remainder of the 64-, 32- and 16-pixel steps) from random
// bytes, and every luma with the chroma at both ends of its range, where
// every channel clamps both ways and the two green terms of the same sign
// sum past a signed byte.
#include "DestinationCode.h"
#include "VectorPathsSupport.h"
#include "YuvConverters.h"

#include <gtest/gtest.h>
#include <string>

using namespace lrx::imgtf;
using namespace lrx::imgtf::test;

namespace {

struct Layout444
{
    const char* name;
    int32_t order;
    size_t yAt, uAt, vAt;
};

const Layout444 kLayouts[] = {{"YUV", kYuv444Yuv, 0, 1, 2}, {"UYV", kYuv444Uyv, 1, 0, 2}};
const uint32_t kGreyCodes[] = {kDestMono8, kDestMono8Rec709};

void ExpectGreyEqualsPlain(const Layout444& layout, const uint8_t* src, size_t pixels, const std::string& what)
{
    for (const uint32_t code : kGreyCodes)
        ExpectVectorEqualsPlain(
            pixels,
            [&](uint8_t* dst) { ASSERT_EQ(ConvertYuv444(dst, src, pixels, layout.order, code), LrxErrorSuccess); },
            what + " " + layout.name + " code " + std::to_string(code));
}

TEST(Yuv444GreyRows, EveryWidthEqualsThePlainLoop)
{
    for (const Layout444& layout : kLayouts)
        for (size_t pixels = 1; pixels <= 200; ++pixels) {
            Unaligned src = RandomBytes(3 * pixels, static_cast<uint32_t>(pixels));
            ExpectGreyEqualsPlain(layout, src.data(), pixels, "width " + std::to_string(pixels));
        }
}

TEST(Yuv444GreyRows, EveryLumaWithExtremeChromaEqualsThePlainLoop)
{
    // U and V from 0..23 and 232..255: 48 x 48 pairs, each with all 256 luma.
    const auto chroma = [](size_t k) { return static_cast<uint8_t>(k < 24 ? k : 208 + k); };
    constexpr size_t kPixels = 256 * 48 * 48;
    for (const Layout444& layout : kLayouts) {
        Unaligned src(3 * kPixels);
        for (size_t p = 0; p < kPixels; ++p) {
            uint8_t* pixel = src.data() + 3 * p;
            pixel[layout.yAt] = static_cast<uint8_t>(p % 256);
            pixel[layout.uAt] = chroma(p / 256 % 48);
            pixel[layout.vAt] = chroma(p / (256 * 48));
        }
        ExpectGreyEqualsPlain(layout, src.data(), kPixels, "extreme chroma");
    }
}

} // namespace
