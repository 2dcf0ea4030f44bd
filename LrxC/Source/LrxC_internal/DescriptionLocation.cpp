#include "DescriptionLocation.h"

#include "llk/Console.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <regex>

namespace lrx {

namespace {

constexpr auto kCase = std::regex::ECMAScript | std::regex::icase;

const std::regex& LocalPattern()
{
    static const std::regex pattern(
        "local:[^;]*\\.(?:xml|zip);([ ]*[0-9a-f]+);([ ]*[0-9a-f]+)(?:\\?SchemaVersion=\\d+.\\d+.*)*", kCase);
    return pattern;
}

const std::regex& SchemePattern()
{
    static const std::regex pattern("(local|file):.*", kCase);
    return pattern;
}

// "//" after the scheme is the empty authority of a file URL; what follows it, a leading "/" of an
// absolute path included, is the path.
const std::regex& FileNamePattern()
{
    static const std::regex pattern("(?:file|local):(?://)?([^;?]+\\.(xml|zip))(?:[?;].*)?", kCase);
    return pattern;
}

// A hexadecimal group after optional blanks; false beyond 64 bits.
bool ReadHex(const std::string& group, uint64_t* value)
{
    errno = 0;
    char* end = nullptr;
    const unsigned long long read = std::strtoull(group.c_str(), &end, 16);
    if (errno == ERANGE || end == group.c_str())
        return false;
    *value = read;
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
    try {
        const std::string text = location;
        std::smatch match;
        if (!std::regex_match(text, match, LocalPattern())) {
            llk::LogError("invalid port url encountered: %s", location);
            record.result = 23;
            return record;
        }
        const size_t lengthEnd = static_cast<size_t>(match.position(2) + match.length(2));
        if (lengthEnd != text.size() && text[lengthEnd] != '?') {
            record.result = 4;
            return record;
        }
        if (!ReadHex(match.str(1), &record.address) || !ReadHex(match.str(2), &record.length)) {
            llk::LogError("invalid port url encountered: %s", location);
            record.result = 23;
            return record;
        }
        record.result = 0;
    } catch (const std::bad_alloc&) {
        record.result = 2;
    } catch (...) {
        record.result = 4;
    }
    return record;
}

int32_t DescriptionSchemeOf(const std::string& url, bool* isFile)
{
    try {
        std::smatch match;
        if (!std::regex_match(url, match, SchemePattern()))
            return 4;
        const char first = match.str(1)[0];
        *isFile = first == 'f' || first == 'F';
        return 0;
    } catch (const std::bad_alloc&) {
        return 2;
    } catch (...) {
        return 4;
    }
}

int32_t PercentDecoded(const std::string& text, std::string* decoded)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '|') {
            out += '/';
        } else if (text[i] == '%') {
            if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
                return 4;
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    *decoded = out;
    return 0;
}

int32_t DescriptionFileNameOf(const std::string& url, std::string* name)
{
    try {
        std::smatch match;
        if (!std::regex_match(url, match, FileNamePattern()))
            return 4;
        return PercentDecoded(match.str(1), name);
    } catch (const std::bad_alloc&) {
        return 2;
    } catch (...) {
        return 4;
    }
}

} // namespace lrx
