// The read-only register that serves a register description's text.
#pragma once

#include "KPX/TransportLayer/Base/Register.h"

#include <boost/shared_ptr.hpp>

#include <vector>

namespace KPX {
namespace TransportLayer {
namespace Base {

// Covers (address, number of bytes of the text). Every write is refused.
class XMLRegister : public virtual Register
{
public:
    // "No XML passed." (-1009) for null; "Invalid XML passed." (-1009) for empty text.
    XMLRegister(std::uint64_t address, const boost::shared_ptr<const std::vector<char>>& xml);

    AddressRange GetAddressRange() const override;
    // Always 1.
    std::int32_t GetAccessMode() const override;
    void Read(std::uint64_t offset, void* buffer, std::size_t* size) override;
    // "Write access not permitted." (-1005), before any other check.
    void Write(std::uint64_t offset, const void* buffer, std::size_t* size) override;

    boost::shared_ptr<const std::vector<char>> GetXML() const;

private:
    const std::uint64_t m_address;
    boost::shared_ptr<const std::vector<char>> m_xml;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
