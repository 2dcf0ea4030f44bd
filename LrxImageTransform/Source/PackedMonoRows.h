// Hand-written AVX2 row of the packed mono converters' 8-bit grey: the top 8
// bits of each sample written as one byte, straight from the packed bytes
// (call only when HasAvx2() is true). Reentrant; no state.
#pragma once

#include "PackedLayout.h"

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

// Samples 0 .. n - 1 of the packed image, n (returned) the largest multiple
// of 32 not above count; reads only the bytes of those samples, the caller
// converts the rest. Lsb10 images start at a group of four samples.
size_t PackedTopBytesAvx2(uint8_t* out, const uint8_t* packed, size_t count, PackedLayout layout);

} // namespace lrx::imgtf
