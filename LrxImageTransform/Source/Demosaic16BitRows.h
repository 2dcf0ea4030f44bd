// Vector row code of the 2x2 demosaicing of 16-bit Bayer words (SSSE3; call
// only when HasVectorRows8() is true). Each function writes the leading
// windows of output row y exactly as the per-pixel walk would and returns how
// many it wrote (even; the caller finishes the row). Reentrant; no state.
#pragma once

#include "Demosaic8BitRows.h"

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

// How the words of a row are decoded: byte order and shift code.
struct WordDecoding
{
    bool bigEndian;
    unsigned shift;
};

// Colour targets of 16-bit channels: red and blue n >> valueShift, green the
// truncating mean of the greens >> valueShift; channels 3 (no fourth word) or
// 4 (fourth word kept); rgb selects the order R, G, B (else B, G, R).
struct DeepRowLayout
{
    unsigned valueShift;
    bool rgb;
    unsigned channels;
};

size_t Demosaic16DeepRowVector(const DeepRowLayout& layout, WordDecoding decoding, uint8_t* outRow,
                               const uint8_t* source, uint32_t width, size_t y, uint32_t pattern);

// 8-bit targets: each normalised sample cut to its top 8 bits first; with
// fullGreenMean (colour layouts only) green is the top 8 bits of the
// truncating mean of the full greens instead.
size_t Demosaic16To8RowVector(Rgb8RowLayout layout, WordDecoding decoding, uint8_t* outRow,
                              const uint8_t* source, uint32_t width, size_t y, uint32_t pattern,
                              bool fullGreenMean = false);

// Full-scale mono targets (LumaStage of words): windows 0 .. windows - 1 of
// image row y (top) over row y + 1 (bottom), the sums shifted right by shift
// into little-endian words. AVX2: call only when HasAvx2(); returns the count
// written (a multiple of 16).
size_t LumaWords16RowVector(bool rec709, unsigned shift, WordDecoding decoding, uint8_t* outRow,
                            const uint8_t* top, const uint8_t* bottom, size_t windows, size_t y,
                            uint32_t pattern);

} // namespace lrx::imgtf
