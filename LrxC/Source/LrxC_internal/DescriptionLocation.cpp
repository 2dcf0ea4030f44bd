#include "DescriptionLocation.h"

#include "FileUrl.h"
#include "llk/Console.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace lrx {

namespace {

// The text from the position on, without regard to case, starts with the prefix.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view prefix)
{
    if (at > text.size() || text.size() - at < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i])
            return false;
    return true;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Line ends are the only characters the rest of a location may not hold.
bool IsLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

bool HasLineEnd(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// The scheme: 0 none of ours, 1 "local:", 2 "file:"; `rest` is where the text after the colon
// begins.
int SchemeOf(std::string_view text, size_t* rest)
{
    if (StartsWithNoCase(text, 0, "local:")) {
        *rest = 6;
        return 1;
    }
    if (StartsWithNoCase(text, 0, "file:")) {
        *rest = 5;
        return 2;
    }
    return 0;
}

// A name ending in ".xml" or ".zip" with at least `before` characters in front.
bool EndsWithDescriptionExtension(std::string_view name, size_t before = 1)
{
    return name.size() >= 4 + before && (StartsWithNoCase(name, name.size() - 4, ".xml") ||
                                         StartsWithNoCase(name, name.size() - 4, ".zip"));
}

// Blanks, then hexadecimal digits, up to the end of the field; false beyond 64 bits.
bool ReadHexField(std::string_view field, uint64_t* value)
{
    size_t at = 0;
    while (at < field.size() && field[at] == ' ')
        ++at;
    if (at == field.size())
        return false;
    uint64_t read = 0;
    for (; at < field.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(field[at]);
        if (!std::isxdigit(c))
            return false;
        const uint64_t digit = IsDigit(static_cast<char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (read > (UINT64_MAX >> 4))
            return false;
        read = read << 4 | digit;
    }
    *value = read;
    return true;
}

// What may follow the length: nothing, or "?SchemaVersion=" with digits, one character and digits
// again, then anything on the same line.
bool IsSchemaSuffix(std::string_view suffix)
{
    if (suffix.empty())
        return true;
    if (!StartsWithNoCase(suffix, 0, "?schemaversion=") || HasLineEnd(suffix))
        return false;
    const std::string_view version = suffix.substr(15);
    size_t digits = 0;
    while (digits < version.size() && IsDigit(version[digits]))
        ++digits;
    if (digits >= 3)
        return true;
    return digits >= 1 && digits + 1 < version.size() && !IsLineEnd(version[digits]) &&
           IsDigit(version[digits + 1]);
}

// Where the file name of a "local:" location begins and ends: after the scheme and an optional
// empty authority ("//"), up to the first ';' or '?'.
bool FileNameSpan(std::string_view url, std::string_view* name)
{
    size_t rest = 0;
    if (SchemeOf(url, &rest) == 0)
        return false;
    const size_t end = url.find_first_of(";?", rest);
    const size_t stop = end == std::string_view::npos ? url.size() : end;
    if (HasLineEnd(url.substr(stop)))
        return false;
    std::string_view candidate = url.substr(rest, stop - rest);
    if (!EndsWithDescriptionExtension(candidate))
        return false;
    // The authority is dropped only when a name remains after it.
    if (candidate.size() >= 2 && candidate[0] == '/' && candidate[1] == '/' &&
        EndsWithDescriptionExtension(candidate.substr(2)))
        candidate.remove_prefix(2);
    *name = candidate;
    return true;
}

} // namespace

tDescriptionLocation ParseDescriptionLocation(const char* location)
{
    tDescriptionLocation record;
    if (!location) {
        record.result = 12;
        return record;
    }
    const size_t size = strnlen(location, kMaxLocationLength + 1);
    const std::string_view text(location, size);
    size_t rest = 0;
    size_t nameEnd = std::string_view::npos, addressEnd = std::string_view::npos;
    bool wellFormed = size <= kMaxLocationLength && SchemeOf(text, &rest) == 1;
    if (wellFormed) {
        nameEnd = text.find(';', rest);
        // A register range may name its file by the extension alone.
        wellFormed = nameEnd != std::string_view::npos &&
                     EndsWithDescriptionExtension(text.substr(rest, nameEnd - rest), 0);
    }
    if (wellFormed) {
        addressEnd = text.find(';', nameEnd + 1);
        wellFormed = addressEnd != std::string_view::npos;
    }
    if (wellFormed) {
        const size_t lengthEnd = text.find('?', addressEnd + 1);
        const size_t stop = lengthEnd == std::string_view::npos ? text.size() : lengthEnd;
        wellFormed = ReadHexField(text.substr(nameEnd + 1, addressEnd - nameEnd - 1), &record.address) &&
                     ReadHexField(text.substr(addressEnd + 1, stop - addressEnd - 1), &record.length) &&
                     IsSchemaSuffix(text.substr(stop));
    }
    if (!wellFormed) {
        llk::LogError("invalid port url encountered: %.200s", location);
        record.address = 0;
        record.length = 0;
        record.result = 23;
        return record;
    }
    record.result = 0;
    return record;
}

int32_t DescriptionSchemeOf(const std::string& url, bool* isFile)
{
    size_t rest = 0;
    const int scheme = url.size() <= kMaxLocationLength ? SchemeOf(url, &rest) : 0;
    if (scheme == 0 || HasLineEnd(std::string_view(url).substr(rest)))
        return 4;
    *isFile = scheme == 2;
    return 0;
}

int32_t PercentDecoded(const std::string& text, std::string* decoded)
{
    return gentl::PercentDecode(text, decoded) ? 0 : 4;
}

int32_t DescriptionFileNameOf(const std::string& url, std::string* name)
{
    try {
        if (url.size() > kMaxLocationLength)
            return 4;
        size_t rest = 0;
        if (SchemeOf(url, &rest) == 2) {
            // A standard file URL: the path it names on this machine.
            std::string path;
            const size_t stop = url.find_first_of("?#");
            if ((stop != std::string::npos && HasLineEnd(std::string_view(url).substr(stop))) ||
                !gentl::FileUrlPath(url, &path) || !EndsWithDescriptionExtension(path))
                return 4;
            *name = std::move(path);
            return 0;
        }
        std::string_view span;
        if (!FileNameSpan(url, &span))
            return 4;
        return PercentDecoded(std::string(span), name);
    } catch (const std::bad_alloc&) {
        return 2;
    }
}

} // namespace lrx
