// A register description of one of the producer's modules: its bytes and the
// versions read from its root element.
#pragma once

#include "KPX/System/Object.h"
#include "KPX/Tools/Version.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <string>
#include <vector>

class TiXmlNode;

namespace KPX {
namespace TransportLayer {
namespace USB {

// Immutable once made; shared by the settings and the module that serves it,
// and safe to read from any thread. Failures are
// KPX::TransportLayer::Base::Exception (-1001 unless said).
class XMLFile : public virtual ::KPX::System::Object
{
public:
    // Copies size bytes and reads the root element. "No XML data passed."
    // (-1009) for a null text; "Could not parse XML file."; "XML file doesn't
    // contain \"RegisterDescription\" node."; the attribute failures of
    // ReadXMLAttribute; "Could not access attribute." without ProductGuid.
    static boost::shared_ptr<XMLFile> Create(const char* text, std::size_t size);
    // The file named by the child key of settings (resolved against
    // baseDirectory), else Create of the fallback when given, else empty.
    // "No xml node passed." (-1009) for no settings; for the file: "Invalid
    // file type passed." (-1009) unless it ends in .xml in any case; "Could
    // not open xml file."; "Invalid XML file found." when empty or larger
    // than a description can be; "Could not read xml file."; then as Create.
    static boost::shared_ptr<XMLFile> Load(const TiXmlNode* settings, const std::string& key,
                                           const std::string& baseDirectory, const char* fallback,
                                           std::size_t fallbackSize);

    // The bytes exactly as stored (shared, not copied).
    boost::shared_ptr<const std::vector<char>> GetData() const;
    bool HasFileName() const;
    // The absolute path; "No filename available." without a file.
    std::string GetFileName() const;
    ::KPX::Tools::Version GetSchemaVersion() const;
    ::KPX::Tools::Version GetFileVersion() const;
    std::string GetProductGUID() const;

private:
    XMLFile(const boost::shared_ptr<const std::vector<char>>& data, const std::string& fileName);

    boost::shared_ptr<const std::vector<char>> m_data;
    bool m_hasFileName;
    std::string m_fileName;
    ::KPX::Tools::Version m_schemaVersion;
    ::KPX::Tools::Version m_fileVersion;
    std::string m_productGUID;
};

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
