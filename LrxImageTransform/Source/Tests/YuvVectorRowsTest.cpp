// The YUV rows against the plain loops over every chroma pair: each layout's
// source holds all 65536 (U, V) with luma 0, 255 and mixed values, so every
// chroma term and every clamp of the vector rows (the 256-bit rows take the
// terms from twice the centred chroma, once per pair or group of four) meets
// the plain result, in every target at every capped level. The filtered
// rows of the debayer modes meet the plain conversion of the UYVY pairs
// their filter makes, over every (U, V) of those pairs.
#include "PixelSinks.h"
#include "VectorPathsSupport.h"
#include "YuvConverters.h"
#include "YuvGroups.h"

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

template <typename Sink> void PlainUyvyRow(uint8_t* dst, const uint8_t* uyvy, size_t pairs)
{
    YuvGroupsLoop<LayoutUyvy, Sink>::Run(dst, uyvy, pairs);
}

struct FilteredTarget
{
    const char* name;
    YuvGroupsVectorForm form;
    void (*plain)(uint8_t*, const uint8_t*, size_t);
};

TEST(YuvVectorRows, FilteredRowsEqualThePlainConversionOfTheirPairs)
{
    const FilteredTarget targets[] = {
        {"Mono8", VectorFormOf<LayoutUyvy, SinkMono8>(), PlainUyvyRow<SinkMono8>},
        {"Mono8 Rec.709", VectorFormOf<LayoutUyvy, SinkMono8Rec709>(), PlainUyvyRow<SinkMono8Rec709>},
        {"Mono16", VectorFormOf<LayoutUyvy, SinkMono16>(), PlainUyvyRow<SinkMono16>},
        {"Mono16 Rec.709", VectorFormOf<LayoutUyvy, SinkMono16Rec709>(), PlainUyvyRow<SinkMono16Rec709>},
        {"BGR8", VectorFormOf<LayoutUyvy, SinkBgr8>(), PlainUyvyRow<SinkBgr8>},
        {"RGBA8", VectorFormOf<LayoutUyvy, SinkRgba8>(), PlainUyvyRow<SinkRgba8>},
    };
    // Pairs of the 2-tap filter: every (U, V) with luma 0, 255 and mixed, the
    // third time with the two columns' chroma one apart (odd sums, rounded down).
    constexpr size_t kPairs = 3 * 65536;
    Unaligned y(2 * kPairs), u(2 * kPairs), v(2 * kPairs), uyvy(4 * kPairs);
    for (size_t p = 0; p < kPairs; ++p) {
        const size_t variant = p / 65536, chroma = p % 65536;
        const auto cu = static_cast<uint8_t>(chroma & 0xFF), cv = static_cast<uint8_t>(chroma >> 8);
        const uint8_t step = variant == 2 ? 1 : 0;
        u.data()[2 * p] = cu;
        u.data()[2 * p + 1] = static_cast<uint8_t>(cu ^ step);
        v.data()[2 * p] = cv;
        v.data()[2 * p + 1] = static_cast<uint8_t>(cv ^ step);
        for (size_t j = 0; j < 2; ++j)
            y.data()[2 * p + j] =
                variant == 0 ? 0 : variant == 1 ? 255 : static_cast<uint8_t>(7 * chroma + 101 * j + 13);
        uint8_t* pair = uyvy.data() + 4 * p;
        pair[0] = static_cast<uint8_t>((u.data()[2 * p] + u.data()[2 * p + 1]) >> 1);
        pair[1] = y.data()[2 * p];
        pair[2] = static_cast<uint8_t>((v.data()[2 * p] + v.data()[2 * p + 1]) >> 1);
        pair[3] = y.data()[2 * p + 1];
    }
    for (const FilteredTarget& target : targets)
        ExpectVectorEqualsPlain(
            2 * kPairs * target.form.pixelBytes,
            [&](uint8_t* dst) {
                const size_t done = ConvertFilteredRowVector(dst, y.data(), u.data(), v.data(), 2 * kPairs, kPairs,
                                                             ChromaTaps::Two, target.form);
                if (done == 0)
                    target.plain(dst, uyvy.data(), kPairs);
                else
                    ASSERT_EQ(done, kPairs);
            },
            std::string("filtered ") + target.name);
}

} // namespace
