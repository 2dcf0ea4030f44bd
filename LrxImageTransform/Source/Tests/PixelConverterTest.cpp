/*
 * Runs the pixel converters on small, hand-worked buffers, on seeded random data and on reference
 * files, and compares the bytes they write and the error codes they return. Most checks go through
 * Convert, which makes a destination of exactly the needed size, filled with 0xEE, so bytes a
 * converter leaves alone stay recognisable. Converters() is the shared table of what each
 * converter serves; the first two tests walk it to check coverage and refusals. The later tests
 * pin down grey weights, channel order, alpha, bit depth and packed layouts with literal values.
 */
#include "DestinationCode.h"
#include "PixelConverters.h"
#include "TestData.h"
#include "YuvConverters.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace lrx::imgtf {
namespace {

using Converter = LrxErrorType (*)(uint8_t*, const uint8_t*, size_t, uint32_t);

// Takes ints so that tests can write plain literals; each value is cast down to its low eight
// bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values) {
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// Converts `src` into a destination buffer of exactly `count` pixels of the
// target, prefilled with 0xEE.
std::vector<uint8_t> Convert(Converter convert, const std::vector<uint8_t>& src, size_t count, uint32_t code,
                             LrxErrorType expected = LrxErrorSuccess)
{
    // The size comes from the target code, so a write past the last pixel leaves the buffer.
    // EXPECT rather than ASSERT is used because an ASSERT macro cannot return from a function with
    // a result; the buffer is handed back even after a refusal, so callers can check that it is
    // still all 0xEE.
    std::vector<uint8_t> dst(count * DestinationBytesPerPixel(code), 0xEE);
    EXPECT_EQ(convert(dst.data(), src.data(), count, code), expected) << "code " << code;
    return dst;
}

// Reads the 16-bit sample at `index`, counted in words and not bytes, low byte first: the bytes
// 0x21, 0x0A give 0x0A21.
uint16_t Word(const std::vector<uint8_t>& bytes, size_t index)
{
    return static_cast<uint16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

struct ConverterCase
{
    const char* name;
    Converter convert;
    // Not necessarily a whole number of bytes: 10 and 12 occur for the packed formats, so source
    // sizes must be rounded up.
    uint32_t sourceBits; // per pixel
    // The destination codes this converter writes. The coverage test expects
    // LrxErrorNotImplemented for a code outside this set, so a newly supported target has to be
    // added here.
    std::set<uint32_t> codes;
    size_t countMultiple; // counts the converter accepts are multiples of this
    // Whether a count of zero succeeds as an empty conversion or is refused as an invalid
    // parameter.
    bool acceptsZero;
};

const std::vector<ConverterCase>& Converters()
{
    // Built once on first use and shared by the tests. The codes are plain numbers here, while the
    // tests below use the named kDest constants.
    static const std::vector<ConverterCase> cases = {
        {"Rgb8", ConvertRgb8, 24, {0, 1, 2, 3, 4, 5}, 1, true},
        {"Bgr8", ConvertBgr8, 24, {0, 1, 2, 3, 4, 5}, 1, true},
        {"Rgba8", ConvertRgba8, 32, {0, 1, 2, 3, 4, 5}, 1, true},
        {"Bgra8", ConvertBgra8, 32, {0, 1, 2, 3, 4, 5}, 1, true},
        {"Mono8", ConvertMono8, 8, {0, 1, 2, 3, 4, 5, 6}, 1, false},
        {"Mono10", ConvertMono10, 16, {0, 1, 2, 3, 4, 5, 11, 12, 17, 20, 24, 27}, 1, false},
        {"Mono12", ConvertMono12, 16, {0, 1, 2, 3, 4, 5, 13, 14, 18, 21, 25, 28}, 1, false},
        {"Mono14", ConvertMono14, 16, {0, 1, 2, 3, 4, 5, 15, 16, 19, 22, 26, 29}, 1, false},
        {"Mono16", ConvertMono16, 16, {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 23, 30}, 1, false},
        {"Mono12Packed", ConvertMono12Packed, 12, {0, 1, 2, 3, 4, 5, 13, 14, 18, 21, 25, 28}, 2, true},
        {"Mono12p", ConvertMono12p, 12, {0, 1, 2, 3, 4, 5, 13, 14, 18, 21, 25, 28}, 2, true},
        {"Mono10p", ConvertMono10p, 10, {0, 1, 2, 3, 4, 5, 11, 12, 17, 20, 24, 27}, 1, true},
    };
    return cases;
}

// Every converter, every destination code, on buffers of exactly the size the
// formats need: the address sanitizer build catches any access beyond them.
TEST(PixelConverters, EveryCodeOnExactlySizedBuffers)
{
    // A fixed seed gives the same source bytes in each run, so a failure can be repeated.
    std::mt19937 random(1);
    for (const ConverterCase& c : Converters()) {
        for (size_t count : {1, 2, 3, 4, 5, 6, 7, 8, 13, 16, 33}) {
            const bool countOk = count % c.countMultiple == 0;
            // Rounds the bits up to whole bytes: 5 pixels of 10 bits are 50 bits, and (50 + 7) / 8
            // gives 7 bytes.
            std::vector<uint8_t> src((count * c.sourceBits + 7) / 8);
            for (uint8_t& b : src) {
                b = static_cast<uint8_t>(random());
            }
            for (uint32_t code = 0; code < kDestinationCodeCount; ++code) {
                const bool served = c.codes.count(code) != 0;
                const bool oddPairs = code == kDestYuv422 && count % 2 != 0;
                // The order of the conditions is the rule being tested. A count the converter
                // cannot take is refused before the code is looked at, so three pixels of
                // Mono12Packed give LrxErrorInvalidParameter for a served and an unserved code
                // alike. An odd count for kDestYuv422 is an invalid parameter only where that
                // target is served; elsewhere the code itself is refused as not implemented.
                const LrxErrorType expected = !countOk || (served && oddPairs) ? LrxErrorInvalidParameter
                                              : served                         ? LrxErrorSuccess
                                                                               : LrxErrorNotImplemented;
                const std::vector<uint8_t> dst = Convert(c.convert, src, count, code, expected);
                if (expected != LrxErrorSuccess) {
                    // A refused call must not have written a single byte.
                    EXPECT_EQ(dst, std::vector<uint8_t>(dst.size(), 0xEE)) << c.name << " code " << code;
                }
            }
        }
    }
}

TEST(PixelConverters, NullPointersAndCountsAreRefusedFirst)
{
    uint8_t buffer[64] = {};
    for (const ConverterCase& c : Converters()) {
        EXPECT_EQ(c.convert(nullptr, buffer, 2, 0), LrxErrorInvalidParameter) << c.name;
        EXPECT_EQ(c.convert(buffer, nullptr, 2, 0), LrxErrorInvalidParameter) << c.name;
        // Code 99 is in no converter's set, yet the null pointer decides the result: pointers are
        // checked before the code.
        EXPECT_EQ(c.convert(nullptr, buffer, 2, 99), LrxErrorInvalidParameter) << c.name;
        // Source and destination are separate halves of one buffer, so the zero count is the only
        // unusual argument.
        EXPECT_EQ(c.convert(buffer, buffer + 32, 0, 0),
                  c.acceptsZero ? LrxErrorSuccess : LrxErrorInvalidParameter)
            << c.name;
    }
    uint8_t untouched[16];
    std::fill(std::begin(untouched), std::end(untouched), 0xEE);
    // Three pixels would split a pair in the two 12-bit packings, so both refuse and leave the
    // destination alone. Mono10p takes the same count, because its count need not fill a whole
    // group of four.
    EXPECT_EQ(ConvertMono12Packed(untouched, buffer, 3, 0), LrxErrorInvalidParameter);
    EXPECT_EQ(ConvertMono12p(untouched, buffer, 3, 0), LrxErrorInvalidParameter);
    EXPECT_EQ(untouched[0], 0xEE);
    EXPECT_EQ(ConvertMono10p(untouched, buffer, 3, 0), LrxErrorSuccess);
}

TEST(RgbConverters, GreyWeightsOfTheWorkedPixels)
{
    const auto rgb = Bytes({10, 20, 30, 255, 255, 255});
    // With Rec.601 weights the first pixel is 0.299*10 + 0.587*20 + 0.114*30 = 18.15, so 18. With
    // Rec.709 it is 0.2126*10 + 0.7152*20 + 0.0722*30 = 18.596, so 19, which also shows that the
    // result is rounded and not cut off. White has to stay 255 under both.
    EXPECT_EQ(Convert(ConvertRgb8, rgb, 2, kDestMono8), Bytes({18, 255}));
    EXPECT_EQ(Convert(ConvertRgb8, rgb, 2, kDestMono8Rec709), Bytes({19, 255}));
    const auto bgr = Bytes({30, 20, 10});
    EXPECT_EQ(Convert(ConvertBgr8, bgr, 1, kDestMono8), Bytes({18}));
    // The same colour with alpha 0 still gives 19: alpha has no part in the grey value.
    const auto rgba = Bytes({10, 20, 30, 0});
    EXPECT_EQ(Convert(ConvertRgba8, rgba, 1, kDestMono8Rec709), Bytes({19}));
    const auto bgra = Bytes({30, 20, 10, 255});
    EXPECT_EQ(Convert(ConvertBgra8, bgra, 1, kDestMono8), Bytes({18}));
}

TEST(RgbConverters, GreyAgreesWithIndependentReferences)
{
    // OpenCV rounds its Rec.601 weights; the Rec.709 reference is floating point.
    const auto rows = test::ReadNumbers("rgb_to_grey.txt");
    // Stops a short or empty reference file from passing with hardly any pixels compared.
    ASSERT_GE(rows.size(), 200u);
    std::vector<uint8_t> rgb;
    for (const auto& row : rows) {
        rgb.insert(rgb.end(), {static_cast<uint8_t>(row[0]), static_cast<uint8_t>(row[1]),
                               static_cast<uint8_t>(row[2])});
    }
    const auto grey601 = Convert(ConvertRgb8, rgb, rows.size(), kDestMono8);
    const auto grey709 = Convert(ConvertRgb8, rgb, rows.size(), kDestMono8Rec709);
    for (size_t i = 0; i < rows.size(); ++i) {
        // Columns 0 to 2 of a row are red, green and blue, column 3 the Rec.601 grey and column 4
        // the Rec.709 grey. A difference of one is allowed, since the references round in their
        // own way.
        EXPECT_LE(std::abs(grey601[i] - static_cast<int>(rows[i][3])), 1) << i;
        EXPECT_LE(std::abs(grey709[i] - static_cast<int>(rows[i][4])), 1) << i;
    }
}

TEST(RgbConverters, ChannelOrdersAndAlpha)
{
    const auto rgb = Bytes({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(Convert(ConvertRgb8, rgb, 2, kDestBgr8), Bytes({3, 2, 1, 6, 5, 4}));
    // A three-byte source has no alpha to give, so the fourth byte of the target is left unwritten
    // and keeps the 0xEE prefill.
    EXPECT_EQ(Convert(ConvertRgb8, rgb, 2, kDestRgba8), Bytes({1, 2, 3, 0xEE, 4, 5, 6, 0xEE}));
    EXPECT_EQ(Convert(ConvertRgb8, rgb, 2, kDestBgra8), Bytes({3, 2, 1, 0xEE, 6, 5, 4, 0xEE}));
    EXPECT_EQ(Convert(ConvertBgr8, rgb, 2, kDestRgb8), Bytes({3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(Convert(ConvertBgr8, rgb, 2, kDestBgra8), Bytes({1, 2, 3, 0xEE, 4, 5, 6, 0xEE}));

    // With a four-byte source the alpha, here 4, is carried into four-byte targets and dropped for
    // three-byte ones.
    const auto rgba = Bytes({1, 2, 3, 4});
    EXPECT_EQ(Convert(ConvertRgba8, rgba, 1, kDestBgra8), Bytes({3, 2, 1, 4}));
    EXPECT_EQ(Convert(ConvertRgba8, rgba, 1, kDestRgba8), Bytes({1, 2, 3, 4}));
    EXPECT_EQ(Convert(ConvertRgba8, rgba, 1, kDestBgr8), Bytes({3, 2, 1}));
    EXPECT_EQ(Convert(ConvertRgba8, rgba, 1, kDestRgb8), Bytes({1, 2, 3}));
    EXPECT_EQ(Convert(ConvertBgra8, rgba, 1, kDestRgba8), Bytes({3, 2, 1, 4}));
    EXPECT_EQ(Convert(ConvertBgra8, rgba, 1, kDestRgb8), Bytes({3, 2, 1}));
}

TEST(RgbConverters, SameFormatInPlaceChangesNothing)
{
    auto image = Bytes({9, 8, 7, 6, 5, 4});
    const auto before = image;
    // Source and destination are the same pointer.
    EXPECT_EQ(ConvertBgr8(image.data(), image.data(), 2, kDestBgr8), LrxErrorSuccess);
    EXPECT_EQ(image, before);
    // Shrinking in place reads each pixel before writing it.
    EXPECT_EQ(ConvertRgb8(image.data(), image.data(), 2, kDestBgr8), LrxErrorSuccess);
    EXPECT_EQ(image, Bytes({7, 8, 9, 4, 5, 6}));
}

TEST(Mono8Converter, TargetsAndRoundTripThroughYuv)
{
    const auto mono = Bytes({10, 20, 30, 40});
    EXPECT_EQ(Convert(ConvertMono8, mono, 4, kDestMono8Rec709), mono);
    EXPECT_EQ(Convert(ConvertMono8, mono, 2, kDestRgb8), Bytes({10, 10, 10, 20, 20, 20}));
    EXPECT_EQ(Convert(ConvertMono8, mono, 2, kDestBgra8), Bytes({10, 10, 10, 0xEE, 20, 20, 20, 0xEE}));
    // Grey has no colour, so both chroma bytes are the neutral 128 and each luma byte is the grey
    // value itself. Chroma comes first in each pair, which is why reading the result back as
    // kYuv422Uyvy restores the input exactly.
    const auto yuv = Convert(ConvertMono8, mono, 4, kDestYuv422);
    EXPECT_EQ(yuv, Bytes({128, 10, 128, 20, 128, 30, 128, 40}));
    std::vector<uint8_t> back(4);
    EXPECT_EQ(ConvertYuv422(back.data(), yuv.data(), 4, kYuv422Uyvy, kDestMono8), LrxErrorSuccess);
    EXPECT_EQ(back, mono);
}

TEST(MonoWordConverters, EightBitValueKeepsTheTopUsedBits)
{
    // The words are 0x03FF, 0x0200 and 0xFC00. Shifted right by 2 they give 255 and 128; the third
    // has only bits above the ten used ones, and these must not leak into the result, so it gives
    // 0.
    const auto mono10 = Bytes({0xFF, 0x03, 0x00, 0x02, 0x00, 0xFC});
    EXPECT_EQ(Convert(ConvertMono10, mono10, 3, kDestMono8), Bytes({255, 128, 0}));
    EXPECT_EQ(Convert(ConvertMono10, mono10, 1, kDestRgba8), Bytes({255, 255, 255, 0xEE}));
    const auto mono16 = Bytes({0x34, 0x12});
    EXPECT_EQ(Convert(ConvertMono16, mono16, 1, kDestMono8Rec709), Bytes({0x12}));
    // 0x0AFF >> 4 is 0xAF.
    const auto mono12 = Bytes({0xFF, 0x0A});
    EXPECT_EQ(Convert(ConvertMono12, mono12, 1, kDestBgr8), Bytes({0xAF, 0xAF, 0xAF}));
    // 0x3FC0 >> 6 is 0xFF.
    const auto mono14 = Bytes({0xC0, 0x3F});
    EXPECT_EQ(Convert(ConvertMono14, mono14, 1, kDestMono8), Bytes({0xFF}));
}

TEST(MonoWordConverters, OwnDepthTargetsCopyTheWord)
{
    const auto mono12 = Bytes({0x21, 0x0A, 0xFF, 0x0F});
    EXPECT_EQ(Convert(ConvertMono12, mono12, 2, kDestMono12Rec709), mono12);
    const auto rgb12 = Convert(ConvertMono12, mono12, 2, kDestRgb12);
    // Each grey word is repeated in the three colour channels, so words 0 to 2 belong to the first
    // pixel and 3 to 5 to the second.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Word(rgb12, i), 0x0A21);
        EXPECT_EQ(Word(rgb12, 3 + i), 0x0FFF);
    }
    const auto bgra12 = Convert(ConvertMono12, mono12, 2, kDestBgra12);
    EXPECT_EQ(Word(bgra12, 0), 0x0A21);
    EXPECT_EQ(Word(bgra12, 2), 0x0A21);
    // Words 3 and 7 are the alpha words of the two pixels; they are not written and keep the
    // prefill.
    EXPECT_EQ(Word(bgra12, 3), 0xEEEE);
    EXPECT_EQ(Word(bgra12, 7), 0xEEEE);
    // A word converter does not rescale to another depth. The returned buffers are ignored,
    // because Convert itself checks the error code.
    Convert(ConvertMono12, mono12, 2, kDestMono16, LrxErrorNotImplemented);
    Convert(ConvertMono12, mono12, 2, kDestRgb10, LrxErrorNotImplemented);

    auto inPlace = Bytes({1, 2, 3, 4});
    EXPECT_EQ(ConvertMono16(inPlace.data(), inPlace.data(), 2, kDestMono16), LrxErrorSuccess);
    EXPECT_EQ(inPlace, Bytes({1, 2, 3, 4}));
}

TEST(PackedMonoConverters, WorkedVectors)
{
    // Mono12Packed keeps the high eight bits of the two pixels in the outer bytes and both low
    // nibbles in the middle one: 0xAB with the low nibble of 0xCD gives 0xABD, 0xEF with its high
    // nibble gives 0xEFC.
    const auto packed = Bytes({0xAB, 0xCD, 0xEF});
    auto words = Convert(ConvertMono12Packed, packed, 2, kDestMono12);
    EXPECT_EQ(Word(words, 0), 0xABD);
    EXPECT_EQ(Word(words, 1), 0xEFC);
    EXPECT_EQ(Convert(ConvertMono12Packed, packed, 2, kDestMono8), Bytes({0xAB, 0xEF}));

    // Mono12p is a bit stream filled from the low end: 0xAB is the low byte of the first pixel and
    // 0xD its top nibble, so the same bytes now give 0xDAB. The second pixel comes out equal in
    // both packings.
    words = Convert(ConvertMono12p, packed, 2, kDestMono12Rec709);
    EXPECT_EQ(Word(words, 0), 0xDAB);
    EXPECT_EQ(Word(words, 1), 0xEFC);
    EXPECT_EQ(Convert(ConvertMono12p, packed, 2, kDestMono8), Bytes({0xDA, 0xEF}));

    // Four pixels share five bytes, low bits first. Pixel 0 is 0x01 plus the two low bits of 0x02
    // moved up by 8, so 0x201. Pixel 1 is 0x02 >> 2, which is 0, plus the low nibble of 0x03 moved
    // up by 6, so 0x0C0.
    const auto p10 = Bytes({0x01, 0x02, 0x03, 0x04, 0x05});
    words = Convert(ConvertMono10p, p10, 4, kDestMono10);
    EXPECT_EQ(Word(words, 0), 0x201);
    EXPECT_EQ(Word(words, 1), 0x0C0);
    EXPECT_EQ(Word(words, 2), 0x040);
    EXPECT_EQ(Word(words, 3), 0x014);
    EXPECT_EQ(Convert(ConvertMono10p, p10, 4, kDestMono8), Bytes({0x80, 0x30, 0x10, 0x05}));

    const auto bgr12 = Convert(ConvertMono12Packed, packed, 2, kDestBgra12);
    // Word 4 starts the second pixel and word 7 is its unwritten alpha.
    EXPECT_EQ(Word(bgr12, 4), 0xEFC);
    EXPECT_EQ(Word(bgr12, 7), 0xEEEE);
}

TEST(PackedMonoConverters, AgreeWithAnIndependentBitStreamUnpacker)
{
    const std::map<std::string, std::pair<Converter, uint32_t>> converters = {
        {"Mono10p", {ConvertMono10p, kDestMono10}},
        {"Mono12p", {ConvertMono12p, kDestMono12}},
        {"Mono12Packed", {ConvertMono12Packed, kDestMono12}},
    };
    const auto rows = test::ReadTestData("packed_mono.txt");
    ASSERT_GE(rows.size(), 16u);
    for (const auto& row : rows) {
        // An unknown name in the file makes at() throw, which fails the test instead of skipping
        // the row.
        const auto& [convert, code] = converters.at(row[0]);
        // A row holds the format name, the pixel count, the packed bytes as one hex string, a
        // colon, and then one hex value per pixel.
        const size_t count = std::stoul(row[1]);
        std::vector<uint8_t> packed;
        for (size_t i = 0; i + 1 < row[2].size(); i += 2) {
            packed.push_back(static_cast<uint8_t>(std::stoul(row[2].substr(i, 2), nullptr, 16)));
        }
        ASSERT_EQ(row[3], ":");
        // Must hold before the loop below indexes row[4 + k].
        ASSERT_EQ(row.size(), 4 + count);
        const auto words = Convert(convert, packed, count, code);
        const auto grey = Convert(convert, packed, count, kDestMono8);
        // Brings a sample down to its top eight bits: 10 - 8 = 2 and 12 - 8 = 4.
        const uint32_t shift = code == kDestMono10 ? 2 : 4;
        for (size_t k = 0; k < count; ++k) {
            const unsigned long expected = std::stoul(row[4 + k], nullptr, 16);
            EXPECT_EQ(Word(words, k), expected) << row[0] << " sample " << k << " of " << count;
            EXPECT_EQ(grey[k], expected >> shift) << row[0] << " sample " << k;
        }
    }
}

// A long run converts as the concatenation of its group-aligned pieces.
TEST(PackedMonoConverters, LongRunsEqualTheirPieces)
{
    struct Case
    {
        Converter convert;
        // The smallest run of pixels that ends on a byte boundary, and its size in bytes.
        size_t groupPixels, groupBytes;
        uint32_t code;
    } cases[] = {
        {ConvertMono10p, 4, 5, kDestMono10},
        {ConvertMono10p, 4, 5, kDestRgb8},
        {ConvertMono12p, 2, 3, kDestBgra12},
        {ConvertMono12Packed, 2, 3, kDestMono12},
    };
    std::mt19937 random(5);
    // Not a multiple of four, so the Mono10p runs end in a half-filled group.
    const size_t count = 20002;
    for (const Case& c : cases) {
        std::vector<uint8_t> src((count * c.groupBytes + c.groupPixels - 1) / c.groupPixels);
        for (uint8_t& b : src) {
            b = static_cast<uint8_t>(random());
        }
        const auto whole = Convert(c.convert, src, count, c.code);
        const size_t bytesPerPixel = DestinationBytesPerPixel(c.code);
        for (size_t first = 0; first < count;) {
            // A piece is 37 groups, 148 pixels for Mono10p and 74 for the 12-bit formats, and the
            // last one takes the 22 pixels left over. `first` therefore stays a multiple of the
            // group size, which the byte offset below relies on: pixel 148 of Mono10p starts at
            // 148 / 4 * 5 = 185.
            const size_t n = std::min<size_t>(count - first, 36 * c.groupPixels + c.groupPixels);
            std::vector<uint8_t> piece(src.begin() + static_cast<long>(first / c.groupPixels * c.groupBytes),
                                       src.end());
            const auto part = Convert(c.convert, piece, n, c.code);
            ASSERT_TRUE(std::equal(part.begin(), part.end(),
                                   whole.begin() + static_cast<long>(first * bytesPerPixel)))
                << "pixels from " << first;
            first += n;
        }
    }
}

} // namespace
} // namespace lrx::imgtf
