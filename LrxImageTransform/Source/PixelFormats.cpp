/*
 * Holds the constant table that turns a 32-bit pixel format code into its used bits, layout, Bayer
 * pattern and colour standard, with the lookups over it. FindPixelFormat searches the table by
 * code, while the begin and end functions expose the table and the alias list for walking.
 * BitsPerPixelOfCode works apart from the table, on the bits of the code itself, so it can answer
 * for a code that FindPixelFormat does not know. The data is fixed at compile time, so calls need
 * no order and no locking.
 */
#include "PixelFormats.h"

#include "LrxImageTransform.h"

#include <iterator>

namespace lrx::imgtf {
namespace {

// Short names that keep the pattern column of the table narrow; rows without a Bayer mosaic take
// kNone.
constexpr uint32_t kNone = LrxBayerPatternNone;
constexpr uint32_t kRG = LrxBayerPatternRG;
constexpr uint32_t kGB = LrxBayerPatternGB;
constexpr uint32_t kGR = LrxBayerPatternGR;
constexpr uint32_t kBG = LrxBayerPatternBG;

// One argument gives both the code and the string: Mono8 becomes pfnc::Mono8 and "Mono8". Renaming
// a constant in pfnc therefore also changes the name stored in the table.
#define LRX_FORMAT(name, used, layout, pattern, standard)                                                    \
    {                                                                                                        \
        pfnc::name, #name, used, layout, pattern, standard                                                   \
    }
// For codes whose entry has a null name, here the four 14-bit colour formats. Code that walks the
// table must test name before using it as a string.
#define LRX_UNNAMED(name, used, layout, pattern, standard)                                                   \
    {                                                                                                        \
        pfnc::name, nullptr, used, layout, pattern, standard                                                 \
    }

// The used column counts value bits over all channels, not storage: Rgb10 has 3 * 10 = 30 used
// bits, while its code 0x02300018 carries 0x30, so 48 stored bits. The standard column is 2 in six
// YUV rows and 0 in the others, also in those with 601 or 709 in their names, so it does not tell
// these apart. Codes must stay unique, because the search stops at the first match.
constexpr PixelFormatEntry kFormats[] = {
    LRX_FORMAT(Mono8, 8, LrxPixelLayoutMono, kNone, 0),
    LRX_FORMAT(Mono10, 10, LrxPixelLayoutMono, kNone, 0),
    LRX_FORMAT(Mono12, 12, LrxPixelLayoutMono, kNone, 0),
    LRX_FORMAT(Mono14, 14, LrxPixelLayoutMono, kNone, 0),
    LRX_FORMAT(Mono16, 16, LrxPixelLayoutMono, kNone, 0),
    LRX_FORMAT(Mono12Packed, 12, LrxPixelLayoutMonoPacked, kNone, 0),
    LRX_FORMAT(BayerGR8, 8, LrxPixelLayoutRaw, kGR, 0),
    LRX_FORMAT(BayerRG8, 8, LrxPixelLayoutRaw, kRG, 0),
    LRX_FORMAT(BayerGB8, 8, LrxPixelLayoutRaw, kGB, 0),
    LRX_FORMAT(BayerBG8, 8, LrxPixelLayoutRaw, kBG, 0),
    LRX_FORMAT(BayerGR10, 10, LrxPixelLayoutRaw, kGR, 0),
    LRX_FORMAT(BayerRG10, 10, LrxPixelLayoutRaw, kRG, 0),
    LRX_FORMAT(BayerGB10, 10, LrxPixelLayoutRaw, kGB, 0),
    LRX_FORMAT(BayerBG10, 10, LrxPixelLayoutRaw, kBG, 0),
    LRX_FORMAT(BayerGR12, 12, LrxPixelLayoutRaw, kGR, 0),
    LRX_FORMAT(BayerRG12, 12, LrxPixelLayoutRaw, kRG, 0),
    LRX_FORMAT(BayerGB12, 12, LrxPixelLayoutRaw, kGB, 0),
    LRX_FORMAT(BayerBG12, 12, LrxPixelLayoutRaw, kBG, 0),
    LRX_FORMAT(BayerGR16, 16, LrxPixelLayoutRaw, kGR, 0),
    LRX_FORMAT(BayerRG16, 16, LrxPixelLayoutRaw, kRG, 0),
    LRX_FORMAT(BayerGB16, 16, LrxPixelLayoutRaw, kGB, 0),
    LRX_FORMAT(BayerBG16, 16, LrxPixelLayoutRaw, kBG, 0),
    LRX_FORMAT(BayerGR12Packed, 12, LrxPixelLayoutRawPacked, kGR, 0),
    LRX_FORMAT(BayerRG12Packed, 12, LrxPixelLayoutRawPacked, kRG, 0),
    LRX_FORMAT(BayerGB12Packed, 12, LrxPixelLayoutRawPacked, kGB, 0),
    LRX_FORMAT(BayerBG12Packed, 12, LrxPixelLayoutRawPacked, kBG, 0),
    LRX_FORMAT(Rgb8, 24, LrxPixelLayoutRgb, kNone, 0),
    LRX_FORMAT(Rgb10, 30, LrxPixelLayoutRgb, kNone, 0),
    LRX_FORMAT(Rgb12, 36, LrxPixelLayoutRgb, kNone, 0),
    LRX_UNNAMED(Rgb14, 42, LrxPixelLayoutRgb, kNone, 0),
    LRX_FORMAT(Rgb16, 48, LrxPixelLayoutRgb, kNone, 0),
    LRX_FORMAT(Bgr8, 24, LrxPixelLayoutBgr, kNone, 0),
    LRX_FORMAT(Bgr10, 30, LrxPixelLayoutBgr, kNone, 0),
    LRX_FORMAT(Bgr12, 36, LrxPixelLayoutBgr, kNone, 0),
    LRX_UNNAMED(Bgr14, 42, LrxPixelLayoutBgr, kNone, 0),
    LRX_FORMAT(Bgr16, 48, LrxPixelLayoutBgr, kNone, 0),
    LRX_FORMAT(Rgba8, 32, LrxPixelLayoutRgba, kNone, 0),
    LRX_FORMAT(Rgba10, 40, LrxPixelLayoutRgba, kNone, 0),
    LRX_FORMAT(Rgba12, 48, LrxPixelLayoutRgba, kNone, 0),
    LRX_UNNAMED(Rgba14, 56, LrxPixelLayoutRgba, kNone, 0),
    LRX_FORMAT(Rgba16, 64, LrxPixelLayoutRgba, kNone, 0),
    LRX_FORMAT(Bgra8, 32, LrxPixelLayoutBgra, kNone, 0),
    LRX_FORMAT(Bgra10, 40, LrxPixelLayoutBgra, kNone, 0),
    LRX_FORMAT(Bgra12, 48, LrxPixelLayoutBgra, kNone, 0),
    LRX_UNNAMED(Bgra14, 56, LrxPixelLayoutBgra, kNone, 0),
    LRX_FORMAT(Bgra16, 64, LrxPixelLayoutBgra, kNone, 0),
    LRX_FORMAT(Yuv411, 12, LrxPixelLayoutYuv411, kNone, 2),
    LRX_FORMAT(YCbCr411_8_CbYYCrYY, 12, LrxPixelLayoutYuv411, kNone, 2),
    LRX_FORMAT(YCbCr601_411_8_CbYYCrYY, 12, LrxPixelLayoutYuv411, kNone, 0),
    LRX_FORMAT(YCbCr709_411_8_CbYYCrYY, 12, LrxPixelLayoutYuv411, kNone, 0),
    LRX_FORMAT(YCbCr411_8, 12, LrxPixelLayoutYuv411_Yyuyyv, kNone, 0),
    LRX_FORMAT(Yuv422, 16, LrxPixelLayoutYuv422, kNone, 2),
    LRX_FORMAT(YCbCr422_8_CbYCrY, 16, LrxPixelLayoutYuv422, kNone, 2),
    LRX_FORMAT(YCbCr601_422_8_CbYCrY, 16, LrxPixelLayoutYuv422, kNone, 0),
    LRX_FORMAT(YCbCr709_422_8_CbYCrY, 16, LrxPixelLayoutYuv422, kNone, 0),
    LRX_FORMAT(Yuv422_8, 16, LrxPixelLayoutYuv422_Yuyv, kNone, 0),
    LRX_FORMAT(YCbCr422_8, 16, LrxPixelLayoutYuv422_Yuyv, kNone, 0),
    LRX_FORMAT(YCbCr601_422_8, 16, LrxPixelLayoutYuv422_Yuyv, kNone, 0),
    LRX_FORMAT(YCbCr709_422_8, 16, LrxPixelLayoutYuv422_Yuyv, kNone, 0),
    LRX_FORMAT(Yuv444, 24, LrxPixelLayoutYuv444, kNone, 2),
    LRX_FORMAT(YCbCr8_CbYCr, 24, LrxPixelLayoutYuv444, kNone, 2),
    LRX_FORMAT(YCbCr601_8_CbYCr, 24, LrxPixelLayoutYuv444, kNone, 0),
    LRX_FORMAT(YCbCr709_8_CbYCr, 24, LrxPixelLayoutYuv444, kNone, 0),
    LRX_FORMAT(YCbCr8, 24, LrxPixelLayoutYuv444_Yuv, kNone, 0),
    LRX_FORMAT(Mono10p, 10, LrxPixelLayoutMonoLsbPacked, kNone, 0),
    LRX_FORMAT(Mono12p, 12, LrxPixelLayoutMonoLsbPacked, kNone, 0),
    LRX_FORMAT(BayerGR10p, 10, LrxPixelLayoutRawLsbPacked, kGR, 0),
    LRX_FORMAT(BayerRG10p, 10, LrxPixelLayoutRawLsbPacked, kRG, 0),
    LRX_FORMAT(BayerGB10p, 10, LrxPixelLayoutRawLsbPacked, kGB, 0),
    LRX_FORMAT(BayerBG10p, 10, LrxPixelLayoutRawLsbPacked, kBG, 0),
    LRX_FORMAT(BayerGR12p, 12, LrxPixelLayoutRawLsbPacked, kGR, 0),
    LRX_FORMAT(BayerRG12p, 12, LrxPixelLayoutRawLsbPacked, kRG, 0),
    LRX_FORMAT(BayerGB12p, 12, LrxPixelLayoutRawLsbPacked, kGB, 0),
    LRX_FORMAT(BayerBG12p, 12, LrxPixelLayoutRawLsbPacked, kBG, 0),
};

#undef LRX_FORMAT
#undef LRX_UNNAMED

// An alias leads to a code, not to an entry of its own: Argb8 gives the code of Rgba8, and looking
// that code up returns the name Rgba8.
constexpr PixelFormatAlias kAliases[] = {
    {"Argb8", pfnc::Rgba8},
};

} // namespace

// Scans the rows from the top, so a miss costs a pass over the whole table. The pointer refers to
// static storage: it stays valid for the whole run and must not be freed.
const PixelFormatEntry* FindPixelFormat(uint32_t code) noexcept
{
    for (const PixelFormatEntry& entry : kFormats) {
        if (entry.code == code) {
            return &entry;
        }
    }
    return nullptr;
}

// Begin and end form a half-open range: end points one past the last row and must not be read. The
// length follows from the array, so a new row needs no change here.
const PixelFormatEntry* PixelFormatTableBegin() noexcept
{
    return std::begin(kFormats);
}
const PixelFormatEntry* PixelFormatTableEnd() noexcept
{
    return std::end(kFormats);
}
const PixelFormatAlias* PixelFormatAliasesBegin() noexcept
{
    return std::begin(kAliases);
}
const PixelFormatAlias* PixelFormatAliasesEnd() noexcept
{
    return std::end(kAliases);
}

uint32_t BitsPerPixelOfCode(uint32_t code) noexcept
{
    // The top byte and the low 16 bits play no part: 0x01100003 (Mono10) and 0x0210001F (Yuv422)
    // both yield 0x10, so 16. For the 4:1:1 formats the 12 is an average, six bytes for four
    // pixels.
    switch ((code >> 16) & 0xFF) {
    case 0x08:
        return 8;
    case 0x0A:
        return 10;
    case 0x0C:
        return 12;
    case 0x0E:
        return 14;
    case 0x10:
        return 16;
    case 0x18:
        return 24;
    case 0x20:
        return 32;
    case 0x30:
        return 48;
    case 0x40:
        return 64;
    // Code 0 ends here too, so test the result before dividing by it.
    default:
        return 0;
    }
}

} // namespace lrx::imgtf
