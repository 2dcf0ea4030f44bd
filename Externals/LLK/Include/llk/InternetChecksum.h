// The Internet checksum of RFC 1071. Reentrant; no failure.
#pragma once

#include <cstdint>

namespace llk {

// Ones'-complement sum of the 16-bit words in memory order (a trailing odd byte is
// added as a word of its own, as its low byte), carries folded, then inverted.
// A null pointer with a length of 0 is accepted.
uint16_t InternetChecksum(const void* bytes, uint16_t length);

} // namespace llk
