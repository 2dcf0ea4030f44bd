/*
 * Tells whether a slash-separated name stays within the package's naming rules, walking it part by
 * part and stopping at the first part that breaks one.
 */
#include "PackageNames.h"

#include "KPX/System/Environment.h"

namespace KPX {
namespace FileContainer {

bool IsPackageFileName(const std::string& name, bool portableParts)
{
    std::string::size_type start = 0;
    for (;;) {
        // For "a/" the last round looks at an empty part after the slash and refuses it; an empty
        // name fails in the first round.
        const std::string::size_type end = name.find('/', start);
        const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (portableParts && !KPX::System::Environment::IsPortableName(part))
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

} // namespace FileContainer
} // namespace KPX
