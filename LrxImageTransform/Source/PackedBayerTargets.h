// Output stages shared by the entry points that
// demosaic packed Bayer images (10p, 12p, 12Packed), whose samples are read
// at 16-bit scale (X16: the sample moved to the top of 16 bits). The last
// column and the last row of these targets are whole-pixel copies.
//
// Stateless; reentrant.
#pragma once

#include "Bayer2x2Walk.h"
#include "DestinationCode.h"
#include "PackedRowCache.h"
#include "PixelStages.h"

#include <cstdint>

namespace lrx::imgtf {

template <class Stage, class Source>
void WalkPacked(uint8_t* d, const Source& s, uint32_t w, uint32_t h, uint32_t k)
{
    WalkPackedRows<Stage, LastColumn::Copy, false>(d, s, w, h, k);
}

// 8-bit targets from X16 samples: mono as the luminance of the full values
// shifted by 16, colour channels as the top 8 bits with green the truncating
// mean of the full greens. Returns false, writing nothing, for other codes.
template <class Source>
bool DemosaicX16To8Bit(uint8_t* d, const Source& s, uint32_t w, uint32_t h, uint32_t k, uint32_t code)
{
    switch (code) {
    case kDestMono8:
        WalkPacked<LumaStage<Rec601, 16, false>>(d, s, w, h, k);
        return true;
    case kDestMono8Rec709:
        WalkPacked<LumaStage<Rec709, 16, false>>(d, s, w, h, k);
        return true;
    case kDestBgr8:
        WalkPacked<DeepColor<ChannelOrder::Bgr, 3, 8>>(d, s, w, h, k);
        return true;
    case kDestRgb8:
        WalkPacked<DeepColor<ChannelOrder::Rgb, 3, 8>>(d, s, w, h, k);
        return true;
    case kDestBgra8:
        WalkPacked<DeepColor<ChannelOrder::Bgr, 4, 8>>(d, s, w, h, k);
        return true;
    case kDestRgba8:
        WalkPacked<DeepColor<ChannelOrder::Rgb, 4, 8>>(d, s, w, h, k);
        return true;
    default:
        return false;
    }
}

// Targets of Bits (10 or 12) per channel from X16 samples: the two mono codes
// (the Rec.601 or Rec.709 luminance of the X16 values cut to Bits bits) and
// the four colour codes, which need usedBits == Bits. Returns 0, or
// LrxErrorNotImplemented before anything is written.
template <unsigned Bits, class Source>
LrxErrorType DemosaicX16ToDeep(uint8_t* d, const Source& s, uint32_t w, uint32_t h, uint32_t k, uint32_t code,
                               uint32_t usedBits)
{
    static_assert(Bits == 10 || Bits == 12, "packed sources give 10- or 12-bit targets");
    constexpr bool kTen = Bits == 10;
    constexpr uint32_t kMono = kTen ? kDestMono10 : kDestMono12;
    constexpr uint32_t kMonoRec709 = kTen ? kDestMono10Rec709 : kDestMono12Rec709;
    constexpr uint32_t kBgr = kTen ? kDestBgr10 : kDestBgr12;
    constexpr uint32_t kBgra = kTen ? kDestBgra10 : kDestBgra12;
    constexpr uint32_t kRgb = kTen ? kDestRgb10 : kDestRgb12;
    constexpr uint32_t kRgba = kTen ? kDestRgba10 : kDestRgba12;
    if (code == kMono) {
        WalkPacked<LumaStage<Rec601, 24 - Bits, true>>(d, s, w, h, k);
        return 0;
    }
    if (code == kMonoRec709) {
        WalkPacked<LumaStage<Rec709, 24 - Bits, true>>(d, s, w, h, k);
        return 0;
    }
    if (code != kBgr && code != kBgra && code != kRgb && code != kRgba)
        return LrxErrorNotImplemented;
    if (usedBits != Bits)
        return LrxErrorNotImplemented;
    if (code == kBgr)
        WalkPacked<DeepColor<ChannelOrder::Bgr, 3, Bits>>(d, s, w, h, k);
    else if (code == kBgra)
        WalkPacked<DeepColor<ChannelOrder::Bgr, 4, Bits>>(d, s, w, h, k);
    else if (code == kRgb)
        WalkPacked<DeepColor<ChannelOrder::Rgb, 3, Bits>>(d, s, w, h, k);
    else
        WalkPacked<DeepColor<ChannelOrder::Rgb, 4, Bits>>(d, s, w, h, k);
    return 0;
}

// The entry point of a packed source whose targets all come from X16 samples
// (10p, 12p): the call check (-7), the kernel pattern code, then the 8-bit
// targets and those of Bits per channel; -17 for any other code.
template <unsigned Bits, class Source>
LrxErrorType DemosaicPackedX16(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height,
                               uint32_t code, uint32_t bayerWord, uint32_t usedBits)
{
    const LrxErrorType checked = CheckDemosaicCall(destination, source, width, height, bayerWord);
    if (checked != LrxErrorSuccess)
        return checked;
    const uint32_t k = KernelPatternFromBayerWord(bayerWord);
    const Source samples{source};
    if (DemosaicX16To8Bit(destination, samples, width, height, k, code))
        return LrxErrorSuccess;
    return DemosaicX16ToDeep<Bits>(destination, samples, width, height, k, code, usedBits);
}

} // namespace lrx::imgtf
