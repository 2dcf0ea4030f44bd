/*
 * Carries package and set descriptions between archive files and TinyXML documents. On reading,
 * ParseDescription fills a document from a file's bytes, and DescriptionRoot then finds the root
 * and checks its format version. On writing, NewDescription makes the root, AppendText and
 * AppendReadableText fill elements, and AddDescription prints the finished document into the
 * archive. Nodes belong to their document, so a root pointer is good only while that document
 * lives.
 */
#include "DescriptionXml.h"

#include "KPX/FirmwareTools/FirmwareParser/FirmwareParserHelper.h"
#include "KPX/System/Exception.h"

#include <boost/format.hpp>
#include <llk/XmlParsing.h>
#include <tinyxml.h>

#include <cstring>
#include <vector>

namespace KPX {
namespace FirmwareTools {
namespace FirmwareParser {

using KPX::System::Exception;

namespace {

const char* const kFormatAttributes[] = {"VersionMajor", "VersionMinor", "VersionSubminor"};

} // namespace

void ParseDescription(KPX::FileContainer::File& file, TiXmlDocument& document)
{
    const boost::shared_ptr<KPX::FileContainer::Data> data = file.GetData();
    if (!data)
        throw Exception("Could not get file data.");
    // The parsed document takes some sixty times the text's size: a bound
    // far above any real description keeps a signed one from exhausting memory.
    const std::uint64_t size = data->GetSize();
    // Exactly 1048576 bytes still pass and 1048577 are refused; this bound also keeps the casts
    // and the added byte below from overflowing.
    if (size == 0 || size > kMaxDescriptionSize || data->GetData() == nullptr)
        throw Exception("Invalid xml file size found.");
    // ParseXml gets a pointer without a length, so the copy carries one extra zero byte as its
    // end: 300 bytes of text need a buffer of 301.
    std::vector<char> text(static_cast<std::size_t>(size) + 1, '\0');
    std::memcpy(text.data(), data->GetData(), static_cast<std::size_t>(size));

    llk::tXmlParseGuard guard;
    if (!llk::ParseXml(&document, text.data()) || document.Error())
        throw Exception("Could not parse package file.");
}

const TiXmlElement* DescriptionRoot(const TiXmlDocument& document, const char* name,
                                    const FormatVersionMessages& messages)
{
    const TiXmlElement* root = document.FirstChildElement(name);
    if (root == nullptr)
        throw Exception("Could not get XML document root element.");
    std::uint32_t version[3];
    for (int i = 0; i < 3; ++i) {
        const char* text = root->Attribute(kFormatAttributes[i]);
        if (text == nullptr)
            throw Exception(messages.missing[i]);
        // Numbers are compared, not spellings, so "0x1" passes as major version 1.
        version[i] = FirmwareParserHelper::ParseUInt32(text);
    }
    if (version[0] != 1 || version[1] != 0 || version[2] != 0)
        throw Exception(messages.incompatible);
    return root;
}

TiXmlElement* NewDescription(TiXmlDocument& document, const char* rootName)
{
    // LinkEndChild takes ownership of each node, so nothing here is deleted; the declaration goes
    // first because XML allows it only at the start.
    document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    TiXmlElement* root = new TiXmlElement(rootName);
    document.LinkEndChild(root);
    root->SetAttribute(kFormatAttributes[0], 1);
    root->SetAttribute(kFormatAttributes[1], 0);
    root->SetAttribute(kFormatAttributes[2], 0);
    return root;
}

void AppendText(TiXmlElement* parent, const char* name, const std::string& text)
{
    TiXmlElement* element = new TiXmlElement(name);
    parent->LinkEndChild(element);
    element->LinkEndChild(new TiXmlText(text));
}

void AppendReadableText(TiXmlElement* parent, const char* name, const std::string& text)
{
    // Tested before the element is made, so a refused text leaves the parent unchanged.
    if (!FirmwareParserHelper::IsReadableText(text))
        throw Exception((boost::format("Text of element \"%1%\" cannot be read back.") % name).str());
    AppendText(parent, name, text);
}

void AddDescription(const TiXmlDocument& document, const std::string& name, const char* application,
                    KPX::FileContainer::FileArchive& archive)
{
    TiXmlPrinter printer;
    document.Accept(&printer);
    const boost::shared_ptr<KPX::FileContainer::Data> data =
        KPX::FileContainer::Data::New(printer.CStr(), printer.Size());
    if (!data)
        throw Exception("Could not allocate data.");
    boost::shared_ptr<KPX::FileContainer::File> file(new KPX::FileContainer::File(name, data));
    file->SetApplication(application);
    file->SetContentType("application/xml");
    archive.AddFile(file);
}

} // namespace FirmwareParser
} // namespace FirmwareTools
} // namespace KPX
