// Bayer demosaicing with a 3x3 colour correction applied to every pixel.
//
// Every kernel demosaics with the 2x2 window (R and B as sampled, G the
// truncating mean of the two greens), corrects the pixel with the fixed-point
// matrix and stores it in the destination format. Rows are dense (no stride).
// The kernels check nothing: the caller guarantees non-null buffers holding
// width x height pixels, height >= 2, width >= 2 and even (>= 4 for
// DebayerRaw16BigEndianToBgr16Matrix_2x2), and a kernel pattern code 0..3
// (0 RG, 1 GR, 2 GB, 3 BG).
//
// Edges: column width - 1 is a whole-pixel copy of column width - 2 (the fourth
// word of BGRA/RGBA destinations is never computed, so the copy carries the
// caller's value along); row height - 1 is a byte copy of row height - 2.
//
// Reentrant and lock-free: a call touches only its two buffers and the matrix.
#pragma once

#include "ColourMatrix.h"

#include <cstdint>

namespace lrx::imgtf {

// How the words of a Bayer source in 16-bit words become samples at full 16-bit
// scale: n = ((BigEndian ? byte-swapped word : word) << Shift) & 0xFFFF.
// Shift is 0..8. The default reads little-endian words that are already at full scale.
struct Raw16Decoding
{
    bool BigEndian = false;
    uint32_t Shift = 0;
};

// 8-bit Bayer -> RGB8 (bytes R', G', B') and BGR8 (bytes B', G', R').
void ApplyColorCorrectionMatrixRaw8ToRgb8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                                          uint32_t pattern, const FixedPointColorMatrix& matrix);
void DebayerRaw8ToBgr8Matrix_2x2(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                                 uint32_t pattern, const FixedPointColorMatrix& matrix);

// 8-bit Bayer -> Mono8 with the luminance of the corrected pixel (Rec.601 or Rec.709 weights).
void DebayerRaw8ToMono8Matrix_2x2(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                                  uint32_t pattern, const FixedPointColorMatrix& matrix);
void DebayerRaw8ToMono8Rec709Matrix_2x2(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                                        uint32_t pattern, const FixedPointColorMatrix& matrix);

// 12Packed Bayer -> BGR8 from the upper 8 bits of every sample.
void ApplyColorCorrectionMatrixRaw12PackedToBgr8(uint8_t* dst, const uint8_t* src, uint32_t width,
                                                 uint32_t height, uint32_t pattern,
                                                 const FixedPointColorMatrix& matrix);
// 12Packed Bayer -> BGR16 at the source's 12-bit scale; corrected words are clamped to 0..65535 only.
void DebayerRaw12PackedToBgr16Matrix_2x2(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                                         uint32_t pattern, const FixedPointColorMatrix& matrix);

// Bayer in 16-bit words -> BGR16 at the source's own range: every normalised
// sample is shifted down by `downShift` (16 - used bits, 0..8) before the
// correction. Columns width - 2 and width - 1 both repeat column width - 3.
void DebayerRaw16ToBgr16Matrix_2x2(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                                   uint32_t pattern, const FixedPointColorMatrix& matrix,
                                   Raw16Decoding decoding, uint32_t downShift);
// The same for big-endian words holding the sample in their upper bits.
void DebayerRaw16BigEndianToBgr16Matrix_2x2(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                                            uint32_t pattern, int32_t shift,
                                            const FixedPointColorMatrix& matrix);

// Bayer in 16-bit words, normalised by `decoding`, to mono and colour targets.
// The corrected channels are clamped to 0..65535; mono targets take
// Y601 = 77 R' + 150 G' + 29 B' or Y709 = 54 R' + 184 G' + 18 B' + 128 shifted
// right by 16 (Mono8), 14 (Mono10), 12 (Mono12) or 8 (Mono16); colour targets
// store each channel shifted right by 6 (10-bit), 4 (12-bit) or 0 (16-bit).
#define LRX_DECLARE_RAW16_MATRIX_KERNEL(name)                                                                \
    void name(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t pattern,           \
              const FixedPointColorMatrix& matrix, Raw16Decoding decoding = {})
LRX_DECLARE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToMono8);
LRX_DECLARE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToMono8Rec709);
LRX_DECLARE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToMono10);
LRX_DECLARE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToMono10Rec709);
LRX_DECLARE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToMono12);
LRX_DECLARE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToMono12Rec709);
LRX_DECLARE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToMono16);
LRX_DECLARE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToMono16Rec709);
LRX_DECLARE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToRgb10);
LRX_DECLARE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToBgr10);
LRX_DECLARE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToRgb12);
LRX_DECLARE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToBgr12);
LRX_DECLARE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToRgba10);
LRX_DECLARE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToBgra10);
LRX_DECLARE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToRgba12);
LRX_DECLARE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToBgra12);
LRX_DECLARE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToRgba16);
LRX_DECLARE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToBgra16);
#undef LRX_DECLARE_RAW16_MATRIX_KERNEL

} // namespace lrx::imgtf
