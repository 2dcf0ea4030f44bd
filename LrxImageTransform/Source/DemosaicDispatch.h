// The demosaicing dispatchers of LrxImageTransform and the converter of mono
// images in 16-bit words of unusual depth. Each checks its arguments before
// anything is written, forms the kernel pattern code from the record's Bayer
// word (exchanging 1 and 2) and calls one kernel by destination code.
//
// Reentrant and lock-free; only the YUV-based modes allocate (work buffers
// in the calling thread's work area, kept until the thread ends).
#pragma once

#include "LrxImageTransform.h"

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

// The word description of a source in 16-bit words, copied from its record.
struct WordLayout
{
    uint32_t Reserved;
    uint32_t Alignment;
    uint32_t BitsUsed;
    uint32_t Endianness;
    uint32_t BayerPattern; // 0 for mono sources
};

WordLayout WordLayoutOf(const LrxPixelInfo& info, bool bayer);

// Shift that brings a sample to 16-bit scale: 0 for alignment 0 (used bits at
// the top), 16 - used bits for alignment 1. LrxErrorNotImplemented for any
// other alignment.
LrxErrorType ShiftOfWordLayout(const WordLayout& layout, uint32_t* shift);

// 8-bit Bayer by debayer mode (0 2x2, 1 3x3, 2 LCAA, 3 LCAA+V, 4 YUV422).
// LrxErrorInvalidParameter for a null buffer, a zero or odd width or height,
// or a Bayer word above 3 (mode 4: LrxErrorNotImplemented for the word);
// LrxErrorNotImplemented for a destination code the mode does not serve;
// LrxErrorResources when a YUV-based mode cannot allocate its work buffers.
LrxErrorType DebayerRaw8_2x2(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t code,
                             uint32_t bayerPattern);
LrxErrorType DebayerRaw8_3x3(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t code,
                             uint32_t bayerPattern);
LrxErrorType DebayerRaw8_Lcaa(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                              uint32_t code, uint32_t bayerPattern);
LrxErrorType DebayerRaw8_LcaaV(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                               uint32_t code, uint32_t bayerPattern);
LrxErrorType DebayerRaw8_Yuv422(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                                uint32_t code, uint32_t bayerPattern);

// Big-endian 16-bit Bayer words with 16 used bits, 2x2, to codes 0..5, 7, 8,
// 10, 23 and 30. Checks and results as DebayerRaw8_2x2.
LrxErrorType DebayerRaw16BigEndian_2x2(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                                       uint32_t code, uint32_t bayerPattern);

// Bayer in 16-bit words of either byte order and alignment, 2x2. The Bayer
// word is not range-checked (the kernels use its two low bits). Targets deeper
// than 8 bits need used bits equal to their depth (else LrxErrorNotImplemented);
// LrxErrorUnexpectedFault when no kernel decodes the byte order and shift.
LrxErrorType DebayerRaw16_2x2(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                              uint32_t code, const WordLayout& layout);

// Mono samples in 16-bit words to codes 0..5, 7, 8 and 9.
// LrxErrorInvalidParameter for a null buffer or a count of 0;
// LrxErrorNotImplemented for an alignment other than 0 and 1 or another code;
// LrxErrorUnexpectedFault for a byte order other than 0 and 1 or a shift no
// kernel decodes.
LrxErrorType ConvertMonoAnyDepth(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t code,
                                 const WordLayout& layout);

} // namespace lrx::imgtf
