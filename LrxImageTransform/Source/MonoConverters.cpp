// Mono8 and mono samples in 16-bit words.
#include "MonoSamples.h"
#include "PixelConverters.h"

#include <cstring>

namespace lrx::imgtf {
namespace {

// Neutral chroma: the YUV converters read it as no colour.
constexpr uint8_t kNeutralChroma = 128;

// Common path of the 10-, 12-, 14- and 16-bit converters, which differ only in the MonoDepth they
// pass. pixelCount counts samples of two bytes, and an empty image is an error, not a no-op.
LrxErrorType ConvertMonoWords(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t code,
                              const MonoDepth& depth)
{
    if (dst == nullptr || src == nullptr || pixelCount == 0) {
        return LrxErrorInvalidParameter;
    }
    // A target listed in the depth's own monoCodes needs no rescaling, so the words are copied as
    // they are; memmove permits overlapping buffers.
    if (IsOneOfPair(code, depth.monoCodes)) {
        std::memmove(dst, src, 2 * pixelCount);
        return LrxErrorSuccess;
    }
    return WriteMonoSamples(dst, pixelCount, code, depth, [src](size_t i) { return LoadLe16(src + 2 * i); },
                            src);
}

} // namespace

// Copies, expands to YUV or hands over to a pixel sink, depending on the target. An empty image is
// refused.
LrxErrorType ConvertMono8(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t destinationCode)
{
    if (dst == nullptr || src == nullptr || pixelCount == 0) {
        return LrxErrorInvalidParameter;
    }
    switch (destinationCode) {
    case kDestMono8:
    case kDestMono8Rec709:
        // A grey source needs no weights; equal pointers make the move a no-op.
        std::memmove(dst, src, pixelCount);
        return LrxErrorSuccess;
    case kDestYuv422:
        // A pair is four bytes: an odd last pixel would have nowhere to go.
        if (pixelCount % 2 != 0) {
            return LrxErrorInvalidParameter;
        }
        // Two grey bytes become four, with the samples in the odd places: 10, 200 turns into 128,
        // 10, 128, 200. The output outgrows the input as the loop advances, so working in place
        // would overwrite samples not yet read.
        for (size_t k = 0; k < pixelCount / 2; ++k) {
            const uint8_t y0 = src[2 * k];
            const uint8_t y1 = src[2 * k + 1];
            uint8_t* d = dst + 4 * k;
            d[0] = kNeutralChroma;
            d[1] = y0;
            d[2] = kNeutralChroma;
            d[3] = y1;
        }
        return LrxErrorSuccess;
    default:
        // WithPixelSink picks the sink for the code, and the generic lambda gives each sink type
        // its own loop. byteAt widens the bytes to 16 bits, the form in which the loop receives
        // its samples.
        return WithPixelSink(destinationCode, [&](auto sink) {
            const auto byteAt = [src](size_t i) { return static_cast<uint16_t>(src[i]); };
            RunVectorised<MonoGreyLoop<decltype(sink), decltype(byteAt)>>(dst, pixelCount, byteAt, 0u);
            return LrxErrorSuccess;
        });
    }
}

// This and the three converters below leave the null and empty checks to ConvertMonoWords.
LrxErrorType ConvertMono10(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t destinationCode)
{
    return ConvertMonoWords(dst, src, pixelCount, destinationCode, kMono10Depth);
}

LrxErrorType ConvertMono12(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t destinationCode)
{
    return ConvertMonoWords(dst, src, pixelCount, destinationCode, kMono12Depth);
}

LrxErrorType ConvertMono14(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t destinationCode)
{
    return ConvertMonoWords(dst, src, pixelCount, destinationCode, kMono14Depth);
}

LrxErrorType ConvertMono16(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t destinationCode)
{
    return ConvertMonoWords(dst, src, pixelCount, destinationCode, kMono16Depth);
}

} // namespace lrx::imgtf
