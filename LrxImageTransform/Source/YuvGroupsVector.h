// YUV groups (4:2:2 pairs, 4:4:4 pixels, 4:1:1 quads) to 8-bit colour or
// grey pixels with 128-bit byte shuffles, sixteen pixels at a time. The
// chroma terms are those of ComputeChroma (equal to the chroma tables for
// every byte), so the pixels are those of the plain loop of YuvGroups.h.
// Reentrant; nothing is shared.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

// Byte order of the source groups.
enum class YuvVectorLayout { Uyvy, Yuyv, Yuv, Uyv, Uyyvyy, Yyuyyv };

struct YuvGroupsVectorForm
{
    YuvVectorLayout layout;
    bool redFirst;       // colour: RGB order; otherwise BGR
    bool rec709;         // grey: Rec.709 weights; otherwise Rec.601
    uint32_t pixelBytes; // colour: 3, or 4 with the fourth byte of each pixel kept; grey: 1 or 2 (a word)
};

// Converts the leading groups of `groups` in whole blocks of sixteen pixels
// when the processor has SSSE3 and returns how many groups it converted (0
// without SSSE3). Every layout takes every target.
size_t ConvertYuvGroupsVector(uint8_t* dst, const uint8_t* src, size_t groups, const YuvGroupsVectorForm& form);

// Chroma filters of the YUV-based debayer modes: the mean of each pair's two
// columns (Two), of the pair and the two columns before it (Four, rounding
// down), or of the four columns from the one before the pair to the one after
// it in this row and the row below (Eight, rounding to nearest).
enum class ChromaTaps { Two, Four, Eight };

// Converts `pairs` pixel pairs of one row given as Y, U and V planes (pair k
// at byte 2k of y, u and v; the row below at +rowBytes) into the target,
// with the chroma of each pair filtered as `taps` says, as the UYVY pairs so
// filtered would convert. Reads u and v from 2 bytes before (Four) or 1 byte
// before pair 0 to 1 byte past the last pair (Eight), and for Eight the same
// bytes of the row below. Returns `pairs`, or 0 (nothing written) without
// AVX2 or with fewer than 16 pairs.
size_t ConvertFilteredRowVector(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                size_t rowBytes, size_t pairs, ChromaTaps taps,
                                const YuvGroupsVectorForm& form);

} // namespace lrx::imgtf
