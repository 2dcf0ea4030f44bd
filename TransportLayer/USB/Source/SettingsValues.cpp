/*
 * Converts the text of settings elements into numbers and booleans, throwing on text that does not
 * fit instead of falling back to a default. The two ReadXML functions fetch an element's text and
 * pass it to the matching parser.
 */
#include "KPX/TransportLayer/USB/SettingsValues.h"

#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/TransportLayer/USB/XMLReading.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <limits>

namespace KPX {
namespace TransportLayer {
namespace USB {

using Base::Exception;

// Accepts decimal digits, or hex digits after a lowercase "0x"; surrounding blanks are ignored and
// signs are refused. The limit max must be at least 15, or the subtraction in the range check
// would wrap.
std::uint64_t ParseSettingsNumber(const std::string& text, std::uint64_t max)
{
    std::string digits = boost::algorithm::trim_copy(text);
    unsigned base = 10;
    if (digits.compare(0, 2, "0x") == 0) {
        base = 16;
        digits = boost::algorithm::to_upper_copy(digits.substr(2));
    }
    std::uint64_t value = 0;
    for (char c : digits) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            throw Exception("Could not parse number.", GC_ERR_ERROR);
        // Tests before multiplying, so value never overflows. With max 4294967295 and value
        // 429496729, a next digit of 5 passes because (max - 5) / 10 is 429496729, while a 6 gives
        // 429496728 and is refused.
        if (value > (max - digit) / base)
            throw Exception("Number too long for variable.", GC_ERR_ERROR);
        value = value * base + digit;
    }
    return value;
}

// Case and surrounding blanks do not matter, but only the two words count; "1" or "yes" is thrown.
bool ParseSettingsBool(const std::string& text)
{
    const std::string word = boost::algorithm::to_upper_copy(boost::algorithm::trim_copy(text));
    if (word == "TRUE")
        return true;
    if (word == "FALSE")
        return false;
    throw Exception("Could not read settings.", GC_ERR_ERROR);
}

std::uint32_t ReadXMLNumber(const TiXmlNode* node, const std::string& name)
{
    // The cast loses nothing, because the parser has already refused values above the 32-bit
    // limit.
    return static_cast<std::uint32_t>(
        ParseSettingsNumber(ReadXMLString(node, name), std::numeric_limits<std::uint32_t>::max()));
}

bool ReadXMLBool(const TiXmlNode* node, const std::string& name)
{
    return ParseSettingsBool(ReadXMLString(node, name));
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
