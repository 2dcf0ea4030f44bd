/*
 * Turns a location text into a tDescriptionLocation, choosing the parser by the scheme prefix,
 * whose case does not matter. Both parsers take the format from the file ending and set the kind
 * only after the text has passed their checks. A well-formed Local text with unusable numbers
 * still returns 0, so callers must test `valid` as well as the code.
 */
#include "DescriptionLocation.h"

#include "FileUrl.h"

#include <cstring>
#include <strings.h>
#include <utility>

namespace lrx {

namespace {

constexpr int32_t kBadLocation = 4;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c == ' ')
        return 0; // a blank counts as a zero digit
    return -1;
}

// False for an empty field, a non-hexadecimal character or a value past 64 bits.
bool ReadHex(const char* begin, const char* end, uint64_t* value)
{
    if (begin >= end)
        return false;
    uint64_t number = 0;
    // The test before the shift keeps the top four bits free: sixteen digits fit, and a
    // seventeenth after a non-zero first digit is refused. "2A" gives 2, then 2 * 16 + 10 = 42.
    for (const char* c = begin; c < end; ++c) {
        const int digit = HexDigit(*c);
        if (digit < 0 || number > (UINT64_MAX >> 4))
            return false;
        number = (number << 4) | uint64_t(digit);
    }
    *value = number;
    return true;
}

// For "Local:cam.zip;1000;2A0?x=1" the ending before the first semicolon gives zip, the address is
// 0x1000 (4096) and the length 0x2A0 (672); the text from the question mark on is ignored.
int32_t ParseLocal(const char* text, tDescriptionLocation* location)
{
    const char* first = std::strchr(text, ';');
    if (!first)
        return kBadLocation;
    if (first - text < 4)
        return kBadLocation;
    if (strncasecmp(first - 4, ".zip", 4) == 0)
        location->zip = true;
    else if (strncasecmp(first - 4, ".xml", 4) == 0)
        location->zip = false;
    else
        return kBadLocation;
    if (first[1] == '\0')
        return kBadLocation;
    const char* second = std::strchr(first + 1, ';');
    if (!second || second[1] == '\0')
        return kBadLocation;
    const char* end = std::strchr(second + 1, '?');
    if (!end)
        end = second + std::strlen(second);
    location->kind = tDescriptionLocation::kLocal;
    uint64_t address = 0;
    uint64_t length = 0;
    location->valid = ReadHex(first + 1, second, &address) && ReadHex(second + 1, end, &length) &&
                      length <= kMaximumDescription;
    location->address = address;
    location->length = length;
    return 0;
}

bool EndsWithNoCase(const std::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return text.size() >= n && strncasecmp(text.c_str() + text.size() - n, suffix, n) == 0;
}

// A standard file URL: the path it names on this machine, whose ending tells the format.
int32_t ParseFile(const char* text, tDescriptionLocation* location)
{
    std::string path;
    if (!gentl::FileUrlPath(text, &path))
        return kBadLocation;
    if (EndsWithNoCase(path, ".zip"))
        location->zip = true;
    else if (EndsWithNoCase(path, ".xml"))
        location->zip = false;
    else
        return kBadLocation;
    location->kind = tDescriptionLocation::kFile;
    location->valid = true;
    location->path = std::move(path);
    return 0;
}

} // namespace

// The result is reset first, so after a refusal its kind is kNone and `valid` is false, whatever
// it held before.
int32_t ParseDescriptionLocation(const char* text, tDescriptionLocation* location)
{
    *location = tDescriptionLocation{};
    if (!text)
        return kBadLocation;
    const size_t length = std::strlen(text);
    if (length > 6 && strncasecmp(text, "Local:", 6) == 0)
        return ParseLocal(text, location);
    if (length > 5 && strncasecmp(text, "File:", 5) == 0)
        return ParseFile(text, location);
    return kBadLocation;
}

} // namespace lrx
