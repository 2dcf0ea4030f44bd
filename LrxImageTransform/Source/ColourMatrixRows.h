// Vector rows of the colour-corrected 8-bit kernels (SSSE3): the matrix runs
// in 16-bit multiplier lanes, which give the 64-bit sums of CorrectPixel
// exactly when every coefficient fits in 16 bits. Call the row functions only
// when HasSsse3() and MatrixFitsVectorRows8(matrix) are both true. Each writes
// the leading pixels of a row exactly as the per-pixel code would and says
// where it stopped; the caller finishes the row. With AVX2 the rows take 32
// pixels of 8-bit samples or 16 windows of 16-bit words per step, and the
// mono targets weigh the clamped channels without storing them; 8-bit Bayer
// windows go in pairs (ColourMatrixPairLanes.h), to the mono targets 64 per
// step with HasAvx512(). Reentrant; no state.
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

// Bayer rows of 16-bit words: samples at full scale are ((word, byte-swapped
// when bigEndian) << upShift) & 0xFFFF; red and blue enter the matrix shifted
// right by downShift, green as the sum of its two samples shifted right by
// downShift + 1.
struct Bayer16RowForm
{
    bool bigEndian;
    uint32_t upShift;
    uint32_t downShift;
};

// Where corrected 16-bit channels go: mono as (weighted sum, plus 128 for
// Rec.709) >> shift in a byte (bytes 1) or a little-endian word, colour as
// little-endian words >> shift, three or four per pixel (the fourth kept).
struct Words16Target
{
    bool mono;
    bool rec709;
    bool redFirst;
    uint32_t shift;
    uint32_t bytes;    // mono: 1 or 2
    uint32_t channels; // colour: 3 or 4
};

// True when the 32-bit lanes of CorrectBayer16RowVector hold the 64-bit sums
// of CorrectPixel exactly: three products of 10922 x 65535 stay below 2^31.
bool MatrixFitsVectorRows16(const FixedPointColorMatrix& matrix);

// Corrected 2x2 windows 0 .. windows - 1 of image row y (top) over row y + 1
// (bottom) of 16-bit words; returns the count written (a multiple of 8).
// SSE4.1: call only when HasSse41() and MatrixFitsVectorRows16(matrix).
size_t CorrectBayer16RowVector(const Words16Target& target, uint8_t* outRow, const uint8_t* top,
                               const uint8_t* bottom, size_t windows, size_t y, uint32_t pattern, Bayer16RowForm form,
                               const FixedPointColorMatrix& matrix);

// The same windows into a mono target without a matrix: the luminance of
// red, the mean of the greens and blue as form gives them (LumaStage).
size_t LumaBayer16RowVector(const Words16Target& target, uint8_t* outRow, const uint8_t* top, const uint8_t* bottom,
                            size_t windows, size_t y, uint32_t pattern, Bayer16RowForm form);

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
