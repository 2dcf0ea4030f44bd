// Hand-written AVX2 row of mono samples in 16-bit words to 8-bit grey (call
// only when HasAvx2() is true).
// Reentrant; no state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

// out[i] = the low byte of (word i >> shift), shift below 16, the words
// little- or big-endian, as the plain grey loops write it. Reads and writes nothing past the samples it
// covers and works in place (out == words); returns how many it wrote (a
// multiple of 16 not above count), the caller finishes the rest.
size_t MonoWordsToBytesAvx2(uint8_t* out, const uint8_t* words, size_t count, uint32_t shift,
                            bool bigEndian);

} // namespace lrx::imgtf
