// The YUV rows against the plain loops over every chroma pair: each layout's
// source holds all 65536 (U, V) with luma 0, 255 and mixed values, so every
// chroma term and every clamp of the vector rows (the 256-bit rows take the
// terms from twice the centred chroma, once per pair or group of four) meets
// the plain result, in every target at every capped level.
#include "VectorPathsSupport.h"
#include "YuvConverters.h"

#include <gtest/gtest.h>
#include <string>

using namespace lrx::imgtf;
using namespace lrx::imgtf::test;

namespace {

struct Layout
{
    const char* name;
    LrxErrorType (*convert)(uint8_t*, const uint8_t*, size_t, int32_t, uint32_t);
    int32_t order;
    size_t bytes;       // per group
    size_t uAt, vAt;    // chroma bytes in a group
    size_t lumaAt[4];   // luma bytes in a group
    size_t pixels;      // per group
};

const Layout kLayouts[] = {
    {"YUV", ConvertYuv444, kYuv444Yuv, 3, 1, 2, {0}, 1},
    {"UYV", ConvertYuv444, kYuv444Uyv, 3, 0, 2, {1}, 1},
    {"YUYV", ConvertYuv422, kYuv422Yuyv, 4, 1, 3, {0, 2}, 2},
    {"UYVY", ConvertYuv422, kYuv422Uyvy, 4, 0, 2, {1, 3}, 2},
    {"YYUYYV", ConvertYuv411, kYuv411Yyuyyv, 6, 2, 5, {0, 1, 3, 4}, 4},
    {"UYYVYY", ConvertYuv411, kYuv411Uyyvyy, 6, 0, 3, {1, 2, 4, 5}, 4},
};

TEST(YuvVectorRows, EveryChromaPairEqualsThePlainLoop)
{
    constexpr size_t kPairs = 65536;
    // Codes 0..5: Mono8, BGR8, BGRA8, RGB8, RGBA8, Mono8 Rec.709.
    const size_t targetBytes[] = {1, 3, 4, 3, 4, 1};
    for (const Layout& layout : kLayouts) {
        const size_t groups = 3 * kPairs;
        Unaligned src(groups * layout.bytes);
        for (size_t g = 0; g < groups; ++g) {
            uint8_t* group = src.data() + g * layout.bytes;
            const size_t variant = g / kPairs, chroma = g % kPairs;
            group[layout.uAt] = static_cast<uint8_t>(chroma & 0xFF);
            group[layout.vAt] = static_cast<uint8_t>(chroma >> 8);
            for (size_t j = 0; j < layout.pixels; ++j)
                group[layout.lumaAt[j]] =
                    variant == 0 ? 0 : variant == 1 ? 255 : static_cast<uint8_t>(7 * chroma + 101 * j + 13);
        }
        const size_t pixels = groups * layout.pixels;
        for (uint32_t code = 0; code < 6; ++code)
            ExpectVectorEqualsPlain(
                pixels * targetBytes[code],
                [&](uint8_t* dst) {
                    ASSERT_EQ(layout.convert(dst, src.data(), pixels, layout.order, code), LrxErrorSuccess);
                },
                std::string(layout.name) + " code " + std::to_string(code));
    }
}

} // namespace
