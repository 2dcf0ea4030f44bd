// 2x2 demosaicing of 8-bit Bayer samples.
//
// Every kernel: (destination pixels, source samples, width, height, kernel
// pattern code 0..3). Rows are packed: source row y starts at y * width bytes,
// destination row y at y * width * (bytes per pixel). The caller guarantees
// width * height source bytes and width * height destination pixels, apart
// from each other; the entry point checks the sizes with CheckDemosaicCall
// (BayerLayout.h). Images narrower or lower than 2 pixels are left untouched,
// and so is an odd-width YUV422 image. The fourth byte of BGRA8 and RGBA8
// pixels is never written. No state, no allocation: reentrant.
#pragma once

#include <cstdint>

namespace lrx::imgtf {

void DebayerRaw8ToMono8_2x2(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height,
                            uint32_t pattern);
void DebayerRaw8ToMono8Rec709_2x2(uint8_t* destination, const uint8_t* source, uint32_t width,
                                  uint32_t height, uint32_t pattern);
// Mono16: the 8-bit luminance 0..255 in a little-endian word, not rescaled.
void DebayerRaw8ToMono16_2x2(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height,
                             uint32_t pattern);
void DebayerRaw8ToMono16Rec709_2x2(uint8_t* destination, const uint8_t* source, uint32_t width,
                                   uint32_t height, uint32_t pattern);
void DebayerRaw8ToBgr8_2x2(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height,
                           uint32_t pattern);
void DebayerRaw8ToRgb8_2x2(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height,
                           uint32_t pattern);
void DebayerRaw8ToBgra8_2x2(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height,
                            uint32_t pattern);
void DebayerRaw8ToRgba8_2x2(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height,
                            uint32_t pattern);
// YUV422 in UYVY order, BT.601 studio range: 2 * width bytes per row.
void DebayerRaw8ToYuv422_2x2(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height,
                             uint32_t pattern);

} // namespace lrx::imgtf
