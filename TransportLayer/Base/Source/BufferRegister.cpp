/*
 * Serves register reads and writes from a block of memory that can be attached, replaced or
 * detached while the register keeps its address range. Read and Write both go through Prepare,
 * which checks the access and turns the offset into a pointer. Ownership of the block is shared
 * with whoever supplied it.
 */
#include "KPX/TransportLayer/Base/BufferRegister.h"

#include "KPX/TransportLayer/Base/Exception.h"

#include <algorithm>
#include <cstring>

namespace KPX {
namespace TransportLayer {
namespace Base {

BufferRegister::BufferRegister(std::uint64_t address, std::uint64_t size, std::int32_t accessMode)
    : m_range(address, size)
    , m_accessMode(accessMode)
    , m_length(0)
{
}

BufferRegister::BufferRegister(std::uint64_t address, std::uint64_t size, const boost::shared_array<char>& buffer,
                               std::size_t length, std::int32_t accessMode)
    : BufferRegister(address, size, accessMode)
{
    // Goes through the setter so that a null or empty block is refused here too.
    SetBuffer(buffer, length);
}

AddressRange BufferRegister::GetAddressRange() const
{
    return m_range;
}

std::int32_t BufferRegister::GetAccessMode() const
{
    return m_accessMode;
}

char* BufferRegister::Prepare(std::uint64_t offset, const void* buffer, std::size_t* size, bool write)
{
    CheckArguments(buffer, size);
    if (!m_buffer)
        throw Exception("Buffer not available.", GC_ERR_NOT_AVAILABLE);
    // The smaller of range and block limits the access: a range of 0x100 bytes over a block of
    // 0x40 is checked against 0x40.
    CheckRange(offset, *size, std::min<std::uint64_t>(m_range.GetSize(), m_length));
    CheckMode(m_accessMode, write);
    return m_buffer.get() + offset;
}

void BufferRegister::Read(std::uint64_t offset, void* buffer, std::size_t* size)
{
    std::memcpy(buffer, Prepare(offset, buffer, size, false), *size);
}

void BufferRegister::Write(std::uint64_t offset, const void* buffer, std::size_t* size)
{
    std::memcpy(Prepare(offset, buffer, size, true), buffer, *size);
}

void BufferRegister::SetBuffer(const boost::shared_array<char>& buffer, std::size_t length)
{
    // Both checks precede the assignments, so a refused call keeps the previous block.
    if (!buffer)
        throw Exception("No buffer passed.", GC_ERR_INVALID_PARAMETER);
    if (length == 0)
        throw Exception("Invalid buffer size passed.", GC_ERR_INVALID_PARAMETER);
    m_buffer = buffer;
    m_length = length;
}

bool BufferRegister::HasBuffer() const
{
    return static_cast<bool>(m_buffer);
}

boost::shared_array<char> BufferRegister::GetBuffer() const
{
    if (!m_buffer)
        throw Exception("No buffer available.", GC_ERR_ERROR);
    return m_buffer;
}

std::size_t BufferRegister::GetBufferSize() const
{
    if (!m_buffer)
        throw Exception("No buffer available.", GC_ERR_ERROR);
    // The full length of the block, which may exceed the register's range.
    return m_length;
}

void BufferRegister::ResetBuffer()
{
    // The register keeps its range and mode, and works again after the next SetBuffer.
    m_buffer.reset();
    m_length = 0;
}

void BufferRegister::SetAccessMode(std::int32_t accessMode)
{
    m_accessMode = accessMode;
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
