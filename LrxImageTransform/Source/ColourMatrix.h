// Fixed-point 3x3 colour matrix and the correction of one pixel.
//
// Reentrant: every function works on its arguments only.
#pragma once

#include <cstdint>

namespace lrx::imgtf {

// The colour matrix in the form the correction kernels take: nine coefficients
// in units of 1/1024, row-major (row 0 makes red, row 1 green, row 2 blue; the
// columns weigh red, green, blue).
struct FixedPointColorMatrix
{
    uint32_t Tag; // kColorMatrixTagRaw8 or kColorMatrixTagOther; the kernels do not read it
    int32_t Coefficient[9];
};
using ColorMatrixFixed = FixedPointColorMatrix;

constexpr uint32_t kColorMatrixTagRaw8 = 2;
constexpr uint32_t kColorMatrixTagOther = 3;

// Fills `out` from nine floats: each coefficient is 1024 x entry, formed in
// single precision and truncated toward zero, saturated to the Int32 range.
// Returns false (and leaves `out` unspecified) when an entry is NaN or infinite.
bool MakeFixedPointColorMatrix(const float matrix[9], uint32_t tag, FixedPointColorMatrix* out);

// Corrects one pixel in place: three sums over the uncorrected values, each
// shifted right by 10 (rounding toward minus infinity) and clamped to the
// channel range. The sums are 64-bit, so no coefficient can overflow them.
void ApplyColorMatrix8(const FixedPointColorMatrix& matrix, uint8_t& red, uint8_t& green, uint8_t& blue);
void ApplyColorMatrix16(const FixedPointColorMatrix& matrix, uint16_t& red, uint16_t& green, uint16_t& blue);

namespace colour_matrix_detail {

inline int32_t ClampShifted(int64_t sum, int32_t maximum)
{
    // >> on a negative int64 is an arithmetic shift on every compiler we build with.
    // Branch-free: real images clamp often and unpredictably.
    const int64_t value = sum >> 10;
    const int64_t low = value < 0 ? 0 : value;
    return static_cast<int32_t>(low > maximum ? maximum : low);
}

} // namespace colour_matrix_detail

// The corrected channels of one pixel, each clamped to 0..maximum.
struct CorrectedPixel
{
    int32_t Red;
    int32_t Green;
    int32_t Blue;
};

inline CorrectedPixel CorrectPixel(const FixedPointColorMatrix& m, int32_t r, int32_t g, int32_t b,
                                   int32_t maximum)
{
    using colour_matrix_detail::ClampShifted;
    const int32_t* c = m.Coefficient;
    return {ClampShifted(int64_t{c[0]} * r + int64_t{c[1]} * g + int64_t{c[2]} * b, maximum),
            ClampShifted(int64_t{c[3]} * r + int64_t{c[4]} * g + int64_t{c[5]} * b, maximum),
            ClampShifted(int64_t{c[6]} * r + int64_t{c[7]} * g + int64_t{c[8]} * b, maximum)};
}

// Luminance of corrected channels, before the final shift of each target.
inline uint32_t LumaSum601(const CorrectedPixel& p)
{
    return 77u * static_cast<uint32_t>(p.Red) + 150u * static_cast<uint32_t>(p.Green) +
           29u * static_cast<uint32_t>(p.Blue);
}

inline uint32_t LumaSum709(const CorrectedPixel& p)
{
    return 54u * static_cast<uint32_t>(p.Red) + 184u * static_cast<uint32_t>(p.Green) +
           18u * static_cast<uint32_t>(p.Blue) + 128u;
}

} // namespace lrx::imgtf
