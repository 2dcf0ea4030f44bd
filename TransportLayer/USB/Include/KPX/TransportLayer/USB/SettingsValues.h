// Numbers and booleans of the producer's settings file.
#pragma once

#include <cstdint>
#include <string>

class TiXmlNode;

namespace KPX {
namespace TransportLayer {
namespace USB {

// All reentrant; failures are KPX::TransportLayer::Base::Exception, -1001
// unless said.

// Blanks around the text are ignored; empty reads 0; "0x" (lower-case x)
// starts hexadecimal digits of either case, otherwise decimal. "Could not
// parse number." for any other character (signs too); "Number too long for
// variable." beyond max.
std::uint64_t ParseSettingsNumber(const std::string& text, std::uint64_t max);
// "TRUE" or "FALSE" in any case, blanks around ignored; "Could not read
// settings." for anything else.
bool ParseSettingsBool(const std::string& text);

// The named child's value as an unsigned 32-bit number or a boolean. "No xml
// node passed." (-1009) for no node; "Could not read settings." when absent.
std::uint32_t ReadXMLNumber(const TiXmlNode* node, const std::string& name);
bool ReadXMLBool(const TiXmlNode* node, const std::string& name);

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
