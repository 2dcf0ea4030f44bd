// Files the producer writes from device data (description caches and debug
// copies): names reduced to safe characters, links never followed, and a
// file replaced whole through a temporary name.
#pragma once

#include <cstddef>
#include <string>

namespace KPX {
namespace TransportLayer {
namespace USB {

// text with every character outside [A-Za-z0-9._-] turned into '_'; an
// empty text, "." and ".." become "_", "_" and "__".
std::string SafePathComponent(const std::string& text);

// Creates folder and its missing parents (mode 0755). "Could not create
// folder." (-1001) when it cannot be made or is no folder.
void CreateFolders(const std::string& folder);

// Writes the bytes to a new private file beside name, then renames it over
// name, so a reader never meets a half-written file and a link planted at
// name is replaced, not followed. The file gets mode 0644. An existing name
// that is neither a regular file nor a link is left alone. openFailure (-1001) when the file
// cannot be made or renamed, writeFailure (-1001) for a short write.
void ReplaceFile(const std::string& folder, const std::string& name, const void* data, std::size_t size,
                 const char* openFailure, const char* writeFailure);

// A descriptor for reading a regular file, not through a link at its end;
// -1 when there is none (errno tells why).
int OpenRegularFile(const std::string& path);

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
