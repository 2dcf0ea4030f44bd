// Hand-written AVX2 rows of luminance from packed Bayer rows, decoding the
// samples straight from the packed bytes into vector lanes, so no row is
// unpacked to words first (call only when HasAvx2() is true).
//
// Whole samples: with X16 = sample << (16 - bits), the green mean of X16
// samples is exact, and Luminance<Weights, Shift> of X16 samples equals
// (2 wr R + wg (G1 + G2) + 2 wb B + (round >> (15 - bits))) >> (Shift - 15 + bits)
// over the samples themselves, summed in 32-bit lanes.
// Top 8 bits (12Packed's 8-bit targets): Luminance<Weights, 8> of the top
// bytes, green their truncating mean, in 16-bit lanes.
// Reentrant; no state.
#pragma once

#include "PackedLayout.h"

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

struct LumaWeights16
{
    uint16_t red, green, blue, round;
};

// What a row writes: Luminance<Weights, shift> of the X16 samples as bytes
// (shift 16) or little-endian words (words, shift 10..16); top8: Luminance<
// Weights, 8> of the samples' top 8 bits as bytes (Split12 only).
struct PackedLumaTarget
{
    PackedLayout layout;
    bool top8;
    bool words;
    unsigned shift;
    LumaWeights16 weights;
};

// Windows 0 .. n - 1 of a row pair as LumaRowLoop writes them (red in the
// row `red` at even columns when redEven, else at odd ones; window x reads
// columns x and x + 1), n (returned) even and not above count (with AVX2
// alone a multiple of 16), the same for every row of a width and layout. Reads only the bytes of columns
// 0 .. count + 1 of both rows; `next`, the row after the pair, is only
// prefetched. Targets without a row here return 0.
size_t PackedLumaRowAvx2(uint8_t* out, PackedSampleStart red, PackedSampleStart blue, const uint8_t* next,
                         size_t count, bool redEven, const PackedLumaTarget& target);

} // namespace lrx::imgtf
