// A contiguous range of a port's address space.
#pragma once

#include "KPX/System/Object.h"

#include <cstdint>

namespace KPX {
namespace TransportLayer {
namespace Base {

// A value. Every range built from an address and a size is non-empty and ends
// at or below 2^64; the default range (0, 0) is the one exception.
class AddressRange : public virtual ::KPX::System::Object
{
public:
    AddressRange();
    // "Invalid size passed." (-1009) for size 0; "Invalid address and size
    // passed." (-1009) when the range would end beyond 2^64.
    AddressRange(std::uint64_t address, std::uint64_t size);
    AddressRange(const AddressRange& other);
    AddressRange& operator=(const AddressRange& other);

    std::uint64_t GetAddress() const;
    std::uint64_t GetSize() const;
    bool Contains(std::uint64_t address) const;

    // True when this range lies entirely before other: overlapping ranges are
    // equivalent under this order, so a map keyed by it never holds two
    // overlapping ranges and finds the one a lookup range overlaps.
    bool operator<(const AddressRange& other) const;
    bool operator>(const AddressRange& other) const;

private:
    std::uint64_t m_address;
    std::uint64_t m_size;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
