// Writing a FileArchive's manifest.
#pragma once

#include "KPX/FileContainer/FileArchive.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace KPX {
namespace FileContainer {

// The printed manifest of the archive (declaration, four blanks of
// indentation, "\n" line ends), and in blocks each distinct data block its
// files name, in the order of first use. Throws KPX::System::Exception
// ("Invalid file name found.", "Could not get data." and the texts of failed
// insertions). Reentrant.
std::string WriteManifest(const FileArchive& archive, std::vector<boost::shared_ptr<Data>>& blocks);

} // namespace FileContainer
} // namespace KPX
