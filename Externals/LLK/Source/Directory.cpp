/*
 * Lists a folder's entry names one at a time through a POSIX directory stream, optionally keeping
 * only those with a given ending. Opening must succeed before NextEntry has a stream to read, and
 * Rewind starts the same stream over. The destructor closes it.
 */
#include "llk/Directory.h"

#include "llk/String.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace llk {

cDirectory* cDirectory::New(const char* path)
{
    return tFactory::Make<cDirectory>([&](cDirectory* directory) { return directory->InitWithPath(path); });
}

uint32_t cDirectory::InitWithPath(const char* path)
{
    if (!path)
        return kNotFound;
    mPath = Retained(cString::New(path));
    if (!mPath)
        return kNoMemory;
    const int descriptor = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return errno == ENOMEM ? kNoMemory : kNotFound;
    mStream = fdopendir(descriptor);
    if (!mStream) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        close(descriptor);
        return error == ENOMEM ? kNoMemory : kNotFound;
    }
    return kOK;
}

cDirectory::~cDirectory()
{
    if (mStream)
        closedir(mStream);
    mStream = nullptr;
    ReleaseField(mPath);
}

// Null means the end, a read error or no memory for the name; callers cannot tell them apart.
cString* cDirectory::NextEntry(const char* suffix)
{
    if (!mStream)
        return nullptr;
    // readdir on a stream of our own is safe; readdir_r is deprecated.
    while (const dirent* entry = readdir(mStream)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (suffix && EndsWith(name, suffix) != 0)
            continue;
        return cString::New(name);
    }
    return nullptr;
}

uint32_t cDirectory::Rewind()
{
    if (mStream)
        rewinddir(mStream);
    return kOK;
}

int EndsWith(const char* text, const char* suffix)
{
    const size_t textLength = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);
    if (textLength < suffixLength)
        return -1;
    // Zero means a match, as with strcmp: "a.xml" and ".xml" compare four bytes from offset 5 - 4
    // = 1.
    return std::memcmp(text + textLength - suffixLength, suffix, suffixLength);
}

} // namespace llk
