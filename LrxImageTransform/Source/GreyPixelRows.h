// Hand-written AVX2 row of mono samples in 16-bit words to grey 4-byte
// pixels (call only when HasAvx2() is true).
// Reentrant; no state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

// Pixel i gets the low byte of (little-endian word i >> shift) in its first
// three bytes; its fourth byte keeps what it held, as the plain sinks leave
// it. shift is below 16. Returns how many pixels it wrote (a multiple of 8 not
// above count); the caller finishes the rest.
size_t GreyWordsToQuadsAvx2(uint8_t* dst, const uint8_t* words, size_t count, uint32_t shift);

} // namespace lrx::imgtf
