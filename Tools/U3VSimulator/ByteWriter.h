#pragma once
// Little-endian field access for the simulated camera's packets and
// registers. Written apart from the producer's packet code on purpose: the
// camera is the producer's peer, and a shared misreading would prove nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace u3vsim {

inline void PutLE(std::vector<uint8_t>& bytes, size_t offset, uint64_t value, size_t width)
{
  if (bytes.size() < offset + width)
    bytes.resize(offset + width, 0);
  for (size_t i = 0; i < width; ++i)
    bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint64_t GetLE(const uint8_t* bytes, size_t width)
{
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i)
    value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return value;
}

} // namespace u3vsim
