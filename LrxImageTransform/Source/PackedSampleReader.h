// Reader of 10-bit packed samples: four samples in five bytes, one continuous
// little-endian bit stream over the whole image (sample i holds stream bits
// 10i .. 10i + 9, stream bit k being bit k % 8 of byte k / 8).
//
// Pure functions; reentrant.
#pragma once

#include "ByteOrder.h"

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

struct PackedSampleRef
{
    const uint8_t* data; // first byte of the packed image
    size_t sampleIndex;  // row * width + column
    size_t sampleCount;  // width * height; carried for the caller, not read
};

// The sample at ref.sampleIndex times 64 (its 10 bits in bits 6..15). Reads
// only the two bytes that hold the sample, so the last sample of an image is
// read without touching memory behind it. Offsets are size_t: no wrap for
// images of more than 2^32 / 10 samples.
inline uint16_t UnpackRaw10Sample(const PackedSampleRef& ref)
{
    const size_t index = ref.sampleIndex;
    const uint8_t* at = ref.data + index * 10 / 8;
    const uint32_t word = LoadLe16(at);
    return static_cast<uint16_t>(((word >> (2 * (index & 3u))) & 0x3FFu) << 6);
}

// Whole groups of four samples (five bytes each) from `groups` into words,
// eight samples per step: at 16-bit scale (sample << 6) when x16, else the
// plain 10-bit values. Does groups 0 .. g - 1 and returns g (even); every
// load stays within the groupCount groups, so the last few are left to the
// caller. SSSE3: call only when HasSsse3().
size_t UnpackRaw10GroupsSsse3(uint16_t* out, const uint8_t* groups, size_t groupCount, bool x16);

} // namespace lrx::imgtf
