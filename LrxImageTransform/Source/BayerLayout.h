// Bayer layout shared by every demosaicing kernel: the kernel pattern code,
// the roles of the four samples of a 2x2 window, the luminance weights and the
// argument check the demosaicing entry points make before a kernel runs.
//
// Kernel pattern code k (0 RG, 1 GR, 2 GB, 3 BG): red stands at column parity
// k & 1 of the rows of parity k >> 1. The image record's Bayer word numbers the
// layouts 0 RG, 1 GB, 2 GR, 3 BG; KernelPatternFromBayerWord exchanges 1 and 2.
//
// Everything here is pure and reentrant.
#pragma once

#include "LrxImageTransform.h"

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

constexpr uint32_t KernelPatternFromBayerWord(uint32_t bayerWord)
{
    return bayerWord == 1 ? 2u : bayerWord == 2 ? 1u : bayerWord;
}

// Checks a demosaicing call before anything is read or written: both buffers
// present, width and height even and at least 2 (every Bayer tile whole) and a
// Bayer word naming one of the four layouts (255, "not Bayer", is refused).
// Returns LrxErrorSuccess or LrxErrorInvalidParameter.
inline LrxErrorType CheckDemosaicCall(const void* destination, const void* source, uint32_t width,
                                      uint32_t height, uint32_t bayerWord)
{
    if (destination == nullptr || source == nullptr)
        return LrxErrorInvalidParameter;
    if (width < 2 || height < 2 || (width & 1u) != 0 || (height & 1u) != 0)
        return LrxErrorInvalidParameter;
    if (bayerWord > 3)
        return LrxErrorInvalidParameter;
    return LrxErrorSuccess;
}

// Sample offsets, relative to the window's top-left sample, of the red, blue
// and the two green samples of a 2x2 window. rowSamples is the distance in
// samples from one source row to the next.
struct WindowRoles
{
    size_t red;
    size_t blue;
    size_t green1; // in the red sample's row
    size_t green2; // in the blue sample's row
};

// Roles of the window whose top-left sample is at column parity columnParity
// in row y, for kernel pattern code pattern (only its two low bits count).
inline WindowRoles RolesOfWindow(uint32_t pattern, size_t columnParity, size_t y, size_t rowSamples)
{
    const size_t redColumn = ((pattern & 1u) ^ columnParity) & 1u;
    const size_t redRow = (((pattern >> 1) & 1u) ^ y) & 1u;
    return WindowRoles{redRow * rowSamples + redColumn, (1 - redRow) * rowSamples + (1 - redColumn),
                       redRow * rowSamples + (1 - redColumn), (1 - redRow) * rowSamples + redColumn};
}

// Luminance weights. Rec.601 has no rounding term; Rec.709 rounds with 128
// whatever the final shift.
struct Rec601
{
    static constexpr uint32_t kRed = 77, kGreen = 150, kBlue = 29, kRound = 0;
};
struct Rec709
{
    static constexpr uint32_t kRed = 54, kGreen = 184, kBlue = 18, kRound = 128;
};

template <class Weights, unsigned Shift>
inline uint32_t Luminance(uint32_t red, uint32_t green, uint32_t blue)
{
    return (Weights::kRed * red + Weights::kGreen * green + Weights::kBlue * blue + Weights::kRound) >> Shift;
}

} // namespace lrx::imgtf
