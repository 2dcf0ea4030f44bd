// The failure a call reports, as text a table-driven test compares.
#pragma once

#include <functional>
#include <string>

namespace KPX {
namespace FileContainer {
namespace Testing {

// The message of the KPX::System::Exception the call throws, "(no exception)"
// or "(other exception)".
std::string FailureOf(const std::function<void()>& call);

} // namespace Testing
} // namespace FileContainer
} // namespace KPX
