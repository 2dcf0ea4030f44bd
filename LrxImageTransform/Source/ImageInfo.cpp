/*
 * Turns pixel format codes, format names and existing images into filled image records, and works
 * out which output format a conversion should produce. A name is resolved through the shared name
 * tables, while an input image is first reduced to a pixel format code, then combined with the
 * wanted layout and depth into an output code. Apart from short names, which carry their own field
 * values, these paths end in SetImageInfoFromPixelFormat, which writes the record. The caller must
 * set the record's Size beforehand, because it is checked before anything is written and is not
 * filled in here. Inside the helpers a code of 0 means that no format fits.
 */
#include "ImageInfo.h"

#include "ApiGuard.h"
#include "FormatNames.h"
#include "PixelFormats.h"

#include <initializer_list>
#include <string>
#include <strings.h>

namespace lrx::imgtf {
namespace {

// Linear search by value; the sets are short literal lists, and an empty one gives false.
bool IsOneOf(uint32_t value, std::initializer_list<uint32_t> set)
{
    for (uint32_t v : set) {
        if (v == value) {
            return true;
        }
    }
    return false;
}

// Stride is set to the width whatever the pixel depth, so it counts pixels, not bytes: a 640-pixel
// row gets 640 at 8 and at 16 bits alike, with no padding at the row's end.
void SetGeometry(LrxImage* image, uint32_t width, uint32_t height)
{
    image->ImageInfo.Width = width;
    image->ImageInfo.Height = height;
    image->ImageInfo.Stride = width;
}

// Output formats of one input depth, by layout 0, 4, 5, 6, 7.
struct WideOutputs
{
    // An initializer_list does not own its elements. They live as long as the kDepths array that
    // is brace-initialised with them, so a row must not be copied out of ChooseOutputPixelFormat
    // and kept.
    std::initializer_list<uint32_t> inputs;
    uint32_t mono, rgb, bgr, rgba, bgra;
};

// The caller supplies the five candidates of one depth and the layout picks among them. Packed,
// raw and YUV layouts give 0, which ChooseOutputPixelFormat reports as not implemented.
uint32_t OutputForLayout(uint32_t layout, uint32_t mono, uint32_t rgb, uint32_t bgr, uint32_t rgba,
                         uint32_t bgra)
{
    switch (layout) {
    case LrxPixelLayoutMono:
        return mono;
    case LrxPixelLayoutRgb:
        return rgb;
    case LrxPixelLayoutBgr:
        return bgr;
    case LrxPixelLayoutRgba:
        return rgba;
    case LrxPixelLayoutBgra:
        return bgra;
    default:
        return 0;
    }
}

// Picks the format of the given depth by pattern 0 RG, 1 GB, 2 GR, 3 BG.
uint32_t ByPattern(uint32_t pattern, uint32_t rg, uint32_t gb, uint32_t gr, uint32_t bg)
{
    // A record without a Bayer pattern (LrxBayerPatternNone) lands in the default, so a raw layout
    // lacking its pattern yields no format instead of an arbitrary one.
    switch (pattern) {
    case LrxBayerPatternRG:
        return rg;
    case LrxBayerPatternGB:
        return gb;
    case LrxBayerPatternGR:
        return gr;
    case LrxBayerPatternBG:
        return bg;
    default:
        return 0;
    }
}

// Selects by used bits alone; BitsPerPixel is not consulted for raw layouts. 14 used bits give 0
// although mono has a 14-bit format.
uint32_t RawFormat(uint32_t bitsUsed, uint32_t pattern)
{
    using namespace pfnc;
    switch (bitsUsed) {
    case 8:
        return ByPattern(pattern, BayerRG8, BayerGB8, BayerGR8, BayerBG8);
    case 10:
        return ByPattern(pattern, BayerRG10, BayerGB10, BayerGR10, BayerBG10);
    case 12:
        return ByPattern(pattern, BayerRG12, BayerGB12, BayerGR12, BayerBG12);
    case 16:
        return ByPattern(pattern, BayerRG16, BayerGB16, BayerGR16, BayerBG16);
    default:
        return 0;
    }
}

// Only 10 and 12 bits are handled for this packing; 8 and 16 used bits give 0 here and belong to
// the unpacked raw layout.
uint32_t RawLsbPackedFormat(uint32_t bitsUsed, uint32_t pattern)
{
    using namespace pfnc;
    switch (bitsUsed) {
    case 10:
        return ByPattern(pattern, BayerRG10p, BayerGB10p, BayerGR10p, BayerBG10p);
    case 12:
        return ByPattern(pattern, BayerRG12p, BayerGB12p, BayerGR12p, BayerBG12p);
    default:
        return 0;
    }
}

// By used bits over `channels` channels of 8, 10, 12 or 16 bits; the 14-bit
// colour formats have no name and are not derived.
uint32_t ColourFormat(uint32_t bitsUsed, uint32_t channels, uint32_t f8, uint32_t f10, uint32_t f12,
                      uint32_t f16)
{
    // BitsUsed covers the whole pixel, so the channel count is needed to read it: 48 bits mean 16
    // per channel with three channels but 12 per channel with four.
    if (bitsUsed == channels * 8) {
        return f8;
    }
    if (bitsUsed == channels * 10) {
        return f10;
    }
    if (bitsUsed == channels * 12) {
        return f12;
    }
    if (bitsUsed == channels * 16) {
        return f16;
    }
    return 0;
}

// Maps a description back to a code, with the layout deciding which other fields matter. A
// combination without a code gives 0, which PixelFormatFromPixelInfo turns into an error.
uint32_t FormatFromPixelInfo(const LrxPixelInfo& info)
{
    using namespace pfnc;
    const uint32_t used = info.BitsUsed;
    switch (info.PixelLayout) {
    case LrxPixelLayoutMono:
        // Mono is the one layout that also looks at BitsPerPixel. At 8 the used bits are ignored;
        // at 16 they tell apart samples sharing the same word size, so 16 bits with 12 used is
        // Mono12 and with 11 used is nothing.
        if (info.BitsPerPixel == 8) {
            return Mono8;
        }
        if (info.BitsPerPixel == 16) {
            switch (used) {
            case 10:
                return Mono10;
            case 12:
                return Mono12;
            case 14:
                return Mono14;
            case 16:
                return Mono16;
            default:
                return 0;
            }
        }
        return 0;
    case LrxPixelLayoutMonoPacked:
        return used == 12 ? Mono12Packed : 0;
    case LrxPixelLayoutRaw:
        return RawFormat(used, info.BayerPattern);
    case LrxPixelLayoutRawPacked:
        return used == 12 ? ByPattern(info.BayerPattern, BayerRG12Packed, BayerGB12Packed, BayerGR12Packed,
                                      BayerBG12Packed)
                          : 0;
    case LrxPixelLayoutRgb:
        return ColourFormat(used, 3, Rgb8, Rgb10, Rgb12, Rgb16);
    case LrxPixelLayoutBgr:
        return ColourFormat(used, 3, Bgr8, Bgr10, Bgr12, Bgr16);
    case LrxPixelLayoutRgba:
        return ColourFormat(used, 4, Rgba8, Rgba10, Rgba12, Rgba16);
    case LrxPixelLayoutBgra:
        return ColourFormat(used, 4, Bgra8, Bgra10, Bgra12, Bgra16);
    // The three YUV layouts map directly to one code, without checking the bit counts.
    case LrxPixelLayoutYuv411:
        return Yuv411;
    case LrxPixelLayoutYuv422:
        return Yuv422;
    case LrxPixelLayoutYuv444:
        return Yuv444;
    case LrxPixelLayoutMonoLsbPacked:
        return used == 10 ? Mono10p : (used == 12 ? Mono12p : 0);
    case LrxPixelLayoutRawLsbPacked:
        return RawLsbPackedFormat(used, info.BayerPattern);
    default:
        return 0;
    }
}

} // namespace

// The null test must come first because Size is read through the pointer. Size is compared for
// equality, so a larger record is refused as well as a smaller one.
LrxErrorType CheckImageRecord(const LrxImage* image) noexcept
{
    if (image == nullptr) {
        return LrxErrorInvalidParameter;
    }
    if (image->Size != kImageRecordSize) {
        return LrxErrorInvalidStructSize;
    }
    return LrxErrorSuccess;
}

// Fills the record in steps, so a failure after the Size check leaves part of it written: the
// geometry is stored before the code is judged. Callers should use the record only on
// LrxErrorSuccess.
LrxErrorType SetImageInfoFromPixelFormat(uint32_t pixelFormat, uint32_t width, uint32_t height,
                                         LrxImage* image) noexcept
{
    if (LrxErrorType e = CheckImageRecord(image); e != LrxErrorSuccess) {
        return e;
    }
    SetGeometry(image, width, height);
    LrxPixelInfo& info = image->ImageInfo.PixelInfo;
    // The depth comes from BitsPerPixelOfCode and the remaining properties from the table entry.
    // Both must succeed; a code with a depth but no entry still fails, with BitsPerPixel already
    // stored.
    const uint32_t bitsPerPixel = BitsPerPixelOfCode(pixelFormat);
    if (bitsPerPixel == 0) {
        return LrxErrorInvalidParameter;
    }
    info.BitsPerPixel = bitsPerPixel;
    const PixelFormatEntry* entry = FindPixelFormat(pixelFormat);
    if (entry == nullptr) {
        return LrxErrorInvalidParameter;
    }
    info.BitsUsed = entry->bitsUsed;
    info.BayerPattern = entry->bayerPattern;
    info.PixelLayout = entry->layout;
    info.ColorStandard = entry->colorStandard;
    info.Alignment = 1;
    info.Endianness = 0;
    return LrxErrorSuccess;
}

// Looks the name up before touching the record, so an unknown name leaves it unchanged. Unlike its
// siblings it is not noexcept, since the key and the tables allocate.
LrxErrorType SetImageInfoFromString(const char* imageFormat, uint32_t width, uint32_t height, LrxImage* image)
{
    if (imageFormat == nullptr) {
        return LrxErrorInvalidParameter;
    }
    if (LrxErrorType e = CheckImageRecord(image); e != LrxErrorSuccess) {
        return e;
    }
    static constexpr char kProductPrefix[] = "Lrx";
    // sizeof counts the terminating zero, hence the subtraction: 4 - 1 = 3 characters to compare
    // and skip.
    constexpr size_t kPrefixLength = sizeof(kProductPrefix) - 1;
    const char* name = imageFormat;
    // The prefix is optional, matched in any case and removed once, so "LrxMono8" and "mono8"
    // search for the same key.
    if (strncasecmp(name, kProductPrefix, kPrefixLength) == 0) {
        name += kPrefixLength;
    }
    const FormatNameTables& tables = FormatNameTables::Instance();
    const std::string key(name);
    // Short names are tried first and win if a name is in both tables. They fill the record from
    // the table row without going through a pixel format code.
    if (const ShortFormat* format = tables.FindShortName(key)) {
        SetGeometry(image, width, height);
        LrxPixelInfo& info = image->ImageInfo.PixelInfo;
        info.BitsPerPixel = format->bitsPerPixel;
        info.BitsUsed = format->bitsUsed;
        info.Alignment = 1;
        info.Endianness = 0;
        info.PixelLayout = format->layout;
        info.BayerPattern = LrxBayerPatternNone;
        info.ColorStandard = format->colorStandard;
        return LrxErrorSuccess;
    }
    uint32_t code = 0;
    if (tables.FindPixelFormatName(key, &code)) {
        // The record check is repeated inside this call, with the same outcome.
        return SetImageInfoFromPixelFormat(code, width, height, image);
    }
    return LrxErrorInvalidParameter;
}

// Here bitsPerPixel means bits per channel, 8 or 16; other values leave output at 0 and are
// refused. The result is written only on success.
LrxErrorType ChooseOutputPixelFormat(uint32_t inputPixelFormat, uint32_t outputPixelLayout,
                                     uint32_t bitsPerPixel, uint32_t* outputPixelFormat) noexcept
{
    using namespace pfnc;
    uint32_t output = 0;
    if (bitsPerPixel == 8) {
        // Narrowing these wide colour inputs to 8 bits per channel is refused. For other inputs
        // the 8-bit result depends on the layout alone, so BayerRG8 and Mono12 both give Rgb8 for
        // the RGB layout.
        if (IsOneOf(inputPixelFormat, {Rgb10, Rgb12, Rgb16, Bgr10, Bgr12, Bgr16, Rgba10, Rgba12, Rgba16,
                                       Bgra10, Bgra12, Bgra16})) {
            return LrxErrorNotImplemented;
        }
        output = OutputForLayout(outputPixelLayout, Mono8, Rgb8, Bgr8, Rgba8, Bgra8);
    } else if (bitsPerPixel == 16) {
        // At 16 bits per channel the output keeps the input's own depth: BayerRG12p with the BGRA
        // layout gives Bgra12, not Bgra16. Colour and 8-bit inputs appear in no row and so end as
        // not implemented.
        const WideOutputs kDepths[] = {
            {{Mono10, Mono10p, BayerGR10, BayerRG10, BayerGB10, BayerBG10, BayerGR10p, BayerRG10p, BayerGB10p,
              BayerBG10p},
             Mono10,
             Rgb10,
             Bgr10,
             Rgba10,
             Bgra10},
            {{Mono12, Mono12Packed, Mono12p, BayerGR12, BayerRG12, BayerGB12, BayerBG12, BayerGR12Packed,
              BayerRG12Packed, BayerGB12Packed, BayerBG12Packed, BayerGR12p, BayerRG12p, BayerGB12p,
              BayerBG12p},
             Mono12,
             Rgb12,
             Bgr12,
             Rgba12,
             Bgra12},
            {{Mono14}, Mono14, Rgb14, Bgr14, Rgba14, Bgra14},
            {{Mono16, BayerGR16, BayerRG16, BayerGB16, BayerBG16}, Mono16, Rgb16, Bgr16, Rgba16, Bgra16},
        };
        for (const WideOutputs& depth : kDepths) {
            if (IsOneOf(inputPixelFormat, depth.inputs)) {
                output = OutputForLayout(outputPixelLayout, depth.mono, depth.rgb, depth.bgr, depth.rgba,
                                         depth.bgra);
                // The rows share no input code, so the first match settles it, even when the
                // layout then yields 0.
                break;
            }
        }
    }
    if (output == 0) {
        return LrxErrorNotImplemented;
    }
    *outputPixelFormat = output;
    return LrxErrorSuccess;
}

LrxErrorType PixelFormatFromPixelInfo(const LrxPixelInfo& pixelInfo, uint32_t* pixelFormat) noexcept
{
    // These two values are refused before the lookup because FormatFromPixelInfo reads neither
    // field and would otherwise return a code that ignores them.
    if (pixelInfo.Alignment == 0 || pixelInfo.Endianness == 1) {
        return LrxErrorInvalidParameter;
    }
    const uint32_t format = FormatFromPixelInfo(pixelInfo);
    if (format == 0) {
        return LrxErrorInvalidParameter;
    }
    *pixelFormat = format;
    return LrxErrorSuccess;
}

// Settles the output code first and writes the record last, so an unsupported conversion leaves
// the record untouched.
LrxErrorType SetImageInfoFromInputParameters(uint32_t inputPixelFormat, uint32_t width, uint32_t height,
                                             uint32_t outputPixelLayout, uint32_t bitsPerPixel,
                                             LrxImage* outputImage) noexcept
{
    using namespace pfnc;
    if (LrxErrorType e = CheckImageRecord(outputImage); e != LrxErrorSuccess) {
        return e;
    }
    uint32_t output = 0;
    // YUV 4:2:2 is handled apart from the depth tables, and bitsPerPixel is not read on this path.
    if (outputPixelLayout == LrxPixelLayoutYuv422) {
        // Only 8-bit grey and Bayer input demosaic or expand to U, Y, V, Y.
        if (!IsOneOf(inputPixelFormat, {Mono8, BayerGR8, BayerRG8, BayerGB8, BayerBG8})) {
            return LrxErrorNotImplemented;
        }
        output = Yuv422;
    } else if (outputPixelLayout == LrxPixelLayoutYuv411 || outputPixelLayout == LrxPixelLayoutYuv444) {
        return LrxErrorNotImplemented;
    } else if (LrxErrorType e =
                   ChooseOutputPixelFormat(inputPixelFormat, outputPixelLayout, bitsPerPixel, &output);
               e != LrxErrorSuccess) {
        return e;
    }
    return SetImageInfoFromPixelFormat(output, width, height, outputImage);
}

// Null pointers are tested for both records before either Size, so a null output is reported ahead
// of a wrong input Size.
LrxErrorType SetImageInfoFromInputImage(const LrxImage* inputImage, uint32_t outputPixelLayout,
                                        uint32_t bitsPerPixel, LrxImage* outputImage) noexcept
{
    if (inputImage == nullptr || outputImage == nullptr) {
        return LrxErrorInvalidParameter;
    }
    // The input's Size is checked before any other field of it is read.
    if (LrxErrorType e = CheckImageRecord(inputImage); e != LrxErrorSuccess) {
        return e;
    }
    if (LrxErrorType e = CheckImageRecord(outputImage); e != LrxErrorSuccess) {
        return e;
    }
    uint32_t input = 0;
    if (PixelFormatFromPixelInfo(inputImage->ImageInfo.PixelInfo, &input) != LrxErrorSuccess) {
        return LrxErrorInvalidParameter;
    }
    // Width and height are passed by value and the input's format is already reduced to a code, so
    // both pointers may name the same record.
    return SetImageInfoFromInputParameters(input, inputImage->ImageInfo.Width, inputImage->ImageInfo.Height,
                                           outputPixelLayout, bitsPerPixel, outputImage);
}

} // namespace lrx::imgtf

using namespace lrx::imgtf;

// The exports add nothing but GuardedCall around the body. The lambda captures the arguments by
// reference, so it must not outlive the call.
extern "C" LrxErrorType LrxSetImageInfoFromPixelFormat(uint32_t pixelFormat, uint32_t width, uint32_t height,
                                                       LrxImage* image)
{
    return GuardedCall([&] { return SetImageInfoFromPixelFormat(pixelFormat, width, height, image); });
}

// The body behind this export can throw, so it must stay inside the guard.
extern "C" LrxErrorType LrxSetImageInfoFromString(const char* imageFormat, uint32_t width, uint32_t height,
                                                  LrxImage* image)
{
    return GuardedCall([&] { return SetImageInfoFromString(imageFormat, width, height, image); });
}

extern "C" LrxErrorType LrxSetImageInfoFromInputParameters(uint32_t inputPixelFormat, uint32_t width,
                                                           uint32_t height, uint32_t outputPixelLayout,
                                                           uint32_t bitsPerPixel, LrxImage* outputImage)
{
    return GuardedCall([&] {
        return SetImageInfoFromInputParameters(inputPixelFormat, width, height, outputPixelLayout,
                                               bitsPerPixel, outputImage);
    });
}

extern "C" LrxErrorType LrxSetImageInfoFromInputImage(const LrxImage* inputImage, uint32_t outputPixelLayout,
                                                      uint32_t bitsPerPixel, LrxImage* outputImage)
{
    return GuardedCall(
        [&] { return SetImageInfoFromInputImage(inputImage, outputPixelLayout, bitsPerPixel, outputImage); });
}
