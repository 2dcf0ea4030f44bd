/*
 * Models a block of 64-bit addresses as a start and a size, and orders blocks so that two compare
 * as different only when they do not overlap. The value constructor refuses empty blocks and
 * blocks running past the top of the address space, and the comparisons rely on that. They
 * subtract only after comparing, so no step wraps around.
 */
#include "KPX/TransportLayer/Base/AddressRange.h"

#include "KPX/TransportLayer/Base/Exception.h"

#include <limits>

namespace KPX {
namespace TransportLayer {
namespace Base {

AddressRange::AddressRange()
    : m_address(0)
    , m_size(0)
{
}

AddressRange::AddressRange(std::uint64_t address, std::uint64_t size)
    : m_address(address)
    , m_size(size)
{
    // Zero has to go first, because size - 1 below would wrap to the largest value.
    if (size == 0)
        throw Exception("Invalid size passed.", GC_ERR_INVALID_PARAMETER);
    // The last byte, address + size - 1, must not pass 2^64 - 1.
    if (size - 1 > std::numeric_limits<std::uint64_t>::max() - address)
        throw Exception("Invalid address and size passed.", GC_ERR_INVALID_PARAMETER);
}

AddressRange::AddressRange(const AddressRange& other) = default;
AddressRange& AddressRange::operator=(const AddressRange& other) = default;

std::uint64_t AddressRange::GetAddress() const
{
    return m_address;
}

std::uint64_t AddressRange::GetSize() const
{
    return m_size;
}

bool AddressRange::Contains(std::uint64_t address) const
{
    // Comparing the distance avoids address + size, which wraps to 0 for a range that ends at the
    // last address. A default range has size 0 and so contains nothing.
    return address >= m_address && address - m_address < m_size;
}

bool AddressRange::operator<(const AddressRange& other) const
{
    // True only when this range ends before the other starts. With address 0x100 and size 0x10, a
    // range at 0x110 is greater (0x10 >= 0x10), while one at 0x10F overlaps and is neither less
    // nor greater.
    return m_address < other.m_address && other.m_address - m_address >= m_size;
}

bool AddressRange::operator>(const AddressRange& other) const
{
    return other < *this;
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
