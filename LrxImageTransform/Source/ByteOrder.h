// Loads and stores of 16-bit words in image buffers. Buffers carry no
// alignment guarantee, so words are composed from bytes (one load or store
// after optimisation).
#pragma once

#include <cstdint>

namespace lrx::imgtf {

inline uint16_t LoadLe16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint16_t LoadBe16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline void StoreLe16(uint8_t* p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

} // namespace lrx::imgtf
