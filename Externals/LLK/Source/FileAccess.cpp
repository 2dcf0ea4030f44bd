/*
 * Opens stdio streams by kind and tests whether a path exists, in the LLK_LRXC_VARIANT build
 * alone.
 */
#include "llk/FileAccess.h"

#ifdef LLK_LRXC_VARIANT

#include "llk/Result.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace llk {

FILE* OpenFile(const char* path, uint32_t kind, bool text)
{
    if (!path)
        return nullptr;
    if (kind == kOpenRead)
        return std::fopen(path, text ? "r" : "rb");
    if (kind != kOpenReadWrite && kind != kOpenWrite)
        return nullptr;
    const int access = kind == kOpenReadWrite ? O_RDWR : O_WRONLY;
    // No O_TRUNC here: the file is emptied below, once fstat shows it is a regular one. O_NOFOLLOW
    // refuses a symbolic link as the last component, while the read path above follows it.
    const int descriptor = open(path, access | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return nullptr;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || (S_ISREG(status.st_mode) && ftruncate(descriptor, 0) != 0)) {
        close(descriptor);
        return nullptr;
    }
    const char* mode = kind == kOpenReadWrite ? (text ? "w+" : "w+b") : (text ? "w" : "wb");
    FILE* file = fdopen(descriptor, mode);
    if (!file)
        close(descriptor);
    return file;
}

// Writes *exists only when it returns kOK; a dangling link counts as absent, since stat follows
// links.
uint32_t PathExists(const char* path, bool* exists)
{
    if (!path || !exists)
        return kInvalidArgument;
    struct stat status;
    if (stat(path, &status) == 0) {
        *exists = true;
        return kOK;
    }
    if (errno == ENOENT || errno == ENOTDIR) {
        *exists = false;
        return kOK;
    }
    return kCannotOpen;
}

} // namespace llk

#endif
