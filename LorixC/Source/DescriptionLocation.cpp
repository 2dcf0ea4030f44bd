#include "DescriptionLocation.h"

#include <cstring>
#include <strings.h>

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
    for (const char* c = begin; c < end; ++c) {
        const int digit = HexDigit(*c);
        if (digit < 0 || number > (UINT64_MAX >> 4))
            return false;
        number = (number << 4) | uint64_t(digit);
    }
    *value = number;
    return true;
}

bool FindNoCase(const std::string& text, const char* what, size_t* at)
{
    const size_t n = std::strlen(what);
    for (size_t i = 0; i + n <= text.size(); ++i) {
        if (strncasecmp(text.c_str() + i, what, n) == 0) {
            *at = i;
            return true;
        }
    }
    return false;
}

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

int32_t ParseFile(const char* text, tDescriptionLocation* location)
{
    const std::string whole(text);
    size_t at = 0;
    if (!FindNoCase(whole, "///", &at))
        return kBadLocation;
    const std::string raw = whole.substr(at + 3);
    std::string path;
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '|') {
            path += ':';
        } else if (c == '%' && i + 2 < raw.size() + 0 && HexDigit(raw[i + 1]) >= 0 && raw[i + 1] != ' ' &&
                   HexDigit(raw[i + 2]) >= 0 && raw[i + 2] != ' ') {
            path += char(HexDigit(raw[i + 1]) * 16 + HexDigit(raw[i + 2]));
            i += 2;
        } else {
            path += c;
        }
    }
    if (FindNoCase(path, ".zip", &at))
        location->zip = true;
    else if (FindNoCase(path, ".xml", &at))
        location->zip = false;
    else
        return kBadLocation;
    location->kind = tDescriptionLocation::kFile;
    location->valid = true;
    location->path = path;
    return 0;
}

} // namespace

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
