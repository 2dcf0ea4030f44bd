// 2x2 demosaicing of 12Packed Bayer images: two samples of a row in three
// bytes (byte 0 bits 11..4 of the even-column sample, byte 1 the low nibbles,
// even sample's in bits 3..0, byte 2 bits 11..4 of the odd-column sample);
// row y starts at width / 2 * 3 * y bytes.
//
// Kernels: (destination pixels, source bytes, width, height, kernel pattern
// code 0..3); they read bytes 0 and 2 only (the top 8 of the 12 bits),
// compute the last column again from the window before it and never write
// the fourth byte. Images narrower or lower than 2 pixels are left untouched.
// Reentrant; source and destination must not overlap.
#pragma once

#include "LrxImageTransform.h"

#include <cstdint>

namespace lrx::imgtf {

void DebayerRaw12PackedToMono8_2x2(uint8_t* destination, const uint8_t* source, uint32_t width,
                                   uint32_t height, uint32_t pattern);
void DebayerRaw12PackedToMono8Rec709_2x2(uint8_t* destination, const uint8_t* source, uint32_t width,
                                         uint32_t height, uint32_t pattern);
void DebayerRaw12PackedToBgr8_2x2(uint8_t* destination, const uint8_t* source, uint32_t width,
                                  uint32_t height, uint32_t pattern);
void DebayerRaw12PackedToRgb8_2x2(uint8_t* destination, const uint8_t* source, uint32_t width,
                                  uint32_t height, uint32_t pattern);
void DebayerRaw12PackedToBgra8_2x2(uint8_t* destination, const uint8_t* source, uint32_t width,
                                   uint32_t height, uint32_t pattern);
void DebayerRaw12PackedToRgba8_2x2(uint8_t* destination, const uint8_t* source, uint32_t width,
                                   uint32_t height, uint32_t pattern);

// Entry point for a 12Packed Bayer source: checks the call (CheckDemosaicCall:
// -7), forms the kernel pattern code from the Bayer word and serves the
// destination codes 0..5 through the kernels above and 13, 14, 18, 21, 25 and
// 28 (12-bit words; the colour ones need usedBits 12) itself, whole-pixel
// copies in the last column. Any other code gives -17. Returns 0, -7 or -17;
// nothing is written on an error. The caller guarantees the buffer sizes.
LrxErrorType DebayerRaw12Packed_2x2(uint8_t* destination, const uint8_t* source, uint32_t width,
                                    uint32_t height, uint32_t destinationCode, uint32_t bayerWord,
                                    uint32_t usedBits);

} // namespace lrx::imgtf
