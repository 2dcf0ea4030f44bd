/*
 * Describes an XML file located in a register address range: its URL, versions, name, range and
 * SHA-1 hash. One constructor is given the text, creates a register for it and computes the hash;
 * the other is given only the size and a ready hash. Both check the versions before they build the
 * URL, and the getters return what the constructors stored.
 */
#include "KPX/TransportLayer/Base/RegisterXMLDescription.h"

#include "KPX/TransportLayer/Base/DescriptionLocation.h"
#include "KPX/TransportLayer/Base/Exception.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

namespace {

// A schema version needs two or more components, while a file version needs exactly three.
void CheckVersions(const ::KPX::Tools::Version& schemaVersion, const ::KPX::Tools::Version& fileVersion)
{
    if (schemaVersion.GetComponents(0).size() < 2)
        throw Exception("Invalid schema version passed.", GC_ERR_INVALID_PARAMETER);
    if (fileVersion.GetComponents(0).size() != 3)
        throw Exception("Invalid file version passed.", GC_ERR_INVALID_PARAMETER);
}

const boost::shared_ptr<const std::vector<char>>& RequireText(const boost::shared_ptr<const std::vector<char>>& text)
{
    if (!text)
        throw Exception("No XML data passed.", GC_ERR_INVALID_PARAMETER);
    return text;
}

} // namespace

RegisterXMLDescription::RegisterXMLDescription(const std::string& fileName, std::uint64_t address,
                                               const boost::shared_ptr<const std::vector<char>>& text,
                                               const ::KPX::Tools::Version& schemaVersion,
                                               const ::KPX::Tools::Version& fileVersion)
    : m_schemaVersion(schemaVersion)
    , m_fileVersion(fileVersion)
    , m_fileName(fileName)
{
    // Must run before text is dereferenced below. That is also why m_range is assigned in the body
    // here and not in the initializer list, as the other constructor does.
    RequireText(text);
    CheckVersions(schemaVersion, fileVersion);
    m_range = AddressRange(address, text->size());
    m_register.reset(new XMLRegister(address, text));
    m_hash = SHA1Digest(text->data(), text->size());
    // Uses m_range, so it has to follow that assignment.
    m_url = LocalDescriptionURL(fileName, m_range, schemaVersion);
}

RegisterXMLDescription::RegisterXMLDescription(const std::string& fileName, std::uint64_t address,
                                               std::uint64_t size, const std::vector<unsigned char>& hash,
                                               const ::KPX::Tools::Version& schemaVersion,
                                               const ::KPX::Tools::Version& fileVersion)
    : m_schemaVersion(schemaVersion)
    , m_fileVersion(fileVersion)
    , m_fileName(fileName)
    , m_range(address, size)
    , m_hash(hash)
{
    CheckVersions(schemaVersion, fileVersion);
    // A SHA-1 digest is 20 bytes long, the same length HasSHA1Hash tests for.
    if (hash.size() != 20)
        throw Exception("Invalid SHA1 hash passed.", GC_ERR_INVALID_PARAMETER);
    m_url = LocalDescriptionURL(fileName, m_range, schemaVersion);
}

std::string RegisterXMLDescription::GetURL() const
{
    return m_url;
}

::KPX::Tools::Version RegisterXMLDescription::GetSchemaVersion() const
{
    return m_schemaVersion;
}

bool RegisterXMLDescription::HasFileVersion() const
{
    return m_fileVersion.IsValid();
}

::KPX::Tools::Version RegisterXMLDescription::GetFileVersion() const
{
    // Without a valid version the base class decides the outcome; GetSHA1Hash falls back the same
    // way.
    if (!HasFileVersion())
        return XMLDescription::GetFileVersion();
    return m_fileVersion;
}

std::string RegisterXMLDescription::GetFileName() const
{
    return m_fileName;
}

bool RegisterXMLDescription::HasAddressRange() const
{
    return true;
}

AddressRange RegisterXMLDescription::GetAddressRange() const
{
    return m_range;
}

// The pointer is empty when the description was built from a size and a hash, because that
// constructor creates no register. Callers must test it before use.
boost::shared_ptr<Register> RegisterXMLDescription::GetRegister() const
{
    return m_register;
}

bool RegisterXMLDescription::HasSHA1Hash() const
{
    return m_hash.size() == 20;
}

std::vector<unsigned char> RegisterXMLDescription::GetSHA1Hash() const
{
    if (!HasSHA1Hash())
        return XMLDescription::GetSHA1Hash();
    return m_hash;
}

std::int32_t RegisterXMLDescription::GetScheme() const
{
    return 0;
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
