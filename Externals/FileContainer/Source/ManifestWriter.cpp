/*
 * Builds the XML manifest of an archive and collects the data blocks it refers to. WriteManifest
 * sets up the root, and AddFile builds one File element per file; larger elements belong to a
 * unique_ptr until they are complete and are then released into Link, so an exception on the way
 * frees them. Files with equal digests share one block in the output, though each has its own
 * element. Element names and text forms must stay in step with ReadManifest, which reads them
 * back.
 */
#include "ManifestWriter.h"

#include "Digest.h"
#include "PackageNames.h"

#include "KPX/System/Exception.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/format.hpp>
#include <tinyxml.h>

#include <memory>
#include <set>

namespace KPX {
namespace FileContainer {

using KPX::System::Exception;

namespace {

// Hands the new node to the parent; TinyXML answers null when it refuses it.
template <class Node>
Node* Link(TiXmlNode* parent, Node* child, const char* failure)
{
    if (parent->LinkEndChild(child) == nullptr)
        throw Exception(failure);
    // The parent owns the child from here on; the returned pointer serves to fill it, not to
    // delete it.
    return child;
}

void AddTextElement(TiXmlNode* parent, const char* name, const std::string& text, const char* textFailure,
                    const char* elementFailure)
{
    // TinyXML frees a node it refuses to link.
    TiXmlElement* element = Link(parent, new TiXmlElement(name), elementFailure);
    Link(element, new TiXmlText(text), textFailure);
}

std::string FormatTimestamp(const boost::posix_time::ptime& timestamp)
{
    const boost::gregorian::date date = timestamp.date();
    // For 5 March 2024, 14:07:09 this gives "2024-03-05 14:07:09". The casts are needed because
    // Boost would print the month as a name such as "Mar".
    return (boost::format("%d-%02d-%02d %s") % static_cast<int>(date.year()) % static_cast<int>(date.month()) %
            static_cast<int>(date.day()) % boost::posix_time::to_simple_string(timestamp.time_of_day()))
        .str();
}

void AddFile(TiXmlElement* files, File& file, std::vector<boost::shared_ptr<Data>>& blocks,
             std::set<std::vector<unsigned char>>& digests)
{
    const std::string name = file.GetName();
    // One refused name fails the whole manifest; the file is not silently left out.
    if (!IsPackageFileName(name, true))
        throw Exception("Invalid file name found.");
    TiXmlElement* element = new TiXmlElement("File");
    // Filled first and handed to the manifest last, so that it is freed on any failure before.
    std::unique_ptr<TiXmlElement> owner(element);
    AddTextElement(element, "Name", name, "Could not add name text to manifest.", "Could not add file name to manifest.");
    const boost::shared_ptr<Data> data = file.GetData();
    if (!data)
        throw Exception("Could not get data.");
    // The digest is the file's only link to its content, since Write names the data entry with the
    // same text.
    AddTextElement(element, "SHA256", DigestToText(data->GetHash()), "Could not add hash text to manifest.",
                   "Could not add hash to manifest.");
    // The getters throw for an unset value, so the optional elements are asked for first and left
    // out when absent.
    if (file.HasContentType())
        AddTextElement(element, "ContentType", file.GetContentType(), "Could not add content type text to manifest.",
                       "Could not add content type to manifest.");
    if (file.HasApplication())
        AddTextElement(element, "Application", file.GetApplication(), "Could not add application text to manifest.",
                       "Could not add application to manifest.");
    if (!file.GetInfos().empty()) {
        TiXmlElement* infos = new TiXmlElement("Infos");
        std::unique_ptr<TiXmlElement> infosOwner(infos);
        for (const boost::shared_ptr<Info>& info : file.GetInfos()) {
            // If all infos are null, an empty Infos element is written, which ReadInfos takes as
            // no infos.
            if (!info)
                continue;
            TiXmlElement* infoElement = Link(infos, new TiXmlElement("Info"), "Could not add info to manifest.");
            infoElement->SetAttribute("Name", info->GetName());
            Link(infoElement, new TiXmlText(info->GetValue()), "Could not add info text to manifest.");
        }
        Link(element, infosOwner.release(), "Could not add infos to manifest.");
    }
    Link(files, owner.release(), "Could not add file to manifest.");
    // insert reports whether the digest is new: two files with the same bytes give two File
    // elements but one block to store.
    if (digests.insert(data->GetHash()).second)
        blocks.push_back(data);
}

} // namespace

std::string WriteManifest(const FileArchive& archive, std::vector<boost::shared_ptr<Data>>& blocks)
{
    TiXmlDocument document;
    TiXmlElement* manifest = new TiXmlElement("Manifest");
    std::unique_ptr<TiXmlElement> manifestOwner(manifest);
    // Must match kManifestMajorVersion, or ReadManifest refuses the packages written here.
    manifest->SetAttribute("VersionMajor", 2);
    manifest->SetAttribute("VersionMinor", 0);
    manifest->SetAttribute("VersionSubminor", 0);

    if (archive.HasDescription())
        AddTextElement(manifest, "Description", archive.GetDescription(), "Could not add description text to manifest.",
                       "Could not add description to manifest.");
    if (archive.HasCreationTimestamp())
        AddTextElement(manifest, "CreationTimestamp", FormatTimestamp(archive.GetCreationTimestamp()),
                       "Could not add creation timestamp text to manifest.",
                       "Could not add creation timestamp to manifest.");

    TiXmlElement* files = new TiXmlElement("Files");
    std::unique_ptr<TiXmlElement> filesOwner(files);
    std::set<std::vector<unsigned char>> digests;
    // Whatever the caller's vector held is dropped, so it ends with this manifest's blocks alone.
    blocks.clear();
    // GetFiles orders by pointer, so the same files may be listed in another order in another run.
    for (const boost::shared_ptr<File>& file : archive.GetFiles())
        AddFile(files, *file, blocks, digests);
    // Without files the element is not linked, and filesOwner frees it.
    if (files->FirstChild() != nullptr)
        Link(manifest, filesOwner.release(), "Could not add files to manifest.");

    // Linked ahead of the root because an XML declaration has to open the document.
    Link(&document, new TiXmlDeclaration("1.0", "", ""), "Could not add declaration to document.");
    Link(&document, manifestOwner.release(), "Could not add manifest to document.");

    TiXmlPrinter printer;
    // TinyXML prints an element whose only child is text on one line, so the indentation does not
    // get into the values.
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    if (!document.Accept(&printer))
        throw Exception("Could not accept xml printer.");
    return printer.Str();
}

} // namespace FileContainer
} // namespace KPX
