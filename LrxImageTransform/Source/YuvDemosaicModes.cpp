/*
 * Turns a destination code into a conversion routine and a pixel size, and builds from that one
 * kernel per pairing of chroma filter and target. A kernel's filter and code are fixed at compile
 * time, while the colour context, image and Bayer pattern arrive with the call. It looks up its
 * target first, then hands everything to RunYuvDemosaicChain, whose result it returns unchanged.
 * No state is held here, so the kernels are as reentrant as the chain.
 */
#include "YuvDemosaicModes.h"

#include "DestinationCode.h"

namespace lrx::imgtf {

// On a match, overwrites the whole of *target; for any other code returns false and leaves it as
// it was, so the caller must test the result or set a default first.
bool FindUyvyTarget(uint32_t destinationCode, UyvyTarget* target)
{
    // The byte count must equal what the paired conversion writes per pixel, since the chain
    // receives the two separately. With kDestMono16 a row of 640 pixels takes 640 x 2 = 1280
    // bytes, with kDestBgra8 640 x 4 = 2560.
    switch (destinationCode) {
    case kDestMono8:
        *target = {&ColorContext::Yuv422ToMono8, 1};
        return true;
    case kDestMono8Rec709:
        *target = {&ColorContext::Yuv422ToMono8Rec709, 1};
        return true;
    case kDestMono16:
        *target = {&ColorContext::Yuv422ToMono16, 2};
        return true;
    case kDestMono16Rec709:
        *target = {&ColorContext::Yuv422ToMono16Rec709, 2};
        return true;
    case kDestBgr8:
        *target = {&ColorContext::Yuv422ToBgr8, 3};
        return true;
    case kDestRgb8:
        *target = {&ColorContext::Yuv422ToRgb8, 3};
        return true;
    case kDestBgra8:
        *target = {&ColorContext::Yuv422ToBgra8, 4};
        return true;
    case kDestRgba8:
        *target = {&ColorContext::Yuv422ToRgba8, 4};
        return true;
    default:
        return false;
    }
}

// The lookup result is not tested, so `code` must have a case in FindUyvyTarget; without one,
// target would stay zeroed and the chain would get a null conversion. No allocator is passed,
// which selects the thread's retained work area. A false return means the buffers could not be
// had.
#define LRX_DEFINE_YUV_MODE_KERNEL(name, filter, code)                                                       \
    bool name(const ColorContext& context, uint8_t* dst, const uint8_t* src, uint32_t width,                 \
              uint32_t height, uint32_t pattern)                                                             \
    {                                                                                                        \
        UyvyTarget target{};                                                                                 \
        FindUyvyTarget(code, &target);                                                                       \
        return RunYuvDemosaicChain(context, dst, src, width, height, pattern, filter, target.convert,        \
                                   target.bytesPerPixel);                                                    \
    }

// The two groups cover the same eight targets and differ only in the filter, so a new target needs
// a line in each as well as a case in the switch.
LRX_DEFINE_YUV_MODE_KERNEL(DebayerYuv422Raw8ToMono8, Yuv444ToYuv422_2Tap, kDestMono8)
LRX_DEFINE_YUV_MODE_KERNEL(DebayerYuv422Raw8ToMono8Rec709, Yuv444ToYuv422_2Tap, kDestMono8Rec709)
LRX_DEFINE_YUV_MODE_KERNEL(DebayerYuv422Raw8ToMono16, Yuv444ToYuv422_2Tap, kDestMono16)
LRX_DEFINE_YUV_MODE_KERNEL(DebayerYuv422Raw8ToMono16Rec709, Yuv444ToYuv422_2Tap, kDestMono16Rec709)
LRX_DEFINE_YUV_MODE_KERNEL(DebayerYuv422Raw8ToBgr8, Yuv444ToYuv422_2Tap, kDestBgr8)
LRX_DEFINE_YUV_MODE_KERNEL(DebayerYuv422Raw8ToRgb8, Yuv444ToYuv422_2Tap, kDestRgb8)
LRX_DEFINE_YUV_MODE_KERNEL(DebayerYuv422Raw8ToBgra8, Yuv444ToYuv422_2Tap, kDestBgra8)
LRX_DEFINE_YUV_MODE_KERNEL(DebayerYuv422Raw8ToRgba8, Yuv444ToYuv422_2Tap, kDestRgba8)

LRX_DEFINE_YUV_MODE_KERNEL(DebayerLcaaVRaw8ToMono8, Yuv444ToYuv422_8Tap, kDestMono8)
LRX_DEFINE_YUV_MODE_KERNEL(DebayerLcaaVRaw8ToMono8Rec709, Yuv444ToYuv422_8Tap, kDestMono8Rec709)
LRX_DEFINE_YUV_MODE_KERNEL(DebayerLcaaVRaw8ToMono16, Yuv444ToYuv422_8Tap, kDestMono16)
LRX_DEFINE_YUV_MODE_KERNEL(DebayerLcaaVRaw8ToMono16Rec709, Yuv444ToYuv422_8Tap, kDestMono16Rec709)
LRX_DEFINE_YUV_MODE_KERNEL(DebayerLcaaVRaw8ToBgr8, Yuv444ToYuv422_8Tap, kDestBgr8)
LRX_DEFINE_YUV_MODE_KERNEL(DebayerLcaaVRaw8ToRgb8, Yuv444ToYuv422_8Tap, kDestRgb8)
LRX_DEFINE_YUV_MODE_KERNEL(DebayerLcaaVRaw8ToBgra8, Yuv444ToYuv422_8Tap, kDestBgra8)
LRX_DEFINE_YUV_MODE_KERNEL(DebayerLcaaVRaw8ToRgba8, Yuv444ToYuv422_8Tap, kDestRgba8)

#undef LRX_DEFINE_YUV_MODE_KERNEL

} // namespace lrx::imgtf
