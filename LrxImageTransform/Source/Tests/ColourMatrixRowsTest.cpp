// The colour matrix rows against the plain loops at the ends of their lane
// ranges: coefficients exactly at the limits of the 16-bit multipliers and of
// the 32-bit sums of 16-bit samples (and one step beyond), sources of 0 and
// 255 bytes only so that the sums reach their extremes, and sizes that leave
// every remainder of the 32-, 16- and 8-window steps to the narrower code.
#include "ColourCorrectionKernels.h"
#include "ColourCorrectionPath.h"
#include "ColourMatrixCases.h"
#include "VectorPathsSupport.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace lrx::imgtf;
using namespace lrx::imgtf::test;

namespace {

// Entries are multiples of 1/1024, so the fixed-point coefficients are exact:
// 31.9990234375 is 32767, 32 is 32768, 10.666015625 is 10922, 10.6669921875 is 10923.
const std::vector<std::vector<float>> kEdgeMatrices = {
    {31.9990234375f, 31.9990234375f, 31.9990234375f, -32.0f, -32.0f, -32.0f, 31.9990234375f, -32.0f,
     31.9990234375f},
    {-32.0f, 31.9990234375f, -32.0f, 31.9990234375f, -32.0f, 31.9990234375f, 0.0f, 0.0f, 1.0f},
    {10.666015625f, 10.666015625f, 10.666015625f, -10.666015625f, -10.666015625f, -10.666015625f,
     10.666015625f, -10.666015625f, 0.0f},
    {10.6669921875f, 10.6669921875f, 10.6669921875f, 0.0f, 1.0f, 0.0f, -10.6669921875f, -10.6669921875f,
     -10.6669921875f},
    {32.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f},
    {1.6f, -0.4f, -0.2f, -0.3f, 1.5f, -0.2f, -0.1f, -0.5f, 1.6f},
};

Unaligned SourceBytes(bool extreme, size_t bytes, uint32_t seed)
{
    if (!extreme)
        return RandomBytes(bytes, seed);
    Unaligned b(bytes);
    std::mt19937 random(seed);
    for (size_t i = 0; i < bytes; ++i)
        b.data()[i] = (random() & 1u) != 0 ? 0xFF : 0x00;
    return b;
}

std::string Describe(const char* name, uint32_t width, uint32_t height, bool extreme, const std::vector<float>& m)
{
    return std::string(name) + " " + std::to_string(width) + "x" + std::to_string(height) +
           (extreme ? " extreme" : " random") + " m00 " + std::to_string(m[0]);
}

struct Size
{
    uint32_t width, height;
};

// 8-bit rows step 32 windows then 16; 16-bit rows 16 then 8.
const Size kSizes[] = {{26, 2}, {34, 2}, {42, 4}, {50, 2}, {66, 4}, {90, 2}, {98, 2}, {1090, 2}};

TEST(ColourMatrixRows, Bayer8RowsEqualThePlainWalkAtTheLaneEnds)
{
    for (const Bayer8MatrixCase& c : kBayer8MatrixCases)
        for (const auto& entries : kEdgeMatrices)
            for (const Size size : kSizes)
                for (const bool extreme : {false, true}) {
                    const size_t pixels = size_t{size.width} * size.height;
                    Unaligned src = SourceBytes(extreme, pixels * c.sourceBitsPerPixel / 8, size.width);
                    const FixedPointColorMatrix m = Fixed(entries);
                    const uint32_t pattern = size.width % 4;
                    ExpectVectorEqualsPlain(
                        pixels * c.targetBytesPerPixel,
                        [&](uint8_t* dst) { c.kernel(dst, src.data(), size.width, size.height, pattern, m); },
                        Describe(c.name, size.width, size.height, extreme, entries));
                }
}

// The 8-bit rows weigh windows in pairs whose shared sample is red or blue
// by the pattern: every pattern, every width from 34 to 130 (each remainder
// of the 64-, 32- and 16-window steps; odd ones where the source has whole
// bytes), an odd height, and besides the edge matrices some that clamp on
// both ends and some drawn over the whole range of the 16-bit multipliers.
TEST(ColourMatrixRows, Bayer8RowsEqualThePlainWalkForEveryPatternAndWidth)
{
    std::vector<std::vector<float>> matrices = kEdgeMatrices;
    matrices.push_back({2.5f, -1.0f, -0.8f, -0.6f, 2.2f, -0.9f, -0.7f, -1.1f, 2.8f});
    matrices.push_back({-1.0f, 3.0f, -1.0f, 0.2f, -2.5f, 3.0f, 1.5f, 1.5f, -1.75f});
    std::mt19937 random(2026);
    for (int i = 0; i < 4; ++i) {
        std::vector<float> entries(9);
        for (float& e : entries)
            e = static_cast<float>(static_cast<int32_t>(random() % 65536) - 32768) / 1024.0f;
        matrices.push_back(entries);
    }
    constexpr uint32_t kHeight = 3;
    for (const Bayer8MatrixCase& c : kBayer8MatrixCases)
        for (uint32_t width = 34; width <= 130; ++width) {
            if (width % 2 != 0 && c.sourceBitsPerPixel != 8)
                continue;
            const size_t pixels = size_t{width} * kHeight;
            for (const bool extreme : {false, true}) {
                Unaligned src = SourceBytes(extreme, pixels * c.sourceBitsPerPixel / 8, width);
                for (uint32_t pattern = 0; pattern < 4; ++pattern)
                    for (const auto& entries : matrices) {
                        const FixedPointColorMatrix m = Fixed(entries);
                        ExpectVectorEqualsPlain(
                            pixels * c.targetBytesPerPixel,
                            [&](uint8_t* dst) { c.kernel(dst, src.data(), width, kHeight, pattern, m); },
                            Describe(c.name, width, kHeight, extreme, entries) + " pattern " +
                                std::to_string(pattern));
                    }
            }
        }
}

// Long rows end in one step that overlaps the windows before it: widths
// leaving the last 64- and 32-window steps 1 to 63 windows to redo, odd and
// even, every pattern.
TEST(ColourMatrixRows, Bayer8RowsEqualThePlainWalkWhereTheLastStepOverlaps)
{
    const uint32_t widths[] = {1025, 1026, 1057, 1058, 1087, 1088, 1089, 1090, 4095, 4096};
    constexpr uint32_t kHeight = 3;
    for (const Bayer8MatrixCase& c : kBayer8MatrixCases)
        for (const uint32_t width : widths) {
            if (width % 2 != 0 && c.sourceBitsPerPixel != 8)
                continue;
            const size_t pixels = size_t{width} * kHeight;
            Unaligned src = SourceBytes(false, pixels * c.sourceBitsPerPixel / 8, width);
            for (uint32_t pattern = 0; pattern < 4; ++pattern) {
                const FixedPointColorMatrix m = Fixed(kEdgeMatrices[pattern]);
                ExpectVectorEqualsPlain(
                    pixels * c.targetBytesPerPixel,
                    [&](uint8_t* dst) { c.kernel(dst, src.data(), width, kHeight, pattern, m); },
                    Describe(c.name, width, kHeight, false, kEdgeMatrices[pattern]) + " pattern " +
                        std::to_string(pattern));
            }
        }
}

TEST(ColourMatrixRows, Bayer16RowsEqualThePlainWalkAtTheLaneEnds)
{
    const Raw16Decoding decodings[] = {{false, 0}, {true, 4}};
    for (const auto& entries : kEdgeMatrices)
        for (const Size size : kSizes)
            for (const bool extreme : {false, true})
                for (const Raw16Decoding decoding : decodings) {
                    const size_t pixels = size_t{size.width} * size.height;
                    Unaligned src = SourceBytes(extreme, pixels * 2, size.width + 1);
                    const FixedPointColorMatrix m = Fixed(entries);
                    const uint32_t pattern = (size.width / 2) % 4;
                    const std::string where = " big endian " + std::to_string(decoding.BigEndian);
                    for (const Raw16MatrixCase& c : kRaw16MatrixCases)
                        ExpectVectorEqualsPlain(
                            pixels * c.targetBytesPerPixel,
                            [&](uint8_t* dst) { c.kernel(dst, src.data(), size.width, size.height, pattern, m, decoding); },
                            Describe(c.name, size.width, size.height, extreme, entries) + where);
                    for (const uint32_t downShift : {0u, 4u})
                        ExpectVectorEqualsPlain(
                            pixels * 6,
                            [&](uint8_t* dst) {
                                DebayerRaw16ToBgr16Matrix_2x2(dst, src.data(), size.width, size.height, pattern, m,
                                                              decoding, downShift);
                            },
                            Describe("Bgr16", size.width, size.height, extreme, entries) + where + " down " +
                                std::to_string(downShift));
                }
}

// Pixel counts around the steps of 32 and 16 pixels, which need two more
// pixels after them when the source has 3-byte pixels.
TEST(ColourMatrixRows, RgbFamilyEqualsThePlainLoopAtTheLaneEnds)
{
    const char* layouts[] = {"RGB8", "BGR8", "RGBA32", "BGRA32"};
    const Size sizes[] = {{17, 1}, {18, 1}, {31, 1}, {33, 1}, {34, 1}, {35, 1}, {49, 1}, {51, 1}, {65, 3}};
    for (const char* from : layouts)
        for (const char* to : layouts)
            for (const auto& entries : kEdgeMatrices)
                for (const Size size : sizes)
                    for (const bool extreme : {false, true}) {
                        LrxImage in{}, out{};
                        in.Size = out.Size = sizeof(LrxImage);
                        ASSERT_EQ(LrxSetImageInfoFromString(from, size.width, size.height, &in), LrxErrorSuccess);
                        ASSERT_EQ(LrxSetImageInfoFromString(to, size.width, size.height, &out), LrxErrorSuccess);
                        const size_t pixels = size_t{size.width} * size.height;
                        Unaligned src =
                            SourceBytes(extreme, pixels * in.ImageInfo.PixelInfo.BitsPerPixel / 8, size.width);
                        in.Data = src.data();
                        ExpectVectorEqualsPlain(
                            pixels * out.ImageInfo.PixelInfo.BitsPerPixel / 8,
                            [&](uint8_t* dst) {
                                out.Data = dst;
                                ASSERT_EQ(ApplyColorCorrectionMatrix(in, out, entries.data()), LrxErrorSuccess);
                            },
                            Describe((std::string(from) + " to " + to).c_str(), size.width, size.height, extreme,
                                     entries));
                    }
}

} // namespace
