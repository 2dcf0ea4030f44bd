/*
 * Presents an XML text held in memory as a read-only register at a given address. The constructor
 * refuses a null or empty text, which is why the other methods use the shared vector without
 * testing it.
 */
#include "KPX/TransportLayer/Base/XMLRegister.h"

#include "KPX/TransportLayer/Base/Exception.h"

#include <cstring>

namespace KPX {
namespace TransportLayer {
namespace Base {

XMLRegister::XMLRegister(std::uint64_t address, const boost::shared_ptr<const std::vector<char>>& xml)
    : m_address(address)
    , m_xml(xml)
{
    if (!xml)
        throw Exception("No XML passed.", GC_ERR_INVALID_PARAMETER);
    if (xml->empty())
        throw Exception("Invalid XML passed.", GC_ERR_INVALID_PARAMETER);
}

AddressRange XMLRegister::GetAddressRange() const
{
    return AddressRange(m_address, m_xml->size());
}

std::int32_t XMLRegister::GetAccessMode() const
{
    return 1;
}

void XMLRegister::Read(std::uint64_t offset, void* buffer, std::size_t* size)
{
    // Comes before the copy because it may refuse the request by throwing; memcpy then takes *size
    // as it stands after the check. The offset counts from the start of the text, not from
    // m_address.
    CheckAccess(offset, buffer, size, m_xml->size(), 1, false);
    std::memcpy(buffer, m_xml->data() + offset, *size);
}

void XMLRegister::Write(std::uint64_t, const void*, std::size_t*)
{
    throw Exception("Write access not permitted.", GC_ERR_ACCESS_DENIED);
}

boost::shared_ptr<const std::vector<char>> XMLRegister::GetXML() const
{
    return m_xml;
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
