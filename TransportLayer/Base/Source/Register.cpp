/*
 * Checks the arguments of a register access and throws on the first violation. CheckAccess fixes
 * the order: pointers and size come first because the range check dereferences the size, and the
 * access mode comes last, so a bad address is reported before a forbidden direction.
 */
#include "KPX/TransportLayer/Base/Register.h"

#include "KPX/TransportLayer/Base/Exception.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

void Register::CheckArguments(const void* buffer, const std::size_t* size)
{
    if (buffer == nullptr)
        throw Exception("No buffer passed.", GC_ERR_INVALID_PARAMETER);
    if (size == nullptr)
        throw Exception("No size passed.", GC_ERR_INVALID_PARAMETER);
    if (*size == 0)
        throw Exception("Invalid size passed.", GC_ERR_INVALID_PARAMETER);
}

void Register::CheckRange(std::uint64_t offset, std::size_t size, std::uint64_t end)
{
    if (offset >= end)
        throw Exception("Invalid address passed.", GC_ERR_INVALID_PARAMETER);
    // Subtracting cannot wrap since offset is below end here, whereas offset + size could
    // overflow. With end 16 and offset 12, a size of 4 passes and 5 throws.
    if (size > end - offset)
        throw Exception("Invalid address range passed.", GC_ERR_INVALID_PARAMETER);
}

void Register::CheckMode(std::int32_t accessMode, bool write)
{
    if (write && !IsWritable(accessMode))
        throw Exception("Write access not permitted.", GC_ERR_ACCESS_DENIED);
    if (!write && !IsReadable(accessMode))
        throw Exception("Read access not permitted.", GC_ERR_ACCESS_DENIED);
}

void Register::CheckAccess(std::uint64_t offset, const void* buffer, const std::size_t* size, std::uint64_t end,
                           std::int32_t accessMode, bool write)
{
    CheckArguments(buffer, size);
    CheckRange(offset, *size, end);
    CheckMode(accessMode, write);
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
