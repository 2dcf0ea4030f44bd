/*
 * Turns the bytes of a verified manifest into a FileArchive. ReadManifest parses the XML, checks
 * the version, takes over the optional description and time stamp and walks the File elements. For
 * each one, ReadFile works out the digest and the size cap, has the EntryLoader fetch the content
 * and adds the finished file to the archive. One loader serves the whole walk, so its running
 * total bounds the files together. Failures throw, so a partly filled archive is not returned.
 */
#include "ManifestReader.h"

#include "Digest.h"
#include "PackageNames.h"
#include "PackageZipReader.h"

#include "KPX/System/Exception.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <llk/XmlParsing.h>
#include <tinyxml.h>

#include <algorithm>
#include <limits>

namespace KPX {
namespace FileContainer {

using KPX::System::Exception;

namespace {

constexpr int kManifestMajorVersion = 2;

void RequireNode(const TiXmlNode* node)
{
    if (node == nullptr)
        throw Exception("No xml node passed.");
}

boost::posix_time::ptime ParseTimestamp(const std::string& text)
{
    // Splits at the first blank: "2024-03-05 14:07:09" gives the date "2024-03-05" and the time
    // "14:07:09", the form that FormatTimestamp writes.
    const std::string::size_type blank = text.find(' ');
    const std::string date = text.substr(0, blank);
    const std::string time = blank == std::string::npos ? std::string() : text.substr(blank + 1);
    return boost::posix_time::ptime(boost::gregorian::from_string(date),
                                    boost::posix_time::duration_from_string(time));
}

void ReadVersion(const TiXmlElement* manifest)
{
    static const char* const kAttributes[] = {"VersionMajor", "VersionMinor", "VersionSubminor"};
    static const char* const kMissing[] = {"Could not find manifest major version.",
                                           "Could not find manifest minor version.",
                                           "Could not find manifest subminor version."};
    // Presence is checked for all three before any is parsed, so a missing attribute is reported
    // ahead of a malformed one.
    for (int i = 0; i < 3; ++i) {
        if (manifest->Attribute(kAttributes[i]) == nullptr)
            throw Exception(kMissing[i]);
    }
    std::uint64_t version[3];
    for (int i = 0; i < 3; ++i)
        version[i] = ParseULong(manifest->Attribute(kAttributes[i]));
    // The minor and subminor versions must be numbers but do not decide: 2.7.1 is accepted, 3.0.0
    // is not.
    if (version[0] != kManifestMajorVersion)
        throw Exception("Incompatible file package version found.");
}

// Reads the data entries the manifest names, each once, within the limits.
class EntryLoader
{
public:
    // Keeps references only, so the reader and the limits must outlive the loader.
    EntryLoader(PackageZipReader& entries, const FileArchiveParser::Limits& limits)
        : m_entries(entries)
        , m_limits(limits)
        , m_extracted(0)
    {
    }

    // fileCap: what the file may hold, at most the cap of one entry.
    boost::shared_ptr<Data> Load(const std::string& digestText, const std::vector<unsigned char>& digest,
                                 std::uint64_t fileCap)
    {
        // A live block with this digest holds exactly these bytes: the
        // registry files blocks under the digest of their own bytes.
        boost::shared_ptr<Data> block = Data::Get(digest);
        if (block) {
            // A reused block costs no extraction and is not added to m_extracted, but it must
            // still fit this file's cap.
            if (block->GetSize() > fileCap)
                throw Exception("File in file package is too large.");
            return block;
        }
        // The subtraction cannot wrap, since m_extracted stays within totalSize. With a totalSize
        // of 100, 70 bytes extracted and a fileCap of 50, the cap is min(50, 30) = 30.
        const std::uint64_t cap = std::min(fileCap, m_limits.totalSize - m_extracted);
        std::vector<unsigned char> bytes;
        std::uint64_t statedSize = 0;
        switch (m_entries.Extract(digestText, cap, bytes, statedSize)) {
        case PackageZipReader::Result::Extracted:
            break;
        case PackageZipReader::Result::TooLarge:
            // The stated size tells which limit was hit: with a fileCap of 50 and 30 bytes left in
            // total, an entry stating 60 breaks the file's limit, one stating 40 only the total.
            throw Exception(statedSize > fileCap ? "File in file package is too large."
                                                 : "File package content is too large.");
        case PackageZipReader::Result::LargerThanStated:
            throw Exception("File in file package is larger than it states.");
        case PackageZipReader::Result::SmallerThanStated:
            throw Exception("File in file package is smaller than it states.");
        default:
            throw Exception("A file could not be found.");
        }
        m_extracted += bytes.size();
        // Ties the content to the signed manifest. It has to come before Data::New, so that no
        // block is made from bytes that do not match.
        if (Sha256(bytes.data(), bytes.size()) != digest)
            throw Exception("File in file package does not match its hash.");
        // The data pointer of an empty vector may be null, so empty content takes the overload
        // without arguments.
        block = bytes.empty() ? Data::New() : Data::New(bytes.data(), bytes.size());
        if (!block)
            throw Exception("Could not allocate data.");
        return block;
    }

private:
    PackageZipReader& m_entries;
    const FileArchiveParser::Limits& m_limits;
    // Never above m_limits.totalSize.
    std::uint64_t m_extracted;
};

void ReadInfos(const TiXmlElement* fileElement, File& file)
{
    const TiXmlElement* infos = fileElement->FirstChildElement("Infos");
    if (infos == nullptr)
        return;
    for (const TiXmlNode* node = infos->FirstChild("Info"); node != nullptr; node = node->NextSibling("Info")) {
        const TiXmlElement* element = node->ToElement();
        if (element == nullptr)
            throw Exception("Could not read info.");
        const char* name = element->Attribute("Name");
        if (name == nullptr)
            throw Exception("No info name available.");
        // An element without children gives an empty value; the Info constructor trims and checks
        // the name and throws if it is refused.
        file.GetInfos().push_back(boost::shared_ptr<Info>(new Info(name, GetString(element))));
    }
}

// The name the File element gives, trimmed as File trims it; empty when it
// has no readable one (which reading the file then refuses).
std::string ListedName(const TiXmlElement* element)
{
    // Gives empty text where GetString would throw, so a search for one name can pass over
    // unreadable elements of other files.
    const TiXmlElement* name = element->FirstChildElement("Name");
    const TiXmlNode* child = name == nullptr ? nullptr : name->FirstChild();
    const TiXmlText* text = child == nullptr ? nullptr : child->ToText();
    return text == nullptr ? std::string() : boost::algorithm::trim_copy(text->ValueStr());
}

void ReadFile(const TiXmlElement* element, const FileArchiveParser::Limits& limits, EntryLoader& loader,
              FileArchive& archive)
{
    // The manifest may write the digest in lower case or with blanks around it, but the entry is
    // looked up by the upper-case text that Write uses.
    const std::string digestText = boost::algorithm::to_upper_copy(boost::algorithm::trim_copy(GetString(element, "SHA256")));
    std::vector<unsigned char> digest;
    if (!DigestFromText(digestText, digest))
        throw Exception("Invalid hash found.");
    // The file's own cap is known before its entry is touched.
    std::uint64_t cap = limits.entrySize;
    const auto fileSize = limits.fileSizes.find(ListedName(element));
    // A limit for a single file can only lower the cap: with an entrySize of 1000, a listed 200
    // gives 200, while a listed 5000 leaves 1000.
    if (fileSize != limits.fileSizes.end())
        cap = std::min(cap, fileSize->second);
    const boost::shared_ptr<Data> data = loader.Load(digestText, digest, cap);

    const std::string name = GetString(element, "Name");
    boost::shared_ptr<File> file(new File(name, data));
    // Tests the name as File keeps it, after trimming, because that is the name the archive will
    // use as its key.
    if (!IsPackageFileName(file->GetName(), false))
        throw Exception("Invalid file name found.");
    if (HasNode(element, "ContentType"))
        file->SetContentType(GetString(element, "ContentType"));
    if (HasNode(element, "Application"))
        file->SetApplication(GetString(element, "Application"));
    ReadInfos(element, *file);
    // Comes last, when the file is complete; a second file of the same name throws here.
    archive.AddFile(file);
}

} // namespace

std::string GetString(const TiXmlNode* node)
{
    RequireNode(node);
    const TiXmlNode* child = node->FirstChild();
    if (child == nullptr)
        return std::string();
    const TiXmlText* text = child->ToText();
    if (text == nullptr)
        throw Exception("Could not access string.");
    return text->ValueStr();
}

std::string GetString(const TiXmlNode* node, const std::string& name)
{
    RequireNode(node);
    const TiXmlElement* child = node->FirstChildElement(name.c_str());
    if (child == nullptr)
        throw Exception("Could not access node.");
    return GetString(child);
}

bool HasNode(const TiXmlNode* node, const std::string& name)
{
    RequireNode(node);
    return node->FirstChildElement(name.c_str()) != nullptr;
}

std::uint64_t ParseULong(const std::string& text)
{
    const std::string trimmed = boost::algorithm::trim_copy(text);
    std::uint64_t value = 0;
    for (const char character : trimmed) {
        if (character < '0' || character > '9')
            throw Exception("Could not parse number.");
        const unsigned digit = static_cast<unsigned>(character - '0');
        // Tested before multiplying, because the result would wrap. After 1844674407370955161 the
        // digit 5 is accepted, giving the largest 64-bit value; for the digit 6 the bound falls to
        // 1844674407370955160 and the number is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            throw Exception("Number too long for variable.");
        value = value * 10 + digit;
    }
    return value;
}

boost::shared_ptr<FileArchive> ReadManifest(const std::vector<unsigned char>& manifest, PackageZipReader& entries,
                                            const FileArchiveParser::Limits& limits, const std::string* only)
{
    boost::shared_ptr<FileArchive> archive(new FileArchive());

    // TinyXML wants a zero-ended text; the further zero bytes keep its UTF-8
    // steps, up to four bytes long, inside the copy when the text ends in a
    // cut character.
    std::vector<char> text(manifest.begin(), manifest.end());
    text.insert(text.end(), 4, '\0');
    TiXmlDocument document;
    {
        llk::tXmlParseGuard guard;
        // The kit's scan refuses texts nested deeper than TinyXML's recursion can take.
        if (!llk::ParseXml(&document, text.data()) || document.Error() || document.FirstChild() == nullptr)
            throw Exception("Could not parse manifest.");
    }

    const TiXmlNode* node = document.FirstChild("Manifest");
    if (node == nullptr)
        throw Exception("Could not find manifest.");
    const TiXmlElement* root = node->ToElement();
    if (root == nullptr)
        throw Exception("Could not access manifest.");
    // Comes before the other elements, so a package of another major version is refused before its
    // content is interpreted.
    ReadVersion(root);

    // An empty Description element differs from a missing one: SetDescription refuses empty text,
    // so reading fails.
    if (HasNode(root, "Description"))
        archive->SetDescription(GetString(root, "Description"));
    if (HasNode(root, "CreationTimestamp"))
        archive->SetCreationTimestamp(ParseTimestamp(GetString(root, "CreationTimestamp")));

    const TiXmlElement* files = root->FirstChildElement("Files");
    // A manifest without Files is valid and gives an archive without files.
    if (files != nullptr) {
        EntryLoader loader(entries, limits);
        for (const TiXmlElement* file = files->FirstChildElement("File"); file != nullptr;
             file = file->NextSiblingElement("File")) {
            // Skipped elements are not checked further, so a bad one for another file does not
            // stop the wanted file from being read.
            if (only != nullptr && ListedName(file) != *only)
                continue;
            ReadFile(file, limits, loader, *archive);
            // Ending at the first match keeps a later element of the same name from reaching
            // AddFile, which would refuse it as a duplicate.
            if (only != nullptr)
                break;
        }
    }
    return archive;
}

} // namespace FileContainer
} // namespace KPX
