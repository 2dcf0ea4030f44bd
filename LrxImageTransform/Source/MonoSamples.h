// The writing half shared by every mono converter of samples wider than
// 8 bits: the grey targets of 8 bits, the mono word of the source's own depth
// and the colour words of that depth.
#pragma once

#include "ByteOrder.h"
#include "GreyPixelRows.h"
#include "PixelSinks.h"
#include "VectorTargets.h"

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

// The loops of WriteMonoSamples, each compiled for the widest vector unit
// (VectorTargets.h). Words: each sample stored Words times as a little-endian
// word, pixels Stride bytes apart.
template <size_t Stride, size_t Words, typename SampleAt> struct MonoWordsLoop
{
    static LRX_IMGTF_ALWAYS_INLINE void Run(uint8_t* dst, size_t pixelCount, SampleAt sampleAt)
    {
        for (size_t i = 0; i < pixelCount; ++i) {
            const uint16_t w = sampleAt(i);
            for (size_t c = 0; c < Words; ++c) {
                StoreLe16(dst + Stride * i + 2 * c, w);
            }
        }
    }
};

template <typename Sink, typename SampleAt> struct MonoGreyLoop
{
    static LRX_IMGTF_ALWAYS_INLINE void Run(uint8_t* dst, size_t pixelCount, SampleAt sampleAt, uint32_t shift)
    {
        for (size_t i = 0; i < pixelCount; ++i) {
            Sink::PutGrey(dst + Sink::kBytes * i, static_cast<uint8_t>(sampleAt(i) >> shift));
        }
    }
};

// Each of count little-endian words stored three times, pixels of 6 bytes
// (fourWords false) or 8 bytes with the fourth word kept; returns how many
// words it did (a multiple of 8). SSSE3: call only when HasSsse3().
size_t TripleWordsSsse3(uint8_t* dst, const uint8_t* words, size_t count, bool fourWords);

// Writes pixelCount samples, sampleAt(i) giving sample i as a 16-bit word;
// plainWords, when not null, holds the same samples as little-endian words.
// The caller has checked pointers and count; an unserved code writes nothing.
template <typename SampleAt>
LrxErrorType WriteMonoSamples(uint8_t* dst, size_t pixelCount, uint32_t code, const MonoDepth& depth,
                              SampleAt sampleAt, const uint8_t* plainWords = nullptr)
{
    if (IsOneOfPair(code, depth.monoCodes)) {
        RunVectorised<MonoWordsLoop<2, 1, SampleAt>>(dst, pixelCount, sampleAt);
        return LrxErrorSuccess;
    }
    const bool three = IsOneOfPair(code, depth.threeWords);
    if (three || IsOneOfPair(code, depth.fourWords)) {
        const size_t stride = three ? 6 : 8;
        const size_t done = plainWords != nullptr && HasSsse3()
                                ? TripleWordsSsse3(dst, plainWords, pixelCount, !three)
                                : 0;
        const auto rest = [sampleAt, done](size_t i) { return sampleAt(done + i); };
        if (three)
            RunVectorised<MonoWordsLoop<6, 3, decltype(rest)>>(dst + stride * done, pixelCount - done, rest);
        else
            RunVectorised<MonoWordsLoop<8, 3, decltype(rest)>>(dst + stride * done, pixelCount - done, rest);
        return LrxErrorSuccess;
    }
    const uint32_t shift = depth.shiftTo8;
    // The plain 4-byte sinks step around each fourth byte, which the
    // vectoriser leaves as single-byte stores; the grey bytes come faster from
    // a row that prefetches its source.
    size_t done = 0;
    if (plainWords != nullptr && HasAvx2()) {
        if (code == kDestBgra8 || code == kDestRgba8)
            done = GreyWordsToQuadsAvx2(dst, plainWords, pixelCount, shift);
        else if (code == kDestMono8 || code == kDestMono8Rec709)
            done = GreyWordsToBytesAvx2(dst, plainWords, pixelCount, shift, false);
    }
    const auto rest = [sampleAt, done](size_t i) { return sampleAt(done + i); };
    return WithPixelSink(code, [&](auto sink) {
        RunVectorised<MonoGreyLoop<decltype(sink), decltype(rest)>>(dst + decltype(sink)::kBytes * done,
                                                                    pixelCount - done, rest, shift);
        return LrxErrorSuccess;
    });
}

template <size_t GroupPixels, typename UnpackGroup> struct UnpackGroupsLoop
{
    static LRX_IMGTF_ALWAYS_INLINE void Run(uint16_t* samples, size_t firstGroup, size_t groups,
                                            UnpackGroup unpackGroup)
    {
        for (size_t g = 0; g < groups; ++g) {
            unpackGroup(firstGroup + g, samples + GroupPixels * g);
        }
    }
};

// No bulk unpacking: every group goes through unpackGroup.
struct NoBulkUnpack
{
    size_t operator()(uint16_t*, size_t, size_t) const { return 0; }
};

// Writes pixelCount packed samples chunk by chunk: unpackGroup(g, out) puts
// the GroupPixels samples of group g (from sample g x GroupPixels) into out;
// sampleAt(k) reads one sample and serves the last, partial group, whose
// whole group would reach past the packed data. bulk(out, firstGroup, groups)
// may unpack a leading run of the chunk's groups at once and says how many.
template <size_t GroupPixels, typename UnpackGroup, typename SampleAt, typename Bulk = NoBulkUnpack>
LrxErrorType WritePackedSamples(uint8_t* dst, size_t pixelCount, uint32_t code, const MonoDepth& depth,
                                UnpackGroup unpackGroup, SampleAt sampleAt, Bulk bulk = Bulk())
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
        const size_t firstGroup = first / GroupPixels;
        const size_t bulkGroups = bulk(&samples[0], firstGroup, whole / GroupPixels);
        RunVectorised<UnpackGroupsLoop<GroupPixels, UnpackGroup>>(&samples[GroupPixels * bulkGroups],
                                                                  firstGroup + bulkGroups,
                                                                  whole / GroupPixels - bulkGroups, unpackGroup);
        for (size_t k = whole; k < n; ++k) {
            samples[k] = sampleAt(first + k);
        }
        const uint16_t* chunk = samples;
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "samples are stored as little-endian words");
        WriteMonoSamples(dst + first * bytesPerPixel, n, code, depth, [chunk](size_t i) { return chunk[i]; },
                         reinterpret_cast<const uint8_t*>(chunk));
    }
    return LrxErrorSuccess;
}

} // namespace lrx::imgtf
