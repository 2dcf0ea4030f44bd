// Debayer modes 3 (LCAA+V) and 4 (YUV422): 8-bit Bayer images demosaiced by
// way of YUV444 and UYVY into mono and 8-bit colour targets, and the target
// table that mode 2 (LCAA) shares.
//
// Every kernel takes (colour context, destination, source, width, height,
// kernel pattern code) with non-null buffers, width and height even and >= 2,
// width x height < 2^32 and a pattern code 0..3, takes its work buffers
// (a strip of rows, a few hundred KiB) from the calling thread's work area
// (YuvDemosaicChain.h), and returns false without writing the destination
// when they cannot be allocated. The source is only read.
// Reentrant: calls share nothing but the read-only colour context.
#pragma once

#include "ColorContext.h"
#include "YuvDemosaicChain.h"

#include <cstdint>

namespace lrx::imgtf {

// The colour-context conversion and pixel size of a destination code served
// by the YUV-based modes (0, 1, 2, 3, 4, 5, 7, 8); false for any other code.
struct UyvyTarget
{
    UyvyTargetConversion convert;
    uint32_t bytesPerPixel;
};
bool FindUyvyTarget(uint32_t destinationCode, UyvyTarget* target);

#define LRX_DECLARE_YUV_MODE_KERNEL(name)                                                                    \
    bool name(const ColorContext& context, uint8_t* dst, const uint8_t* src, uint32_t width,                 \
              uint32_t height, uint32_t pattern)

// Mode 4: chroma averaged over each pixel pair.
LRX_DECLARE_YUV_MODE_KERNEL(DebayerYuv422Raw8ToMono8);
LRX_DECLARE_YUV_MODE_KERNEL(DebayerYuv422Raw8ToMono8Rec709);
LRX_DECLARE_YUV_MODE_KERNEL(DebayerYuv422Raw8ToMono16);
LRX_DECLARE_YUV_MODE_KERNEL(DebayerYuv422Raw8ToMono16Rec709);
LRX_DECLARE_YUV_MODE_KERNEL(DebayerYuv422Raw8ToBgr8);
LRX_DECLARE_YUV_MODE_KERNEL(DebayerYuv422Raw8ToRgb8);
LRX_DECLARE_YUV_MODE_KERNEL(DebayerYuv422Raw8ToBgra8);
LRX_DECLARE_YUV_MODE_KERNEL(DebayerYuv422Raw8ToRgba8);

// Mode 3: chroma averaged over four columns of two rows.
LRX_DECLARE_YUV_MODE_KERNEL(DebayerLcaaVRaw8ToMono8);
LRX_DECLARE_YUV_MODE_KERNEL(DebayerLcaaVRaw8ToMono8Rec709);
LRX_DECLARE_YUV_MODE_KERNEL(DebayerLcaaVRaw8ToMono16);
LRX_DECLARE_YUV_MODE_KERNEL(DebayerLcaaVRaw8ToMono16Rec709);
LRX_DECLARE_YUV_MODE_KERNEL(DebayerLcaaVRaw8ToBgr8);
LRX_DECLARE_YUV_MODE_KERNEL(DebayerLcaaVRaw8ToRgb8);
LRX_DECLARE_YUV_MODE_KERNEL(DebayerLcaaVRaw8ToBgra8);
LRX_DECLARE_YUV_MODE_KERNEL(DebayerLcaaVRaw8ToRgba8);

#undef LRX_DECLARE_YUV_MODE_KERNEL

} // namespace lrx::imgtf
