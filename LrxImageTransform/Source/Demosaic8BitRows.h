// Vector row code of the 8-bit demosaicing kernels (SSSE3, chosen at run time:
// call the row functions only when HasVectorRows8() is true). Each writes the
// leading pixels of one output row exactly as the per-pixel code would and
// says where it stopped; the caller finishes the row. Reentrant; no state.
#pragma once

#include "PixelStages.h"

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

// Mono16 holds the 8-bit luminance in a little-endian word.
enum class Rgb8RowLayout { Mono8, Mono8Rec709, Mono16, Mono16Rec709, Bgr8, Rgb8, Bgra8, Rgba8 };

// The row layout that writes what an output stage writes from 8-bit samples,
// if any.
template <class Stage> struct RowLayoutOf
{
    static constexpr bool kVector = false;
    static constexpr Rgb8RowLayout kLayout = Rgb8RowLayout::Mono8;
};
#define IMGTF_ROW_LAYOUT_OF(stage, layout)                                                                   \
    template <> struct RowLayoutOf<stage>                                                                    \
    {                                                                                                        \
        static constexpr bool kVector = true;                                                                \
        static constexpr Rgb8RowLayout kLayout = Rgb8RowLayout::layout;                                      \
    };
IMGTF_ROW_LAYOUT_OF(Mono8Stage, Mono8)
IMGTF_ROW_LAYOUT_OF(Mono8Rec709Stage, Mono8Rec709)
IMGTF_ROW_LAYOUT_OF(Mono16Stage, Mono16)
IMGTF_ROW_LAYOUT_OF(Mono16Rec709Stage, Mono16Rec709)
IMGTF_ROW_LAYOUT_OF(Bgr8Stage, Bgr8)
IMGTF_ROW_LAYOUT_OF(Rgb8Stage, Rgb8)
IMGTF_ROW_LAYOUT_OF(Bgra8Stage, Bgra8)
IMGTF_ROW_LAYOUT_OF(Rgba8Stage, Rgba8)
#undef IMGTF_ROW_LAYOUT_OF

// True when the processor runs the vector row code; call the others only then.
bool HasVectorRows8();

// 2x2 windows of row y of an 8-bit Bayer image into the given layout;
// returns the count written (even, 0 for narrow rows).
size_t Demosaic8RowVector(Rgb8RowLayout layout, uint8_t* outRow, const uint8_t* source, uint32_t width,
                          size_t y, uint32_t pattern);

// 2x2 windows of row y into UYVY pairs (outRow holds 2 * width bytes);
// returns the count of pixels written (even).
size_t Yuv422RowVector(uint8_t* outRow, const uint8_t* source, uint32_t width, size_t y, uint32_t pattern);

// 3x3 interior pixels of row y (1 <= y <= height - 2) from column 1 on;
// returns the first column it did not write (1 when none).
size_t Demosaic3x3RowVector(Rgb8RowLayout layout, uint8_t* outRow, const uint8_t* source, uint32_t width,
                            size_t y, uint32_t pattern);

} // namespace lrx::imgtf
