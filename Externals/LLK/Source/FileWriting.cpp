#include "llk/FileWriting.h"

#include "llk/Result.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace llk {

int OpenFileForWriting(const char* path, bool append)
{
    if (!path || !*path) {
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK: a FIFO without a reader fails at once instead of hanging the caller.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    if (append)
        flags |= O_APPEND;
    const int descriptor = open(path, flags, 0644);
    if (descriptor < 0)
        return -1;
    struct stat status;
    if (fstat(descriptor, &status) != 0) {
        const int error = errno;
        close(descriptor);
        errno = error;
        return -1;
    }
    if (!append && S_ISREG(status.st_mode) && ftruncate(descriptor, 0) != 0) {
        const int error = errno;
        close(descriptor);
        errno = error;
        return -1;
    }
    const int mode = fcntl(descriptor, F_GETFL);
    if (mode >= 0)
        fcntl(descriptor, F_SETFL, mode & ~O_NONBLOCK);
    return descriptor;
}

void ReportLogNotOpened(const char* path, int error)
{
    const char* reason = error == ELOOP ? "a symbolic link, which a log file is never opened through" : strerror(error);
    std::string line = "Log file ";
    line += path ? path : "(none)";
    line += " not opened: ";
    line += reason;
    line += '\n';
    fputs(line.c_str(), stderr);
}

uint32_t WriteAll(int descriptor, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(descriptor, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return kFailed;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return kOK;
}

uint32_t ReplaceFile(const char* path, const void* data, size_t size)
{
    if (!path || !*path)
        return kFailed;
    mode_t mode = 0644;
    struct stat status;
    if (lstat(path, &status) == 0) {
        if (!S_ISREG(status.st_mode))
            return kFailed;
        mode = status.st_mode & 07777;
    } else if (errno != ENOENT) {
        return kFailed;
    }
    std::string temporary = std::string(path) + ".XXXXXX";
    const int descriptor = mkostemp(&temporary[0], O_CLOEXEC);
    if (descriptor < 0)
        return kFailed;
    bool ok =
        fchmod(descriptor, mode) == 0 && WriteAll(descriptor, data, size) == 0 && fsync(descriptor) == 0;
    ok = close(descriptor) == 0 && ok;
    if (ok && rename(temporary.c_str(), path) == 0)
        return kOK;
    unlink(temporary.c_str());
    return kFailed;
}

char* PrivateDirectory(const char* parent, const char* name)
{
    if (!parent || !name || !*name)
        return nullptr;
    std::string path = parent;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += std::string(name) + "-" + std::to_string(static_cast<unsigned long>(geteuid()));
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return nullptr;
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid() ||
        (status.st_mode & 0077) != 0)
        return nullptr;
    char* copy = static_cast<char*>(std::malloc(path.size() + 1));
    if (copy)
        std::memcpy(copy, path.c_str(), path.size() + 1);
    return copy;
}

} // namespace llk
