// Reading a verified manifest into a FileArchive.
#pragma once

#include "KPX/FileContainer/FileArchive.h"
#include "KPX/FileContainer/FileArchiveParser.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

class TiXmlNode;

namespace KPX {
namespace FileContainer {

class PackageZipReader;

// Parses the manifest (its signature already verified) and reads every file
// it lists from the archive's data entries, each checked against the digest
// the manifest names; with `only`, just the first file of that name. Throws
// KPX::System::Exception; Boost date_time's exceptions for a time stamp it
// refuses pass through. Reentrant.
boost::shared_ptr<FileArchive> ReadManifest(const std::vector<unsigned char>& manifest, PackageZipReader& entries,
                                            const FileArchiveParser::Limits& limits,
                                            const std::string* only = nullptr);

// The text of the node's first child: empty without children, "Could not
// access string." when that child is not text, "No xml node passed." for null.
std::string GetString(const TiXmlNode* node);
// The text of the node's first child element of that name; "Could not access node." when there is none.
std::string GetString(const TiXmlNode* node, const std::string& name);
bool HasNode(const TiXmlNode* node, const std::string& name);
// An unsigned decimal number, white space around it allowed, empty for 0:
// "Could not parse number.", "Number too long for variable.".
std::uint64_t ParseULong(const std::string& text);

} // namespace FileContainer
} // namespace KPX
