// Paths named by the settings, taken relative to the producer's directory.
#pragma once

#include <string>

namespace KPX {
namespace TransportLayer {
namespace USB {

// An absolute value unchanged; a relative one below the physical form of
// baseDirectory (symbolic links resolved; a relative base is taken from the
// working directory). The process's working directory is never changed, so
// other threads are not disturbed. Reentrant.
std::string ResolvePath(const std::string& baseDirectory, const std::string& value);

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
