/*
 * Converts between a file archive and a package model by way of an XML description that lists the
 * firmware sets by name. Reading checks the labels of the description file, takes the optional
 * description and version, then hands each listed name to the set parser. Reading from a container
 * path runs in two passes: the first fetches the description alone to learn the set names, the
 * second reads the archive with a size cap on each named file. Writing goes the other way, sets
 * first and the package description last.
 */
#include "KPX/FirmwareTools/FirmwareParser/FirmwarePackageParser.h"

#include "DescriptionXml.h"

#include "KPX/FirmwareTools/FirmwareParser/FirmwareParserHelper.h"
#include "KPX/System/Exception.h"

#include <tinyxml.h>

#include <set>

namespace KPX {
namespace FirmwareTools {
namespace FirmwareParser {

using KPX::FileContainer::File;
using KPX::FirmwareTools::FirmwarePackage::FirmwareSet;
using KPX::System::Exception;
using PackageModel = KPX::FirmwareTools::FirmwarePackage::FirmwarePackage;

namespace {

const char kFileName[] = "FirmwarePackage.xml";
const char kApplication[] = "FirmwarePackage";
const char kContentType[] = "application/xml";

const FormatVersionMessages kFormatMessages = {
    {"Could not get major version of firmware package.", "Could not get minor version of firmware package.",
     "Could not get subminor version of firmware package."},
    "Parser is not compatible to the given firmware package."};

// The checked and parsed package description; its root element.
const TiXmlElement* PackageRoot(File& file, TiXmlDocument& document)
{
    // The labels are checked before the XML is parsed, so a file of another kind is turned away
    // without being parsed.
    if (!file.HasApplication())
        throw Exception("Firmware package file has no application.");
    if (file.GetApplication() != kApplication)
        throw Exception("Firmware package file has invalid application.");
    if (!file.HasContentType())
        throw Exception("Firmware package file has no content type.");
    if (file.GetContentType() != kContentType)
        throw Exception("Firmware package file has invalid content type.");
    ParseDescription(file, document);
    // The returned element is owned by the document, so the caller has to keep the document alive
    // for as long as it uses the root.
    return DescriptionRoot(document, "FirmwarePackage", kFormatMessages);
}

} // namespace

FirmwarePackageParser::FirmwarePackageParser() = default;
FirmwarePackageParser::~FirmwarePackageParser() = default;

// Builds a new package from an archive already in memory. Description and version may be missing
// and then stay unset in the model, but a "Sets" element is required. An empty "Sets" element
// gives a package with no sets.
boost::shared_ptr<PackageModel> FirmwarePackageParser::Read(
    const boost::shared_ptr<KPX::FileContainer::FileArchive>& archive) const
{
    if (!archive)
        throw Exception("No file archive passed.");
    const boost::shared_ptr<File> file = archive->GetFile(kFileName);
    if (!file)
        throw Exception("Could not find firmware package file.");
    TiXmlDocument document;
    const TiXmlElement* root = PackageRoot(*file, document);

    boost::shared_ptr<PackageModel> package(new PackageModel());
    std::string description;
    if (FirmwareParserHelper::GetDescription(root, description))
        package->SetDescription(description);
    KPX::Tools::Version version;
    if (FirmwareParserHelper::GetVersion(root, version))
        package->SetVersion(version);

    const TiXmlElement* sets = root->FirstChildElement("Sets");
    if (sets == nullptr)
        throw Exception("No firmware sets found.");
    // Holds the names met so far. The comparison is exact, so "A" and "a" count as two sets, while
    // a second "A" throws before that set is parsed.
    std::set<std::string> names;
    for (const TiXmlElement* entry = sets->FirstChildElement("Set"); entry != nullptr;
         entry = entry->NextSiblingElement("Set")) {
        const TiXmlElement* nameElement = entry->FirstChildElement("Name");
        if (nameElement == nullptr)
            throw Exception("Could not get firmware set name element.");
        // GetText gives null for an element without text, such as an empty "Name"; the test below
        // has to come before the name is turned into a std::string.
        const char* name = nameElement->GetText();
        if (name == nullptr)
            throw Exception("Could not get firmware set name text.");
        if (!names.insert(name).second)
            throw Exception("Duplicate firmware sets found.");
        package->GetFirmwareSets().push_back(m_setParser.Read(name, archive));
    }
    return package;
}

boost::shared_ptr<PackageModel> FirmwarePackageParser::ReadContainer(const boost::filesystem::path& path,
                                                                     const CryptoPP::RSAFunction& publicKey) const
{
    using KPX::FileContainer::FileArchiveParser;
    // The size limits are keyed by file name. They start with the package description alone and
    // are filled up with the set names before the second pass uses the same object.
    FileArchiveParser::Limits limits;
    limits.fileSizes[kFileName] = kMaxDescriptionSize;
    const boost::shared_ptr<File> packageFile = FileArchiveParser(limits).ReadFile(path, publicKey, kFileName);
    if (!packageFile)
        throw Exception("Could not find firmware package file.");
    {
        // This document serves just to collect names and is gone at the end of the block; Read
        // parses the description again from the archive.
        TiXmlDocument document;
        const TiXmlElement* root = PackageRoot(*packageFile, document);
        // Names Read refuses are left to it.
        if (const TiXmlElement* sets = root->FirstChildElement("Sets")) {
            for (const TiXmlElement* entry = sets->FirstChildElement("Set"); entry != nullptr;
                 entry = entry->NextSiblingElement("Set")) {
                // An entry without a usable name adds no limit here and makes Read throw later. A
                // name listed twice sets the same limit twice, and Read reports the duplicate.
                const TiXmlElement* name = entry->FirstChildElement("Name");
                if (name != nullptr && name->GetText() != nullptr)
                    limits.fileSizes[name->GetText()] = kMaxDescriptionSize;
            }
        }
    }
    // The path is opened a second time here, so its content may differ from the first pass. The
    // hash comparison below ties the limits to the very description that Read goes on to parse.
    const boost::shared_ptr<KPX::FileContainer::FileArchive> archive = FileArchiveParser(limits).Read(path, publicKey);
    // A package replaced between the reads could name sets not capped above.
    if (!archive->ContainsFile(kFileName) ||
        archive->GetFile(kFileName)->GetData()->GetHash() != packageFile->GetData()->GetHash())
        throw Exception("Firmware container changed while it was read.");
    return Read(archive);
}

void FirmwarePackageParser::Write(const boost::shared_ptr<PackageModel>& package,
                                  const boost::shared_ptr<KPX::FileContainer::FileArchive>& archive) const
{
    if (!package)
        throw Exception("No firmware package passed.");
    if (!archive)
        throw Exception("No file archive passed.");
    // Tested before any set is written, so an archive that already has a package description is
    // left as it was.
    if (archive->ContainsFile(kFileName))
        throw Exception("File archive already contains a firmware package file.");

    TiXmlDocument document;
    TiXmlElement* root = NewDescription(document, "FirmwarePackage");
    if (package->HasDescription())
        FirmwareParserHelper::SetDescription(root, package->GetDescription());
    if (package->HasVersion())
        FirmwareParserHelper::SetVersion(root, package->GetVersion());
    TiXmlElement* sets = new TiXmlElement("Sets");
    // LinkEndChild hands the node over to its parent, which deletes it together with the document;
    // no delete is needed here, even when a later step throws.
    root->LinkEndChild(sets);
    // Counts the sets really written rather than the list size, because null entries are skipped:
    // a list of two null pointers ends in the exception below.
    std::size_t written = 0;
    for (const boost::shared_ptr<FirmwareSet>& set : package->GetFirmwareSets()) {
        if (!set)
            continue;
        // The set file is written before the package lists its name, so a set that fails to write
        // never gets an entry. A throw at this point leaves the archive without a package
        // description.
        m_setParser.Write(set, archive);
        TiXmlElement* entry = new TiXmlElement("Set");
        sets->LinkEndChild(entry);
        AppendText(entry, "Name", set->GetName());
        ++written;
    }
    if (written == 0)
        throw Exception("No firmware sets found in firmware package.");
    AddDescription(document, kFileName, kApplication, *archive);
}

} // namespace FirmwareParser
} // namespace FirmwareTools
} // namespace KPX
