// YUV 4:4:4 pixels to Mono8 (both weight sets) in 512-bit registers, 64
// pixels per step in byte lanes: the grey of the colour clamped as YuvToRgb
// clamps it, with the chroma terms of ComputeChroma, so the bytes are those
// of the plain loop.
// Reentrant; nothing is shared.
#pragma once

#include "YuvGroupsVector.h"

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

// Converts the leading pixels of `pixels` in whole steps of 64 and returns how
// many it converted: 0 without the 512-bit level, for layouts other than
// Yuv and Uyv, or for targets other than Mono8.
size_t ConvertYuv444GreyAvx512(uint8_t* dst, const uint8_t* src, size_t pixels, const YuvGroupsVectorForm& form);

} // namespace lrx::imgtf
