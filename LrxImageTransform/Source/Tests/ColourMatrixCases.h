// The colour-corrected Bayer kernels the vector-path tests run, and the
// fixed-point matrix of a float one.
#pragma once

#include "ColourCorrectionKernels.h"
#include "ColourMatrix.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lrx::imgtf::test {

// Turns the entries into the matrix the kernels take. Only the data pointer is handed on, without
// a length, so the vector must hold the whole matrix; the tests pass nine values. A failed
// conversion is recorded as a non-fatal failure, and the caller still gets a matrix back and runs
// on.
inline FixedPointColorMatrix Fixed(const std::vector<float>& entries)
{
    FixedPointColorMatrix m{};
    EXPECT_TRUE(MakeFixedPointColorMatrix(entries.data(), kColorMatrixTagOther, &m));
    return m;
}

using Bayer8MatrixKernel = void (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t,
                                    const FixedPointColorMatrix&);
using Raw16MatrixKernel = void (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t,
                                   const FixedPointColorMatrix&, Raw16Decoding);

// The tests size both buffers from these fields, so they must match what the kernel reads and
// writes: 26x2 pixels at 12 bits and 3 target bytes give 78 source and 156 output bytes.
struct Bayer8MatrixCase
{
    const char* name;
    Bayer8MatrixKernel kernel;
    // Counted in bits because a packed 12-bit pixel takes one and a half bytes; the width sweeps
    // skip odd widths for such sources.
    size_t sourceBitsPerPixel;
    size_t targetBytesPerPixel;
};

// Has no source size, since the 16-bit test allocates two bytes per pixel for every entry.
struct Raw16MatrixCase
{
    const char* name;
    Raw16MatrixKernel kernel;
    size_t targetBytesPerPixel;
};

inline const Bayer8MatrixCase kBayer8MatrixCases[] = {
    {"Raw8ToRgb8", ApplyColorCorrectionMatrixRaw8ToRgb8, 8, 3},
    {"Raw8ToBgr8", DebayerRaw8ToBgr8Matrix_2x2, 8, 3},
    {"Raw8ToMono8", DebayerRaw8ToMono8Matrix_2x2, 8, 1},
    {"Raw8ToMono8Rec709", DebayerRaw8ToMono8Rec709Matrix_2x2, 8, 1},
    {"Raw12PackedToBgr8", ApplyColorCorrectionMatrixRaw12PackedToBgr8, 12, 3},
};

// Every depth and layout family of the 16-bit kernels (Bgr16 takes a shift of
// its own and is run on its own).
inline const Raw16MatrixCase kRaw16MatrixCases[] = {
    {"Mono8", ApplyColorCorrectionMatrixRaw16ToMono8, 1},
    {"Mono8Rec709", ApplyColorCorrectionMatrixRaw16ToMono8Rec709, 1},
    {"Mono10", ApplyColorCorrectionMatrixRaw16ToMono10, 2},
    {"Mono12", ApplyColorCorrectionMatrixRaw16ToMono12, 2},
    {"Mono12Rec709", ApplyColorCorrectionMatrixRaw16ToMono12Rec709, 2},
    {"Mono16", ApplyColorCorrectionMatrixRaw16ToMono16, 2},
    {"Mono16Rec709", ApplyColorCorrectionMatrixRaw16ToMono16Rec709, 2},
    {"Rgb10", ApplyColorCorrectionMatrixRaw16ToRgb10, 6},
    {"Bgr12", ApplyColorCorrectionMatrixRaw16ToBgr12, 6},
    {"Rgba12", ApplyColorCorrectionMatrixRaw16ToRgba12, 8},
    {"Bgra12", ApplyColorCorrectionMatrixRaw16ToBgra12, 8},
    {"Bgra16", ApplyColorCorrectionMatrixRaw16ToBgra16, 8},
    {"Rgba16", ApplyColorCorrectionMatrixRaw16ToRgba16, 8},
};

} // namespace lrx::imgtf::test
