// 3x3 demosaicing of 8-bit Bayer samples (debayer mode 1).
//
// Every kernel: (destination pixels, source samples, width, height, kernel
// pattern code 0..3) -> true. Interior pixels (1 <= x <= width - 2,
// 1 <= y <= height - 2) are interpolated from their 3x3 neighbourhood: a red
// or blue site takes the mean of its four edge neighbours as green and of its
// four diagonal neighbours as the opposite colour; a green site takes the
// horizontal or vertical pair means for red and blue and, as green, the 1-2-1
// mean along the rising diagonal. Border pixels repeat their nearest interior
// pixel, the fourth byte included; interior pixels never write the fourth
// byte of BGRA8 and RGBA8. An image with no interior pixel (width or height
// 2) is all zero, fourth bytes included. Rows are packed; the caller
// guarantees the buffer sizes. Reentrant; buffers must not overlap.
#pragma once

#include <cstdint>

namespace lrx::imgtf {

#define IMGTF_RAW8_3X3_KERNEL(name)                                                                          \
    bool name(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height, uint32_t pattern)

IMGTF_RAW8_3X3_KERNEL(DebayerRaw8ToMono8_3x3);
IMGTF_RAW8_3X3_KERNEL(DebayerRaw8ToMono8Rec709_3x3);
IMGTF_RAW8_3X3_KERNEL(DebayerRaw8ToMono16_3x3); // the 8-bit luminance in a little-endian word
IMGTF_RAW8_3X3_KERNEL(DebayerRaw8ToMono16Rec709_3x3);
IMGTF_RAW8_3X3_KERNEL(DebayerRaw8ToBgr8_3x3);
IMGTF_RAW8_3X3_KERNEL(DebayerRaw8ToRgb8_3x3);
IMGTF_RAW8_3X3_KERNEL(DebayerRaw8ToBgra8_3x3);
IMGTF_RAW8_3X3_KERNEL(DebayerRaw8ToRgba8_3x3);

#undef IMGTF_RAW8_3X3_KERNEL

} // namespace lrx::imgtf
