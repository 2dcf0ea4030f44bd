// 3x3 demosaicing of 8-bit Bayer data: every kernel against the neighbourhood
// rules with their border repeats, against OpenCV's bilinear conversion, and
// the worked example.
#include "Demosaic3x3.h"

#include "BayerLayout.h"
#include "DemosaicDispatch.h"
#include "DemosaicTestSupport.h"

#include <gtest/gtest.h>

#if defined(LRX_IMGTF_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <string>

using namespace lrx::imgtf;
using namespace imgtf_test;

namespace {

using Kernel = bool (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);

using Target = Target8<Kernel>;

const Target kTargets[] = {
    {"Mono8", DebayerRaw8ToMono8_3x3, Form8::Mono8, 1},
    {"Mono8Rec709", DebayerRaw8ToMono8Rec709_3x3, Form8::Mono8Rec709, 1},
    {"Mono16", DebayerRaw8ToMono16_3x3, Form8::Mono16, 2},
    {"Mono16Rec709", DebayerRaw8ToMono16Rec709_3x3, Form8::Mono16Rec709, 2},
    {"Bgr8", DebayerRaw8ToBgr8_3x3, Form8::Bgr, 3},
    {"Rgb8", DebayerRaw8ToRgb8_3x3, Form8::Rgb, 3},
    {"Bgra8", DebayerRaw8ToBgra8_3x3, Form8::Bgra, 4},
    {"Rgba8", DebayerRaw8ToRgba8_3x3, Form8::Rgba, 4},
};

// The neighbourhood rules of an interior pixel, by the colour of its site.
Rgb Interior(const uint8_t* s, size_t w, uint32_t word, size_t x, size_t y)
{
    auto at = [&](int dx, int dy) { return int(s[(y + dy) * w + x + dx]); };
    const int c = at(0, 0), n = at(0, -1), south = at(0, 1), west = at(-1, 0), east = at(1, 0);
    const int cross = (n + south + west + east) >> 2;
    const int diagonal = (at(-1, -1) + at(1, -1) + at(-1, 1) + at(1, 1)) >> 2;
    const int rising = (at(1, -1) + 2 * c + at(-1, 1)) >> 2;
    switch (BayerColour(word, x, y)) {
    case 'R':
        return {c, cross, diagonal};
    case 'B':
        return {diagonal, cross, c};
    default:
        // A green site beside reds (same row) takes red from west and east.
        if (BayerColour(word, x + 1, y) == 'R')
            return {(west + east) >> 1, rising, (n + south) >> 1};
        return {(n + south) >> 1, rising, (west + east) >> 1};
    }
}

uint8_t PrefillOf(size_t pixel)
{
    return uint8_t(pixel * 7 + 1);
}

struct Shape
{
    uint32_t width, height;
};

} // namespace

TEST(Demosaic3x3, EveryKernelFollowsTheRulesOnEveryLayoutAndSize)
{
    std::vector<Shape> shapes;
    for (uint32_t s : kSizes)
        shapes.push_back({s, s});
    shapes.push_back({36, 4});
    shapes.push_back({4, 38});
    shapes.push_back({2, 38}); // no interior column: all zero
    for (const Target& t : kTargets)
        for (uint32_t word : kBayerWords)
            for (const Shape& shape : shapes) {
                SCOPED_TRACE(std::string(t.name) + " word " + std::to_string(word) + " " +
                             std::to_string(shape.width) + "x" + std::to_string(shape.height));
                const size_t w = shape.width, h = shape.height;
                GuardedBuffer src(w * h);
                const auto samples = RandomSamples(w * h, 8, 3 * word + shape.width + shape.height);
                std::copy(samples.begin(), samples.end(), src.data());
                // Each pixel's fourth byte prefilled with a value of its own.
                GuardedBuffer dst(w * h * t.bytes);
                for (size_t p = 0; p < w * h; ++p)
                    std::fill_n(dst.data() + p * t.bytes, t.bytes, PrefillOf(p));
                ASSERT_TRUE(t.kernel(dst.data(), src.data(), shape.width, shape.height,
                                     KernelPatternFromBayerWord(word)));
                ASSERT_TRUE(src.CanariesIntact());
                ASSERT_TRUE(dst.CanariesIntact());
                for (size_t y = 0; y < h; ++y)
                    for (size_t x = 0; x < w; ++x) {
                        // Border pixels repeat the nearest interior pixel, fourth byte included;
                        // without an interior everything is 0.
                        std::vector<uint8_t> expected(t.bytes, 0);
                        if (w > 2 && h > 2) {
                            const size_t ix = std::clamp<size_t>(x, 1, w - 2),
                                         iy = std::clamp<size_t>(y, 1, h - 2);
                            expected = PixelOf(t.form, Interior(src.data(), w, word, ix, iy),
                                               PrefillOf(iy * w + ix));
                        }
                        const std::vector<uint8_t> got(dst.data() + (y * w + x) * t.bytes,
                                                       dst.data() + (y * w + x + 1) * t.bytes);
                        ASSERT_EQ(got, expected) << "pixel " << x << "," << y;
                    }
            }
}

// Every destination code of the 3x3 dispatcher runs the kernel of its own form
// (compared on the interior pixels, where the rules apply).
TEST(Demosaic3x3, EveryRouteWritesItsTargetsModelPixels)
{
    const uint32_t w = 36, h = 6, word = 2;
    const auto samples = RandomSamples(size_t(w) * h, 8, 3);
    const std::vector<uint8_t> src(samples.begin(), samples.end());
    constexpr uint8_t kPrefill = 0x6D;
    for (const Target& t : kTargets) {
        SCOPED_TRACE(t.name);
        std::vector<uint8_t> dst(size_t(w) * h * t.bytes, kPrefill);
        ASSERT_EQ(DebayerRaw8_3x3(dst.data(), src.data(), w, h, DestinationOf(t.form), word),
                  LrxErrorSuccess);
        for (size_t y = 1; y + 1 < h; ++y)
            for (size_t x = 1; x + 1 < w; ++x) {
                const auto expected = PixelOf(t.form, Interior(src.data(), w, word, x, y), kPrefill);
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), dst.begin() + (y * w + x) * t.bytes))
                    << "pixel " << x << "," << y;
            }
    }
}

TEST(Demosaic3x3, WorkedExample)
{
    const uint8_t src[16] = {12, 200, 34, 180, 90, 40, 110, 60, 7, 220, 15, 240, 80, 30, 100, 50};
    uint8_t mono[16], mono709[16], mono16[32], rgb[48];
    ASSERT_TRUE(DebayerRaw8ToMono8_3x3(mono, src, 4, 4, 0));
    ASSERT_TRUE(DebayerRaw8ToMono8Rec709_3x3(mono709, src, 4, 4, 0));
    ASSERT_TRUE(DebayerRaw8ToMono16_3x3(mono16, src, 4, 4, 0));
    const uint8_t kMono[16] = {100, 100, 103, 103, 100, 100, 103, 103, 99, 99, 107, 107, 99, 99, 107, 107};
    const uint8_t kMono709[16] = {118, 118, 120, 120, 118, 118, 120, 120,
                                  118, 118, 126, 126, 118, 118, 126, 126};
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(mono[i], kMono[i]) << i;
        EXPECT_EQ(mono709[i], kMono709[i]) << i;
        EXPECT_EQ(WordAt(mono16, i), kMono[i]) << i;
    }
    ASSERT_TRUE(DebayerRaw8ToRgb8_3x3(rgb, src, 4, 4, 0));
    EXPECT_EQ((std::vector<uint8_t>{rgb[15], rgb[16], rgb[17]}), (std::vector<uint8_t>{17, 155, 40}));
    EXPECT_EQ((std::vector<uint8_t>{rgb[18], rgb[19], rgb[20]}), (std::vector<uint8_t>{24, 155, 50}));
    EXPECT_EQ((std::vector<uint8_t>{rgb[27], rgb[28], rgb[29]}), (std::vector<uint8_t>{11, 157, 35}));
    EXPECT_EQ((std::vector<uint8_t>{rgb[30], rgb[31], rgb[32]}), (std::vector<uint8_t>{15, 167, 45}));
    // Pattern code 1: (2, 2) is a green site in a red row.
    ASSERT_TRUE(DebayerRaw8ToRgb8_3x3(rgb, src, 4, 4, 1));
    EXPECT_EQ((std::vector<uint8_t>{rgb[30], rgb[31], rgb[32]}), (std::vector<uint8_t>{230, 30, 105}));
}

TEST(Demosaic3x3, GreenOfAGreenSiteFollowsTheRisingDiagonal)
{
    // Uniform 6x6 mosaic; (2, 3) is a green site for pattern code 0.
    std::vector<uint8_t> src(36, 80);
    uint8_t before[3], after[3];
    std::vector<uint8_t> rgb(36 * 3);
    DebayerRaw8ToRgb8_3x3(rgb.data(), src.data(), 6, 6, 0);
    std::copy_n(&rgb[3 * (3 * 6 + 2)], 3, before);
    src[2 * 6 + 1] = 0, src[4 * 6 + 3] = 255; // upper-left and lower-right neighbours
    DebayerRaw8ToRgb8_3x3(rgb.data(), src.data(), 6, 6, 0);
    std::copy_n(&rgb[3 * (3 * 6 + 2)], 3, after);
    EXPECT_EQ(after[1], before[1]);
    src[2 * 6 + 3] += 4; // upper-right neighbour
    DebayerRaw8ToRgb8_3x3(rgb.data(), src.data(), 6, 6, 0);
    EXPECT_EQ(rgb[3 * (3 * 6 + 2) + 1], before[1] + 1);
}

#if defined(LRX_IMGTF_HAVE_OPENCV)
// OpenCV's bilinear conversion rounds its means where the 3x3 kernels
// truncate, and keeps a green site's own sample as green; red and blue, and
// the green of red and blue sites, agree within that rounding. Its Bayer codes
// name the layout one pixel in: PFNC RG is its BG, GB its GR, GR its GB, BG its RG.
TEST(Demosaic3x3, AgreesWithOpenCvBilinearConversion)
{
    cv::setNumThreads(0);
    const int kCodes[] = {cv::COLOR_BayerBG2BGR, cv::COLOR_BayerGR2BGR, cv::COLOR_BayerGB2BGR,
                          cv::COLOR_BayerRG2BGR};
    for (uint32_t word : kBayerWords)
        for (uint32_t size : kSizes) {
            if (size < 3)
                continue;
            SCOPED_TRACE("word " + std::to_string(word) + " size " + std::to_string(size));
            const size_t w = size, h = size;
            const auto samples = RandomSamples(w * h, 8, 17 * word + size);
            std::vector<uint8_t> src(samples.begin(), samples.end());
            cv::Mat bayer(int(h), int(w), CV_8UC1, src.data()), reference;
            cv::cvtColor(bayer, reference, kCodes[word]);
            std::vector<uint8_t> bgr(w * h * 3);
            ASSERT_TRUE(
                DebayerRaw8ToBgr8_3x3(bgr.data(), src.data(), size, size, KernelPatternFromBayerWord(word)));
            for (size_t y = 1; y + 1 < h; ++y)
                for (size_t x = 1; x + 1 < w; ++x) {
                    const cv::Vec3b ref = reference.at<cv::Vec3b>(int(y), int(x));
                    const uint8_t* got = &bgr[3 * (y * w + x)];
                    for (int c : {0, 2}) {
                        ASSERT_GE(ref[c], got[c]) << x << "," << y << " channel " << c;
                        ASSERT_LE(ref[c] - got[c], 1) << x << "," << y << " channel " << c;
                    }
                    if (BayerColour(word, x, y) != 'G') {
                        ASSERT_GE(ref[1], got[1]) << x << "," << y;
                        ASSERT_LE(ref[1] - got[1], 1) << x << "," << y;
                    }
                }
        }
}
#endif

TEST(Demosaic3x3, ImagesWithoutAnInteriorAreZeroWithinTheirBuffer)
{
    const Shape kShapes[] = {{1, 1}, {1, 4}, {4, 1}, {2, 2}, {2, 3}, {3, 2}};
    for (const Target& t : kTargets)
        for (const Shape& s : kShapes) {
            const size_t pixels = size_t(s.width) * s.height;
            GuardedBuffer src(pixels, 0x42), dst(pixels * t.bytes, 0x99);
            ASSERT_TRUE(t.kernel(dst.data(), src.data(), s.width, s.height, 0));
            EXPECT_TRUE(src.CanariesIntact() && dst.CanariesIntact()) << t.name;
            EXPECT_EQ(dst.bytes(), std::vector<uint8_t>(dst.size(), 0)) << t.name;
        }
    // Nothing at all for an empty image.
    uint8_t byte = 0x99;
    EXPECT_TRUE(DebayerRaw8ToBgr8_3x3(&byte, &byte, 0, 4, 0));
    EXPECT_EQ(byte, 0x99);
}
