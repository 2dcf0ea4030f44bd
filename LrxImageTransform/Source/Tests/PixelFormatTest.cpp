/*
 * Checks how image records are filled from a pixel format code, a name, or an input format with a
 * wanted output, and how a filled record is turned back into a format code or into the destination
 * code of the converters. The tests share Record(), whose known fill pattern shows which fields a
 * call wrote, and ExpectPixelInfo, which compares the description part. Most are tables of cases
 * run through one entry point, with refusals checked as closely as successes. The last test joins
 * both directions: a short name fills a record, and the record must resolve to the code the name
 * table gives.
 */
#include "DestinationCode.h"
#include "FormatNames.h"
#include "ImageInfo.h"
#include "LrxImageTransform.h"
#include "PixelFormats.h"
#include "TestData.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace lrx::imgtf {
namespace {

// Fields nobody has written read as 0xCDCDCDCD. Size is the one valid field, because the entry
// points compare it with the structure size before they fill anything.
LrxImage Record()
{
    LrxImage image;
    std::memset(&image, 0xCD, sizeof(image));
    image.Size = sizeof(LrxImage);
    return image;
}

// Alignment and endianness are not parameters: the formats checked through this helper are all
// expected to give alignment 1 and endianness 0. A pattern of 255 is what formats without a Bayer
// pattern carry.
void ExpectPixelInfo(const LrxImage& image, uint32_t bitsPerPixel, uint32_t bitsUsed, uint32_t layout,
                     uint32_t pattern, uint32_t colorStandard)
{
    const LrxPixelInfo& info = image.ImageInfo.PixelInfo;
    EXPECT_EQ(info.BitsPerPixel, bitsPerPixel);
    EXPECT_EQ(info.BitsUsed, bitsUsed);
    EXPECT_EQ(info.PixelLayout, layout);
    EXPECT_EQ(info.BayerPattern, pattern);
    EXPECT_EQ(info.ColorStandard, colorStandard);
    EXPECT_EQ(info.Alignment, 1u);
    EXPECT_EQ(info.Endianness, 0u);
}

TEST(PixelFormatTable, CodesAreUniqueAndCarryTheirBitsPerPixel)
{
    std::set<uint32_t> codes;
    size_t named = 0;
    for (const PixelFormatEntry* e = PixelFormatTableBegin(); e != PixelFormatTableEnd(); ++e) {
        // insert() reports false in `second` for a code already present, so a duplicate entry is
        // named here and not only through the total below.
        EXPECT_TRUE(codes.insert(e->code).second) << std::hex << e->code;
        EXPECT_NE(BitsPerPixelOfCode(e->code), 0u) << std::hex << e->code;
        // Used bits may be fewer than stored bits, as with 10-bit samples in 16-bit words, but not
        // more.
        EXPECT_LE(e->bitsUsed, BitsPerPixelOfCode(e->code)) << std::hex << e->code;
        // An entry may have a null name; 74 codes with 70 names leave four such entries.
        named += e->name != nullptr ? 1 : 0;
    }
    EXPECT_EQ(codes.size(), 74u);
    EXPECT_EQ(named, 70u); // plus one second name of one code: 71 names
}

TEST(PixelFormatTable, CodesAgreeWithAnIndependentList)
{
    const auto rows = test::ReadTestData("pfnc_reference.txt");
    ASSERT_GE(rows.size(), 40u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 2u);
        // Base 0 lets the file write codes in hex with a 0x prefix or in decimal.
        const uint32_t code = static_cast<uint32_t>(std::stoul(row[1], nullptr, 0));
        const PixelFormatEntry* entry = FindPixelFormat(code);
        ASSERT_NE(entry, nullptr) << row[0];
        // Has to come before the std::string below, which cannot be built from a null pointer.
        ASSERT_NE(entry->name, nullptr) << row[0];
        EXPECT_EQ(std::string(entry->name), row[0]);
    }
}

TEST(FormatNames, TablesHoldEveryName)
{
    const FormatNameTables& tables = FormatNameTables::Instance();
    // Adding or removing a name changes these totals. The 23 short names are the ones listed in
    // the last test of the file.
    EXPECT_EQ(tables.ShortNameCount(), 23u);
    EXPECT_EQ(tables.PixelFormatNameCount(), 71u);
}

TEST(FormatNames, ComparisonIgnoresCaseAndPutsShorterFirst)
{
    CaseInsensitiveLess less;
    // False in both directions means the two spellings are equivalent keys, so a lookup finds a
    // name in whatever case it is given.
    EXPECT_FALSE(less("Mono8", "MONO8"));
    EXPECT_FALSE(less("MONO8", "mono8"));
    // When one name is the beginning of the other, the shorter sorts first, again whatever the
    // case.
    EXPECT_TRUE(less("MONO8", "mono8_rec709"));
    EXPECT_FALSE(less("mono8_REC709", "MONO8"));
    // A plain byte comparison would put 'R' before 'b' and give false.
    EXPECT_TRUE(less("bgr8", "RGB8"));
}

TEST(SetImageInfoFromPixelFormat, FillsTheRecordFromTheTable)
{
    struct Case
    {
        uint32_t code;
        // Bits per pixel count the storage and bits used the samples: Rgb14 stores three 16-bit
        // words, 48 bits, of which 3 * 14 = 42 are used, while Mono12Packed uses all of its 12.
        uint32_t bpp, used, layout, pattern, standard;
    } cases[] = {
        {pfnc::Mono8, 8, 8, 0, 255, 0},
        {pfnc::Mono14, 16, 14, 0, 255, 0},
        {pfnc::Mono12Packed, 12, 12, 1, 255, 0},
        {pfnc::BayerGR8, 8, 8, 2, 2, 0},
        {pfnc::BayerGB10, 16, 10, 2, 1, 0},
        {pfnc::BayerBG16, 16, 16, 2, 3, 0},
        {pfnc::BayerRG12Packed, 12, 12, 3, 0, 0},
        {pfnc::Rgb14, 48, 42, 4, 255, 0},
        {pfnc::Bgra12, 64, 48, 7, 255, 0},
        {pfnc::Rgba8, 32, 32, 6, 255, 0},
        {pfnc::YCbCr411_8_CbYYCrYY, 12, 12, 8, 255, 2},
        {pfnc::YCbCr709_411_8_CbYYCrYY, 12, 12, 8, 255, 0},
        {pfnc::YCbCr411_8, 12, 12, 9, 255, 0},
        {pfnc::Yuv422, 16, 16, 10, 255, 2},
        {pfnc::YCbCr601_422_8_CbYCrY, 16, 16, 10, 255, 0},
        {pfnc::YCbCr422_8, 16, 16, 11, 255, 0},
        {pfnc::YCbCr8_CbYCr, 24, 24, 12, 255, 2},
        {pfnc::YCbCr8, 24, 24, 13, 255, 0},
        {pfnc::Mono10p, 10, 10, 14, 255, 0},
        {pfnc::BayerGB12p, 12, 12, 16, 1, 0},
        {pfnc::BayerBG10p, 10, 10, 16, 3, 0},
    };
    for (const Case& c : cases) {
        // A fresh record for each case, so a field one call fails to write cannot pass on the
        // value left by the case before.
        LrxImage image = Record();
        ASSERT_EQ(LrxSetImageInfoFromPixelFormat(c.code, 640, 480, &image), LrxErrorSuccess)
            << std::hex << c.code;
        EXPECT_EQ(image.ImageInfo.Width, 640u);
        EXPECT_EQ(image.ImageInfo.Height, 480u);
        // The stride equals the width in pixels for every case, whatever the depth: 640 for 8-bit
        // Mono8 and for 64-bit Bgra12 alike.
        EXPECT_EQ(image.ImageInfo.Stride, 640u);
        ExpectPixelInfo(image, c.bpp, c.used, c.layout, c.pattern, c.standard);
        EXPECT_EQ(image.Size, sizeof(LrxImage));
    }
}

TEST(SetImageInfoFromPixelFormat, RefusalsWriteOnlyWhatWasReached)
{
    LrxImage image = Record();
    EXPECT_EQ(LrxSetImageInfoFromPixelFormat(pfnc::Mono8, 1, 1, nullptr), LrxErrorInvalidParameter);

    // Any size other than sizeof(LrxImage) is refused before the first write, so the whole record
    // must compare equal afterwards.
    image.Size = 48;
    const LrxImage wrongSize = image;
    EXPECT_EQ(LrxSetImageInfoFromPixelFormat(pfnc::Mono8, 1, 1, &image), LrxErrorInvalidStructSize);
    EXPECT_EQ(std::memcmp(&image, &wrongSize, sizeof(image)), 0);

    // Bits 16..23 of 0x09: geometry written, nothing else.
    image = Record();
    EXPECT_EQ(LrxSetImageInfoFromPixelFormat(0x01090001, 7, 5, &image), LrxErrorInvalidParameter);
    EXPECT_EQ(image.ImageInfo.Width, 7u);
    EXPECT_EQ(image.ImageInfo.Stride, 7u);
    EXPECT_EQ(image.ImageInfo.PixelInfo.BitsPerPixel, 0xCDCDCDCDu);

    // A valid depth but an unknown code: the bits per pixel are written too.
    image = Record();
    EXPECT_EQ(LrxSetImageInfoFromPixelFormat(0x01080099, 7, 5, &image), LrxErrorInvalidParameter);
    EXPECT_EQ(image.ImageInfo.PixelInfo.BitsPerPixel, 8u);
    // Bits used come from the table entry, which an unknown code does not have, so the fill
    // pattern is still there.
    EXPECT_EQ(image.ImageInfo.PixelInfo.BitsUsed, 0xCDCDCDCDu);
}

TEST(SetImageInfoFromString, NamesAreFoundWithoutRegardToCase)
{
    struct Case
    {
        // Names come in two kinds: the long ones start with PixelFormat, the short ones stand
        // alone, and an Lrx prefix may precede either. The kinds can describe one format
        // differently: short Mono8 gives colour standard 2, while the code pfnc::Mono8 gives 0.
        const char* name;
        uint32_t bpp, used, layout, pattern, standard;
    } cases[] = {
        {"lrxPixelFormatBayerRG12", 16, 12, 2, 0, 0},
        {"PIXELFORMATBAYERRG12", 16, 12, 2, 0, 0},
        {"pixelformatargb8", 32, 32, 6, 255, 0},
        {"PixelFormatRgba8", 32, 32, 6, 255, 0},
        {"PixelFormatYCbCr601_422_8_CbYCrY", 16, 16, 10, 255, 0},
        {"uyvy", 16, 16, 10, 255, 2},
        {"LRXycbcr422", 16, 16, 10, 255, 2},
        {"Mono8", 8, 8, 0, 255, 2},
        {"mono8_rec709", 8, 8, 0, 255, 1},
        {"MONO12_REC601", 16, 12, 0, 255, 2},
        {"MONO16_REC709", 16, 16, 0, 255, 1},
        {"bgra32", 32, 32, 7, 255, 0},
        {"RGB48", 48, 48, 4, 255, 0},
        {"BGR24", 24, 24, 5, 255, 0},
    };
    for (const Case& c : cases) {
        LrxImage image = Record();
        ASSERT_EQ(LrxSetImageInfoFromString(c.name, 32, 16, &image), LrxErrorSuccess) << c.name;
        EXPECT_EQ(image.ImageInfo.Width, 32u);
        EXPECT_EQ(image.ImageInfo.Height, 16u);
        EXPECT_EQ(image.ImageInfo.Stride, 32u);
        ExpectPixelInfo(image, c.bpp, c.used, c.layout, c.pattern, c.standard);
    }
}

TEST(SetImageInfoFromString, UnknownNamesAreRefusedUntouched)
{
    // The cases probe the edges of the matching: a prefix with nothing after it, an extra letter
    // or space at the end, a doubled prefix, and the empty string. MONO10 is refused because only
    // its _REC601 and _REC709 forms are short names. PixelFormatRgb14 is not found although the
    // code pfnc::Rgb14 is accepted by LrxSetImageInfoFromPixelFormat.
    for (const char* name : {"MONO10", "Lrx", "", "Lr", "PixelFormat", "PixelFormatMono8x", "Mono8 ",
                             "PixelFormatRgb14", "LrxLrxMono8"}) {
        LrxImage image = Record();
        const LrxImage before = image;
        EXPECT_EQ(LrxSetImageInfoFromString(name, 1, 1, &image), LrxErrorInvalidParameter) << name;
        // Unlike a refused format code, which can leave the geometry written, a refused name
        // leaves the entire record as it was.
        EXPECT_EQ(std::memcmp(&image, &before, sizeof(image)), 0) << name;
    }
    LrxImage image = Record();
    EXPECT_EQ(LrxSetImageInfoFromString(nullptr, 1, 1, &image), LrxErrorInvalidParameter);
    EXPECT_EQ(LrxSetImageInfoFromString("Mono8", 1, 1, nullptr), LrxErrorInvalidParameter);
    // With valid arguments otherwise, a wrong size has its own error code.
    image.Size = 0;
    EXPECT_EQ(LrxSetImageInfoFromString("Mono8", 1, 1, &image), LrxErrorInvalidStructSize);
}

TEST(SetImageInfoFromInputParameters, ChoosesTheOutputFormat)
{
    struct Case
    {
        // `bitsPerPixel` is the wanted depth of one channel, not of the whole output pixel:
        // Mono12Packed to layout 6 at 16 gives 4 * 16 = 64 bits stored and 4 * 12 = 48 used, and
        // at 8 gives 32 and 32. Layout 10 ignores it for 8-bit input, as the case with 99 shows.
        // The used bits follow the input depth, so BayerGB10p to layout 0 at 16 gives 16 and 10.
        uint32_t input, layout, bitsPerPixel;
        LrxErrorType result;
        uint32_t bpp, used, outLayout;
    } cases[] = {
        {pfnc::Mono12Packed, 6, 16, LrxErrorSuccess, 64, 48, 6},
        {pfnc::Mono12Packed, 6, 8, LrxErrorSuccess, 32, 32, 6},
        {pfnc::Rgb12, 4, 8, LrxErrorNotImplemented, 0, 0, 0},
        {pfnc::Mono14, 4, 8, LrxErrorSuccess, 24, 24, 4},
        {pfnc::Mono14, 5, 16, LrxErrorSuccess, 48, 42, 5},
        {pfnc::Mono8, 4, 16, LrxErrorNotImplemented, 0, 0, 0},
        {pfnc::BayerGB10p, 0, 16, LrxErrorSuccess, 16, 10, 0},
        {pfnc::BayerBG16, 7, 16, LrxErrorSuccess, 64, 64, 7},
        {pfnc::BayerRG12p, 5, 16, LrxErrorSuccess, 48, 36, 5},
        {pfnc::BayerRG8, 10, 99, LrxErrorSuccess, 16, 16, 10},
        {pfnc::Mono8, 10, 8, LrxErrorSuccess, 16, 16, 10},
        {pfnc::Mono10, 10, 8, LrxErrorNotImplemented, 0, 0, 0},
        {pfnc::Mono8, 8, 8, LrxErrorNotImplemented, 0, 0, 0},
        {pfnc::Mono8, 12, 8, LrxErrorNotImplemented, 0, 0, 0},
        {pfnc::Mono8, 1, 8, LrxErrorNotImplemented, 0, 0, 0},
        {pfnc::Mono8, 0, 12, LrxErrorNotImplemented, 0, 0, 0},
        {0x12345678, 0, 8, LrxErrorSuccess, 8, 8, 0}, // 8-bit output takes any input
    };
    for (const Case& c : cases) {
        LrxImage image = Record();
        ASSERT_EQ(LrxSetImageInfoFromInputParameters(c.input, 4, 2, c.layout, c.bitsPerPixel, &image),
                  c.result)
            << std::hex << c.input << std::dec << " " << c.layout << " " << c.bitsPerPixel;
        // After a refusal only the error code is compared; the last three columns count for
        // successful cases alone.
        if (c.result == LrxErrorSuccess) {
            EXPECT_EQ(image.ImageInfo.PixelInfo.BitsPerPixel, c.bpp);
            EXPECT_EQ(image.ImageInfo.PixelInfo.BitsUsed, c.used);
            EXPECT_EQ(image.ImageInfo.PixelInfo.PixelLayout, c.outLayout);
        }
    }
}

TEST(SetImageInfoFromInputImage, DerivesTheInputFormat)
{
    LrxImage input = Record();
    ASSERT_EQ(LrxSetImageInfoFromPixelFormat(pfnc::BayerGR12Packed, 64, 32, &input), LrxErrorSuccess);
    LrxImage output = Record();
    ASSERT_EQ(LrxSetImageInfoFromInputImage(&input, 5, 16, &output), LrxErrorSuccess);
    EXPECT_EQ(output.ImageInfo.Width, 64u);
    EXPECT_EQ(output.ImageInfo.Height, 32u);
    // The output has three channels of 16 bits with 12 used, so 48 and 36, and no longer carries
    // the Bayer pattern of its input.
    ExpectPixelInfo(output, 48, 36, 5, 255, 0);

    // No format code can be derived from words that are not aligned this way, so the same call
    // that has just succeeded is now refused.
    input.ImageInfo.PixelInfo.Alignment = 0;
    EXPECT_EQ(LrxSetImageInfoFromInputImage(&input, 5, 16, &output), LrxErrorInvalidParameter);
}

// No PFNC format holds big-endian words: such an input names no format to
// derive from, whatever its layout would otherwise match.
TEST(SetImageInfoFromInputImage, BigEndianInputsAreRefused)
{
    for (uint32_t format : {pfnc::Mono16, pfnc::BayerRG12, pfnc::BayerGB16}) {
        LrxImage input = Record();
        ASSERT_EQ(LrxSetImageInfoFromPixelFormat(format, 8, 8, &input), LrxErrorSuccess);
        LrxImage output = Record();
        // The first call must succeed, so that the refusal below can only come from the endianness
        // changed in between.
        ASSERT_EQ(LrxSetImageInfoFromInputImage(&input, 4, 8, &output), LrxErrorSuccess) << std::hex << format;
        input.ImageInfo.PixelInfo.Endianness = 1;
        // Taken after the successful call: the refused one must leave even that earlier result in
        // place.
        const LrxImage before = output;
        EXPECT_EQ(LrxSetImageInfoFromInputImage(&input, 4, 8, &output), LrxErrorInvalidParameter)
            << std::hex << format;
        EXPECT_EQ(std::memcmp(&output, &before, sizeof(output)), 0) << std::hex << format;
    }
}

TEST(SetImageInfoFromInputImage, RecordSizesAreCheckedBeforeAnyField)
{
    LrxImage input = Record();
    ASSERT_EQ(LrxSetImageInfoFromPixelFormat(pfnc::Mono8, 8, 8, &input), LrxErrorSuccess);
    LrxImage output = Record();
    // A wrong size on the input record is reported in the same way as one on the output record.
    input.Size = 40;
    EXPECT_EQ(LrxSetImageInfoFromInputImage(&input, 4, 8, &output), LrxErrorInvalidStructSize);
    // Restored so that the output's size is the only thing wrong in the next call.
    input.Size = sizeof(LrxImage);
    output.Size = 64;
    const LrxImage before = output;
    EXPECT_EQ(LrxSetImageInfoFromInputImage(&input, 4, 8, &output), LrxErrorInvalidStructSize);
    EXPECT_EQ(std::memcmp(&output, &before, sizeof(output)), 0);
    EXPECT_EQ(LrxSetImageInfoFromInputImage(nullptr, 4, 8, &output), LrxErrorInvalidParameter);
    EXPECT_EQ(LrxSetImageInfoFromInputImage(&input, 4, 8, nullptr), LrxErrorInvalidParameter);
    // The variant that takes the input format and geometry directly refuses a null record with the
    // same code.
    EXPECT_EQ(LrxSetImageInfoFromInputParameters(pfnc::Rgb12, 1, 1, 4, 8, nullptr), LrxErrorInvalidParameter);
}

TEST(PixelFormatFromPixelInfo, EveryNamedFormatComesBack)
{
    // Formats whose description maps back to themselves; the others share a
    // description with one of these (their layout's first format).
    for (const PixelFormatEntry* e = PixelFormatTableBegin(); e != PixelFormatTableEnd(); ++e) {
        LrxImage image = Record();
        ASSERT_EQ(LrxSetImageInfoFromPixelFormat(e->code, 2, 2, &image), LrxErrorSuccess);
        uint32_t code = 0;
        const LrxErrorType result = PixelFormatFromPixelInfo(image.ImageInfo.PixelInfo, &code);
        const uint32_t layout = e->layout;
        // These descriptions have no way back to a code: layouts 9, 11 and 13, and 14-bit colour,
        // where three channels use 3 * 14 = 42 bits and four use 56.
        if (layout == 9 || layout == 11 || layout == 13 || e->bitsUsed == 42 || e->bitsUsed == 56) {
            EXPECT_EQ(result, LrxErrorInvalidParameter) << e->name;
        } else if (layout == 8 || layout == 10 || layout == 12) {
            EXPECT_EQ(result, LrxErrorSuccess);
            // Several codes share one of these layouts, such as pfnc::Yuv422 and
            // pfnc::YCbCr601_422_8_CbYCrY for layout 10, so the code may differ from the one put
            // in and only its layout is compared.
            EXPECT_EQ(FindPixelFormat(code)->layout, layout);
        } else {
            EXPECT_EQ(result, LrxErrorSuccess) << e->name;
            // Elsewhere the description is unique and must give back exactly the code it was made
            // from.
            EXPECT_EQ(code, e->code) << e->name;
        }
    }
}

struct DestinationCase
{
    // The fields of a pixel description in the order the cases list them; the Bayer pattern is
    // left out because the test sets the same value for all of them.
    uint32_t bpp, used, alignment, endianness, layout, standard;
    LrxErrorType result;
    // Compared only when `result` is success.
    uint32_t code;
};

TEST(ComputeDestinationCode, ResolvesEveryTarget)
{
    // Mono targets come in pairs chosen by the colour standard: 16 bits with 12 used gives 13 for
    // standard 2 and 14 for standard 1, and at 8 bits the standards 0 and 2 share code 0. For
    // colour targets the layout, the stored bits and the used bits pick the code: 48 stored and 36
    // used gives 18 for layout 5 and 25 for layout 4.
    const DestinationCase cases[] = {
        {8, 8, 1, 0, 0, 0, LrxErrorSuccess, 0},
        {8, 8, 1, 0, 0, 2, LrxErrorSuccess, 0},
        {8, 8, 1, 0, 0, 1, LrxErrorSuccess, 5},
        {8, 8, 0, 1, 0, 1, LrxErrorSuccess, 5}, // word layout is irrelevant for bytes
        {16, 16, 1, 0, 0, 2, LrxErrorSuccess, 7},
        {16, 16, 1, 0, 0, 1, LrxErrorSuccess, 8},
        {16, 10, 1, 0, 0, 0, LrxErrorSuccess, 11},
        {16, 10, 1, 0, 0, 1, LrxErrorSuccess, 12},
        {16, 12, 1, 0, 0, 2, LrxErrorSuccess, 13},
        {16, 12, 1, 0, 0, 1, LrxErrorSuccess, 14},
        {16, 14, 1, 0, 0, 0, LrxErrorSuccess, 15},
        {16, 14, 1, 0, 0, 1, LrxErrorSuccess, 16},
        {24, 24, 1, 0, 5, 0, LrxErrorSuccess, 1},
        {32, 32, 1, 0, 7, 0, LrxErrorSuccess, 2},
        {24, 24, 1, 0, 4, 0, LrxErrorSuccess, 3},
        {32, 32, 1, 0, 6, 0, LrxErrorSuccess, 4},
        {16, 16, 1, 0, 10, 0, LrxErrorSuccess, 6},
        {16, 3, 0, 1, 10, 9, LrxErrorSuccess, 6}, // only the bits per pixel matter for UYVY
        {48, 48, 1, 0, 5, 0, LrxErrorSuccess, 9},
        {48, 48, 1, 0, 4, 0, LrxErrorSuccess, 10},
        {48, 30, 1, 0, 5, 0, LrxErrorSuccess, 17},
        {48, 36, 1, 0, 5, 0, LrxErrorSuccess, 18},
        {48, 42, 1, 0, 5, 0, LrxErrorSuccess, 19},
        {64, 40, 1, 0, 7, 0, LrxErrorSuccess, 20},
        {64, 48, 1, 0, 7, 0, LrxErrorSuccess, 21},
        {64, 56, 1, 0, 7, 0, LrxErrorSuccess, 22},
        {64, 64, 1, 0, 7, 0, LrxErrorSuccess, 23},
        {48, 30, 1, 0, 4, 0, LrxErrorSuccess, 24},
        {48, 36, 1, 0, 4, 0, LrxErrorSuccess, 25},
        {48, 42, 1, 0, 4, 0, LrxErrorSuccess, 26},
        {64, 40, 1, 0, 6, 0, LrxErrorSuccess, 27},
        {64, 48, 1, 0, 6, 0, LrxErrorSuccess, 28},
        {64, 56, 1, 0, 6, 0, LrxErrorSuccess, 29},
        {64, 64, 1, 0, 6, 0, LrxErrorSuccess, 30},
        // -17: a 16-bit target we do not write.
        {16, 12, 1, 1, 0, 1, LrxErrorNotImplemented, 0},
        {16, 12, 0, 0, 0, 1, LrxErrorNotImplemented, 0},
        {16, 11, 1, 0, 0, 1, LrxErrorNotImplemented, 0},
        {48, 48, 0, 0, 4, 0, LrxErrorNotImplemented, 0},
        {64, 64, 1, 1, 7, 0, LrxErrorNotImplemented, 0},
        // -7: a record that names no target.
        {16, 12, 1, 0, 0, 3, LrxErrorInvalidParameter, 0},
        {48, 40, 1, 0, 5, 0, LrxErrorInvalidParameter, 0},
        {64, 48, 1, 0, 4, 0, LrxErrorInvalidParameter, 0},
        {12, 12, 1, 0, 0, 0, LrxErrorInvalidParameter, 0},
        {32, 32, 1, 0, 4, 0, LrxErrorInvalidParameter, 0},
        {8, 8, 1, 0, 2, 0, LrxErrorInvalidParameter, 0},
        {12, 12, 1, 0, 1, 0, LrxErrorInvalidParameter, 0},
        {24, 24, 1, 0, 12, 0, LrxErrorInvalidParameter, 0},
        {16, 16, 1, 0, 11, 0, LrxErrorInvalidParameter, 0},
        {12, 12, 1, 0, 8, 0, LrxErrorInvalidParameter, 0},
        {10, 10, 1, 0, 14, 0, LrxErrorInvalidParameter, 0},
        {10, 10, 1, 0, 16, 0, LrxErrorInvalidParameter, 0},
        // UYVY is written at four bytes a pair; any other size would run off the buffer.
        {99, 3, 0, 1, 10, 9, LrxErrorInvalidParameter, 0},
        {7, 16, 1, 0, 10, 0, LrxErrorInvalidParameter, 0},
        {0, 16, 1, 0, 10, 0, LrxErrorInvalidParameter, 0},
    };
    for (const DestinationCase& c : cases) {
        LrxImage image = Record();
        // The values are matched to the members of LrxPixelInfo by position, so a change in their
        // order there has to be followed here. The 255 is the Bayer pattern, meaning none.
        image.ImageInfo.PixelInfo = {c.bpp, c.used, c.alignment, c.endianness, c.layout, 255, c.standard};
        // A value that is no destination code in the table, so the check after a refusal can tell
        // that the output was left unwritten.
        uint32_t code = 1000;
        EXPECT_EQ(ComputeDestinationCode(image, &code), c.result)
            << c.bpp << "/" << c.used << " layout " << c.layout << " std " << c.standard;
        if (c.result == LrxErrorSuccess) {
            EXPECT_EQ(code, c.code) << c.bpp << "/" << c.used << " layout " << c.layout;
            // The bytes reserved for a pixel must hold the bits the record describes: 48 bits need
            // at least 6 bytes. Test buffers and callers that size by this function depend on it.
            EXPECT_EQ(DestinationBytesPerPixel(code) * 8 >= (c.layout == 10 ? 16u : c.bpp), true);
        } else {
            EXPECT_EQ(code, 1000u);
        }
    }
}

TEST(ComputeDestinationCode, ShortNamesResolveToTheirOwnCode)
{
    const FormatNameTables& tables = FormatNameTables::Instance();
    // All 23 short names are listed, so a name added to the table has to be added here as well as
    // to the count above. Some are second names of one target, such as BGR8 and BGR24.
    for (const char* name :
         {"MONO8",         "MONO8_REC601",  "BGR8",          "BGR24",         "BGRA32",       "RGB8",
          "RGB24",         "RGBA32",        "MONO8_REC709",  "UYVY",          "YUV422",       "YCBCR422",
          "MONO16",        "MONO16_REC601", "MONO16_REC709", "BGR48",         "RGB48",        "MONO10_REC601",
          "MONO10_REC709", "MONO12_REC601", "MONO12_REC709", "MONO14_REC601", "MONO14_REC709"}) {
        // The code is reached in two ways: directly from the name table, and by filling a record
        // from the name and resolving that record. They are kept separately, so a change to one
        // side alone fails here.
        const ShortFormat* format = tables.FindShortName(name);
        // Stops the test before `format` is read below.
        ASSERT_NE(format, nullptr) << name;
        LrxImage image = Record();
        ASSERT_EQ(LrxSetImageInfoFromString(name, 2, 2, &image), LrxErrorSuccess);
        uint32_t code = 0;
        ASSERT_EQ(ComputeDestinationCode(image, &code), LrxErrorSuccess) << name;
        EXPECT_EQ(code, format->destinationCode) << name;
    }
}

} // namespace
} // namespace lrx::imgtf
