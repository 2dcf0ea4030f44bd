// 2x2 demosaicing of 12p Bayer images: sample k of the image (row-major)
// holds bits 12k .. 12k + 11 of one little-endian bit stream.
#pragma once

#include "LrxImageTransform.h"

#include <cstdint>

namespace lrx::imgtf {

// Checks the call (CheckDemosaicCall: -7), forms the kernel pattern code from
// the Bayer word and serves, from the samples at 16-bit scale (X16 = sample *
// 16): 0 Mono8 and 5 Mono8 Rec.709 (luminance >> 16), 1..4 8-bit colour (top
// 8 bits, green (G1 + G2) >> 5 of the 12-bit samples), 13 and 14 Mono12
// (luminance >> 12), and 18, 21, 25, 28 12-bit colour (usedBits must be 12).
// The last column and row are whole-pixel copies; the fourth channel is never
// computed. Any other code gives -17. Returns 0, -7 or -17; nothing is
// written on an error. The caller guarantees width * height * 3 / 2 source
// bytes and the destination size. Reentrant; buffers must not overlap.
LrxErrorType DebayerRaw12p_2x2(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height,
                               uint32_t destinationCode, uint32_t bayerWord, uint32_t usedBits);

} // namespace lrx::imgtf
