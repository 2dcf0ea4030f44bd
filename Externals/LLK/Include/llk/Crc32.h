// CRC-32 as the kit uses it to turn key texts into keys: the reflected IEEE 802.3 CRC
// (polynomial 0xEDB88320), register preset to 0xFFFFFFFF and returned WITHOUT the final
// inversion. Reentrant.
#pragma once

#include <cstddef>
#include <cstdint>

namespace llk {

// A null pointer or a length of 0 gives 0xFFFFFFFF.
uint32_t Crc32(const void* bytes, std::size_t length);
// The CRC-32 of a text up to its terminating zero; a null text counts as empty.
uint32_t Crc32Text(const char* text);

} // namespace llk
