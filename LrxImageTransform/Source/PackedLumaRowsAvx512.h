// The packed Bayer luminance rows of PackedLumaRows.h in 512-bit registers
// (call only when HasAvx512() is true): 64 windows per step, the bytes of
// each step gathered with byte permutes, the sums with fused multiply-adds.
// They serve the 8-bit mono targets (whole samples of 10p and 12p, top bytes
// of 12Packed) and return 0 for the others. Reentrant; no state.
#pragma once

#include "PackedLumaRows.h"

namespace lrx::imgtf {

// As PackedLumaRowAvx2 for the targets it serves, n (returned) count rounded
// down to even (the last step's loads and stores masked); 0 for the others.
size_t PackedLumaRowAvx512(uint8_t* out, PackedSampleStart red, PackedSampleStart blue, const uint8_t* next,
                           size_t count, bool redEven, const PackedLumaTarget& target);

} // namespace lrx::imgtf
