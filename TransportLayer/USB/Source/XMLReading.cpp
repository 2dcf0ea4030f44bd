#include "KPX/TransportLayer/USB/XMLReading.h"

#include "KPX/TransportLayer/Base/Exception.h"

#include <llk/XmlParsing.h>
#include <tinyxml.h>

#include <cctype>
#include <cstdint>
#include <vector>

namespace KPX {
namespace TransportLayer {
namespace USB {

using Base::Exception;

namespace {

void RequireNode(const void* node)
{
    if (node == nullptr)
        throw Exception("No xml node passed.", GC_ERR_INVALID_PARAMETER);
}

} // namespace

bool HasXMLElement(const TiXmlNode* node, const std::string& name)
{
    RequireNode(node);
    return node->FirstChildElement(name.c_str()) != nullptr;
}

std::string ReadXMLText(const TiXmlElement* element)
{
    RequireNode(element);
    const TiXmlNode* child = element->FirstChild();
    if (child == nullptr)
        return std::string();
    const TiXmlText* text = child->ToText();
    if (text == nullptr)
        throw Exception("Could not access string.", GC_ERR_INVALID_PARAMETER);
    return text->ValueStr();
}

std::string ReadXMLString(const TiXmlNode* node, const std::string& name)
{
    RequireNode(node);
    const TiXmlElement* element = node->FirstChildElement(name.c_str());
    if (element == nullptr)
        throw Exception("Could not read settings.", GC_ERR_ERROR);
    return ReadXMLText(element);
}

std::uint32_t ReadXMLAttribute(const TiXmlElement* element, const std::string& name)
{
    if (element == nullptr)
        throw Exception("No XML element passed.", GC_ERR_INVALID_PARAMETER);
    const char* value = element->Attribute(name.c_str());
    if (value == nullptr)
        throw Exception("Could not access attribute.", GC_ERR_ERROR);
    while (std::isspace(static_cast<unsigned char>(*value)))
        ++value;
    bool negative = false;
    if (*value == '-' || *value == '+')
        negative = *value++ == '-';
    // Read as "%d" does, but a value outside 32 bits is refused rather than wrapped.
    std::int64_t number = 0;
    for (; std::isdigit(static_cast<unsigned char>(*value)); ++value) {
        number = number * 10 + (*value - '0');
        if (number > INT32_MAX + std::int64_t(1))
            throw Exception("Attribute contains invalid value.", GC_ERR_ERROR);
    }
    if (negative && number != 0)
        throw Exception("Attribute contains invalid value.", GC_ERR_ERROR);
    if (number > INT32_MAX)
        throw Exception("Attribute contains invalid value.", GC_ERR_ERROR);
    return static_cast<std::uint32_t>(number);
}

bool ParseXMLText(TiXmlDocument& document, const char* text, std::size_t size)
{
    if (text == nullptr || size > kMaxXMLTextSize)
        return false;
    // TinyXML wants a zero-ended text; the further zero bytes keep its UTF-8
    // steps, up to four bytes long, inside the copy when the text ends in a
    // cut character.
    std::vector<char> copy(text, text + size);
    copy.insert(copy.end(), 4, '\0');
    // The kit's scan refuses texts nested deeper than TinyXML's recursion can take.
    llk::tXmlParseGuard guard;
    if (!llk::ParseXml(&document, copy.data()))
        return false;
    return !document.Error() && document.RootElement() != nullptr;
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
