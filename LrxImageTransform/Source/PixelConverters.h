// Converters of sources that need no demosaicing: 8-bit RGB, BGR, RGBA, BGRA,
// Mono8, mono samples in 16-bit little-endian words and the packed mono
// formats. Each walks pixelCount pixels as one run (rows are dense), keeps no
// state, allocates nothing and is reentrant.
//
// Common contract: (destination data, source data, pixelCount, destination
// code) -> LrxErrorSuccess; LrxErrorInvalidParameter for a null pointer or a
// count the format cannot hold; LrxErrorNotImplemented for a code the
// converter does not serve. All checks come before the first write. Buffers
// are the caller's and must hold pixelCount pixels of their format; 16-bit
// words are little-endian with the value at the low end. The fourth byte or
// word of a BGRA or RGBA target is written only when the source has alpha.
// A same-format copy may have dst == src; any other conversion in place works
// only when the target pixel is no larger than the source pixel.
#pragma once

#include "LrxImageTransform.h"

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

// Serve codes 0..5; the source's own format is one block move.
LrxErrorType ConvertRgb8(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t destinationCode);
LrxErrorType ConvertBgr8(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t destinationCode);
LrxErrorType ConvertRgba8(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t destinationCode);
LrxErrorType ConvertBgra8(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t destinationCode);

// Serves codes 0..6 and refuses a count of 0; code 6 (U, Y, V, Y with neutral
// chroma) also refuses an odd count.
LrxErrorType ConvertMono8(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t destinationCode);

// Mono samples in 16-bit words with 10, 12, 14 or 16 used bits at the low end.
// 8-bit targets (0..5) take the top eight used bits; the targets of the
// source's own depth take the word unchanged. A count of 0 is refused.
LrxErrorType ConvertMono10(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t destinationCode);
LrxErrorType ConvertMono12(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t destinationCode);
LrxErrorType ConvertMono14(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t destinationCode);
LrxErrorType ConvertMono16(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t destinationCode);

// Packed mono: samples unpacked, then written as by the word converters of
// their depth. Mono12Packed and Mono12p refuse an odd count; Mono10p takes any.
LrxErrorType ConvertMono12Packed(uint8_t* dst, const uint8_t* src, size_t pixelCount,
                                 uint32_t destinationCode);
LrxErrorType ConvertMono12p(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t destinationCode);
LrxErrorType ConvertMono10p(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t destinationCode);

} // namespace lrx::imgtf
