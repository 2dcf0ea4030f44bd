// Debayer modes 2, 3 and 4 through their dispatchers: uniform scenes, alpha,
// the untouched source, and small images with exactly sized buffers so that
// the address sanitizer sees any access outside them.
#include "YuvDemosaicModes.h"

#include "BayerLayout.h"
#include "DemosaicDispatch.h"
#include "DestinationCode.h"
#include "TransformTestImages.h"

#include <gtest/gtest.h>
#include <vector>

using namespace lrx::imgtf;

namespace {

using transform_test::Bytes;
using transform_test::RedScene;
using Dispatcher = LrxErrorType (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);

// All three share one signature, so every test can loop over them. The last argument is a Bayer
// word, which is not the same numbering as the kernel pattern that RedScene takes.
const Dispatcher kYuvModes[] = {DebayerRaw8_Lcaa, DebayerRaw8_LcaaV, DebayerRaw8_Yuv422};
const uint32_t kYuvTargets[] = {kDestMono8, kDestMono8Rec709, kDestMono16, kDestMono16Rec709,
                                kDestBgr8,  kDestRgb8,        kDestBgra8,  kDestRgba8};

// A code without a UYVY target is recorded as a failure of the calling test but does not stop it,
// because EXPECT_TRUE is not fatal. The target starts zeroed so that the returned size is defined
// even then.
uint32_t BytesPerPixel(uint32_t code)
{
    UyvyTarget target{};
    EXPECT_TRUE(FindUyvyTarget(code, &target));
    return target.bytesPerPixel;
}

// Grey 100 becomes Y 100 with neutral chroma, and neither the filters nor the way back to colour
// or grey may move it by even one.
TEST(YuvDemosaicModesTest, GreyReproducesItsValueInEveryModeAndTarget)
{
    const uint32_t w = 8, h = 6;
    const Bytes src(w * h, 100);
    for (Dispatcher mode : kYuvModes) {
        for (uint32_t code : kYuvTargets) {
            const uint32_t bpp = BytesPerPixel(code);
            Bytes dst(size_t{w} * h * bpp, 0xAA);
            ASSERT_EQ(mode(dst.data(), src.data(), w, h, code, 0), LrxErrorSuccess);
            for (size_t i = 0; i < size_t{w} * h; ++i) {
                const uint8_t* p = &dst[i * bpp];
                // In 16-bit grey the 8-bit value sits unscaled in the low byte, with 0 above it.
                if (bpp == 2) {
                    EXPECT_EQ(p[0], 100);
                    EXPECT_EQ(p[1], 0);
                } else {
                    // Of a 4-byte pixel only the three colour bytes are compared here; the fourth
                    // has its own check below.
                    for (uint32_t c = 0; c < (bpp == 4 ? 3u : bpp); ++c) {
                        EXPECT_EQ(p[c], 100) << code << " pixel " << i;
                    }
                }
                if (bpp == 4) {
                    EXPECT_EQ(p[3], 0xAA) << "alpha must keep the caller's value";
                }
            }
            EXPECT_EQ(src, Bytes(w * h, 100));
        }
    }
}

// The scene is built from the kernel pattern while the mode receives the word, so both have to
// agree on the mapping. Red returns as 254 because YUV is kept in whole numbers: Y 76 and V 255
// give 76 + 1.402 * 127 = 254.05. The grey targets weigh that result: 0.299 * 254 = 75.9, so 76,
// and 0.2126 * 254 = 54.
TEST(YuvDemosaicModesTest, RedSceneInEveryModeAndPattern)
{
    const uint32_t w = 8, h = 8;
    for (uint32_t word = 0; word < 4; ++word) {
        const Bytes src = RedScene(w, h, KernelPatternFromBayerWord(word));
        for (Dispatcher mode : kYuvModes) {
            Bytes rgb(w * h * 3), mono(w * h), mono709(w * h), mono16(w * h * 2);
            ASSERT_EQ(mode(rgb.data(), src.data(), w, h, kDestRgb8, word), LrxErrorSuccess);
            ASSERT_EQ(mode(mono.data(), src.data(), w, h, kDestMono8, word), LrxErrorSuccess);
            ASSERT_EQ(mode(mono709.data(), src.data(), w, h, kDestMono8Rec709, word), LrxErrorSuccess);
            ASSERT_EQ(mode(mono16.data(), src.data(), w, h, kDestMono16, word), LrxErrorSuccess);
            for (size_t i = 0; i < size_t{w} * h; ++i) {
                EXPECT_EQ(rgb[3 * i], 254) << word;
                EXPECT_EQ(rgb[3 * i + 1], 0);
                EXPECT_EQ(rgb[3 * i + 2], 0);
                EXPECT_EQ(mono[i], 76);
                EXPECT_EQ(mono709[i], 54);
                EXPECT_EQ(mono16[2 * i], 76);
                EXPECT_EQ(mono16[2 * i + 1], 0);
            }
        }
    }
}

// Every destination code of each mode writes its own channel order and luma weights:
// a red scene gives red at the target's red byte, and Rec.601 and Rec.709 luma differ.
TEST(YuvDemosaicModesTest, EveryTargetOfEveryModeWritesItsOwnLayout)
{
    const uint32_t w = 8, h = 8;
    // This is 62, which differs from every grey and colour value in the table, so a byte left
    // alone cannot pass for a written one.
    constexpr uint8_t kPrefill = 0x3E;
    const struct
    {
        uint32_t code;
        // The expected bytes of one pixel; their number also serves as the bytes per pixel when
        // the destination is sized and walked. The 4-byte targets end in the fill value, which
        // makes the untouched fourth byte part of the comparison.
        Bytes pixel;
    } targets[] = {
        {kDestMono8, {76}},
        {kDestMono8Rec709, {54}},
        {kDestMono16, {76, 0}},
        {kDestMono16Rec709, {54, 0}},
        {kDestBgr8, {0, 0, 254}},
        {kDestRgb8, {254, 0, 0}},
        {kDestBgra8, {0, 0, 254, kPrefill}},
        {kDestRgba8, {254, 0, 0, kPrefill}},
    };
    // The modes get word 0 for a scene of kernel pattern 0, so the test relies on the two
    // numberings agreeing at 0.
    const Bytes src = RedScene(w, h, 0);
    for (Dispatcher mode : kYuvModes) {
        for (const auto& t : targets) {
            Bytes dst(size_t{w} * h * t.pixel.size(), kPrefill);
            ASSERT_EQ(mode(dst.data(), src.data(), w, h, t.code, 0), LrxErrorSuccess) << t.code;
            for (size_t i = 0; i < size_t{w} * h; ++i) {
                ASSERT_EQ(Bytes(dst.begin() + i * t.pixel.size(), dst.begin() + (i + 1) * t.pixel.size()),
                          t.pixel)
                    << "code " << t.code << " pixel " << i;
            }
        }
    }
}

// Pixel values are not compared here. The test asks for success, an unchanged source and no access
// outside the buffers, down to 2 x 2, where there is one Bayer window and one pair per row.
TEST(YuvDemosaicModesTest, SmallImagesStayInsideTheirBuffers)
{
    for (uint32_t w : {2u, 4u, 6u}) {
        for (uint32_t h : {2u, 4u, 6u}) {
            Bytes src(size_t{w} * h);
            for (size_t i = 0; i < src.size(); ++i) {
                // The factor 37 is odd, so even after wrapping to 8 bits the samples, 36 at most,
                // all differ.
                src[i] = static_cast<uint8_t>(i * 37 + 11);
            }
            const Bytes original = src;
            for (Dispatcher mode : kYuvModes) {
                for (uint32_t code : kYuvTargets) {
                    Bytes dst(size_t{w} * h * BytesPerPixel(code), 0x5C);
                    EXPECT_EQ(mode(dst.data(), src.data(), w, h, code, 3), LrxErrorSuccess);
                }
            }
            EXPECT_EQ(src, original);
        }
    }
}

// The destination has room for 4 x 4 pixels of 4 bytes and is compared after each case, so a stray
// write is tied to the call that made it.
TEST(YuvDemosaicModesTest, RefusalsComeBeforeAnyWrite)
{
    const Bytes src(16, 1);
    Bytes dst(64, 0x77);
    // The cases also fix the order of the checks in DebayerRaw8_Yuv422: word 7 alone gives "not
    // implemented", but together with the odd height 3 the size error is reported first. The other
    // two modes treat a word above 3 as an invalid parameter.
    struct Case
    {
        Dispatcher mode;
        uint32_t w, h, code, word;
        LrxErrorType expected;
    } cases[] = {
        {DebayerRaw8_Lcaa, 4, 4, kDestYuv422, 0, LrxErrorNotImplemented},
        {DebayerRaw8_LcaaV, 4, 4, kDestBgr16, 0, LrxErrorNotImplemented},
        {DebayerRaw8_Yuv422, 4, 4, kDestRgb16, 0, LrxErrorNotImplemented},
        {DebayerRaw8_Lcaa, 3, 4, kDestMono8, 0, LrxErrorInvalidParameter},
        {DebayerRaw8_LcaaV, 4, 0, kDestMono8, 0, LrxErrorInvalidParameter},
        {DebayerRaw8_Lcaa, 4, 4, kDestMono8, 4, LrxErrorInvalidParameter},
        {DebayerRaw8_LcaaV, 4, 4, kDestMono8, 7, LrxErrorInvalidParameter},
        {DebayerRaw8_Yuv422, 4, 4, kDestMono8, 7, LrxErrorNotImplemented},
        {DebayerRaw8_Yuv422, 4, 3, kDestMono8, 7, LrxErrorInvalidParameter},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.mode(dst.data(), src.data(), c.w, c.h, c.code, c.word), c.expected);
        EXPECT_EQ(dst, Bytes(64, 0x77));
    }
    // A null destination or source is refused although every other argument is valid.
    EXPECT_EQ(DebayerRaw8_Lcaa(nullptr, src.data(), 4, 4, kDestMono8, 0), LrxErrorInvalidParameter);
    EXPECT_EQ(DebayerRaw8_Yuv422(dst.data(), nullptr, 4, 4, kDestMono8, 0), LrxErrorInvalidParameter);
}

} // namespace
