// Reading values out of TinyXML nodes, and the one bounded parse of outside XML.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TiXmlDocument;
class TiXmlElement;
class TiXmlNode;

namespace KPX {
namespace TransportLayer {
namespace USB {

// All reentrant; every failure is a KPX::TransportLayer::Base::Exception.

// Whether a child element of node has exactly that name. "No xml node passed." (-1009).
bool HasXMLElement(const TiXmlNode* node, const std::string& name);
// The text of the element's first child; "" without children. "Could not
// access string." (-1009) when that child is no text; "No xml node passed." (-1009).
std::string ReadXMLText(const TiXmlElement* element);
// ReadXMLText of the first child element with that name; "Could not read
// settings." (-1001) without one; "No xml node passed." (-1009).
std::string ReadXMLString(const TiXmlNode* node, const std::string& name);
// The attribute as a decimal number, read the way "%d" reads (leading blanks
// skipped, reading stops at the first non-digit, no digits reads 0). "Could
// not access attribute." (-1001) when absent; "Attribute contains invalid
// value." (-1001) when negative or beyond 32 bits; "No XML element passed." (-1009).
std::uint32_t ReadXMLAttribute(const TiXmlElement* element, const std::string& name);

// Largest text ParseXMLText takes.
constexpr std::size_t kMaxXMLTextSize = 64u << 20;

// Parses size bytes (a zero byte ends the text early) into document; false
// when the text is larger than kMaxXMLTextSize or not well-formed.
bool ParseXMLText(TiXmlDocument& document, const char* text, std::size_t size);

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
