#include "llk/FileWriting.h"

#include "llk/Result.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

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

namespace {

// A descriptor closed with its owner.
class cDescriptor
{
public:
    explicit cDescriptor(int descriptor) : mDescriptor(descriptor) {}
    ~cDescriptor()
    {
        if (mDescriptor >= 0)
            close(mDescriptor);
    }
    cDescriptor(const cDescriptor&) = delete;
    cDescriptor& operator=(const cDescriptor&) = delete;
    int Get() const { return mDescriptor; }

private:
    int mDescriptor;
};

// A temporary file beside the one a save replaces, in the folder (a descriptor) both are named in:
// without a name while it is written where the file system allows, so that a saver killed half way
// leaves nothing behind; named only for the rename, or from the start where it cannot be made
// without one. Closed, and its name removed, unless it took the file's place.
class cTemporary
{
public:
    cTemporary(int folder, std::string name) : mFolder(folder), mName(std::move(name)) {}
    ~cTemporary()
    {
        if (mDescriptor >= 0)
            close(mDescriptor);
        if (!mPath.empty())
            unlinkat(mFolder, mPath.c_str(), 0);
    }
    cTemporary(const cTemporary&) = delete;
    cTemporary& operator=(const cTemporary&) = delete;

    // Opens it with the mode a new file gets (less the umask): false with errno set.
    bool Open(mode_t mode)
    {
        // It gets its name through /proc.
        if (access("/proc/self/fd", X_OK) == 0) {
            mDescriptor = openat(mFolder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
            if (mDescriptor >= 0)
                return true;
            // A file system or kernel without unnamed files.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                return false;
        }
        return Name([&](const char* path) {
            mDescriptor = openat(mFolder, path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            return mDescriptor >= 0;
        });
    }
    int Descriptor() const { return mDescriptor; }

    // Closes it and renames it over path: false with errno set.
    bool Replace(const char* path)
    {
        if (mPath.empty()) {
            const std::string self = "/proc/self/fd/" + std::to_string(mDescriptor);
            if (!Name([&](const char* name) {
                    return linkat(AT_FDCWD, self.c_str(), mFolder, name, AT_SYMLINK_FOLLOW) == 0;
                }))
                return false;
        }
        const int descriptor = mDescriptor;
        mDescriptor = -1;
        if (close(descriptor) != 0 || renameat(mFolder, mPath.c_str(), mFolder, path) != 0)
            return false;
        mPath.clear();
        return true;
    }

private:
    // Gives the temporary a free name "<name>.XXXXXX" in the folder, the name cut where the whole
    // would be longer than the folder allows, through make (false with errno set when it fails).
    template <typename tMake>
    bool Name(const tMake& make)
    {
        static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        constexpr size_t kSuffix = 7;
        const long longest = fpathconf(mFolder, _PC_NAME_MAX);
        const size_t room = longest > static_cast<long>(kSuffix) ? static_cast<size_t>(longest) - kSuffix : 1;
        const std::string stem = mName.substr(0, room) + ".";
        for (int attempt = 0; attempt < 100; ++attempt) {
            uint64_t bits = 0;
            if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits)
                bits = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull ^
                       static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            std::string path = stem;
            for (size_t i = 1; i < kSuffix; ++i, bits /= sizeof kLetters - 1)
                path += kLetters[bits % (sizeof kLetters - 1)];
            if (make(path.c_str())) {
                mPath = std::move(path);
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    int mFolder;
    std::string mName;
    std::string mPath; // the temporary's name in the folder, while it has one
    int mDescriptor = -1;
};

constexpr const char* kAccessAcl = "system.posix_acl_access";

// Gives the temporary the earlier file's access ACL, or none where it has none (the temporary may
// have taken the folder's default): false with errno set. The group bits of a file with an ACL are
// its mask; without the ACL they would give the owning group what the mask gave the ACL's users.
bool CopyAccessAcl(const char* path, int descriptor)
{
    std::string acl;
    ssize_t size;
    // Again when it grew between the two reads.
    while ((size = lgetxattr(path, kAccessAcl, nullptr, 0)) > 0) {
        acl.resize(static_cast<size_t>(size));
        size = lgetxattr(path, kAccessAcl, &acl[0], acl.size());
        if (size >= 0 || errno != ERANGE)
            break;
    }
    if (size < 0 && errno != ENODATA && errno != EOPNOTSUPP)
        return false;
    acl.resize(size > 0 ? static_cast<size_t>(size) : 0);
    if (!acl.empty())
        return fsetxattr(descriptor, kAccessAcl, acl.data(), acl.size(), 0) == 0;
    return fremovexattr(descriptor, kAccessAcl) == 0 || errno == ENODATA || errno == EOPNOTSUPP;
}

// Rewrites the file in place, as a plain write does: its links, owner and mode stay what they are.
// The room for the contents is claimed first, so that a full disk refuses the save before the
// earlier contents are touched; a failure while writing (an I/O error) leaves the file partly
// written.
uint32_t WriteInPlace(int folder, const char* name, const struct stat& earlier, const void* data, size_t size)
{
    const int descriptor = openat(folder, name, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return kFailed;
    struct stat status;
    int error = 0;
    if (fstat(descriptor, &status) != 0)
        error = errno;
    else if (status.st_dev != earlier.st_dev || status.st_ino != earlier.st_ino)
        error = EAGAIN; // another file took its place meanwhile
    else if (size > 0 && fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
             (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
        error = errno; // a file system that cannot claim room ahead gives another answer, and is written
    else if (WriteAll(descriptor, data, size) != kOK ||
             ftruncate(descriptor, static_cast<off_t>(size)) != 0 || fsync(descriptor) != 0)
        error = errno;
    if (close(descriptor) != 0 && error == 0)
        error = errno;
    errno = error;
    return error == 0 ? kOK : kFailed;
}

} // namespace

uint32_t ReplaceFile(const char* path, const void* data, size_t size)
{
    if (!path || !*path) {
        errno = EINVAL;
        return kFailed;
    }
    const std::string whole = path;
    const size_t slash = whole.rfind('/');
    const std::string folderPath = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : whole.substr(0, slash);
    const std::string name = slash == std::string::npos ? whole : whole.substr(slash + 1);
    struct stat earlier;
    const bool exists = lstat(path, &earlier) == 0;
    if (!exists && errno != ENOENT)
        return kFailed;
    if (!exists && name.empty()) {
        errno = EISDIR;
        return kFailed;
    }
    if (exists && !S_ISREG(earlier.st_mode)) {
        errno = S_ISLNK(earlier.st_mode) ? ELOOP : S_ISDIR(earlier.st_mode) ? EISDIR : EINVAL;
        return kFailed;
    }
    // The file and its temporary are named in the folder opened once: their whole paths may be
    // longer than the system takes, and the folder stays the same between the steps.
    const cDescriptor folder(open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0)
        return kFailed;
    // The rename needs the folder's permission alone: a file the user may not write stays.
    if (exists && faccessat(folder.Get(), name.c_str(), W_OK, AT_EACCESS) != 0)
        return kFailed;
    // A replaced file would leave its other names with the earlier contents.
    if (exists && earlier.st_nlink > 1)
        return WriteInPlace(folder.Get(), name.c_str(), earlier, data, size);
    // A new file gets what a plain write gives it (0644 less the umask, or the folder's default
    // ACL); a temporary for an earlier file is the saver's alone until it has that file's owner,
    // ACL and mode.
    cTemporary temporary(folder.Get(), name);
    if (!temporary.Open(exists ? 0600 : 0644)) {
        // A folder the user cannot write, with a file the user may write.
        if (exists && (errno == EACCES || errno == EPERM))
            return WriteInPlace(folder.Get(), name.c_str(), earlier, data, size);
        return kFailed;
    }
    const int descriptor = temporary.Descriptor();
    if (exists) {
        struct stat status;
        if (fstat(descriptor, &status) != 0)
            return kFailed;
        // Only root gives a file away: a replace by anyone else would take the file from its owner.
        if ((status.st_uid != earlier.st_uid || status.st_gid != earlier.st_gid) &&
            fchown(descriptor, earlier.st_uid, earlier.st_gid) != 0)
            return errno == EPERM || errno == EINVAL
                       ? WriteInPlace(folder.Get(), name.c_str(), earlier, data, size)
                       : kFailed;
        // An ACL the temporary cannot be given (a file system that refuses it, users it cannot
        // name) keeps the file where it is.
        if (!CopyAccessAcl(path, descriptor))
            return WriteInPlace(folder.Get(), name.c_str(), earlier, data, size);
        // After the owner, which clears the set-user and set-group bits.
        if (fchmod(descriptor, earlier.st_mode & 07777) != 0)
            return kFailed;
    }
    if (WriteAll(descriptor, data, size) != kOK || fsync(descriptor) != 0 || !temporary.Replace(name.c_str()))
        return kFailed;
    return kOK;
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
