// YUV 4:2:2 pairs (UYVY or YUYV) to 8-bit colour or grey pixels with 128-bit byte
// shuffles, sixteen pixels at a time. The chroma terms are those of
// ComputeChroma (equal to the chroma tables for every byte), so the pixels are
// those of the plain loop of YuvGroups.h.
// Reentrant; nothing is shared.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

struct YuvPairsVectorForm
{
    bool lumaFirst;      // YUYV; otherwise UYVY
    bool redFirst;       // colour: RGB order; otherwise BGR
    bool rec709;         // grey: Rec.709 weights; otherwise Rec.601
    uint32_t pixelBytes; // colour: 3, or 4 with the fourth byte of each pixel kept; grey: 1 or 2 (a word)
};

// Converts the leading pairs of `pairs` in whole blocks of eight when the
// processor has SSSE3 and returns how many it converted (0 without SSSE3).
size_t ConvertYuvPairsVector(uint8_t* dst, const uint8_t* src, size_t pairs, const YuvPairsVectorForm& form);

} // namespace lrx::imgtf
