// 2x2 demosaicing of 10p Bayer images (four samples in five bytes, one
// little-endian bit stream over the whole image, PackedSampleReader.h).
#pragma once

#include "LrxImageTransform.h"

#include <cstdint>

namespace lrx::imgtf {

// Checks the call (CheckDemosaicCall: -7), forms the kernel pattern code from
// the Bayer word and serves, from the samples at 16-bit scale (X16 = sample *
// 64): 0 Mono8 and 5 Mono8 Rec.709 (luminance >> 16), 1..4 8-bit colour (top
// 8 bits, green (Ga16 + Gb16) >> 9), 11 and 12 Mono10 (luminance >> 14), and
// 17, 20, 24, 27 10-bit colour (usedBits must be 10). The last column and row
// are whole-pixel copies; the fourth channel is never computed. Any other code
// gives -17. Returns 0, -7 or -17; nothing is written on an error. The caller
// guarantees width * height * 10 / 8 source bytes and the destination size.
// Reentrant; source and destination must not overlap.
LrxErrorType DebayerRaw10Packed_2x2(uint8_t* destination, const uint8_t* source, uint32_t width,
                                    uint32_t height, uint32_t destinationCode, uint32_t bayerWord,
                                    uint32_t usedBits);

} // namespace lrx::imgtf
