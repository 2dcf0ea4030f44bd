/*
 * Builds version numbers from integers, an array or text, and compares and prints them. The
 * components sit in one vector, most significant first, and an empty vector means an invalid
 * version. Text is trimmed, cut at the separator and turned into numbers piece by piece, then the
 * number of pieces is checked. Comparing and printing both work on a copy padded with zeros, so
 * differing lengths need no special case.
 */
#include "KPX/Tools/Version.h"

#include "FixedText.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/format.hpp>

#include <algorithm>
#include <limits>
#include <locale>

namespace KPX {
namespace Tools {

namespace {

// Reads one piece in the given base; false when it does not fit in 64 bits.
bool ReadPiece(const std::string& piece, unsigned base, const std::locale& locale, std::uint64_t& value)
{
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    value = 0;
    for (char c : piece) {
        unsigned digit = 0;
        // ParsePiece has already let through only digits or hex digits, so any other character
        // here is a letter: 'f' gives 5 + 10 = 15.
        if (std::isdigit(c, locale))
            digit = static_cast<unsigned>(c - '0');
        else
            digit = static_cast<unsigned>(std::tolower(c, locale) - 'a') + 10;
        // Tests before multiplying, since unsigned overflow would wrap silently. In base 10 with
        // value 1844674407370955161, a next digit 5 just fits, while 6 is refused.
        if (value > (max - digit) / base)
            return false;
        value = value * base + digit;
    }
    return true;
}

// Each piece picks its own base: "10" is ten, "1a" is 26. A piece of plain digits that is too
// large fails and is not retried as hex.
std::uint64_t ParsePiece(const std::string& piece, const std::locale& locale)
{
    const auto all = [&](std::ctype_base::mask mask) {
        return std::all_of(piece.begin(), piece.end(),
            [&](char c) { return std::use_facet<std::ctype<char>>(locale).is(mask, c); });
    };
    std::uint64_t value = 0;
    if (all(std::ctype_base::digit)) {
        if (ReadPiece(piece, 10, locale, value))
            return value;
    } else if (all(std::ctype_base::xdigit)) {
        if (ReadPiece(piece, 16, locale, value))
            return value;
    }
    KPX_SYSTEM_FAIL("Invalid version string passed.");
}

} // namespace

Version::Version() = default;

// Braces choose the vector's list constructor: Version(3) holds the single component 3, while
// parentheses would make three zeros.
Version::Version(std::uint64_t major)
    : m_components{major}
{
}

Version::Version(std::uint64_t major, std::uint64_t minor)
    : m_components{major, minor}
{
}

Version::Version(std::uint64_t major, std::uint64_t minor, std::uint64_t subminor)
    : m_components{major, minor, subminor}
{
}

Version::Version(std::uint64_t major, std::uint64_t minor, std::uint64_t subminor, std::uint64_t build)
    : m_components{major, minor, subminor, build}
{
}

Version::Version(const std::uint64_t* components, std::uint64_t count)
{
    // Checked before the pointer, so a null array with count 0 gives an empty version instead of a
    // failure.
    if (count == 0)
        return;
    if (components == nullptr)
        KPX_SYSTEM_FAIL("No components passed.");
    m_components.assign(components, components + count);
}

Version::Version(const std::string& text, char separator, std::uint64_t minCount, std::uint64_t maxCount)
{
    const std::locale locale;
    const std::string trimmed = boost::algorithm::trim_copy(text, locale);
    std::string::size_type begin = 0;
    // For "1.2" begin goes 0, 2, 4 and stops past size 3. The last piece has no separator after
    // it, so its end is set to the size.
    while (begin <= trimmed.size()) {
        std::string::size_type end = trimmed.find(separator, begin);
        if (end == std::string::npos)
            end = trimmed.size();
        // Empty pieces are skipped, not read as 0: "1..2" gives the two components 1 and 2.
        if (end > begin)
            m_components.push_back(ParsePiece(trimmed.substr(begin, end - begin), locale));
        begin = end + 1;
    }
    // Both limits are inclusive and count only the pieces kept. Blank text passes only when
    // minCount is 0.
    if (m_components.size() < minCount || m_components.size() > maxCount)
        KPX_SYSTEM_FAIL("Invalid version string passed.");
}

Version::Version(const Version& other) = default;
Version& Version::operator=(const Version& other) = default;
Version::~Version() = default;

std::uint64_t Version::GetComponent(std::uint64_t index) const
{
    return index < m_components.size() ? m_components[index] : 0;
}

// Pads the copy with zeros up to minCount but never shortens it; the version itself stays as it
// is.
std::vector<std::uint64_t> Version::GetComponents(std::uint64_t minCount) const
{
    std::vector<std::uint64_t> components = m_components;
    if (components.size() < minCount)
        components.resize(minCount, 0);
    return components;
}

bool Version::IsValid() const
{
    return !m_components.empty();
}

// Missing components count as 0, so 1.2 equals 1.2.0 and is less than 1.2.1. By the same rule an
// empty version equals 0, although IsValid tells them apart.
std::int32_t Version::Compare(const Version& other) const
{
    const std::uint64_t n = std::max(m_components.size(), other.m_components.size());
    const std::vector<std::uint64_t> mine = GetComponents(n);
    const std::vector<std::uint64_t> theirs = other.GetComponents(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        if (mine[i] != theirs[i])
            return mine[i] < theirs[i] ? -1 : 1;
    }
    return 0;
}

bool Version::operator==(const Version& other) const { return Compare(other) == 0; }
bool Version::operator!=(const Version& other) const { return Compare(other) != 0; }
bool Version::operator<(const Version& other) const { return Compare(other) < 0; }
bool Version::operator<=(const Version& other) const { return Compare(other) <= 0; }
bool Version::operator>(const Version& other) const { return Compare(other) > 0; }
bool Version::operator>=(const Version& other) const { return Compare(other) >= 0; }

std::string Version::ToString(char separator, std::uint64_t minCount) const
{
    const std::vector<std::uint64_t> components = GetComponents(minCount);
    std::string text;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i == 0)
            text += (boost::format("%1%") % components[i]).str();
        else
            text += (boost::format("%1%%2%") % separator % components[i]).str();
    }
    return text;
}

} // namespace Tools
} // namespace KPX
