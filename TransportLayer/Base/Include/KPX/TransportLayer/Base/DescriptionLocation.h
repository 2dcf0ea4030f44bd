// The pieces of a description's location text and its digest.
#pragma once

#include "KPX/Tools/Version.h"
#include "KPX/TransportLayer/Base/AddressRange.h"

#include <cstddef>
#include <string>
#include <vector>

namespace KPX {
namespace TransportLayer {
namespace Base {

// All reentrant.

// The percent-encoded URI of a Unix file name; a non-empty scheme replaces
// its "file:" prefix ("local" makes "local:name"). "Could not convert file
// name to URI." (-1001).
std::string FileNameToURI(const std::string& fileName, const std::string& scheme);

// "local:<file>;<address>;<size>?SchemaVersion=<a.b...>", address and size in
// upper-case hexadecimal.
std::string LocalDescriptionURL(const std::string& fileName, const AddressRange& range,
                                const ::KPX::Tools::Version& schemaVersion);

// The 20-byte SHA-1 digest, each of its five words most significant byte first.
std::vector<unsigned char> SHA1Digest(const void* data, std::size_t size);

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
