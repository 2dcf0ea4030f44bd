/*
 * Computes a table-driven 32-bit checksum, low bit first, of a byte block or a terminated text.
 */
#include "llk/Crc32.h"

#include <array>
#include <cstring>

namespace llk {
namespace {

constexpr std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[i] = value;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

} // namespace

uint32_t Crc32(const void* bytes, std::size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    if (!bytes)
        return crc;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ kTable[(crc ^ p[i]) & 0xFF];
    // There is no final inversion, so this is the complement of the usual CRC-32, and empty or
    // null input gives 0xFFFFFFFF.
    return crc;
}

uint32_t Crc32Text(const char* text)
{
    return text ? Crc32(text, std::strlen(text)) : Crc32(nullptr, 0);
}

} // namespace llk
