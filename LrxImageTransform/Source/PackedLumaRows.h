// Hand-written AVX2 row of 8-bit luminance from X16 Bayer rows (call only
// when HasAvx2() is true). Splitting each sample into its top and low bytes
// keeps the weighted sums in 16-bit lanes and gives exactly
// Luminance<Weights, 16>: with r = 256 rh + rl (likewise g, b),
// (w.(r, g, b) + round) >> 16 == (w.(rh, gh, bh) + ((w.(rl, gl, bl) + round) >> 8)) >> 8,
// and both sums stay below 2^16 because the weights add up to 256. Cut8
// gives Luminance<Weights, 8> of the samples' top bytes instead.
// Reentrant; no state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

struct LumaWeights16
{
    uint16_t red, green, blue, round;
};

// Windows 0 .. count - 1 of the two rows as LumaRowLoop writes them (red in
// row `red` at even columns when redEven, else at odd ones). Reads columns up
// to those of the last window written plus one; returns how many windows it
// wrote (a multiple of 16 not above count), the caller finishes the rest.
size_t PackedLuma8RowAvx2(uint8_t* out, const uint16_t* red, const uint16_t* blue, size_t count, bool redEven,
                          bool cut8, LumaWeights16 weights);

} // namespace lrx::imgtf
