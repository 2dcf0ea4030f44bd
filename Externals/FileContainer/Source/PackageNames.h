// File names a package may carry.
#pragma once

#include <string>

namespace KPX {
namespace FileContainer {

// A path of parts separated by "/": no part empty (so no leading, trailing
// or doubled "/"), none "." or "..", so that a name can never leave the
// directory it is unpacked into. With portableParts every part is also a
// portable name (KPX::System::Environment::IsPortableName). Reentrant.
bool IsPackageFileName(const std::string& name, bool portableParts);

} // namespace FileContainer
} // namespace KPX
