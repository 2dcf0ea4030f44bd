#include "KPX/TransportLayer/USB/PathResolution.h"

#include <filesystem>
#include <system_error>

namespace KPX {
namespace TransportLayer {
namespace USB {

std::string ResolvePath(const std::string& baseDirectory, const std::string& value)
{
    namespace fs = std::filesystem;
    const fs::path path(value);
    if (path.is_absolute())
        return value;
    std::error_code error;
    const fs::path base = baseDirectory.empty() ? fs::path(".") : fs::path(baseDirectory);
    fs::path physical = fs::canonical(base, error);
    // A base that does not exist cannot be resolved physically; keep it as written.
    if (error)
        physical = fs::absolute(base, error);
    return (physical / path).string();
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
