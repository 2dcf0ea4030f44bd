#include "DestinationCode.h"

#include <cstddef>

namespace lrx::imgtf {
namespace {

constexpr uint32_t kBytesPerPixel[kDestinationCodeCount] = {
    1, 3, 4, 3, 4, 1, 2, // 0..6
    2, 2, 6, 6,          // 7..10
    2, 2, 2, 2, 2, 2,    // 11..16
    6, 6, 6, 8, 8, 8, 8, // 17..23
    6, 6, 6, 8, 8, 8, 8, // 24..30
};

// 16-bit channels are written as little-endian words with the value at the
// low end; any other word layout is a target we do not write.
bool WordLayoutSupported(const LrxPixelInfo& info)
{
    return info.Endianness != 1 && info.Alignment != 0;
}

// Picks codes[i] where usedBits == used[i]; -7 when none matches.
template <size_t N>
LrxErrorType ByUsedBits(uint32_t usedBits, const uint32_t (&used)[N], const uint32_t (&codes)[N],
                        uint32_t* code)
{
    for (size_t i = 0; i < N; ++i) {
        if (usedBits == used[i]) {
            *code = codes[i];
            return LrxErrorSuccess;
        }
    }
    return LrxErrorInvalidParameter;
}

LrxErrorType ResolveMono(const LrxPixelInfo& info, uint32_t* code)
{
    bool rec709 = false;
    if (info.ColorStandard == LrxColorStandardRec709) {
        rec709 = true;
    } else if (info.ColorStandard != LrxColorStandardRec601 &&
               info.ColorStandard != LrxColorStandardRec601Mono) {
        return LrxErrorInvalidParameter;
    }
    if (info.BitsPerPixel == 8) {
        *code = rec709 ? kDestMono8Rec709 : kDestMono8;
        return LrxErrorSuccess;
    }
    if (info.BitsPerPixel != 16) {
        return LrxErrorInvalidParameter;
    }
    if (!WordLayoutSupported(info)) {
        return LrxErrorNotImplemented;
    }
    static constexpr uint32_t kUsed[] = {10, 12, 14, 16};
    static constexpr uint32_t kRec601[] = {kDestMono10, kDestMono12, kDestMono14, kDestMono16};
    static constexpr uint32_t kRec709[] = {kDestMono10Rec709, kDestMono12Rec709, kDestMono14Rec709,
                                           kDestMono16Rec709};
    // An unsupported depth of a mono word is a target we do not write, not a bad record.
    return ByUsedBits(info.BitsUsed, kUsed, rec709 ? kRec709 : kRec601, code) == LrxErrorSuccess
               ? LrxErrorSuccess
               : LrxErrorNotImplemented;
}

// Layouts 4..7: 8-bit channels at narrowBits per pixel, else 16-bit words at
// wideBits per pixel with the code picked by the used bits.
template <size_t N>
LrxErrorType ResolveColour(const LrxPixelInfo& info, uint32_t narrowBits, uint32_t narrowCode,
                           uint32_t wideBits, const uint32_t (&used)[N], const uint32_t (&codes)[N],
                           uint32_t* code)
{
    if (info.BitsPerPixel == narrowBits) {
        *code = narrowCode;
        return LrxErrorSuccess;
    }
    if (info.BitsPerPixel != wideBits) {
        return LrxErrorInvalidParameter;
    }
    if (!WordLayoutSupported(info)) {
        return LrxErrorNotImplemented;
    }
    return ByUsedBits(info.BitsUsed, used, codes, code);
}

} // namespace

uint32_t DestinationBytesPerPixel(uint32_t code) noexcept
{
    return code < kDestinationCodeCount ? kBytesPerPixel[code] : 0;
}

LrxErrorType ComputeDestinationCode(const LrxImage& destination, uint32_t* code) noexcept
{
    const LrxPixelInfo& info = destination.ImageInfo.PixelInfo;
    static constexpr uint32_t kUsed3[] = {30, 36, 42, 48};
    static constexpr uint32_t kUsed4[] = {40, 48, 56, 64};
    static constexpr uint32_t kRgb[] = {kDestRgb10, kDestRgb12, kDestRgb14, kDestRgb16};
    static constexpr uint32_t kBgr[] = {kDestBgr10, kDestBgr12, kDestBgr14, kDestBgr16};
    static constexpr uint32_t kRgba[] = {kDestRgba10, kDestRgba12, kDestRgba14, kDestRgba16};
    static constexpr uint32_t kBgra[] = {kDestBgra10, kDestBgra12, kDestBgra14, kDestBgra16};
    switch (info.PixelLayout) {
    case LrxPixelLayoutMono:
        return ResolveMono(info, code);
    case LrxPixelLayoutRgb:
        return ResolveColour(info, 24, kDestRgb8, 48, kUsed3, kRgb, code);
    case LrxPixelLayoutBgr:
        return ResolveColour(info, 24, kDestBgr8, 48, kUsed3, kBgr, code);
    case LrxPixelLayoutRgba:
        return ResolveColour(info, 32, kDestRgba8, 64, kUsed4, kRgba, code);
    case LrxPixelLayoutBgra:
        return ResolveColour(info, 32, kDestBgra8, 64, kUsed4, kBgra, code);
    case LrxPixelLayoutYuv422:
        // The writers assume four bytes per pixel pair; a record saying otherwise is not this target.
        if (info.BitsPerPixel != 16) {
            return LrxErrorInvalidParameter;
        }
        *code = kDestYuv422;
        return LrxErrorSuccess;
    default:
        return LrxErrorInvalidParameter;
    }
}

} // namespace lrx::imgtf
