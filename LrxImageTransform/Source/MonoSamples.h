// The writing half shared by every mono converter of samples wider than
// 8 bits: the grey targets of 8 bits, the mono word of the source's own depth
// and the colour words of that depth.
#pragma once

#include "ByteOrder.h"
#include "PixelSinks.h"

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

// Destination codes of one sample depth.
struct MonoDepth
{
    uint32_t shiftTo8;      // sample >> shiftTo8 keeps the top eight used bits
    uint32_t monoCodes[2];  // mono word of this depth (Rec.601, Rec.709)
    uint32_t threeWords[2]; // BGR and RGB words of this depth
    uint32_t fourWords[2];  // BGRA and RGBA words of this depth, fourth word not written
};

constexpr MonoDepth kMono10Depth{
    2, {kDestMono10, kDestMono10Rec709}, {kDestBgr10, kDestRgb10}, {kDestBgra10, kDestRgba10}};
constexpr MonoDepth kMono12Depth{
    4, {kDestMono12, kDestMono12Rec709}, {kDestBgr12, kDestRgb12}, {kDestBgra12, kDestRgba12}};
constexpr MonoDepth kMono14Depth{
    6, {kDestMono14, kDestMono14Rec709}, {kDestBgr14, kDestRgb14}, {kDestBgra14, kDestRgba14}};
constexpr MonoDepth kMono16Depth{
    8, {kDestMono16, kDestMono16Rec709}, {kDestBgr16, kDestRgb16}, {kDestBgra16, kDestRgba16}};

inline bool IsOneOfPair(uint32_t code, const uint32_t (&pair)[2])
{
    return code == pair[0] || code == pair[1];
}

// Writes pixelCount samples, sampleAt(i) giving sample i as a 16-bit word.
// The caller has checked pointers and count; an unserved code writes nothing.
template <typename SampleAt>
LrxErrorType WriteMonoSamples(uint8_t* dst, size_t pixelCount, uint32_t code, const MonoDepth& depth,
                              SampleAt sampleAt)
{
    if (IsOneOfPair(code, depth.monoCodes)) {
        for (size_t i = 0; i < pixelCount; ++i) {
            StoreLe16(dst + 2 * i, sampleAt(i));
        }
        return LrxErrorSuccess;
    }
    const bool three = IsOneOfPair(code, depth.threeWords);
    if (three || IsOneOfPair(code, depth.fourWords)) {
        const size_t stride = three ? 6 : 8;
        for (size_t i = 0; i < pixelCount; ++i) {
            const uint16_t w = sampleAt(i);
            uint8_t* p = dst + stride * i;
            StoreLe16(p, w);
            StoreLe16(p + 2, w);
            StoreLe16(p + 4, w);
        }
        return LrxErrorSuccess;
    }
    const uint32_t shift = depth.shiftTo8;
    return WithPixelSink(code, [&](auto sink) {
        using Sink = decltype(sink);
        for (size_t i = 0; i < pixelCount; ++i) {
            Sink::PutGrey(dst + Sink::kBytes * i, static_cast<uint8_t>(sampleAt(i) >> shift));
        }
        return LrxErrorSuccess;
    });
}

} // namespace lrx::imgtf
