/*
 * Holds a camera description as raw bytes together with the versions and product GUID read from
 * its root element. Create takes the text from memory and Load takes it from a file named in the
 * settings; both end in the constructor, which parses the text once and throws if something
 * required is missing. An existing object therefore has complete header data, and the getters only
 * return it.
 */
#include "KPX/TransportLayer/USB/XMLFile.h"

#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/TransportLayer/USB/PathResolution.h"
#include "KPX/TransportLayer/USB/XMLReading.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/make_shared.hpp>

#include <tinyxml.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace KPX {
namespace TransportLayer {
namespace USB {

using Base::Exception;

namespace {

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

boost::shared_ptr<const std::vector<char>> ReadDescriptionFile(const std::string& path)
{
    // A FIFO or device would block or never end: only regular files are read.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        throw Exception("Could not open xml file.", GC_ERR_ERROR);
    // The unique_ptr closes the file on each of the throws below as well as on success.
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw Exception("Could not open xml file.", GC_ERR_ERROR);
    const long start = std::ftell(file.get());
    if (start < 0)
        throw Exception("Could not get file pos.", GC_ERR_ERROR);
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        throw Exception("Could not seek to end of file.", GC_ERR_ERROR);
    const long end = std::ftell(file.get());
    if (end < 0 || std::fseek(file.get(), start, SEEK_SET) != 0)
        throw Exception("Could not get file pos.", GC_ERR_ERROR);
    // The size is the distance between two positions, and it is checked before the allocation, so
    // an empty or oversized file costs no memory.
    const std::size_t size = static_cast<std::size_t>(end - start);
    if (size == 0 || size > kMaxXMLTextSize)
        throw Exception("Invalid XML file found.", GC_ERR_ERROR);
    boost::shared_ptr<std::vector<char>> data = boost::make_shared<std::vector<char>>(size);
    if (std::fread(data->data(), 1, size, file.get()) != size)
        throw Exception("Could not read xml file.", GC_ERR_ERROR);
    return data;
}

bool HasXMLExtension(const std::string& path)
{
    const std::filesystem::path name(path);
    // Upper-casing makes "a.xml" and "a.Xml" pass alike. Only the last extension counts:
    // "a.xml.gz" gives ".GZ" and fails.
    return boost::algorithm::to_upper_copy(name.extension().string()) == ".XML";
}

} // namespace

XMLFile::XMLFile(const boost::shared_ptr<const std::vector<char>>& data, const std::string& fileName)
    : m_data(data)
    , m_hasFileName(!fileName.empty())
    , m_fileName(fileName)
{
    TiXmlDocument document;
    if (!ParseXMLText(document, data->data(), data->size()))
        throw Exception("Could not parse XML file.", GC_ERR_ERROR);
    // The search goes by node value, so a comment with just this text would match too; ToElement
    // below returns null for such a node.
    const TiXmlNode* node = document.FirstChild("RegisterDescription");
    if (node == nullptr)
        throw Exception("XML file doesn't contain \"RegisterDescription\" node.", GC_ERR_ERROR);
    const TiXmlElement* root = node->ToElement();
    if (root == nullptr)
        throw Exception("Could not access element from \"RegisterDescription\" node.", GC_ERR_ERROR);
    // ReadXMLAttribute throws for a missing, negative or too large number, so one bad version
    // attribute refuses the whole description.
    const std::uint32_t schemaMajor = ReadXMLAttribute(root, "SchemaMajorVersion");
    const std::uint32_t schemaMinor = ReadXMLAttribute(root, "SchemaMinorVersion");
    const std::uint32_t schemaSubMinor = ReadXMLAttribute(root, "SchemaSubMinorVersion");
    const std::uint32_t major = ReadXMLAttribute(root, "MajorVersion");
    const std::uint32_t minor = ReadXMLAttribute(root, "MinorVersion");
    const std::uint32_t subMinor = ReadXMLAttribute(root, "SubMinorVersion");
    m_schemaVersion = ::KPX::Tools::Version(schemaMajor, schemaMinor, schemaSubMinor);
    m_fileVersion = ::KPX::Tools::Version(major, minor, subMinor);
    const char* guid = root->Attribute("ProductGuid");
    if (guid == nullptr)
        throw Exception("Could not access attribute.", GC_ERR_ERROR);
    // guid points into the local document, which ends with the constructor, so the pointer itself
    // must not be kept.
    m_productGUID = guid;
}

boost::shared_ptr<XMLFile> XMLFile::Create(const char* text, std::size_t size)
{
    if (text == nullptr)
        throw Exception("No XML data passed.", GC_ERR_INVALID_PARAMETER);
    // The empty file name marks the object as built from memory, so HasFileName is false and
    // GetFileName throws.
    return boost::shared_ptr<XMLFile>(
        new XMLFile(boost::make_shared<const std::vector<char>>(text, text + size), std::string()));
}

boost::shared_ptr<XMLFile> XMLFile::Load(const TiXmlNode* settings, const std::string& key,
                                         const std::string& baseDirectory, const char* fallback,
                                         std::size_t fallbackSize)
{
    // The fallback stands in only for an absent key. A key that names a bad file throws instead,
    // and without key and fallback the result is a null pointer that the caller has to check.
    if (!HasXMLElement(settings, key))
        return fallback != nullptr ? Create(fallback, fallbackSize) : boost::shared_ptr<XMLFile>();
    const std::string path = ResolvePath(baseDirectory, ReadXMLString(settings, key));
    if (!HasXMLExtension(path))
        throw Exception("Invalid file type passed.", GC_ERR_INVALID_PARAMETER);
    return boost::shared_ptr<XMLFile>(new XMLFile(ReadDescriptionFile(path), path));
}

boost::shared_ptr<const std::vector<char>> XMLFile::GetData() const
{
    return m_data;
}

bool XMLFile::HasFileName() const
{
    return m_hasFileName;
}

std::string XMLFile::GetFileName() const
{
    if (!m_hasFileName)
        throw Exception("No filename available.", GC_ERR_ERROR);
    return m_fileName;
}

::KPX::Tools::Version XMLFile::GetSchemaVersion() const
{
    return m_schemaVersion;
}

::KPX::Tools::Version XMLFile::GetFileVersion() const
{
    return m_fileVersion;
}

std::string XMLFile::GetProductGUID() const
{
    return m_productGUID;
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
