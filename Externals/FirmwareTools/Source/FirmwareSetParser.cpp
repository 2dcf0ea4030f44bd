/*
 * Converts firmware sets between their XML description in a file container and FirmwareSet
 * objects. Read finds the description by name, checks its labels and format, builds the set from
 * the required elements, adds the optional ones and then fetches the content of the listed files
 * from the same container. Write goes the other way: it builds the XML in memory, adds the
 * firmware files to the archive and adds the description last. The two share the label constants,
 * the expression flags and the hex form, so a change on one side needs its counterpart on the
 * other. Failed checks are reported by throwing.
 */
#include "KPX/FirmwareTools/FirmwareParser/FirmwareSetParser.h"

#include "DescriptionXml.h"

#include "KPX/FirmwareTools/FirmwareParser/FirmwareParserHelper.h"
#include "KPX/System/Exception.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/format.hpp>
#include <tinyxml.h>

namespace KPX {
namespace FirmwareTools {
namespace FirmwareParser {

using KPX::FileContainer::Data;
using KPX::FileContainer::File;
using KPX::FirmwareTools::FirmwarePackage::Compatibility;
using KPX::FirmwareTools::FirmwarePackage::Encryption;
using KPX::FirmwareTools::FirmwarePackage::FirmwareFile;
using KPX::FirmwareTools::FirmwarePackage::FirmwareSet;
using KPX::System::Exception;

namespace {

// These two labels mark the set's description. Read compares them with those of the file it is
// given.
const char kApplication[] = "FirmwareSet";
const char kContentType[] = "application/xml";
// Write puts these two labels on the firmware files it adds, and RequireSameFirmwareFile expects
// them on a file that is already there.
const char kFileApplication[] = "FirmwareFile";
const char kFileContentType[] = "application/octet-stream";

const FormatVersionMessages kFormatMessages = {
    {"Could not get major version of firmware set.", "Could not get minor version of firmware set.",
     "Could not get subminor version of firmware set."},
    "Parser is not compatible to the given firmware set."};

// GetText returns null when the element is empty or its first child is not text, so both cases end
// in the caller's message. The returned pointer belongs to the element and is valid only as long
// as the document is.
const char* RequireText(const TiXmlElement* element, const char* failure)
{
    const char* text = element->GetText();
    if (text == nullptr)
        throw Exception(failure);
    return text;
}

boost::regex CompileExpression(const char* text)
{
    // The flags must stay equal to those AppendExpression tests for, or written sets would be
    // refused or change their meaning. A malformed pattern makes the constructor throw.
    return boost::regex(text, boost::regex::extended);
}

// The list is mandatory and must hold at least one entry, which matches the check in Write. The
// emptiness test looks at the set itself, so the set should arrive without compatibilities.
void ReadCompatibilities(const TiXmlElement* root, FirmwareSet& set)
{
    const TiXmlElement* list = root->FirstChildElement("Compatibilities");
    if (list == nullptr)
        throw Exception("No compatibilities found.");
    for (const TiXmlElement* entry = list->FirstChildElement("Compatibility"); entry != nullptr;
         entry = entry->NextSiblingElement("Compatibility")) {
        Compatibility compatibility(CompileExpression(RequireText(entry, "Could not find compatibility text.")));
        // The name is an optional attribute; without it the compatibility is stored unnamed.
        if (const char* name = entry->Attribute("Name"))
            compatibility.SetName(name);
        set.GetCompatibilities().push_back(compatibility);
    }
    if (set.GetCompatibilities().empty())
        throw Exception("No compatibility entries found.");
}

// Encryption is optional as a whole, but once the element is present both the salt and the derived
// key must be there. The set is changed only after both have been decoded, so it does not end up
// with half of the pair.
void ReadEncryption(const TiXmlElement* root, FirmwareSet& set)
{
    const TiXmlElement* encryption = root->FirstChildElement("Encryption");
    if (encryption == nullptr)
        return;
    const TiXmlElement* salt = encryption->FirstChildElement("Salt");
    if (salt == nullptr)
        throw Exception("Could not get encryption salt element.");
    const std::vector<unsigned char> saltBytes =
        FirmwareSetParser::FromHex(RequireText(salt, "Could not get encryption salt text."));
    const TiXmlElement* derivedKey = encryption->FirstChildElement("DerivedKey");
    if (derivedKey == nullptr)
        throw Exception("Could not get encryption derived key.");
    const std::vector<unsigned char> derivedKeyBytes =
        FirmwareSetParser::FromHex(RequireText(derivedKey, "Could not get encryption derived key text."));
    set.SetEncryption(Encryption(saltBytes, derivedKeyBytes));
}

// A missing list means that there is no restriction, while a list without entries is an error.
// Write therefore leaves the element out when it has no expressions.
void ReadSerialNumbers(const TiXmlElement* root, FirmwareSet& set)
{
    const TiXmlElement* list = root->FirstChildElement("SerialNumbers");
    if (list == nullptr)
        return;
    for (const TiXmlElement* entry = list->FirstChildElement("SerialNumber"); entry != nullptr;
         entry = entry->NextSiblingElement("SerialNumber"))
        set.GetSerialNumberExpressions().push_back(
            CompileExpression(RequireText(entry, "Could not get serial number text.")));
    if (set.GetSerialNumberExpressions().empty())
        throw Exception("No serial number entries found.");
}

// Follows the same rule as the serial numbers: the list may be missing but not empty. Here the
// Name attribute is required, because an info is a pair of name and value.
void ReadInfos(const TiXmlElement* root, FirmwareSet& set)
{
    const TiXmlElement* list = root->FirstChildElement("Infos");
    if (list == nullptr)
        return;
    for (const TiXmlElement* entry = list->FirstChildElement("Info"); entry != nullptr;
         entry = entry->NextSiblingElement("Info")) {
        const char* name = entry->Attribute("Name");
        if (name == nullptr)
            throw Exception("Could not get info name.");
        set.GetInfos().push_back(KPX::FileContainer::Info(name, RequireText(entry, "Could not get info text.")));
    }
    if (set.GetInfos().empty())
        throw Exception("No info entries found.");
}

// Joins one File entry of the description with its content. The name in the entry is the key for
// the lookup in the container, so an entry whose file is not there fails the whole read.
boost::shared_ptr<FirmwareFile> ReadFile(const TiXmlElement* entry, const KPX::FileContainer::FileContainer& container)
{
    const TiXmlElement* nameElement = entry->FirstChildElement("Name");
    if (nameElement == nullptr)
        throw Exception("Could not read file name element.");
    const std::string name = RequireText(nameElement, "Could not read file name text.");
    const boost::shared_ptr<File> content = container.GetFile(name);
    if (!content)
        throw Exception("Could not get file.");
    const boost::shared_ptr<Data> data = content->GetData();
    if (!data)
        throw Exception("Could not get file data.");
    boost::shared_ptr<FirmwareFile> file(new FirmwareFile(name, data));

    // From here on the fields are optional. Each is set only if its helper reports a value, which
    // keeps an absent element distinct from a default such as release ID 0.
    KPX::Tools::Version version;
    if (FirmwareParserHelper::GetVersion(entry, version))
        file->SetVersion(version);
    std::uint64_t releaseID = 0;
    if (FirmwareParserHelper::GetReleaseID(entry, releaseID))
        file->SetReleaseID(releaseID);
    bool engineeringBuild = false;
    if (FirmwareParserHelper::GetEngineeringBuild(entry, engineeringBuild))
        file->SetEngineeringBuild(engineeringBuild);
    std::string description;
    if (FirmwareParserHelper::GetDescription(entry, description))
        file->SetDescription(description);
    boost::posix_time::ptime timestamp;
    if (FirmwareParserHelper::GetCreationTimestamp(entry, timestamp))
        file->SetCreationTimestamp(timestamp);
    // The type may be left out, but a Type element without text is an error.
    if (const TiXmlElement* type = entry->FirstChildElement("Type"))
        file->SetType(RequireText(type, "Could not read file type text."));
    return file;
}

// Whether the archive's file of that name holds this very content as a
// firmware file; throws when it is another file under the same name.
void RequireSameFirmwareFile(File* existing, const Data& data)
{
    // The checks run from content to labels, so a clash of names with different content is
    // reported as such before the labels matter. Files added by an earlier Write carry the
    // expected labels, which lets several sets share one stored file.
    if (existing == nullptr)
        throw Exception("Could not get file.");
    const boost::shared_ptr<Data> existingData = existing->GetData();
    if (!existingData)
        throw Exception("Could not get data from file.");
    if (existingData->GetHash() != data.GetHash())
        throw Exception("File archive already contains a differnt file with an identical name.");
    // A missing label counts as a mismatch here, whereas Read accepts a description that has no
    // labels.
    if (!existing->HasApplication())
        throw Exception("File archive already contains a differnt file (without application) with an identical name.");
    if (existing->GetApplication() != kFileApplication)
        throw Exception(
            "File archive already contains a differnt file (with different application) with an identical name.");
    if (!existing->HasContentType())
        throw Exception(
            "File archive already contains a differnt file (without content type) with an identical name.");
    if (existing->GetContentType() != kFileContentType)
        throw Exception(
            "File archive already contains a differnt file (with different content type) with an identical name.");
}

void AppendFileElement(TiXmlElement* files, const FirmwareFile& file)
{
    TiXmlElement* entry = new TiXmlElement("File");
    // LinkEndChild hands ownership to the parent. Linking before filling means that the document
    // frees the entry if one of the appends below throws.
    files->LinkEndChild(entry);
    if (file.HasType())
        AppendReadableText(entry, "Type", file.GetType());
    if (file.HasVersion())
        FirmwareParserHelper::SetVersion(entry, file.GetVersion());
    if (file.HasReleaseID())
        FirmwareParserHelper::SetReleaseID(entry, file.GetReleaseID());
    // Written without a condition, unlike its neighbours, so the entry states false as well as
    // true.
    FirmwareParserHelper::SetEngineeringBuild(entry, file.GetEngineeringBuild());
    if (file.HasDescription())
        FirmwareParserHelper::SetDescription(entry, file.GetDescription());
    if (file.HasCreationTimestamp())
        FirmwareParserHelper::SetCreationTimestamp(entry, file.GetCreationTimestamp());
    // ReadFile needs this element to find the content, so it is the one text field written without
    // asking whether it is set.
    AppendReadableText(entry, "Name", file.GetName());
}

void AppendExpression(TiXmlElement* parent, const char* name, const boost::regex& expression)
{
    // The reader compiles the text with these flags alone: other flags would
    // read back as another expression.
    if (expression.flags() != boost::regex::extended)
        throw Exception((boost::format("Text of element \"%1%\" cannot be read back.") % name).str());
    AppendReadableText(parent, name, expression.str());
}

} // namespace

FirmwareSetParser::FirmwareSetParser() = default;
FirmwareSetParser::~FirmwareSetParser() = default;

// Builds a new set from the description called name. Any failure throws before the set is
// returned, so a caller does not see a partly filled one. The container serves twice, first for
// the description and later for each listed file.
boost::shared_ptr<FirmwareSet> FirmwareSetParser::Read(
    const std::string& name, const boost::shared_ptr<KPX::FileContainer::FileContainer>& container) const
{
    if (!container)
        throw Exception("No file container passed.");
    const boost::shared_ptr<File> file = container->GetFile(name);
    if (!file)
        throw Exception("Could not get file.");
    // The labels are checked only if present: a description without them is accepted, one with a
    // different label is not.
    if (file->HasApplication() && file->GetApplication() != kApplication)
        throw Exception("File is no firmware set. Bad application identifier.");
    if (file->HasContentType() && file->GetContentType() != kContentType)
        throw Exception("File is no firmware set. Bad content type identifier.");

    // The document owns the whole tree. The root and the element pointers below point into it, so
    // it has to outlive the last of the reads.
    TiXmlDocument document;
    ParseDescription(*file, document);
    const TiXmlElement* root = DescriptionRoot(document, "FirmwareSet", kFormatMessages);

    // Interface, version and description are constructor arguments of the set, so they are
    // collected and checked before it is created.
    const TiXmlElement* interfaceElement = root->FirstChildElement("Interface");
    if (interfaceElement == nullptr)
        throw Exception("Could not read interface element.");
    const std::string interfaceName = RequireText(interfaceElement, "Could not read interface text.");
    KPX::Tools::Version version;
    if (!FirmwareParserHelper::GetVersion(root, version))
        throw Exception("No version found.");
    std::string description;
    if (!FirmwareParserHelper::GetDescription(root, description))
        throw Exception("No description found.");

    boost::shared_ptr<FirmwareSet> set(new FirmwareSet(name, interfaceName, version, description));
    std::uint64_t releaseID = 0;
    if (FirmwareParserHelper::GetReleaseID(root, releaseID))
        set->SetReleaseID(releaseID);
    bool engineeringBuild = false;
    if (FirmwareParserHelper::GetEngineeringBuild(root, engineeringBuild))
        set->SetEngineeringBuild(engineeringBuild);
    // From here on the helpers fill the set in place. They look their elements up by name under
    // the root, so the order of the calls need not follow the order in the XML, and Write is free
    // to use another one.
    ReadCompatibilities(root, *set);
    ReadEncryption(root, *set);
    boost::posix_time::ptime timestamp;
    if (FirmwareParserHelper::GetCreationTimestamp(root, timestamp))
        set->SetCreationTimestamp(timestamp);
    // An absent element leaves the set without an expiration date, which the expiration test
    // treats as no limit. An unreadable date makes from_string throw.
    if (const TiXmlElement* expiration = root->FirstChildElement("ExpirationDate"))
        set->SetExpirationDate(
            boost::gregorian::from_string(RequireText(expiration, "Could not get expiration date text.")));
    ReadSerialNumbers(root, *set);
    ReadInfos(root, *set);

    const TiXmlElement* files = root->FirstChildElement("Files");
    if (files == nullptr)
        throw Exception("Could not get files element.");
    for (const TiXmlElement* entry = files->FirstChildElement("File"); entry != nullptr;
         entry = entry->NextSiblingElement("File"))
        set->GetFiles().push_back(ReadFile(entry, *container));
    // This catches a Files element without any File child; the element missing altogether was
    // refused above.
    if (set->GetFiles().empty())
        throw Exception("No files found.");
    return set;
}

// Builds the description in memory while the firmware files go into the archive, then adds the
// description. Conditions that Read insists on, such as a compatibility and a file, are checked
// here too, so that a set Read would refuse is not written.
void FirmwareSetParser::Write(const boost::shared_ptr<FirmwareSet>& set,
                              const boost::shared_ptr<KPX::FileContainer::FileArchive>& archive) const
{
    if (!set)
        throw Exception("No firmware set passed.");
    if (!archive)
        throw Exception("No file archive passed.");
    const std::string name = set->GetName();
    // The description is stored under the set's name, so that name must still be free. Unlike a
    // firmware file, a description is not shared with one already there.
    if (archive->ContainsFile(name))
        throw Exception("File archive already contains a file with the given name.");
    // The set's description file is named like the set; the file package
    // trims names, so the name must come back as it is.
    if (!FirmwareParserHelper::IsReadableText(name))
        throw Exception("Text of element \"Name\" cannot be read back.");

    TiXmlDocument document;
    // The document owns the root and what gets linked below it, so an exception on the way out
    // frees the tree.
    TiXmlElement* root = NewDescription(document, "FirmwareSet");
    FirmwareParserHelper::SetVersion(root, set->GetVersion());
    if (set->HasReleaseID())
        FirmwareParserHelper::SetReleaseID(root, set->GetReleaseID());
    FirmwareParserHelper::SetEngineeringBuild(root, set->GetEngineeringBuild());
    // ReadCompatibilities rejects an empty list, so such a set is refused here instead of being
    // written.
    if (set->GetCompatibilities().empty())
        throw Exception("No compatibilities available.");
    TiXmlElement* compatibilities = new TiXmlElement("Compatibilities");
    root->LinkEndChild(compatibilities);
    for (const Compatibility& compatibility : set->GetCompatibilities()) {
        AppendExpression(compatibilities, "Compatibility", compatibility.GetExpression());
        // The name goes on the element just appended, which is the last child at this point.
        // Nothing may be appended between the two steps.
        if (compatibility.HasName())
            compatibilities->LastChild()->ToElement()->SetAttribute("Name", compatibility.GetName());
    }
    if (set->HasEncryption()) {
        const Encryption encryption = set->GetEncryption();
        TiXmlElement* element = new TiXmlElement("Encryption");
        root->LinkEndChild(element);
        // Both values are written as hex text, the form ReadEncryption decodes with FromHex.
        AppendText(element, "Salt", ToHex(encryption.GetSalt()));
        AppendText(element, "DerivedKey", ToHex(encryption.GetDerivedKey()));
    }
    FirmwareParserHelper::SetDescription(root, set->GetDescription());
    if (set->HasCreationTimestamp())
        FirmwareParserHelper::SetCreationTimestamp(root, set->GetCreationTimestamp());
    // The element is left out when there are no expressions, because ReadSerialNumbers throws on a
    // list without entries.
    if (!set->GetSerialNumberExpressions().empty()) {
        TiXmlElement* serialNumbers = new TiXmlElement("SerialNumbers");
        root->LinkEndChild(serialNumbers);
        for (const boost::regex& expression : set->GetSerialNumberExpressions())
            AppendExpression(serialNumbers, "SerialNumber", expression);
    }
    AppendReadableText(root, "Interface", set->GetInterface());
    if (set->HasExpirationDate()) {
        const boost::gregorian::date date = set->GetExpirationDate();
        // Special values such as not_a_date_time or infinity have no year, month and day, so
        // from_string could not turn their text back into the same date.
        if (date.is_special())
            throw Exception("Text of element \"ExpirationDate\" cannot be read back.");
        // The default output has the form 2024-Jan-31, which from_string in Read understands.
        AppendText(root, "ExpirationDate", (boost::format("%1%") % date).str());
    }
    // Left out when empty for the same reason as the serial numbers: ReadInfos does not accept a
    // list without entries.
    if (!set->GetInfos().empty()) {
        TiXmlElement* infos = new TiXmlElement("Infos");
        root->LinkEndChild(infos);
        for (const KPX::FileContainer::Info& info : set->GetInfos()) {
            AppendReadableText(infos, "Info", info.GetValue());
            infos->LastChild()->ToElement()->SetAttribute("Name", info.GetName());
        }
    }

    TiXmlElement* files = new TiXmlElement("Files");
    root->LinkEndChild(files);
    // Counts the files really listed, as null entries are skipped. A list of two null pointers is
    // not empty, yet it leaves the count at 0 and is refused below.
    std::size_t written = 0;
    for (const boost::shared_ptr<FirmwareFile>& file : set->GetFiles()) {
        if (!file)
            continue;
        const boost::shared_ptr<Data> data = file->GetData();
        if (!data)
            throw Exception("Could not get data from firmware file.");
        // The element first: a file whose fields cannot be written adds nothing.
        AppendFileElement(files, *file);
        // The lookup sees files added earlier in this loop too, so a set that lists the same file
        // twice gets two entries and one stored copy, provided the content hashes agree.
        if (archive->ContainsFile(file->GetName())) {
            // Another set's file: listed here too, stored once.
            RequireSameFirmwareFile(archive->GetFile(file->GetName()).get(), *data);
        } else {
            boost::shared_ptr<File> content(new File(file->GetName(), data));
            // Both labels are set before the file is added. A later set that lists the same file
            // is checked against them.
            content->SetContentType(kFileContentType);
            content->SetApplication(kFileApplication);
            archive->AddFile(content);
        }
        ++written;
    }
    if (written == 0)
        throw Exception("No files available for firmware set.");
    // Comes last, so an exception above leaves no description in the archive that points to files
    // not yet added.
    AddDescription(document, name, kApplication, *archive);
}

// Accepts either letter case and ignores white space around the text, but not between digits. An
// odd number of digits or a foreign character throws, and empty text gives an empty vector; a
// required length is for the caller to check.
std::vector<unsigned char> FirmwareSetParser::FromHex(const std::string& text)
{
    const std::string digits = boost::algorithm::to_upper_copy(boost::algorithm::trim_copy(text));
    if (digits.size() % 2 != 0)
        throw Exception("Invalid hex string found.");
    const auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        throw Exception("Invalid hex string found.");
    };
    std::vector<unsigned char> bytes;
    bytes.reserve(digits.size() / 2);
    // Two digits make one byte, the high half first: 1F gives 1 << 4 | 15, which is 31. The even
    // length tested above keeps i + 1 within the text.
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(value(digits[i]) << 4 | value(digits[i + 1])));
    return bytes;
}

// Writes two upper-case digits per byte with leading zeros kept, so 10 becomes 0A and FromHex gets
// the same bytes back.
std::string FirmwareSetParser::ToHex(const std::vector<unsigned char>& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

} // namespace FirmwareParser
} // namespace FirmwareTools
} // namespace KPX
