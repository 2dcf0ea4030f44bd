/*
 * Reads and writes the small XML elements that firmware descriptions have in common: version,
 * release ID, description, engineering build flag and creation timestamp. Each getter returns
 * false and leaves its output alone when the element is missing, but throws when the element is
 * there and its content is unusable. Each setter checks its value before it adds a child to the
 * parent, so a refused value leaves the tree unchanged. Numbers pass through one strict parser
 * limited to 32 bits, although the interface carries them in 64.
 */
#include "KPX/FirmwareTools/FirmwareParser/FirmwareParserHelper.h"

#include "DescriptionXml.h"

#include "KPX/System/Exception.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/format.hpp>
#include <tinyxml.h>

#include <limits>

namespace KPX {
namespace FirmwareTools {
namespace FirmwareParser {

using KPX::System::Exception;

namespace {

// The position in this array is the position of the component in a version. GetVersion and
// SetVersion both index it, so the order must stay from most to least significant.
const char* const kComponentNames[] = {"Major", "Minor", "Subminor"};
// Kept in 64 bits so that wider values can be compared with it before they are narrowed.
constexpr std::uint64_t kMaxUInt32 = std::numeric_limits<std::uint32_t>::max();

void RequireParent(const TiXmlElement* parent)
{
    if (parent == nullptr)
        throw Exception("No xml element passed.");
}

// Gives -1 for a character that is no digit and for a digit too large for the base: 'a' is 10 in
// base 16 but -1 in base 10.
int DigitValue(char c, int base)
{
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

// One or more digits of the base and nothing else, at most 32 bits.
bool ParseDigits(const std::string& text, std::size_t from, int base, std::uint64_t& value)
{
    // Refuses text with nothing after its prefix or sign, such as "", "0x" or "-".
    if (from >= text.size())
        return false;
    value = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0)
            return false;
        // Cannot overflow 64 bits: value is at most 2^32 - 1 before this step and the base at most
        // 16, so the result stays below 2^36 and the range test sees the true number.
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (value > kMaxUInt32)
            return false;
    }
    return true;
}

} // namespace

FirmwareParserHelper::~FirmwareParserHelper() = default;

// Accepts "0x" hexadecimal or decimal with an optional sign. "0x1F" gives 31 and "010" gives 10,
// as a leading zero does not mean octal. Spaces, trailing characters and a sign before "0x" throw,
// because the whole text has to consist of digits.
std::uint32_t FirmwareParserHelper::ParseUInt32(const std::string& text)
{
    std::uint64_t value = 0;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        if (!ParseDigits(text, 2, 16, value))
            throw Exception("Could not parse number.");
        return static_cast<std::uint32_t>(value);
    }
    // The sign is remembered and skipped, so the magnitude alone is held to the 32-bit limit: "-1"
    // gives 4294967295, whereas "-4294967296" throws.
    const bool negative = !text.empty() && text[0] == '-';
    const std::size_t from = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (!ParseDigits(text, from, 10, value))
        throw Exception("Could not parse number.");
    // As an unsigned conversion of a negative text does: modulo 2^32.
    return negative ? static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(value))
                    : static_cast<std::uint32_t>(value);
}

// TinyXML by default trims text and folds runs of white space into one space when it parses. Text
// that passes this test has no outer or doubled spaces to lose, whereas "a  b" would come back as
// "a b".
bool FirmwareParserHelper::IsReadableText(const std::string& text)
{
    return !text.empty() && text.front() != ' ' && text.back() != ' ' && text.find("  ") == std::string::npos;
}

// Takes one to three components, which have to be present without a gap. Major and Minor give a
// version of two components; Major and Subminor throw, since at i = 2 just one component has been
// collected.
bool FirmwareParserHelper::GetVersion(const TiXmlElement* parent, KPX::Tools::Version& version)
{
    RequireParent(parent);
    const TiXmlElement* element = parent->FirstChildElement("Version");
    if (element == nullptr)
        return false;
    std::vector<std::uint64_t> components;
    for (std::size_t i = 0; i < 3; ++i) {
        const TiXmlElement* component = element->FirstChildElement(kComponentNames[i]);
        if (component == nullptr)
            continue;
        // A later component without all earlier ones.
        if (components.size() < i)
            throw Exception("Invalid version number found.");
        const char* text = component->GetText();
        if (text == nullptr)
            throw Exception("Could not get component version text.");
        components.push_back(ParseUInt32(text));
    }
    // Reached with an empty list when the "Version" element holds none of the three names; that is
    // an error, unlike a missing "Version" element.
    if (components.empty())
        throw Exception("No version number found.");
    version = KPX::Tools::Version(components.data(), components.size());
    return true;
}

void FirmwareParserHelper::SetVersion(TiXmlElement* parent, const KPX::Tools::Version& version)
{
    RequireParent(parent);
    const std::vector<std::uint64_t> components = version.GetComponents(0);
    // The XML format has names for three components, so a longer version is refused instead of
    // being cut short.
    if (components.empty() || components.size() > 3)
        throw Exception("Invalid version number found.");
    for (const std::uint64_t component : components) {
        if (component > kMaxUInt32)
            throw Exception("Invalid version number found.");
    }
    // Created after all components have passed, so a throw above cannot leave a half-filled
    // "Version" element in the tree.
    TiXmlElement* element = new TiXmlElement("Version");
    parent->LinkEndChild(element);
    for (std::size_t i = 0; i < components.size(); ++i)
        AppendText(element, kComponentNames[i], (boost::format("%1%") % components[i]).str());
}

bool FirmwareParserHelper::GetReleaseID(const TiXmlElement* parent, std::uint64_t& releaseID)
{
    RequireParent(parent);
    const TiXmlElement* element = parent->FirstChildElement("ReleaseID");
    if (element == nullptr)
        return false;
    const char* text = element->GetText();
    if (text == nullptr)
        throw Exception("Could not get release ID text.");
    releaseID = ParseUInt32(text);
    return true;
}

void FirmwareParserHelper::SetReleaseID(TiXmlElement* parent, std::uint64_t releaseID)
{
    RequireParent(parent);
    // The model stores 64 bits but GetReleaseID parses 32, so a larger ID is stopped here rather
    // than written in a form that cannot be read back.
    if (releaseID > kMaxUInt32)
        throw Exception("Invalid release ID passed.");
    AppendText(parent, "ReleaseID", (boost::format("%1%") % releaseID).str());
}

bool FirmwareParserHelper::GetDescription(const TiXmlElement* parent, std::string& description)
{
    RequireParent(parent);
    const TiXmlElement* element = parent->FirstChildElement("Description");
    if (element == nullptr)
        return false;
    const char* text = element->GetText();
    if (text == nullptr)
        throw Exception("Could not get description text.");
    if (*text == '\0')
        throw Exception("Invalid description text found.");
    description = text;
    return true;
}

void FirmwareParserHelper::SetDescription(TiXmlElement* parent, const std::string& description)
{
    RequireParent(parent);
    // Stricter than the reading side and than the package model, which both take any non-empty
    // text. A description with a doubled space can therefore sit in a package and still make this
    // call throw.
    if (!IsReadableText(description))
        throw Exception("Invalid description passed.");
    AppendText(parent, "Description", description);
}

bool FirmwareParserHelper::GetEngineeringBuild(const TiXmlElement* parent, bool& engineeringBuild)
{
    RequireParent(parent);
    const TiXmlElement* element = parent->FirstChildElement("EngineeringBuild");
    if (element == nullptr)
        return false;
    const char* text = element->GetText();
    if (text == nullptr)
        throw Exception("Could not get engineering build text.");
    // Case and outer white space do not matter, so " TRUE " is accepted, as is the "True" that
    // SetEngineeringBuild writes. Other spellings, "1" included, throw.
    const std::string value = boost::algorithm::to_lower_copy(boost::algorithm::trim_copy(std::string(text)));
    if (value == "true")
        engineeringBuild = true;
    else if (value == "false")
        engineeringBuild = false;
    else
        throw Exception("Invalid engineering build text found.");
    return true;
}

void FirmwareParserHelper::SetEngineeringBuild(TiXmlElement* parent, bool engineeringBuild)
{
    RequireParent(parent);
    AppendText(parent, "EngineeringBuild", engineeringBuild ? "True" : "False");
}

bool FirmwareParserHelper::GetCreationTimestamp(const TiXmlElement* parent, boost::posix_time::ptime& timestamp)
{
    RequireParent(parent);
    const TiXmlElement* element = parent->FirstChildElement("CreationTimestamp");
    if (element == nullptr)
        return false;
    const char* text = element->GetText();
    if (text == nullptr)
        throw Exception("Could not get creation timestamp text.");
    // Expects date and time separated by a space, as in "2015-03-04 12:30:00"; the month may also
    // be a name.
    timestamp = boost::posix_time::time_from_string(text);
    return true;
}

void FirmwareParserHelper::SetCreationTimestamp(TiXmlElement* parent, const boost::posix_time::ptime& timestamp)
{
    RequireParent(parent);
    // Infinities and not-a-date-time are special values that have no calendar date to write.
    if (timestamp.is_special())
        throw Exception("Invalid creation timestamp passed.");
    // Streaming a ptime gives text such as "2015-Mar-04 12:30:00" by default, a form that
    // time_from_string can read again.
    AppendText(parent, "CreationTimestamp", (boost::format("%1%") % timestamp).str());
}

} // namespace FirmwareParser
} // namespace FirmwareTools
} // namespace KPX
