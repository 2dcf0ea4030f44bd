// Mono depth and alignment conversions: every kernel and shift code against
// the per-sample definition, on exactly sized buffers, and the worked values.
#include "MonoDepthConversion.h"

#include "DemosaicTestSupport.h"

#include <gtest/gtest.h>
#include <string>

using namespace lrx::imgtf;
using namespace imgtf_test;

namespace {

using Kernel = bool (*)(uint8_t*, const uint8_t*, size_t, uint32_t);

// One destination format with its two kernels, which differ only in the byte order of the source
// and must agree on the output.
struct Target
{
    const char* name;
    Kernel little, big;
    // A stride above the channel count marks a pixel with a byte the kernel must leave alone:
    // Bgra8 and Rgba8 write 3 of 4.
    size_t channels, stride; // channels written, bytes or words per pixel
    bool words;
};

// The Rec709 rows share the expectation of the plain ones, because a grey sample has no colour for
// the luminance weights to act on.
const Target kTargets[] = {
    {"Mono8", ConvertMono16LittleEndianToMono8, ConvertMono16BigEndianToMono8, 1, 1, false},
    {"Mono8Rec709", ConvertMono16LittleEndianToMono8Rec709, ConvertMono16BigEndianToMono8Rec709, 1, 1, false},
    {"Bgr8", ConvertMono16LittleEndianToBgr8, ConvertMono16BigEndianToBgr8, 3, 3, false},
    {"Rgb8", ConvertMono16LittleEndianToRgb8, ConvertMono16BigEndianToRgb8, 3, 3, false},
    {"Bgra8", ConvertMono16LittleEndianToBgra8, ConvertMono16BigEndianToBgra8, 3, 4, false},
    {"Rgba8", ConvertMono16LittleEndianToRgba8, ConvertMono16BigEndianToRgba8, 3, 4, false},
    {"Mono16", ConvertMono16LittleEndianToMono16, ConvertMono16BigEndianToMono16, 1, 1, true},
    {"Mono16Rec709", ConvertMono16LittleEndianToMono16Rec709, ConvertMono16BigEndianToMono16Rec709, 1, 1,
     true},
    {"Bgr16", ConvertMono16LittleEndianToBgr16, ConvertMono16BigEndianToBgr16, 3, 3, true},
};

// Fills the destination before each call, so a byte that was not written can be recognised.
constexpr uint8_t kMarker = 0xE7;

size_t PixelBytes(const Target& t)
{
    return t.stride * (t.words ? 2 : 1);
}

// Builds the reference one sample at a time: shift left, keep 16 bits, then store the whole word
// low byte first or only its high byte. With shift 4, 0x0ABC becomes 0xABC0, stored as C0 AB or as
// AB.
std::vector<uint8_t> Expected(const Target& t, const std::vector<uint32_t>& words, uint32_t shift)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words) {
        // Bits pushed past bit 15 are dropped, not saturated.
        const uint32_t n = (w << shift) & 0xFFFF;
        for (size_t c = 0; c < t.stride; ++c) {
            if (c >= t.channels) {
                out.push_back(kMarker);
            } else if (t.words) {
                out.push_back(uint8_t(n)), out.push_back(uint8_t(n >> 8));
            } else {
                out.push_back(uint8_t(n >> 8));
            }
        }
    }
    return out;
}

// Runs one kernel between guarded buffers and returns the whole destination, untouched bytes
// included. The source must hold two bytes per sample; a count of 0 leaves just the canary zones
// around an empty range.
std::vector<uint8_t> Convert(Kernel kernel, const std::vector<uint8_t>& src, size_t count, size_t pixelBytes,
                             uint32_t shift, bool* result)
{
    GuardedBuffer source(src.size()), dst(count * pixelBytes, kMarker);
    std::copy(src.begin(), src.end(), source.data());
    *result = kernel(dst.data(), source.data(), count, shift);
    // EXPECT, not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(source.CanariesIntact() && dst.CanariesIntact());
    return dst.bytes();
}

} // namespace

TEST(MonoDepthConversion, EveryKernelAndShiftConvertsEverySample)
{
    for (const Target& t : kTargets)
        for (uint32_t shift : {0u, 1u, 2u, 3u, 4u, 6u})
            for (size_t count : {0, 1, 15, 16, 17, 31, 33, 1000}) {
                SCOPED_TRACE(std::string(t.name) + " shift " + std::to_string(shift) + " count " +
                             std::to_string(count));
                // The samples use all 16 bits, so nonzero shifts also push set bits out of the
                // top.
                const auto words = RandomSamples(count, 16, uint32_t(count + shift));
                std::vector<uint8_t> little, big;
                // The same samples are laid out in both byte orders, so one expected result serves
                // both kernels: 0x1234 is 34 12 and 12 34.
                for (uint32_t w : words) {
                    little.push_back(uint8_t(w)), little.push_back(uint8_t(w >> 8));
                    big.push_back(uint8_t(w >> 8)), big.push_back(uint8_t(w));
                }
                const auto expected = Expected(t, words, shift);
                bool ok = false;
                EXPECT_EQ(Convert(t.little, little, count, PixelBytes(t), shift, &ok), expected);
                EXPECT_TRUE(ok);
                EXPECT_EQ(Convert(t.big, big, count, PixelBytes(t), shift, &ok), expected);
                EXPECT_TRUE(ok);
            }
}

TEST(MonoDepthConversion, RefusesUnknownShiftCodesWithoutWriting)
{
    const std::vector<uint8_t> src(8, 0x5A);
    // 5 lies between the accepted codes 4 and 6, so a plain upper limit on the shift would not
    // pass.
    for (const Target& t : kTargets)
        for (uint32_t shift : {5u, 7u, 8u, 16u}) {
            // Starts true so that the kernel itself has to report the refusal.
            bool ok = true;
            EXPECT_EQ(Convert(t.little, src, 4, PixelBytes(t), shift, &ok),
                      std::vector<uint8_t>(4 * PixelBytes(t), kMarker));
            EXPECT_FALSE(ok) << t.name;
            EXPECT_EQ(Convert(t.big, src, 4, PixelBytes(t), shift, &ok),
                      std::vector<uint8_t>(4 * PixelBytes(t), kMarker));
            EXPECT_FALSE(ok) << t.name;
        }
}

TEST(MonoDepthConversion, WorkedValues)
{
    uint8_t mono8[1], mono16[2], bgr8[3], bgr16[6];
    // 0x0123 shifted by 3 is 0x0918, whose high byte is 0x09.
    const uint8_t le123[2] = {0x23, 0x01};
    ASSERT_TRUE(ConvertMono16LittleEndianToMono8(mono8, le123, 1, 3));
    ASSERT_TRUE(ConvertMono16LittleEndianToMono16(mono16, le123, 1, 3));
    ASSERT_TRUE(ConvertMono16LittleEndianToBgr8(bgr8, le123, 1, 3));
    EXPECT_EQ(mono8[0], 0x09);
    EXPECT_EQ(WordAt(mono16, 0), 0x918);
    EXPECT_EQ(std::vector<uint8_t>(bgr8, bgr8 + 3), std::vector<uint8_t>(3, 0x09));
    const uint8_t stray[2] = {0x01, 0x80}; // 15 used bits with the top bit set
    // 0x8001 shifted by 1 is 0x10002; 16 bits keep 0x0002, so the high byte is 0, where saturation
    // would give 0xFF.
    ASSERT_TRUE(ConvertMono16LittleEndianToMono8(mono8, stray, 1, 1));
    EXPECT_EQ(mono8[0], 0);
    const uint8_t be[2] = {0x12, 0x34};
    ASSERT_TRUE(ConvertMono16BigEndianToMono8(mono8, be, 1, 0));
    ASSERT_TRUE(ConvertMono16BigEndianToMono16(mono16, be, 1, 0));
    ASSERT_TRUE(ConvertMono16BigEndianToBgr16(bgr16, be, 1, 0));
    EXPECT_EQ(mono8[0], 0x12);
    // Output words are little-endian even when the source is big-endian, so the two bytes swap.
    EXPECT_EQ(std::vector<uint8_t>(mono16, mono16 + 2), (std::vector<uint8_t>{0x34, 0x12}));
    EXPECT_EQ(std::vector<uint8_t>(bgr16, bgr16 + 6),
              (std::vector<uint8_t>{0x34, 0x12, 0x34, 0x12, 0x34, 0x12}));
}
