/*
 * Chooses and runs the colour correction kernel for a source image and a destination format. The
 * destination is first reduced to a code and the float matrix to fixed point; then the source
 * layout and bit depth select a Bayer kernel, the 16-bit route table or the RGB-family loop. The
 * kernels check nothing themselves, so the geometry, pattern and bit-depth tests here establish
 * their preconditions and have to come before each call. Failures are reported as error codes
 * before a kernel has written a pixel.
 */
#include "ColourCorrectionPath.h"

#include "BayerLayout.h"
#include "ColourCorrectionKernels.h"
#include "ColourMatrixRows.h"
#include "DestinationCode.h"
#include "VectorTargets.h"

#include <cstddef>

namespace lrx::imgtf {

namespace {

using RgbOffsets = RgbBytes;

// Byte positions of red, green and blue within a pixel, then the pixel size. The default stands
// for BGRA, which holds because the caller's switch lets just the four RGB-family layouts through.
RgbOffsets OffsetsOfLayout(uint32_t layout)
{
    switch (layout) {
    case LrxPixelLayoutRgb:
        return {0, 1, 2, 3};
    case LrxPixelLayoutBgr:
        return {2, 1, 0, 3};
    case LrxPixelLayoutRgba:
        return {0, 1, 2, 4};
    default:
        return {2, 1, 0, 4}; // BGRA
    }
}

// The same for the destination. Any unlisted code is treated as RGBA8, so the caller must reject
// other codes beforehand.
RgbOffsets OffsetsOfTarget(uint32_t code)
{
    switch (code) {
    case kDestBgr8:
        return {2, 1, 0, 3};
    case kDestBgra8:
        return {2, 1, 0, 4};
    case kDestRgb8:
        return {0, 1, 2, 3};
    default:
        return {0, 1, 2, 4}; // RGBA8
    }
}

// RGB-family 8-bit source to RGB-family 8-bit target; the fourth byte of a
// 4-byte target is never written.
void CorrectRgbFamily(uint8_t* dst, const uint8_t* src, size_t pixels, RgbOffsets in, RgbOffsets out,
                      const FixedPointColorMatrix& m)
{
    // The vector routine returns how many leading pixels it finished, or 0 is used when it may not
    // run. Both pointers advance by that many pixels, each with its own step, since source and
    // target may differ in pixel size.
    const size_t done = HasSsse3() && MatrixFitsVectorRows8(m) ? CorrectRgb8PixelsVector(dst, src, pixels, in, out, m) : 0;
    src += done * in.step;
    dst += done * out.step;
    for (size_t i = done; i < pixels; ++i, src += in.step, dst += out.step) {
        const CorrectedPixel c = CorrectPixel(m, src[in.red], src[in.green], src[in.blue], 255);
        dst[out.red] = static_cast<uint8_t>(c.Red);
        dst[out.green] = static_cast<uint8_t>(c.Green);
        dst[out.blue] = static_cast<uint8_t>(c.Blue);
    }
}

bool ValidBayerGeometry(uint32_t width, uint32_t height, uint32_t pattern)
{
    // The 2x2 window and the packed pairs rely on even dimensions, and the pattern must be 0..3
    // before it is translated. A width of 2 passes here, which is why the BGR16 route tests for 4
    // separately.
    return width != 0 && height != 0 && width % 2 == 0 && height % 2 == 0 && pattern <= 3;
}

using Raw16Kernel = void (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t,
                             const FixedPointColorMatrix&, Raw16Decoding);

// A null kernel marks a destination code without a route.
struct Raw16MatrixRoute
{
    Raw16Kernel kernel;
    uint32_t requiredBitsUsed; // 0: any
};

// Routes of Bayer sources in 16-bit words by destination code (BGR16 apart).
Raw16MatrixRoute Raw16MatrixRouteOf(uint32_t code)
{
    // The 8-bit targets take any source depth. The others demand a source whose used bits equal
    // the target depth, so 12 used bits cannot go to Mono10. BGR16 would end in the default and be
    // refused, so it has to be handled before this lookup.
    switch (code) {
    case kDestMono8:
        return {ApplyColorCorrectionMatrixRaw16ToMono8, 0};
    case kDestMono8Rec709:
        return {ApplyColorCorrectionMatrixRaw16ToMono8Rec709, 0};
    case kDestMono16:
        return {ApplyColorCorrectionMatrixRaw16ToMono16, 16};
    case kDestMono16Rec709:
        return {ApplyColorCorrectionMatrixRaw16ToMono16Rec709, 16};
    case kDestBgra16:
        return {ApplyColorCorrectionMatrixRaw16ToBgra16, 16};
    case kDestRgba16:
        return {ApplyColorCorrectionMatrixRaw16ToRgba16, 16};
    case kDestMono10:
        return {ApplyColorCorrectionMatrixRaw16ToMono10, 10};
    case kDestMono10Rec709:
        return {ApplyColorCorrectionMatrixRaw16ToMono10Rec709, 10};
    case kDestBgr10:
        return {ApplyColorCorrectionMatrixRaw16ToBgr10, 10};
    case kDestBgra10:
        return {ApplyColorCorrectionMatrixRaw16ToBgra10, 10};
    case kDestRgb10:
        return {ApplyColorCorrectionMatrixRaw16ToRgb10, 10};
    case kDestRgba10:
        return {ApplyColorCorrectionMatrixRaw16ToRgba10, 10};
    case kDestMono12:
        return {ApplyColorCorrectionMatrixRaw16ToMono12, 12};
    case kDestMono12Rec709:
        return {ApplyColorCorrectionMatrixRaw16ToMono12Rec709, 12};
    case kDestBgr12:
        return {ApplyColorCorrectionMatrixRaw16ToBgr12, 12};
    case kDestBgra12:
        return {ApplyColorCorrectionMatrixRaw16ToBgra12, 12};
    case kDestRgb12:
        return {ApplyColorCorrectionMatrixRaw16ToRgb12, 12};
    case kDestRgba12:
        return {ApplyColorCorrectionMatrixRaw16ToRgba12, 12};
    default:
        return {nullptr, 0};
    }
}

// Samples are brought to full 16-bit scale the way the plain 16-bit demosaicing
// does: used bits at the bottom (alignment 1) move up by 16 - used bits.
LrxErrorType DecodingOf(const LrxPixelInfo& info, Raw16Decoding* decoding)
{
    // Both fields are accepted as 0 or 1; other values are reported as not implemented rather than
    // as invalid.
    if (info.Alignment > 1 || info.Endianness > 1) {
        return LrxErrorNotImplemented;
    }
    decoding->BigEndian = info.Endianness == 1;
    decoding->Shift = 0;
    if (info.Alignment == 1) {
        // The range test keeps the unsigned subtraction below from wrapping and the shift within
        // 0..8. Twelve used bits give a shift of 4, so 0x0ABC becomes 0xABC0. With alignment 0 the
        // words are used as they are and BitsUsed is not examined here.
        if (info.BitsUsed < 8 || info.BitsUsed > 16) {
            return LrxErrorInvalidParameter;
        }
        decoding->Shift = 16 - info.BitsUsed;
    }
    return LrxErrorSuccess;
}

LrxErrorType CorrectRaw16(uint8_t* dst, const uint8_t* src, const LrxImageInfo& info, uint32_t code,
                          uint32_t pattern, const FixedPointColorMatrix& m)
{
    const uint32_t width = info.Width, height = info.Height, used = info.PixelInfo.BitsUsed;
    if (code == kDestBgr16) {
        // The target keeps the source's own range: the used bits set the scale,
        // and the edge rule needs a column width - 3.
        if (width < 4 || used < 8 || used > 16) {
            return LrxErrorInvalidParameter;
        }
        Raw16Decoding decoding;
        if (const LrxErrorType rc = DecodingOf(info.PixelInfo, &decoding); rc != LrxErrorSuccess) {
            return rc;
        }
        // Ten used bits give a downShift of 6, which undoes the normalisation and leaves the
        // output in 0..1023 scale, although the matrix may push values beyond that.
        DebayerRaw16ToBgr16Matrix_2x2(dst, src, width, height, pattern, m, decoding, 16 - used);
        return LrxErrorSuccess;
    }
    const Raw16MatrixRoute route = Raw16MatrixRouteOf(code);
    // The order decides the error code: an unknown target is an invalid parameter, while a known
    // target with the wrong source depth is not implemented. Alignment and endianness are looked
    // at last.
    if (route.kernel == nullptr) {
        return LrxErrorInvalidParameter;
    }
    if (route.requiredBitsUsed != 0 && used != route.requiredBitsUsed) {
        return LrxErrorNotImplemented;
    }
    Raw16Decoding decoding;
    if (const LrxErrorType rc = DecodingOf(info.PixelInfo, &decoding); rc != LrxErrorSuccess) {
        return rc;
    }
    route.kernel(dst, src, width, height, pattern, m, decoding);
    return LrxErrorSuccess;
}

} // namespace

LrxErrorType ApplyColorCorrectionMatrix(const LrxImage& source, LrxImage& destination, const float matrix[9])
{
    uint32_t code = 0;
    // The destination is judged first, so its error takes precedence over problems with the matrix
    // or the source.
    if (const LrxErrorType rc = ComputeDestinationCode(destination, &code); rc != LrxErrorSuccess) {
        return rc;
    }
    const LrxImageInfo& info = source.ImageInfo;
    const LrxPixelInfo& pixel = info.PixelInfo;
    const bool raw8 = pixel.PixelLayout == LrxPixelLayoutRaw && pixel.BitsPerPixel == 8;
    FixedPointColorMatrix m;
    // The tag passed to the conversion separates unpacked 8-bit Bayer sources from all others,
    // including 8-bit RGB. A matrix that cannot be converted is refused before the source layout
    // is examined.
    if (!MakeFixedPointColorMatrix(matrix, raw8 ? kColorMatrixTagRaw8 : kColorMatrixTagOther, &m)) {
        return LrxErrorInvalidParameter;
    }
    auto* dst = static_cast<uint8_t*>(destination.Data);
    const auto* src = static_cast<const uint8_t*>(source.Data);
    const uint32_t width = info.Width, height = info.Height;

    switch (pixel.PixelLayout) {
    case LrxPixelLayoutRaw:
    case LrxPixelLayoutRawPacked: {
        if (!ValidBayerGeometry(width, height, pixel.BayerPattern)) {
            return LrxErrorInvalidParameter;
        }
        // The kernels use their own numbering of the patterns, so the image's word must be
        // translated and not passed on directly.
        const uint32_t pattern = KernelPatternFromBayerWord(pixel.BayerPattern);
        if (pixel.PixelLayout == LrxPixelLayoutRawPacked) {
            if (pixel.BitsPerPixel != 12) {
                return LrxErrorInvalidParameter;
            }
            if (code == kDestBgr8) {
                ApplyColorCorrectionMatrixRaw12PackedToBgr8(dst, src, width, height, pattern, m);
            } else if (code == kDestBgr16) {
                DebayerRaw12PackedToBgr16Matrix_2x2(dst, src, width, height, pattern, m);
            } else {
                return LrxErrorInvalidParameter;
            }
            return LrxErrorSuccess;
        }
        if (pixel.BitsPerPixel == 16) {
            // Sixteen-bit words have further conditions on used bits, alignment and byte order,
            // which CorrectRaw16 checks before it picks a kernel.
            return CorrectRaw16(dst, src, info, code, pattern, m);
        }
        if (pixel.BitsPerPixel != 8) {
            return LrxErrorInvalidParameter;
        }
        // Unpacked 8-bit Bayer data has four targets; four-byte colour formats are refused here,
        // though RGB-family sources may use them.
        switch (code) {
        case kDestMono8:
            DebayerRaw8ToMono8Matrix_2x2(dst, src, width, height, pattern, m);
            break;
        case kDestMono8Rec709:
            DebayerRaw8ToMono8Rec709Matrix_2x2(dst, src, width, height, pattern, m);
            break;
        case kDestBgr8:
            DebayerRaw8ToBgr8Matrix_2x2(dst, src, width, height, pattern, m);
            break;
        case kDestRgb8:
            ApplyColorCorrectionMatrixRaw8ToRgb8(dst, src, width, height, pattern, m);
            break;
        default:
            return LrxErrorInvalidParameter;
        }
        return LrxErrorSuccess;
    }
    case LrxPixelLayoutRgb:
    case LrxPixelLayoutBgr:
    case LrxPixelLayoutRgba:
    case LrxPixelLayoutBgra: {
        const bool fourBytes =
            pixel.PixelLayout == LrxPixelLayoutRgba || pixel.PixelLayout == LrxPixelLayoutBgra;
        // The declared depth must match the layout, since the loop steps by 3 or 4 bytes according
        // to the layout alone.
        if (pixel.BitsPerPixel != (fourBytes ? 32u : 24u)) {
            return LrxErrorInvalidParameter;
        }
        // This filter is what makes the RGBA8 default in OffsetsOfTarget correct.
        if (code != kDestBgr8 && code != kDestBgra8 && code != kDestRgb8 && code != kDestRgba8) {
            return LrxErrorInvalidParameter;
        }
        // Rows are dense, so the image is processed as one run of pixels. Widening `width` first
        // keeps the product from wrapping in 32 bits where size_t is 64 bits: 70000 x 70000 is 4.9
        // billion.
        CorrectRgbFamily(dst, src, size_t{width} * height, OffsetsOfLayout(pixel.PixelLayout),
                         OffsetsOfTarget(code), m);
        return LrxErrorSuccess;
    }
    default:
        return LrxErrorInvalidParameter;
    }
}

} // namespace lrx::imgtf
