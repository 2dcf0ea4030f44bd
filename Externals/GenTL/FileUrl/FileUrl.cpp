/*
 * Reduces a file URL to a local path by narrowing a view of the text: scheme, then query and
 * fragment, then host. Only the remainder is percent-decoded, and drive letters and leading
 * slashes are judged on the decoded bytes. Both public functions build their result in a local
 * string and assign the output only on success, so a false return leaves the caller's string
 * unchanged.
 */
#include "FileUrl.h"

namespace gentl {

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only text is folded, so lower must already be in lower case or it can never match.
bool EqualNoCase(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (Lower(text[i]) != lower[i])
            return false;
    return true;
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "C|", "C:" alone or before a slash: a DOS drive letter.
bool IsDriveLetter(std::string_view text)
{
    return text.size() >= 2 && IsLetter(text[0]) && (text[1] == '|' || text[1] == ':') &&
           (text.size() == 2 || text[2] == '/');
}

} // namespace

bool PercentDecode(std::string_view text, std::string* decoded)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%4" at the end gives -1 here, which also keeps
        // low at -1.
        const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
        if (low < 0 || (high == 0 && low == 0))
            return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    *decoded = std::move(out);
    return true;
}

bool FileUrlPath(std::string_view url, std::string* path)
{
    if (url.size() < 5 || !EqualNoCase(url.substr(0, 5), "file:"))
        return false;
    std::string_view rest = url.substr(5);
    // Query and fragment are not part of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
        const size_t slash = rest.find('/', 2);
        const std::string_view host = rest.substr(2, slash == std::string_view::npos ? rest.npos : slash - 2);
        // Only this machine's files can be opened.
        if (!host.empty() && !EqualNoCase(host, "localhost"))
            return false;
        if (slash == std::string_view::npos)
            return false;
        rest = rest.substr(slash);
    }
    std::string decoded;
    // Decoding comes after the cuts above, so "%3F" yields a literal '?' in the path instead of
    // starting a query.
    if (!PercentDecode(rest, &decoded))
        return false;
    // "/C|/dir" loses its slash here and becomes "C:/dir" below.
    if (decoded.size() >= 3 && decoded[0] == '/' && IsDriveLetter(std::string_view(decoded).substr(1)))
        decoded.erase(0, 1);
    if (IsDriveLetter(decoded)) {
        decoded[1] = ':';
    } else {
        if (decoded.empty() || decoded[0] != '/')
            return false;
        const size_t first = decoded.find_first_not_of('/');
        // Keeps exactly one slash: "///a" has first = 3 and drops two characters, while "///"
        // drops all but one and is then rejected as "/".
        decoded.erase(0, first == std::string::npos ? decoded.size() - 1 : first - 1);
    }
    if (decoded == "/")
        return false;
    *path = std::move(decoded);
    return true;
}

} // namespace gentl
