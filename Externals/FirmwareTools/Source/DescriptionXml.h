// What the package and set descriptions share as XML files of a file package.
#pragma once

#include "KPX/FileContainer/FileArchive.h"
#include "KPX/FileContainer/File.h"

#include <cstdint>
#include <string>

class TiXmlDocument;
class TiXmlElement;

namespace KPX {
namespace FirmwareTools {
namespace FirmwareParser {

// The three messages for a missing "VersionMajor", "VersionMinor" and
// "VersionSubminor", and the one for a format other than 1.0.0.
struct FormatVersionMessages
{
    const char* missing[3];
    const char* incompatible;
};

// Bytes of a description; real ones have a few hundred.
constexpr std::uint64_t kMaxDescriptionSize = std::uint64_t(1) << 20;

// Parses the file's data as a description: "Could not get file data.",
// "Invalid xml file size found." (empty, or above kMaxDescriptionSize),
// "Could not parse package file." (also for nesting the kit's XML guard refuses).
void ParseDescription(KPX::FileContainer::File& file, TiXmlDocument& document);

// The root of that name with a format version of 1.0.0, or throws.
const TiXmlElement* DescriptionRoot(const TiXmlDocument& document, const char* name,
                                    const FormatVersionMessages& messages);

// A declaration and a root of that name carrying the format version 1.0.0;
// returns the root, owned by the document.
TiXmlElement* NewDescription(TiXmlDocument& document, const char* rootName);

// Appends an element of that name holding the text as its one child.
void AppendText(TiXmlElement* parent, const char* name, const std::string& text);
// As AppendText; "Text of element \"<name>\" cannot be
// read back." for a text the reader would not see unchanged.
void AppendReadableText(TiXmlElement* parent, const char* name, const std::string& text);

// Prints the document and adds it to the archive under the name, marked
// with the application and "application/xml". "Could not allocate data.".
void AddDescription(const TiXmlDocument& document, const std::string& name, const char* application,
                    KPX::FileContainer::FileArchive& archive);

} // namespace FirmwareParser
} // namespace FirmwareTools
} // namespace KPX
