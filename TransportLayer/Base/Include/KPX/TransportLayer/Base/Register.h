// A register of a port's address space.
#pragma once

#include "KPX/System/Object.h"
#include "KPX/TransportLayer/Base/AddressRange.h"

#include <cstddef>
#include <cstdint>

namespace KPX {
namespace TransportLayer {
namespace Base {

// Access modes: 0 none, 1 read-only, 2 write-only, 3 read-write; any other
// value allows nothing.
inline bool IsReadable(std::int32_t accessMode)
{
    return accessMode == 1 || accessMode == 3;
}

inline bool IsWritable(std::int32_t accessMode)
{
    return accessMode == 2 || accessMode == 3;
}

// Registers take no lock of their own: the port's lock is held around every
// access. Values are copied byte for byte in host byte order.
class Register : public virtual ::KPX::System::Object
{
public:
    virtual AddressRange GetAddressRange() const = 0;
    // offset is relative to the register's start; *size carries the bytes
    // wanted in and the bytes served out.
    virtual void Read(std::uint64_t offset, void* buffer, std::size_t* size) = 0;
    virtual void Write(std::uint64_t offset, const void* buffer, std::size_t* size) = 0;
    virtual std::int32_t GetAccessMode() const = 0;

protected:
    // The checks every access makes, in this order (-1009 unless noted):
    // "No buffer passed.", "No size passed.", "Invalid size passed." ...
    static void CheckArguments(const void* buffer, const std::size_t* size);
    // ... "Invalid address passed.", "Invalid address range passed." against
    // the end of what the register serves ...
    static void CheckRange(std::uint64_t offset, std::size_t size, std::uint64_t end);
    // ... and "Read access not permitted." or "Write access not permitted." (-1005).
    static void CheckMode(std::int32_t accessMode, bool write);
    // All three.
    static void CheckAccess(std::uint64_t offset, const void* buffer, const std::size_t* size, std::uint64_t end,
                            std::int32_t accessMode, bool write);
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
