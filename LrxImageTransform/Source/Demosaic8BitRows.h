// Vector row code of the 8-bit demosaicing kernels (SSSE3, chosen at run time).
// Each function writes the leading windows of one output row exactly as the
// plain per-pixel code would, and returns how many pixels it wrote (an even
// count, 0 without SSSE3 or for narrow rows); the caller finishes the row.
// Reentrant; no state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

enum class Rgb8RowLayout { Mono8, Mono8Rec709, Bgr8, Rgb8, Bgra8, Rgba8 };

// True when the processor runs the vector row code; call the others only then.
bool HasVectorRows8();

// 2x2 windows of row y of an 8-bit Bayer image into the given layout.
size_t Demosaic8RowVector(Rgb8RowLayout layout, uint8_t* outRow, const uint8_t* source, uint32_t width,
                          size_t y, uint32_t pattern);

// 2x2 windows of row y into UYVY pairs (outRow holds 2 * width bytes).
size_t Yuv422RowVector(uint8_t* outRow, const uint8_t* source, uint32_t width, size_t y, uint32_t pattern);

} // namespace lrx::imgtf
