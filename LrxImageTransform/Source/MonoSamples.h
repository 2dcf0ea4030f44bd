// The writing half shared by every mono converter of samples wider than
// 8 bits: the grey targets of 8 bits, the mono word of the source's own depth
// and the colour words of that depth.
#pragma once

#include "ByteOrder.h"
#include "PixelSinks.h"

#include <algorithm>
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

// Whether WriteMonoSamples serves code for this depth.
inline bool ServesMonoCode(uint32_t code, const MonoDepth& depth)
{
    return code <= kDestMono8Rec709 || IsOneOfPair(code, depth.monoCodes) ||
           IsOneOfPair(code, depth.threeWords) || IsOneOfPair(code, depth.fourWords);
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

// Writes pixelCount packed samples chunk by chunk: unpackGroup(k, out) puts
// the GroupPixels samples from index k (a multiple of GroupPixels) into out;
// sampleAt(k) reads one sample and serves the last, partial group, whose
// whole group would reach past the packed data.
template <size_t GroupPixels, typename UnpackGroup, typename SampleAt>
LrxErrorType WritePackedSamples(uint8_t* dst, size_t pixelCount, uint32_t code, const MonoDepth& depth,
                                UnpackGroup unpackGroup, SampleAt sampleAt)
{
    if (!ServesMonoCode(code, depth)) {
        return LrxErrorNotImplemented;
    }
    constexpr size_t kChunk = 1024 * GroupPixels;
    uint16_t samples[kChunk];
    const size_t bytesPerPixel = DestinationBytesPerPixel(code);
    for (size_t first = 0; first < pixelCount; first += kChunk) {
        const size_t n = std::min(kChunk, pixelCount - first);
        const size_t whole = n - n % GroupPixels;
        for (size_t k = 0; k < whole; k += GroupPixels) {
            unpackGroup(first + k, samples + k);
        }
        for (size_t k = whole; k < n; ++k) {
            samples[k] = sampleAt(first + k);
        }
        WriteMonoSamples(dst + first * bytesPerPixel, n, code, depth,
                         [&samples](size_t i) { return samples[i]; });
    }
    return LrxErrorSuccess;
}

} // namespace lrx::imgtf
