#include "KPX/TransportLayer/Base/BufferInfo.h"

#include "KPX/TransportLayer/Base/Exception.h"

#include <cstring>

namespace KPX {
namespace TransportLayer {
namespace Base {

BufferInfo::BufferInfo(const void* data, std::size_t length)
{
    if (data == nullptr)
        throw Exception("No buffer passed.", GC_ERR_INVALID_PARAMETER);
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
    m_bytes.assign(bytes, bytes + length);
}

BufferInfo::BufferInfo(const std::vector<std::uint8_t>& bytes)
    : m_bytes(bytes)
{
}

INFO_DATATYPE BufferInfo::GetDataType() const
{
    return INFO_DATATYPE_BUFFER;
}

std::size_t BufferInfo::GetSize() const
{
    return m_bytes.size();
}

void BufferInfo::GetData(void* buffer, std::size_t* size) const
{
    if (!PrepareCopy(buffer, size))
        return;
    if (!m_bytes.empty())
        std::memcpy(buffer, m_bytes.data(), m_bytes.size());
    // Also for an empty value, so the caller never reads a stale size.
    *size = m_bytes.size();
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
