// Vector rows of the colour-corrected 8-bit kernels (SSSE3): the matrix runs
// in 16-bit multiplier lanes, which give the 64-bit sums of CorrectPixel
// exactly when every coefficient fits in 16 bits. Call the row functions only
// when HasSsse3() and MatrixFitsVectorRows8(matrix) are both true. Each writes
// the leading pixels of a row exactly as the per-pixel code would and says
// where it stopped; the caller finishes the row. Reentrant; no state.
#pragma once

#include "ColourMatrix.h"
#include "Demosaic8BitRows.h"

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

bool MatrixFitsVectorRows8(const FixedPointColorMatrix& matrix);

// Corrected 2x2 windows of image row y (samples in top) over row y + 1
// (bottom) into the layout; returns the count written (even, 0 for narrow rows).
size_t CorrectBayer8RowVector(Rgb8RowLayout layout, uint8_t* outRow, const uint8_t* top, const uint8_t* bottom,
                              uint32_t width, size_t y, uint32_t pattern, const FixedPointColorMatrix& matrix);

// Byte offsets of red, green and blue in a 3- or 4-byte pixel.
struct RgbBytes
{
    uint32_t red, green, blue, step;
};

// Corrected pixels of an 8-bit RGB-family image into another RGB-family
// layout, the fourth byte of a 4-byte target kept; returns the count done.
size_t CorrectRgb8PixelsVector(uint8_t* dst, const uint8_t* src, size_t pixels, RgbBytes in, RgbBytes out,
                               const FixedPointColorMatrix& matrix);

// The high bytes of 12Packed samples (bytes 0 and 2 of each triple) of a row
// of `pairs` triples; returns the count of pairs done.
size_t Packed12HighBytesVector(uint8_t* out, const uint8_t* triples, size_t pairs);

} // namespace lrx::imgtf
