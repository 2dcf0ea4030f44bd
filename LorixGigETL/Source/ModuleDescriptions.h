// The GenApi register descriptions the producer carries for its own modules:
// the system module's (lines ending in CR LF) and the interface module's
// (lines ending in LF). Constant texts, safe to read from any thread.
#pragma once

#include <string>

namespace gige {

const std::string& SystemDescription();
const std::string& InterfaceDescription();

} // namespace gige
