// The colour-correction path: routes, sample normalisation of 16-bit words,
// RGB-family sources, and every refusal (with nothing written).
#include "ColourCorrectionPath.h"

#include "PixelFormats.h"
#include "TransformTestImages.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace lrx::imgtf;
using namespace transform_test;

namespace {

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

LrxErrorType Correct(const TestImage& src, TestImage& dst, const float* matrix = kIdentity)
{
    return ApplyColorCorrectionMatrix(src.record, dst.record, matrix);
}

TEST(ColourCorrectionPathTest, IdentityOnRgbSwapsChannelsOnly)
{
    TestImage src = FromFormat(pfnc::Rgb8, 3, 1);
    src.pixels = {10, 20, 30, 255, 255, 255, 0, 128, 1};
    src.record.Data = src.pixels.data();
    TestImage bgr = FromName("BGR8", 3, 1);
    ASSERT_EQ(Correct(src, bgr), LrxErrorSuccess);
    EXPECT_EQ(bgr.pixels, (Bytes{30, 20, 10, 255, 255, 255, 1, 128, 0}));

    TestImage rgba = FromName("RGBA32", 3, 1, 0x42);
    ASSERT_EQ(Correct(src, rgba), LrxErrorSuccess);
    EXPECT_EQ(rgba.pixels, (Bytes{10, 20, 30, 0x42, 255, 255, 255, 0x42, 0, 128, 1, 0x42}));
}

TEST(ColourCorrectionPathTest, RgbFamilyClampsAndReadsItsOwnOrder)
{
    const float ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    const float negativeRed[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 1};
    TestImage src = FromFormat(pfnc::Bgra8, 2, 1);
    src.pixels = {255, 255, 255, 7, 50, 60, 200, 9}; // B, G, R, A
    src.record.Data = src.pixels.data();
    TestImage rgb = FromName("RGB8", 2, 1);
    ASSERT_EQ(Correct(src, rgb, ones), LrxErrorSuccess);
    EXPECT_EQ(rgb.pixels, (Bytes{255, 255, 255, 255, 255, 255}));
    ASSERT_EQ(Correct(src, rgb, negativeRed), LrxErrorSuccess);
    EXPECT_EQ(rgb.pixels, (Bytes{0, 255, 255, 0, 60, 50}));
}

TEST(ColourCorrectionPathTest, TwelveBitWhiteStaysWhiteInEitherByteOrder)
{
    for (uint32_t endianness : {0u, 1u}) {
        TestImage src = FromFormat(pfnc::BayerRG12, 4, 4);
        src.record.ImageInfo.PixelInfo.Endianness = endianness;
        for (size_t i = 0; i < 16; ++i) {
            // Bits above the 12 used ones must not count.
            const uint16_t word = static_cast<uint16_t>(0x5000 | 4095);
            src.pixels[2 * i] = static_cast<uint8_t>(endianness ? word >> 8 : word);
            src.pixels[2 * i + 1] = static_cast<uint8_t>(endianness ? word : word >> 8);
        }
        struct Target
        {
            const char* name;
            uint32_t wordsPerPixel; // 0: bytes
            uint16_t white;
        } targets[] = {{"MONO8", 0, 255},
                       {"MONO8_REC709", 0, 255},
                       {"MONO12_REC601", 1, 4095},
                       {"MONO12_REC709", 1, 4095},
                       {"BGR48", 3, 4095}};
        for (const Target& t : targets) {
            TestImage dst = FromName(t.name, 4, 4);
            ASSERT_EQ(Correct(src, dst), LrxErrorSuccess) << t.name;
            for (size_t i = 0; i < 16; ++i) {
                if (t.wordsPerPixel == 0) {
                    EXPECT_EQ(dst.pixels[i], t.white) << t.name;
                } else {
                    for (uint32_t c = 0; c < t.wordsPerPixel; ++c) {
                        EXPECT_EQ(WordLe(dst.pixels, i * t.wordsPerPixel + c), t.white) << t.name << " " << i;
                    }
                }
            }
        }
    }
    // The same through the 12-bit colour targets built by the output-format chooser.
    TestImage src = FromFormat(pfnc::BayerRG12, 2, 2);
    for (size_t i = 0; i < 4; ++i) {
        PutWordLe(src.pixels, i, 4095);
    }
    TestImage bgr12 = FromFormat(pfnc::Bgr12, 2, 2);
    ASSERT_EQ(Correct(src, bgr12), LrxErrorSuccess);
    EXPECT_EQ(WordLe(bgr12.pixels, 0), 4095);
    TestImage bgra12 = FromFormat(0x0240004E, 2, 2, 0x11); // Bgra12
    ASSERT_EQ(Correct(src, bgra12), LrxErrorSuccess);
    EXPECT_EQ(WordLe(bgra12.pixels, 2), 4095);
    EXPECT_EQ(WordLe(bgra12.pixels, 3), 0x1111);
}

TEST(ColourCorrectionPathTest, BayerPatternWordsAreExchangedForTheKernels)
{
    // One 2x2 cell a b / c d read with each record pattern; expected R, G, B.
    const Bytes cell = {10, 60, 100, 250};
    const struct
    {
        uint32_t format;
        uint8_t rgb[3];
    } cases[] = {{pfnc::BayerRG8, {10, 80, 250}},
                 {pfnc::BayerGR8, {60, 130, 100}},
                 {pfnc::BayerGB8, {100, 130, 60}},
                 {pfnc::BayerBG8, {250, 80, 10}}};
    for (const auto& c : cases) {
        TestImage src = FromFormat(c.format, 2, 2);
        src.pixels = cell;
        src.record.Data = src.pixels.data();
        TestImage rgb = FromName("RGB8", 2, 2);
        ASSERT_EQ(Correct(src, rgb), LrxErrorSuccess);
        EXPECT_EQ(rgb.pixels[0], c.rgb[0]) << std::hex << c.format;
        EXPECT_EQ(rgb.pixels[1], c.rgb[1]);
        EXPECT_EQ(rgb.pixels[2], c.rgb[2]);
    }
}

TEST(ColourCorrectionPathTest, RefusalsWriteNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float withNan[9] = {1, 0, 0, 0, nan, 0, 0, 0, 1};
    struct Case
    {
        const char* what;
        uint32_t sourceFormat;
        const char* destination;
        uint32_t width, height;
        void (*edit)(LrxImage& src, LrxImage& dst);
        const float* matrix;
        LrxErrorType expected;
    } cases[] = {
        {"mono source", pfnc::Mono8, "BGR8", 4, 4, nullptr, kIdentity, LrxErrorInvalidParameter},
        {"RGBA8 from 8-bit Bayer", pfnc::BayerRG8, "RGBA32", 4, 4, nullptr, kIdentity,
         LrxErrorInvalidParameter},
        {"YUV422 from 8-bit Bayer", pfnc::BayerRG8, "UYVY", 4, 4, nullptr, kIdentity,
         LrxErrorInvalidParameter},
        {"odd width", pfnc::BayerRG8, "RGB8", 3, 4, nullptr, kIdentity, LrxErrorInvalidParameter},
        {"odd height", pfnc::BayerRG8, "BGR8", 4, 3, nullptr, kIdentity, LrxErrorInvalidParameter},
        {"pattern above 3", pfnc::BayerRG8, "BGR8", 4, 4,
         [](LrxImage& s, LrxImage&) { s.ImageInfo.PixelInfo.BayerPattern = 4; }, kIdentity,
         LrxErrorInvalidParameter},
        {"NaN entry", pfnc::BayerRG8, "BGR8", 4, 4, nullptr, withNan, LrxErrorInvalidParameter},
        {"12-bit to BGR10", pfnc::BayerRG12, "BGR8", 4, 4,
         [](LrxImage&, LrxImage& d) { LrxSetImageInfoFromPixelFormat(0x02300019, 4, 4, &d); }, kIdentity,
         LrxErrorNotImplemented},
        {"10-bit to Mono12", pfnc::BayerRG10, "MONO12_REC601", 4, 4, nullptr, kIdentity,
         LrxErrorNotImplemented},
        {"16-bit to RGB8", pfnc::BayerRG16, "RGB8", 4, 4, nullptr, kIdentity, LrxErrorInvalidParameter},
        {"16-bit to RGB48", pfnc::BayerRG16, "RGB48", 4, 4, nullptr, kIdentity, LrxErrorInvalidParameter},
        {"BGR48 two pixels wide", pfnc::BayerRG12, "BGR48", 2, 4, nullptr, kIdentity,
         LrxErrorInvalidParameter},
        {"BGR48 from 20 used bits", pfnc::BayerRG16, "BGR48", 4, 4,
         [](LrxImage& s, LrxImage&) { s.ImageInfo.PixelInfo.BitsUsed = 20; }, kIdentity,
         LrxErrorInvalidParameter},
        {"BGR48 from 6 used bits", pfnc::BayerRG16, "BGR48", 4, 4,
         [](LrxImage& s, LrxImage&) { s.ImageInfo.PixelInfo.BitsUsed = 6; }, kIdentity,
         LrxErrorInvalidParameter},
        {"Mono8 from 4 used bits at the bottom", pfnc::BayerRG16, "MONO8", 4, 4,
         [](LrxImage& s, LrxImage&) { s.ImageInfo.PixelInfo.BitsUsed = 4; }, kIdentity,
         LrxErrorInvalidParameter},
        {"alignment 2", pfnc::BayerRG12, "MONO8", 4, 4,
         [](LrxImage& s, LrxImage&) { s.ImageInfo.PixelInfo.Alignment = 2; }, kIdentity,
         LrxErrorNotImplemented},
        {"byte order 2", pfnc::BayerRG12, "MONO8", 4, 4,
         [](LrxImage& s, LrxImage&) { s.ImageInfo.PixelInfo.Endianness = 2; }, kIdentity,
         LrxErrorNotImplemented},
        {"big-endian 16-bit target", pfnc::BayerRG16, "MONO16", 4, 4,
         [](LrxImage&, LrxImage& d) { d.ImageInfo.PixelInfo.Endianness = 1; }, kIdentity,
         LrxErrorNotImplemented},
        {"unresolvable target", pfnc::BayerRG8, "BGR8", 4, 4,
         [](LrxImage&, LrxImage& d) { d.ImageInfo.PixelInfo.PixelLayout = LrxPixelLayoutRaw; }, kIdentity,
         LrxErrorInvalidParameter},
        {"12Packed to RGB8", pfnc::BayerRG12Packed, "RGB8", 4, 4, nullptr, kIdentity,
         LrxErrorInvalidParameter},
        {"10p source", pfnc::BayerRG10p, "BGR8", 4, 4, nullptr, kIdentity, LrxErrorInvalidParameter},
        {"YUV source", 0x0210001F, "BGR8", 4, 4, nullptr, kIdentity, LrxErrorInvalidParameter},
        {"RGB8 to Mono8", pfnc::Rgb8, "MONO8", 4, 4, nullptr, kIdentity, LrxErrorInvalidParameter},
        {"RGB with 32 bits", pfnc::Rgb8, "BGR8", 4, 4,
         [](LrxImage& s, LrxImage&) { s.ImageInfo.PixelInfo.BitsPerPixel = 32; }, kIdentity,
         LrxErrorInvalidParameter},
    };
    for (const Case& c : cases) {
        TestImage src = FromFormat(c.sourceFormat, c.width, c.height, 0x10);
        TestImage dst = FromName(c.destination, c.width, c.height, 0xAB);
        if (c.edit != nullptr) {
            c.edit(src.record, dst.record);
        }
        EXPECT_EQ(ApplyColorCorrectionMatrix(src.record, dst.record, c.matrix), c.expected) << c.what;
        EXPECT_EQ(dst.pixels, Bytes(dst.pixels.size(), 0xAB)) << c.what;
    }
}

} // namespace

// Deep targets keep the source's scale: each takes only Bayer words whose used
// bits are its depth and writes nothing for any other; bits above the used
// ones do not count.
TEST(ColourCorrectionPathTest, DeepTargetsTakeOnlySourcesOfTheirDepth)
{
    const struct
    {
        const char* name;
        uint32_t format; // 0: by name
        uint32_t depth;
    } targets[] = {{"MONO10_REC601", 0, 10}, {"MONO10_REC709", 0, 10}, {"MONO12_REC601", 0, 12},
                   {"MONO12_REC709", 0, 12}, {"MONO16", 0, 16},        {"MONO16_REC709", 0, 16},
                   {"BGR10", pfnc::Bgr10, 10},   {"BGRA10", pfnc::Bgra10, 10}, {"RGB10", pfnc::Rgb10, 10},
                   {"RGBA10", pfnc::Rgba10, 10}, {"BGR12", pfnc::Bgr12, 12},   {"BGRA12", pfnc::Bgra12, 12},
                   {"RGB12", pfnc::Rgb12, 12},   {"RGBA12", pfnc::Rgba12, 12}, {"BGRA16", pfnc::Bgra16, 16},
                   {"RGBA16", pfnc::Rgba16, 16}};
    const struct
    {
        uint32_t format;
        uint32_t used;
    } sources[] = {{pfnc::BayerRG10, 10}, {pfnc::BayerRG12, 12}, {pfnc::BayerRG16, 14}, {pfnc::BayerRG16, 16}};
    // Wide enough for the vector rows as well as the scalar edges.
    constexpr uint32_t kWidth = 64, kHeight = 4;
    const float matrix[9] = {0.9f, 0.1f, 0, 0.05f, 0.9f, 0.05f, 0, 0.2f, 0.8f};
    for (const auto& t : targets)
        for (const auto& s : sources) {
            TestImage src = FromFormat(s.format, kWidth, kHeight);
            src.record.ImageInfo.PixelInfo.BitsUsed = s.used;
            for (size_t i = 0; i < kWidth * kHeight; ++i) {
                PutWordLe(src.pixels, i, static_cast<uint16_t>((i * 0x1F3u + 7u) & ((1u << s.used) - 1u)));
            }
            const auto target = [&] {
                return t.format ? FromFormat(t.format, kWidth, kHeight, 0x5A) : FromName(t.name, kWidth, kHeight, 0x5A);
            };
            TestImage dst = target();
            const std::vector<uint8_t> before = dst.pixels;
            const LrxErrorType rc = Correct(src, dst, matrix);
            if (s.used != t.depth) {
                EXPECT_EQ(rc, LrxErrorNotImplemented) << t.name << " from " << s.used << " bits";
                EXPECT_EQ(dst.pixels, before) << t.name << " from " << s.used << " bits";
                continue;
            }
            EXPECT_EQ(rc, LrxErrorSuccess) << t.name << " from " << s.used << " bits";
            if (s.used == 16) {
                continue;
            }
            for (uint32_t endianness : {0u, 1u}) {
                TestImage noisy = src;
                noisy.record.Data = noisy.pixels.data();
                noisy.record.ImageInfo.PixelInfo.Endianness = endianness;
                for (size_t i = 0; i < kWidth * kHeight; ++i) {
                    const uint16_t word = static_cast<uint16_t>(WordLe(src.pixels, i) | (0xFFFFu << s.used));
                    noisy.pixels[2 * i] = static_cast<uint8_t>(endianness ? word >> 8 : word);
                    noisy.pixels[2 * i + 1] = static_cast<uint8_t>(endianness ? word : word >> 8);
                }
                TestImage fromNoisy = target();
                ASSERT_EQ(Correct(noisy, fromNoisy, matrix), LrxErrorSuccess) << t.name;
                EXPECT_EQ(fromNoisy.pixels, dst.pixels)
                    << t.name << ": bits above the " << s.used << " used ones, byte order " << endianness;
            }
        }
}
