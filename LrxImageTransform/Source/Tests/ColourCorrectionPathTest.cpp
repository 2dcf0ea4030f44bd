// The colour-correction path: routes, sample normalisation of 16-bit words,
// RGB-family sources, and every refusal (with nothing written).
#include "ColourCorrectionPath.h"

#include "PixelFormats.h"
#include "TransformTestImages.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace lrx::imgtf;
using namespace transform_test;

namespace {

// Plain floats, as the path takes them, where the kernel tests start from converted coefficients.
const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

LrxErrorType Correct(const TestImage& src, TestImage& dst, const float* matrix = kIdentity)
{
    return ApplyColorCorrectionMatrix(src.record, dst.record, matrix);
}

TEST(ColourCorrectionPathTest, IdentityOnRgbSwapsChannelsOnly)
{
    TestImage src = FromFormat(pfnc::Rgb8, 3, 1);
    src.pixels = {10, 20, 30, 255, 255, 255, 0, 128, 1};
    // Assigning to the vector may move its storage, so the record has to be pointed at the buffer
    // again. The same step follows wherever a test replaces pixels as a whole.
    src.record.Data = src.pixels.data();
    TestImage bgr = FromName("BGR8", 3, 1);
    ASSERT_EQ(Correct(src, bgr), LrxErrorSuccess);
    EXPECT_EQ(bgr.pixels, (Bytes{30, 20, 10, 255, 255, 255, 1, 128, 0}));

    // The destination is filled with 0x42 beforehand, and that value must still be in every fourth
    // byte afterwards: the path writes three channels and leaves alpha alone.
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
    // The second pixel is red 200, green 60, blue 50, so each row of ones sums to 310 and clamps
    // to 255; the first sums to 765 and clamps likewise. The alpha bytes 7 and 9 play no part.
    ASSERT_EQ(Correct(src, rgb, ones), LrxErrorSuccess);
    EXPECT_EQ(rgb.pixels, (Bytes{255, 255, 255, 255, 255, 255}));
    // The red sums are -255 and -200 and clamp to 0. Green 60 and blue 50 come out in RGB order
    // although the source stores blue first.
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
            // The word is 0x5FFF: twelve used bits all set, with a stray 5 above them. Endianness
            // 1 stores the high byte 0x5F first, 0 the low byte 0xFF.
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
                // For the word targets the index runs over all channels, so pixel i of BGR48
                // starts at word 3 * i. White is the top of each target's own range: 255 for the
                // byte targets and 4095 for the others, BGR48 included, since it keeps the 12-bit
                // scale of the source.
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
    // A 2x2 image is enough for these targets, while BGR48 refuses a width of two, as
    // RefusalsWriteNothing checks.
    for (size_t i = 0; i < 4; ++i) {
        PutWordLe(src.pixels, i, 4095);
    }
    TestImage bgr12 = FromFormat(pfnc::Bgr12, 2, 2);
    ASSERT_EQ(Correct(src, bgr12), LrxErrorSuccess);
    EXPECT_EQ(WordLe(bgr12.pixels, 0), 4095);
    TestImage bgra12 = FromFormat(0x0240004E, 2, 2, 0x11); // Bgra12
    ASSERT_EQ(Correct(src, bgra12), LrxErrorSuccess);
    // Word 2 is red in BGRA order. Word 3 is alpha, which keeps the 0x11 bytes the image was
    // filled with.
    EXPECT_EQ(WordLe(bgra12.pixels, 2), 4095);
    EXPECT_EQ(WordLe(bgra12.pixels, 3), 0x1111);
}

TEST(ColourCorrectionPathTest, BayerPatternWordsAreExchangedForTheKernels)
{
    // One 2x2 cell a b / c d read with each record pattern; expected R, G, B.
    const Bytes cell = {10, 60, 100, 250};
    // The expected triples equal those of kernel codes 0, 1, 2 and 3 in the kernels'
    // PatternCodesPickTheirSamples test. Here the pattern comes from the pixel format instead, so
    // a wrong translation between the two numberings would show as red and blue trading places in
    // the GR and GB cases.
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
        // One window covers the whole 2x2 image, so looking at its first pixel is enough.
        EXPECT_EQ(rgb.pixels[0], c.rgb[0]) << std::hex << c.format;
        EXPECT_EQ(rgb.pixels[1], c.rgb[1]);
        EXPECT_EQ(rgb.pixels[2], c.rgb[2]);
    }
}

TEST(ColourCorrectionPathTest, RefusalsWriteNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float withNan[9] = {1, 0, 0, 0, nan, 0, 0, 0, 1};
    // Each row starts from a valid pair of images and spoils one thing. LrxErrorNotImplemented is
    // expected for a target depth that differs from the source's used bits, for an alignment or
    // byte order of 2 and for a big-endian target; the remaining rows expect
    // LrxErrorInvalidParameter.
    struct Case
    {
        const char* what;
        uint32_t sourceFormat;
        const char* destination;
        uint32_t width, height;
        // Runs after both images have been built, so it alters only the records, and the buffers
        // keep the size of the unedited formats. Lambdas without captures convert to this pointer
        // type; nullptr means no change.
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
        // The fill value 0xAB makes a stray write visible: after the call the whole buffer is
        // compared with it, so a refusal that comes after the first rows were written would fail
        // too.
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
    // Sixteen targets against four sources make 64 pairs, of which 16 are accepted, one for each
    // target. No target is 14 bits deep, so the 14-bit source is refused throughout.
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
    // The entries are not negative and the coefficients of each row sum to 1023, for instance 921
    // + 102, so no result reaches a clamp that could hide a difference between two inputs.
    const float matrix[9] = {0.9f, 0.1f, 0, 0.05f, 0.9f, 0.05f, 0, 0.2f, 0.8f};
    for (const auto& t : targets)
        for (const auto& s : sources) {
            TestImage src = FromFormat(s.format, kWidth, kHeight);
            // Needed for the 14-bit source, which is a 16-bit format with fewer used bits; for the
            // others it repeats the depth listed beside the format.
            src.record.ImageInfo.PixelInfo.BitsUsed = s.used;
            for (size_t i = 0; i < kWidth * kHeight; ++i) {
                // A ramp with the odd step 499, masked to the used bits. The samples are 7, 506,
                // 1005 and, at 10 bits, 1504 - 1024 = 480. An odd step modulo a power of two does
                // not repeat a value within the 256 pixels.
                PutWordLe(src.pixels, i, static_cast<uint16_t>((i * 0x1F3u + 7u) & ((1u << s.used) - 1u)));
            }
            // Builds a fresh destination filled with 0x5A on each call, so the two results
            // compared further down also agree in any alpha words the path leaves alone.
            const auto target = [&] {
                return t.format ? FromFormat(t.format, kWidth, kHeight, 0x5A) : FromName(t.name, kWidth, kHeight, 0x5A);
            };
            TestImage dst = target();
            // A copy of the untouched bytes, for checking that a refused pair left the destination
            // as it was.
            const std::vector<uint8_t> before = dst.pixels;
            const LrxErrorType rc = Correct(src, dst, matrix);
            if (s.used != t.depth) {
                EXPECT_EQ(rc, LrxErrorNotImplemented) << t.name << " from " << s.used << " bits";
                EXPECT_EQ(dst.pixels, before) << t.name << " from " << s.used << " bits";
                continue;
            }
            EXPECT_EQ(rc, LrxErrorSuccess) << t.name << " from " << s.used << " bits";
            // With all 16 bits in use there are none above the sample to disturb, so the second
            // half of the test does not apply.
            if (s.used == 16) {
                continue;
            }
            for (uint32_t endianness : {0u, 1u}) {
                TestImage noisy = src;
                // The record is aimed at the copy's own buffer. The path then reads the altered
                // words, and src keeps the original samples that the loop below takes as its
                // input.
                noisy.record.Data = noisy.pixels.data();
                noisy.record.ImageInfo.PixelInfo.Endianness = endianness;
                for (size_t i = 0; i < kWidth * kHeight; ++i) {
                    // Sets every bit above the used ones. With 10 used bits the mask cut to 16
                    // bits is 0xFC00, so the sample 7 becomes 0xFC07; in the shifted-up decoding
                    // these bits must drop out.
                    const uint16_t word = static_cast<uint16_t>(WordLe(src.pixels, i) | (0xFFFFu << s.used));
                    noisy.pixels[2 * i] = static_cast<uint8_t>(endianness ? word >> 8 : word);
                    noisy.pixels[2 * i + 1] = static_cast<uint8_t>(endianness ? word : word >> 8);
                }
                TestImage fromNoisy = target();
                ASSERT_EQ(Correct(noisy, fromNoisy, matrix), LrxErrorSuccess) << t.name;
                // The reference is the result for the undisturbed little-endian source, so both
                // the extra bits and the byte order must leave no trace in any destination byte.
                EXPECT_EQ(fromNoisy.pixels, dst.pixels)
                    << t.name << ": bits above the " << s.used << " used ones, byte order " << endianness;
            }
        }
}

namespace {

// How a route writes a corrected pixel.
enum class Form { Luma601, Luma709, Rgb, Bgr };

// One row of the route table. Source and used bits shape the scene, the target fields choose the
// destination, and the remaining numbers tell ReferencePixel how to arrive at the expected bytes.
// Scale is 8 for byte samples and 16 for most word routes, but equals the written depth on the
// BGR48 routes, where no bits are dropped after the matrix.
struct MatrixRoute
{
    const char* what;
    uint32_t source;
    uint32_t used;      // bits used of the source's words; 0: the format's own
    const char* target; // a short name, or nullptr for targetFormat
    uint32_t targetFormat;
    Form form;
    // Not used for the luma forms, which write a single value.
    uint32_t channels; // written channels; a fourth one is left as it was
    uint32_t bytes;    // per written value
    uint32_t scale;    // bits of the samples the matrix sees
    uint32_t depth;    // bits of the written values
};

// A scene whose 2x2 windows all hold the same red, greens and blue, at 16-bit
// scale; the two greens differ so that their mean shows.
constexpr uint32_t kRed = 0xB333, kGreenOfRedRows = 0x8000, kGreenOfBlueRows = 0x7000, kBlue = 0x4CCC;

// Cuts a 16-bit value to the bits the source really stores, then moves it to the scale the matrix
// works on. Red 0xB333 with 12 used bits is 0xB33, which becomes 0xB330 at scale 16 and 0xB3 at
// scale 8. The cut comes first because the lost low bits must read as zero after scaling up. Used
// bits must not exceed 16.
uint32_t AtScale(uint32_t value16, uint32_t used, uint32_t scale)
{
    const uint32_t sample = value16 >> (16 - used);
    return scale >= used ? sample << (scale - used) : sample >> (used - scale);
}

// Fills an image with the constant scene in whatever layout the format has. A used value of 0
// keeps the format's own count; any other is written to the record first, so the path under test
// and the sample positions below follow the same number.
TestImage Scene(uint32_t format, uint32_t used, uint32_t width, uint32_t height)
{
    TestImage image = FromFormat(format, width, height, 0x3C);
    LrxPixelInfo& pixel = image.record.ImageInfo.PixelInfo;
    if (used != 0) {
        pixel.BitsUsed = used;
    }
    used = pixel.BitsUsed;
    if (pixel.PixelLayout != LrxPixelLayoutRaw && pixel.PixelLayout != LrxPixelLayoutRawPacked) {
        // An RGB-family source: one pixel repeated, in its own channel order.
        const size_t step = pixel.BitsPerPixel / 8;
        // Red and blue sit at offsets 0 and 2 or the reverse, green at 1 in both orders. A fourth
        // byte per pixel keeps the 0x3C fill.
        const bool bgr = pixel.PixelLayout == LrxPixelLayoutBgr || pixel.PixelLayout == LrxPixelLayoutBgra;
        for (size_t i = 0; i < size_t{width} * height; ++i) {
            image.pixels[i * step + (bgr ? 2 : 0)] = static_cast<uint8_t>(kRed >> 8);
            image.pixels[i * step + 1] = static_cast<uint8_t>(kGreenOfRedRows >> 8);
            image.pixels[i * step + (bgr ? 0 : 2)] = static_cast<uint8_t>(kBlue >> 8);
        }
        return image;
    }
    // Bayer RG: red rows R G R G, blue rows G B G B.
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // An even row alternates 0xB333 and 0x8000, an odd one 0x7000 and 0x4CCC. Any 2x2
            // window, wherever it starts, therefore holds one red, one blue and both greens.
            const uint32_t value16 =
                y % 2 == 0 ? (x % 2 == 0 ? kRed : kGreenOfRedRows) : (x % 2 == 0 ? kGreenOfBlueRows : kBlue);
            const size_t i = size_t{y} * width + x;
            if (pixel.PixelLayout == LrxPixelLayoutRawPacked) {
                // Two 12-bit samples in three bytes: high bytes first and last, low nibbles between.
                const uint32_t sample = value16 >> 4;
                // Pairs are counted through the whole image without padding between rows. This
                // needs an even width: only then does the parity of x match that of i and no pair
                // spans two rows.
                uint8_t* pair = &image.pixels[i / 2 * 3];
                pair[x % 2 == 0 ? 0 : 2] = static_cast<uint8_t>(sample >> 4);
                // Each sample replaces its own nibble of the shared middle byte and keeps the
                // other. In a red row the fill 0x3C first becomes 0x33 and then 0x03, so samples
                // 0xB33 and 0x800 are stored as B3 03 80.
                pair[1] = static_cast<uint8_t>(x % 2 == 0 ? (pair[1] & 0xF0) | (sample & 0xF)
                                                          : (pair[1] & 0x0F) | (sample & 0xF) << 4);
            } else if (pixel.BitsPerPixel == 8) {
                image.pixels[i] = static_cast<uint8_t>(value16 >> 8);
            } else {
                // The samples sit at the low end of their words: with 12 used bits red is stored
                // as 0x0B33, with zeros above it.
                PutWordLe(image.pixels, i, static_cast<uint16_t>(value16 >> (16 - used)));
            }
        }
    }
    return image;
}

// The bytes of one pixel of the route's target as the kernel test's numpy reference
// (testdata/make_colour_matrix_golden.py) gives them: fixed-point coefficients truncated
// toward zero, sums shifted right by 10 and clamped to the samples' range (255 at 8 bits,
// else 65535), then the luma weights or the channel order, shifted down to the target's depth.
Bytes ReferencePixel(const MatrixRoute& r, uint32_t used, bool bayer, const float matrix[9], uint8_t prefill)
{
    // The matrix input on the route's scale. For 8-bit Bayer it is red 179, green (128 + 112) >> 1
    // = 120 and blue 76; an RGB-family source has just the one green, 128.
    const int64_t in[3] = {
        AtScale(kRed, used, r.scale),
        bayer ? (AtScale(kGreenOfRedRows, used, r.scale) + AtScale(kGreenOfBlueRows, used, r.scale)) >> 1
              : AtScale(kGreenOfRedRows, used, r.scale),
        AtScale(kBlue, used, r.scale)};
    const int64_t maximum = r.scale == 8 ? 255 : 65535;
    int64_t rgb[3];
    for (int row = 0; row < 3; ++row) {
        int64_t sum = 0;
        for (int column = 0; column < 3; ++column) {
            // With the matrix of the route test the red row is 1638, -409, -204. For the 8-bit
            // Bayer input 179, 120, 76 its sum is 228618, and shifting right by 10 gives 223; the
            // other two rows give 111 and 43.
            sum += static_cast<int64_t>(std::trunc(1024.0f * matrix[3 * row + column])) * in[column];
        }
        rgb[row] = std::clamp<int64_t>(sum >> 10, 0, maximum);
    }
    std::vector<int64_t> values;
    switch (r.form) {
    case Form::Luma601:
        // The weights add up to 256, so the shift removes their 8 bits together with those the
        // target lacks: 8 for byte samples to Mono8, 14 from scale 16 to Mono10. The values 223,
        // 111, 43 give 35068 >> 8 = 136.
        values = {(77 * rgb[0] + 150 * rgb[1] + 29 * rgb[2]) >> (r.scale + 8 - r.depth)};
        break;
    case Form::Luma709:
        // These weights also add up to 256, but 128 is added before the shift, half a unit when
        // the shift is 8. The values 223, 111, 43 give 33368 >> 8 = 130.
        values = {(54 * rgb[0] + 184 * rgb[1] + 18 * rgb[2] + 128) >> (r.scale + 8 - r.depth)};
        break;
    case Form::Rgb:
        values = {rgb[0] >> (r.scale - r.depth), rgb[1] >> (r.scale - r.depth),
                  rgb[2] >> (r.scale - r.depth)};
        break;
    case Form::Bgr:
        values = {rgb[2] >> (r.scale - r.depth), rgb[1] >> (r.scale - r.depth),
                  rgb[0] >> (r.scale - r.depth)};
        break;
    }
    // At most three values are written below, so the last channel of a four-channel pixel keeps
    // the prefill, just as the path must leave it. The length of the result also serves the caller
    // as the distance between pixels.
    Bytes pixel((r.form == Form::Luma601 || r.form == Form::Luma709 ? 1 : r.channels) * r.bytes, prefill);
    for (size_t i = 0; i < values.size(); ++i) {
        // The low byte goes first, in keeping with the little-endian words of the targets.
        pixel[i * r.bytes] = static_cast<uint8_t>(values[i]);
        if (r.bytes == 2) {
            pixel[i * r.bytes + 1] = static_cast<uint8_t>(values[i] >> 8);
        }
    }
    return pixel;
}

} // namespace

// Every route of the path writes the reference's pixel: the right kernel for the
// target's channel order, channel count and depth, fed at the right scale.
TEST(ColourCorrectionPathTest, EveryRouteWritesTheReferencePixel)
{
    using namespace pfnc;
    // Every source here is in RG order or already in colour, because the scene is laid out that
    // way; the other Bayer patterns are left to BayerPatternWordsAreExchangedForTheKernels.
    const MatrixRoute routes[] = {
        {"8-bit Bayer to Mono8", BayerRG8, 0, "MONO8", 0, Form::Luma601, 1, 1, 8, 8},
        {"8-bit Bayer to Mono8 Rec.709", BayerRG8, 0, "MONO8_REC709", 0, Form::Luma709, 1, 1, 8, 8},
        {"8-bit Bayer to BGR8", BayerRG8, 0, "BGR8", 0, Form::Bgr, 3, 1, 8, 8},
        {"8-bit Bayer to RGB8", BayerRG8, 0, "RGB8", 0, Form::Rgb, 3, 1, 8, 8},
        {"12Packed to BGR8", BayerRG12Packed, 0, "BGR8", 0, Form::Bgr, 3, 1, 8, 8},
        {"12Packed to BGR48", BayerRG12Packed, 0, "BGR48", 0, Form::Bgr, 3, 2, 12, 12},
        {"12-bit words to Mono8", BayerRG12, 0, "MONO8", 0, Form::Luma601, 1, 1, 16, 8},
        {"16-bit words to Mono8 Rec.709", BayerRG16, 0, "MONO8_REC709", 0, Form::Luma709, 1, 1, 16, 8},
        {"10-bit words to Mono10", BayerRG10, 0, "MONO10_REC601", 0, Form::Luma601, 1, 2, 16, 10},
        {"10-bit words to Mono10 Rec.709", BayerRG10, 0, "MONO10_REC709", 0, Form::Luma709, 1, 2, 16, 10},
        {"12-bit words to Mono12", BayerRG12, 0, "MONO12_REC601", 0, Form::Luma601, 1, 2, 16, 12},
        {"12-bit words to Mono12 Rec.709", BayerRG12, 0, "MONO12_REC709", 0, Form::Luma709, 1, 2, 16, 12},
        {"16-bit words to Mono16", BayerRG16, 0, "MONO16", 0, Form::Luma601, 1, 2, 16, 16},
        {"16-bit words to Mono16 Rec.709", BayerRG16, 0, "MONO16_REC709", 0, Form::Luma709, 1, 2, 16, 16},
        {"10-bit words to BGR10", BayerRG10, 0, nullptr, Bgr10, Form::Bgr, 3, 2, 16, 10},
        {"10-bit words to BGRA10", BayerRG10, 0, nullptr, Bgra10, Form::Bgr, 4, 2, 16, 10},
        {"10-bit words to RGB10", BayerRG10, 0, nullptr, Rgb10, Form::Rgb, 3, 2, 16, 10},
        {"10-bit words to RGBA10", BayerRG10, 0, nullptr, Rgba10, Form::Rgb, 4, 2, 16, 10},
        {"12-bit words to BGR12", BayerRG12, 0, nullptr, Bgr12, Form::Bgr, 3, 2, 16, 12},
        {"12-bit words to BGRA12", BayerRG12, 0, nullptr, Bgra12, Form::Bgr, 4, 2, 16, 12},
        {"12-bit words to RGB12", BayerRG12, 0, nullptr, Rgb12, Form::Rgb, 3, 2, 16, 12},
        {"12-bit words to RGBA12", BayerRG12, 0, nullptr, Rgba12, Form::Rgb, 4, 2, 16, 12},
        {"16-bit words to BGRA16", BayerRG16, 0, nullptr, Bgra16, Form::Bgr, 4, 2, 16, 16},
        {"16-bit words to RGBA16", BayerRG16, 0, nullptr, Rgba16, Form::Rgb, 4, 2, 16, 16},
        // BGR48 keeps the source's own range.
        {"10-bit words to BGR48", BayerRG10, 0, "BGR48", 0, Form::Bgr, 3, 2, 10, 10},
        {"14 used bits to BGR48", BayerRG16, 14, "BGR48", 0, Form::Bgr, 3, 2, 14, 14},
        {"16-bit words to BGR48", BayerRG16, 0, "BGR48", 0, Form::Bgr, 3, 2, 16, 16},
        {"RGB8 to BGR8", Rgb8, 0, "BGR8", 0, Form::Bgr, 3, 1, 8, 8},
        {"BGR8 to RGB8", Bgr8, 0, "RGB8", 0, Form::Rgb, 3, 1, 8, 8},
        {"RGBA8 to BGRA8", Rgba8, 0, "BGRA32", 0, Form::Bgr, 4, 1, 8, 8},
        {"BGRA8 to RGBA8", Bgra8, 0, "RGBA32", 0, Form::Rgb, 4, 1, 8, 8},
    };
    // Wide enough for the vector rows as well as the scalar edges.
    constexpr uint32_t kWidth = 64, kHeight = 4;
    // Differs from the 0x3C fill of the source scene, so alpha copied from the source would be
    // noticed.
    constexpr uint8_t kPrefill = 0x5A;
    // The negative entries make the channels influence each other unevenly: swapped channels, a
    // transposed matrix or a missing green mean change the result.
    const float matrix[9] = {1.6f, -0.4f, -0.2f, -0.3f, 1.5f, -0.2f, -0.1f, -0.5f, 1.6f};
    for (const MatrixRoute& r : routes) {
        const TestImage src = Scene(r.source, r.used, kWidth, kHeight);
        const LrxPixelInfo& pixel = src.record.ImageInfo.PixelInfo;
        const bool bayer =
            pixel.PixelLayout == LrxPixelLayoutRaw || pixel.PixelLayout == LrxPixelLayoutRawPacked;
        TestImage dst = r.target ? FromName(r.target, kWidth, kHeight, kPrefill)
                                 : FromFormat(r.targetFormat, kWidth, kHeight, kPrefill);
        ASSERT_EQ(Correct(src, dst, matrix), LrxErrorSuccess) << r.what;
        // For RGB-family sources 8 is passed in place of the record's BitsUsed, since each of
        // their channels is one byte.
        const Bytes expected = ReferencePixel(r, bayer ? pixel.BitsUsed : 8, bayer, matrix, kPrefill);
        // The scene is uniform in every window, so one expected pixel holds for the whole image,
        // vector rows and repeated edges alike. ASSERT_EQ stops at the first wrong pixel instead
        // of reporting up to 256 of them.
        for (size_t i = 0; i < size_t{kWidth} * kHeight; ++i) {
            const Bytes written(dst.pixels.begin() + i * expected.size(),
                                dst.pixels.begin() + (i + 1) * expected.size());
            ASSERT_EQ(written, expected) << r.what << ", pixel " << i;
        }
    }
}
