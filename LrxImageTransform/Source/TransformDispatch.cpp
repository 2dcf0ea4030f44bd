// The transform export: checks the two records, scans the parameters and
// hands the work to exactly one converter, demosaicing dispatcher or the
// colour-correction path.
#include "ApiGuard.h"
#include "ColourCorrectionPath.h"
#include "Demosaic10Packed2x2.h"
#include "Demosaic12Packed2x2.h"
#include "Demosaic12p2x2.h"
#include "DemosaicDispatch.h"
#include "DestinationCode.h"
#include "ImageInfo.h"
#include "PixelConverters.h"
#include "YuvConverters.h"

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

namespace {

// What the parameter list asks for: a colour matrix wins over everything
// else; otherwise the first debayer mode counts (2x2 without one).
struct TransformRequest
{
    // Points into the caller's parameter record, not at a copy, so it is good only while that
    // record stays alive and unchanged. Null means no colour correction was asked for.
    const float* matrix = nullptr;
    // Held as the caller gave it, unchecked; the raw branches of Dispatch that use it judge the
    // value.
    uint32_t debayerMode = LrxDebayerMode2x2;
    // Tells an explicit request for 2x2 from the default of the same value, so that a later mode
    // cannot replace the first one.
    bool debayerModeGiven = false;
};

// Walks the list once and stops at the first matrix, even when a debayer mode came before it. For
// example, 3x3 followed by LCAA yields 3x3, while 3x3 followed by a matrix yields the matrix.
// Records of other types, gamma among them, are passed over without an error.
TransformRequest ScanParameters(const LrxTransformInfo* parameters, uint32_t count)
{
    TransformRequest request;
    // A null list gives the defaults whatever count says, so count is never used to index it.
    if (parameters == nullptr) {
        return request;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const LrxTransformInfo& p = parameters[i];
        if (p.TransformType == LrxTransformTypeColorCorrectionMatrix) {
            request.matrix = p.Parameter.Matrix;
            return request;
        }
        if (p.TransformType == LrxTransformTypeDebayerMode && !request.debayerModeGiven) {
            request.debayerMode = p.Parameter.DebayerMode;
            request.debayerModeGiven = true;
        }
    }
    return request;
}

using Raw8Dispatcher = LrxErrorType (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);

// Null stands for an unknown mode; the caller must test for it before calling through the pointer.
Raw8Dispatcher Raw8DispatcherOf(uint32_t mode)
{
    switch (mode) {
    case LrxDebayerMode2x2:
        return DebayerRaw8_2x2;
    case LrxDebayerMode3x3:
        return DebayerRaw8_3x3;
    case LrxDebayerModeLcaa:
        return DebayerRaw8_Lcaa;
    case LrxDebayerModeLcaaV:
        return DebayerRaw8_LcaaV;
    case LrxDebayerModeYuv422:
        return DebayerRaw8_Yuv422;
    default:
        return nullptr;
    }
}

// Picks the converter by the bits used within the 16-bit word, after testing the destination
// record. The destination test comes first and does not look at code, so it holds for 8-bit
// targets too.
LrxErrorType ConvertMonoWords(uint8_t* dst, const uint8_t* src, size_t pixels, uint32_t code,
                              const LrxPixelInfo& in, const LrxPixelInfo& out)
{
    // Every 16-bit target is a little-endian word with its value at the low end.
    if (out.Endianness != 0 || out.Alignment != 1) {
        return LrxErrorNotImplemented;
    }
    // The 10, 12 and 14-bit converters are reached only with this one word form; other forms of
    // those depths are answered with NotImplemented.
    const bool lowLittleEndian = in.Alignment == 1 && in.Endianness == 0;
    switch (in.BitsUsed) {
    case 10:
        return lowLittleEndian ? ConvertMono10(dst, src, pixels, code) : LrxErrorNotImplemented;
    case 12:
        return lowLittleEndian ? ConvertMono12(dst, src, pixels, code) : LrxErrorNotImplemented;
    case 14:
        return lowLittleEndian ? ConvertMono14(dst, src, pixels, code) : LrxErrorNotImplemented;
    case 16:
        // Sixteen used bits fill the whole word, so alignment makes no difference and only the
        // byte order is tested.
        return in.Endianness == 0 ? ConvertMono16(dst, src, pixels, code) : LrxErrorNotImplemented;
    default:
        return ConvertMonoAnyDepth(dst, src, pixels, code, WordLayoutOf(in, false));
    }
}

// Relies on the checks in LrxImageTransform: data pointers that are not null, equal dimensions and
// a pixel count from 1 to UINT32_MAX. The destination is judged before the source, so if both are
// unsupported the caller gets the destination's error.
LrxErrorType Dispatch(const LrxImage& source, LrxImage& destination, const TransformRequest& request)
{
    uint32_t code = 0;
    if (const LrxErrorType rc = ComputeDestinationCode(destination, &code); rc != LrxErrorSuccess) {
        return rc;
    }
    const uint32_t width = source.ImageInfo.Width, height = source.ImageInfo.Height;
    // Two neighbouring pixels share one U and one V in 4:2:2, so an odd row would end in half a
    // pair.
    if (code == kDestYuv422 && width % 2 != 0) {
        return LrxErrorInvalidParameter;
    }
    const LrxPixelInfo& in = source.ImageInfo.PixelInfo;
    const uint32_t bits = in.BitsPerPixel;
    // Widened before multiplying, so the product is not formed in 32 bits.
    const size_t pixels = size_t{width} * height;
    auto* dst = static_cast<uint8_t*>(destination.Data);
    const auto* src = static_cast<const uint8_t*>(source.Data);

    switch (in.PixelLayout) {
    case LrxPixelLayoutMono:
        if (bits == 8) {
            return ConvertMono8(dst, src, pixels, code);
        }
        if (bits == 16) {
            return ConvertMonoWords(dst, src, pixels, code, in, destination.ImageInfo.PixelInfo);
        }
        return LrxErrorInvalidParameter;
    case LrxPixelLayoutMonoPacked:
        if (in.Endianness != 0) {
            return LrxErrorNotImplemented;
        }
        return bits == 12 ? ConvertMono12Packed(dst, src, pixels, code) : LrxErrorInvalidParameter;
    case LrxPixelLayoutRaw:
        if (bits == 8) {
            const Raw8Dispatcher dispatcher = Raw8DispatcherOf(request.debayerMode);
            return dispatcher == nullptr ? LrxErrorInvalidParameter
                                         : dispatcher(dst, src, width, height, code, in.BayerPattern);
        }
        if (bits == 16) {
            // Sources of 16 bits per pixel are always demosaiced 2x2.
            if (in.Endianness == 1 && in.BitsUsed == 16 && code != kDestBgr16) {
                return DebayerRaw16BigEndian_2x2(dst, src, width, height, code, in.BayerPattern);
            }
            // Takes what the branch above declines: little-endian words, big-endian words whose
            // used bits are not 16, and the BGR16 target.
            return DebayerRaw16_2x2(dst, src, width, height, code, WordLayoutOf(in, true));
        }
        return LrxErrorInvalidParameter;
    case LrxPixelLayoutRawPacked:
        return bits == 12
                   ? DebayerRaw12Packed_2x2(dst, src, width, height, code, in.BayerPattern, in.BitsUsed)
                   : LrxErrorInvalidParameter;
    case LrxPixelLayoutRgb:
        return bits == 24 ? ConvertRgb8(dst, src, pixels, code) : LrxErrorInvalidParameter;
    case LrxPixelLayoutBgr:
        return bits == 24 ? ConvertBgr8(dst, src, pixels, code) : LrxErrorInvalidParameter;
    case LrxPixelLayoutRgba:
        return bits == 32 ? ConvertRgba8(dst, src, pixels, code) : LrxErrorInvalidParameter;
    case LrxPixelLayoutBgra:
        return bits == 32 ? ConvertBgra8(dst, src, pixels, code) : LrxErrorInvalidParameter;
    case LrxPixelLayoutYuv411:
    case LrxPixelLayoutYuv411_Yyuyyv:
        // Four pixels share one U and one V in six bytes, hence 12 bits per pixel. The converter
        // gets only a total pixel count, so the width must be a multiple of 4 to keep groups from
        // running across row ends: 8x2 makes 4 groups in 24 bytes, whereas rows of 6 would split a
        // group.
        if (bits != 12 || width % 4 != 0) {
            return LrxErrorInvalidParameter;
        }
        return ConvertYuv411(dst, src, pixels,
                             in.PixelLayout == LrxPixelLayoutYuv411 ? kYuv411Uyyvyy : kYuv411Yyuyyv, code);
    case LrxPixelLayoutYuv422:
    case LrxPixelLayoutYuv422_Yuyv:
        // The same rule for pairs: two pixels take four bytes, so an even width keeps each pair
        // within its row.
        if (bits != 16 || width % 2 != 0) {
            return LrxErrorInvalidParameter;
        }
        return ConvertYuv422(dst, src, pixels,
                             in.PixelLayout == LrxPixelLayoutYuv422 ? kYuv422Uyvy : kYuv422Yuyv, code);
    case LrxPixelLayoutYuv444:
    case LrxPixelLayoutYuv444_Yuv:
        // Every pixel carries its own U and V here, so the width is free.
        if (bits != 24) {
            return LrxErrorInvalidParameter;
        }
        return ConvertYuv444(dst, src, pixels,
                             in.PixelLayout == LrxPixelLayoutYuv444 ? kYuv444Uyv : kYuv444Yuv, code);
    case LrxPixelLayoutMonoLsbPacked:
        if (in.Endianness != 0) {
            return LrxErrorNotImplemented;
        }
        if (bits == 10) {
            return ConvertMono10p(dst, src, pixels, code);
        }
        return bits == 12 ? ConvertMono12p(dst, src, pixels, code) : LrxErrorInvalidParameter;
    case LrxPixelLayoutRawLsbPacked:
        // Separates unknown modes (InvalidParameter) from known ones this layout does not offer
        // (NotImplemented), before the bit depth is looked at. The comparison takes Yuv422 as the
        // highest mode number, so a new mode numbered above it would be refused as unknown until
        // this line changes.
        if (request.debayerMode > LrxDebayerModeYuv422) {
            return LrxErrorInvalidParameter;
        }
        if (request.debayerMode != LrxDebayerMode2x2) {
            return LrxErrorNotImplemented;
        }
        if (bits == 10) {
            return DebayerRaw10Packed_2x2(dst, src, width, height, code, in.BayerPattern, in.BitsUsed);
        }
        return bits == 12 ? DebayerRaw12p_2x2(dst, src, width, height, code, in.BayerPattern, in.BitsUsed)
                          : LrxErrorInvalidParameter;
    default:
        return LrxErrorInvalidParameter;
    }
}

} // namespace

} // namespace lrx::imgtf

using namespace lrx::imgtf;

extern "C" LrxErrorType LrxImageTransform(const LrxImage* source, LrxImage* destination,
                                          const LrxTransformInfo* parameters, uint32_t parameterCount)
{
    return GuardedCall([&]() -> LrxErrorType {
        if (source == nullptr || destination == nullptr) {
            return LrxErrorInvalidParameter;
        }
        // A record of another size may be laid out differently: read nothing else from it.
        if (source->Size != kImageRecordSize || destination->Size != kImageRecordSize) {
            return LrxErrorInvalidStructSize;
        }
        // Nothing here scales or crops, and the single pixel count computed below serves both
        // images, so their dimensions must match.
        if (source->Data == nullptr || destination->Data == nullptr ||
            source->ImageInfo.Width != destination->ImageInfo.Width ||
            source->ImageInfo.Height != destination->ImageInfo.Height) {
            return LrxErrorInvalidParameter;
        }
        // An image without pixels is refused for every format alike (some converters would take it
        // as nothing to do); kernels count pixels in 32 bits, so a larger image cannot be addressed.
        const uint64_t pixels = uint64_t{source->ImageInfo.Width} * source->ImageInfo.Height;
        // The 64-bit product makes this test meaningful: 65535 x 65537 is exactly UINT32_MAX and
        // passes, while 65536 x 65536 is one more and would have wrapped to 0 in 32 bits.
        if (pixels == 0 || pixels > UINT32_MAX) {
            return LrxErrorInvalidParameter;
        }
        const TransformRequest request = ScanParameters(parameters, parameterCount);
        // The matrix path bypasses Dispatch altogether, including its destination code and layout
        // checks, and any debayer mode in the list has no effect.
        if (request.matrix != nullptr) {
            return ApplyColorCorrectionMatrix(*source, *destination, request.matrix);
        }
        return Dispatch(*source, *destination, request);
    });
}
