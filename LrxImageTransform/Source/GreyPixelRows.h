// Hand-written AVX2 rows of mono samples in 16-bit words to grey 4-byte
// pixels and to grey bytes (call only when HasAvx2() is true).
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

// out[i] = the low byte of (word i >> shift), shift below 16, the words
// little- or big-endian. Reads and writes nothing past the samples it covers
// and works in place (out == words); returns how many it wrote (a multiple of
// 16 not above count), the caller finishes the rest.
size_t GreyWordsToBytesAvx2(uint8_t* out, const uint8_t* words, size_t count, uint32_t shift, bool bigEndian);

} // namespace lrx::imgtf
