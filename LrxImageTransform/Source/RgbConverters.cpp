// 8-bit RGB, BGR, RGBA and BGRA sources.
#include "PixelConverters.h"
#include "PixelSinks.h"
#include "RgbFamilyRows.h"
#include "VectorTargets.h"

#include <cstring>

namespace lrx::imgtf {
namespace {

// Source pixel readers: channel positions and whether an alpha byte follows.
template <uint32_t Bytes, uint32_t R, uint32_t G, uint32_t B, bool Alpha> struct SourceLayout
{
    static constexpr uint32_t kBytes = Bytes;
    static constexpr bool kHasAlpha = Alpha;
    // Red at byte 0 means RGB order; VectorRows derives the weight order and the red-blue swap
    // from this.
    static constexpr bool kRedFirst = R == 0;
    static Rgb8 At(const uint8_t* p) { return {p[R], p[G], p[B]}; }
};

using SourceRgb = SourceLayout<3, 0, 1, 2, false>;
using SourceBgr = SourceLayout<3, 2, 1, 0, false>;
using SourceRgba = SourceLayout<4, 0, 1, 2, true>;
using SourceBgra = SourceLayout<4, 2, 1, 0, true>;

// Plain loop for one pair of source and sink. At reads the colours into a value before Put writes,
// and the walk goes forward, which is why dst may equal src when the target pixel is no larger.
template <typename Source, typename Sink> struct PixelLoop
{
    static LRX_IMGTF_ALWAYS_INLINE void Run(uint8_t* dst, const uint8_t* src, size_t pixelCount)
    {
        for (size_t i = 0; i < pixelCount; ++i) {
            const uint8_t* s = src + Source::kBytes * i;
            uint8_t* d = dst + Sink::kBytes * i;
            Sink::Put(d, Source::At(s));
            // Put leaves the fourth byte alone, so alpha is carried over here. With a three-byte
            // source d[3] keeps what the caller had in it.
            if constexpr (Source::kHasAlpha && Sink::kBytes == 4) {
                d[3] = s[3];
            }
        }
    }
};

// The leading pixels the hand-written rows take (how many they wrote).
template <typename Source, typename Sink>
size_t VectorRows(uint8_t* dst, const uint8_t* src, size_t pixelCount)
{
    if (!HasAvx2())
        return 0;
    // The branch must be resolved at compile time: the three- and four-byte sinks have no kRec709
    // to name.
    if constexpr (Sink::kBytes == 1)
        return Luma8RowAvx2(dst, src, pixelCount, Source::kBytes, Source::kRedFirst, Sink::kRec709);
    else if constexpr (Source::kBytes == 3 && Sink::kBytes == 4)
        return ThreeToFourBytesRowAvx2(dst, src, pixelCount, Source::kRedFirst != Sink::kRedFirst);
    return 0;
}

template <typename Source>
LrxErrorType ConvertRgbFamily(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t code,
                              uint32_t ownCode)
{
    if (dst == nullptr || src == nullptr) {
        return LrxErrorInvalidParameter;
    }
    // Comes after the null checks, so a null pointer is refused even for a count of 0. memmove
    // keeps partly overlapping buffers correct.
    if (code == ownCode) {
        if (pixelCount != 0 && dst != src) {
            std::memmove(dst, src, pixelCount * Source::kBytes);
        }
        return LrxErrorSuccess;
    }
    return WithPixelSink(code, [&](auto sink) {
        using Sink = decltype(sink);
        // The AVX2 rows stop at a multiple of eight pixels: 45 BGR pixels to Mono8 give done = 40,
        // and the loop takes the other 5 from src + 120 to dst + 40. With done = 0 the loop does
        // them all.
        const size_t done = VectorRows<Source, Sink>(dst, src, pixelCount);
        RunVectorised<PixelLoop<Source, Sink>>(dst + Sink::kBytes * done, src + Source::kBytes * done,
                                               pixelCount - done);
        return LrxErrorSuccess;
    });
}

} // namespace

// The last argument must name the byte order of the source type, because a matching code copies
// bytes without reordering them.
LrxErrorType ConvertRgb8(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t destinationCode)
{
    return ConvertRgbFamily<SourceRgb>(dst, src, pixelCount, destinationCode, kDestRgb8);
}

LrxErrorType ConvertBgr8(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t destinationCode)
{
    return ConvertRgbFamily<SourceBgr>(dst, src, pixelCount, destinationCode, kDestBgr8);
}

LrxErrorType ConvertRgba8(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t destinationCode)
{
    return ConvertRgbFamily<SourceRgba>(dst, src, pixelCount, destinationCode, kDestRgba8);
}

LrxErrorType ConvertBgra8(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t destinationCode)
{
    return ConvertRgbFamily<SourceBgra>(dst, src, pixelCount, destinationCode, kDestBgra8);
}

} // namespace lrx::imgtf
