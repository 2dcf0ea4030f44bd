#include "LibraryLocation.h"

#include <cctype>
#include <cstring>
#include <dlfcn.h>

namespace lrx {

namespace {

// True for "" and for ".<digits>" groups, the version suffix of a shared library's file name.
bool IsVersionSuffix(const char* text)
{
    while (*text == '.') {
        ++text;
        if (!std::isdigit(static_cast<unsigned char>(*text)))
            return false;
        while (std::isdigit(static_cast<unsigned char>(*text)))
            ++text;
    }
    return *text == '\0';
}

} // namespace

std::string ConfigurationCandidate(const char* libraryPath)
{
    const std::string fallback = "./LrxC.xml";
    if (!libraryPath)
        return fallback;
    const std::string path = libraryPath;
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // The last ".so" of the file name that only a version suffix follows.
    for (size_t at = path.rfind(".so"); at != std::string::npos && at >= nameStart;
         at = at == 0 ? std::string::npos : path.rfind(".so", at - 1)) {
        if (!IsVersionSuffix(path.c_str() + at + 3))
            continue;
        std::string candidate = path.substr(0, at) + ".xml";
        if (candidate.size() - nameStart < 3 + 4)
            return fallback;
        candidate.erase(nameStart, 3);
        return candidate;
    }
    return fallback;
}

std::string LibraryFileOf(const void* address)
{
    Dl_info info;
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname)
        return std::string();
    return info.dli_fname;
}

} // namespace lrx
