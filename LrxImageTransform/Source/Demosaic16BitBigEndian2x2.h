// 2x2 demosaicing of Bayer samples stored as big-endian 16-bit words with 16
// used bits (first byte the more significant).
//
// Every kernel: (destination pixels, source bytes, width, height, kernel
// pattern code 0..3), rows packed (source row y at 2 * width * y bytes). The
// 8-bit targets read only the first byte of each sample; the 16-bit targets
// use the whole value and write little-endian words. The last column is a copy
// of the whole pixel before it, fourth channel included; the fourth channel is
// otherwise never written. Images narrower or lower than 2 pixels are left
// untouched. Reentrant; source and destination must not overlap.
#pragma once

#include <cstdint>

namespace lrx::imgtf {

#define IMGTF_BE16_KERNEL(name)                                                                              \
    void name(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height, uint32_t pattern)

IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToMono8_2x2);
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToMono8Rec709_2x2);
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToMono16_2x2);       // luminance of the 16-bit values
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToMono16Rec709_2x2); // luminance of the 16-bit values
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToBgr8_2x2);
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToRgb8_2x2);
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToBgra8_2x2);
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToRgba8_2x2);
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToRgb16_2x2);
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToBgra16_2x2);
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToRgba16_2x2);

#undef IMGTF_BE16_KERNEL

} // namespace lrx::imgtf
