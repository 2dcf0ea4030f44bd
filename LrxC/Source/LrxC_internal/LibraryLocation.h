// Where the library's configuration is looked for when no file is named: beside the library
// file, named after it (libLrxC.so and libLrxC.so.1 both give LrxC.xml in their directory).
#pragma once

#include <string>

namespace lrx {

// The configuration candidate for a library file path: ".so" (and a version suffix such as
// ".1" or ".1.0.2" after it) replaced by ".xml" and the leading three characters of the file
// name ("lib") dropped; "./LrxC.xml" for a null path or one whose file name is not of that form.
std::string ConfigurationCandidate(const char* libraryPath);

// The file that contains the address, as the dynamic loader names it, or empty.
std::string LibraryFileOf(const void* address);

} // namespace lrx
