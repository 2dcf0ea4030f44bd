// A description whose text lies in the port's own register space ("local:").
#pragma once

#include "KPX/TransportLayer/Base/XMLDescription.h"
#include "KPX/TransportLayer/Base/XMLRegister.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace KPX {
namespace TransportLayer {
namespace Base {

// Immutable. Every failure is -1009 unless said: a constructor that throws
// leaves no object.
class RegisterXMLDescription : public virtual XMLDescription
{
public:
    // Serves the text at address through an XMLRegister of its own, which the
    // port adds to its map. "No XML data passed." for null text; "Invalid
    // schema version passed." for fewer than 2 components; "Invalid file
    // version passed." without exactly 3; then the range's own failures
    // ("Invalid size passed." for empty text).
    RegisterXMLDescription(const std::string& fileName, std::uint64_t address,
                           const boost::shared_ptr<const std::vector<char>>& text,
                           const ::KPX::Tools::Version& schemaVersion, const ::KPX::Tools::Version& fileVersion);
    // For a text that another register serves: the range's failures first,
    // then the versions, then "Invalid SHA1 hash passed." unless 20 bytes.
    RegisterXMLDescription(const std::string& fileName, std::uint64_t address, std::uint64_t size,
                           const std::vector<unsigned char>& hash, const ::KPX::Tools::Version& schemaVersion,
                           const ::KPX::Tools::Version& fileVersion);

    std::string GetURL() const override;
    ::KPX::Tools::Version GetSchemaVersion() const override;
    bool HasFileVersion() const override;
    ::KPX::Tools::Version GetFileVersion() const override;
    std::string GetFileName() const override;
    bool HasAddressRange() const override;
    AddressRange GetAddressRange() const override;
    boost::shared_ptr<Register> GetRegister() const override;
    bool HasSHA1Hash() const override;
    std::vector<unsigned char> GetSHA1Hash() const override;
    std::int32_t GetScheme() const override;

private:
    std::string m_url;
    ::KPX::Tools::Version m_schemaVersion;
    ::KPX::Tools::Version m_fileVersion;
    std::string m_fileName;
    AddressRange m_range;
    boost::shared_ptr<XMLRegister> m_register;
    std::vector<unsigned char> m_hash;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
