// Whether memory a GenTL caller names by a start and a count can exist at all: checked
// before the count is used to form an end pointer or a copy. Header only; every producer
// uses the one rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace gentl {

// True when count items of itemSize bytes from base end within the address space; a count
// whose byte size wraps past 2^64 never does. No items always fit.
inline bool FitsAddressSpace(const void* base, std::size_t count, std::size_t itemSize)
{
    if (count == 0)
        return true;
    if (itemSize == 0 || count > std::numeric_limits<std::size_t>::max() / itemSize)
        return false;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(base);
    return count * itemSize - 1 <= std::numeric_limits<std::uintptr_t>::max() - start;
}

} // namespace gentl
