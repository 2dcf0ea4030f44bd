/*
 * Turns device-supplied text into file names and reads or writes files without following a link at
 * the final name. ReplaceFile writes everything to a temporary file in the target folder and
 * renames it only after a successful close, while TemporaryFile removes the leftover on any
 * earlier failure. The folder must exist before ReplaceFile runs, so callers use CreateFolders
 * first.
 */
#include "SafeFiles.h"

#include "KPX/TransportLayer/Base/Exception.h"

#include <GenTL.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KPX {
namespace TransportLayer {
namespace USB {

using Base::Exception;

namespace {

// Explicit ranges keep the result independent of the locale and also work for negative char
// values, which the isalnum family does not accept.
bool IsSafe(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// Closes the descriptor and removes the temporary file unless kept.
class TemporaryFile
{
public:
    explicit TemporaryFile(const std::string& pattern) : m_path(pattern.begin(), pattern.end())
    {
        m_path.push_back('\0');
        // mkostemp writes the chosen name over the X characters in place, so it needs a writable,
        // null-terminated buffer.
        m_fd = ::mkostemp(m_path.data(), O_CLOEXEC);
        // Remembered apart from m_fd, because Close resets m_fd while the file still has to be
        // removed if the rename fails.
        m_created = m_fd >= 0;
    }
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_created && !m_kept)
            ::unlink(m_path.data());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int Descriptor() const { return m_fd; }
    const char* Path() const { return m_path.data(); }
    bool Close()
    {
        const int fd = m_fd;
        // Cleared before closing, so the destructor cannot close the same number again, even when
        // close reports an error.
        m_fd = -1;
        return ::close(fd) == 0;
    }
    void Keep() { m_kept = true; }

private:
    std::vector<char> m_path;
    int m_fd = -1;
    bool m_created = false;
    bool m_kept = false;
};

} // namespace

// Works byte by byte: "a/b:c" becomes "a_b_c", and a two-byte UTF-8 character becomes "__".
// Different texts can therefore end up with the same name.
std::string SafePathComponent(const std::string& text)
{
    std::string safe;
    safe.reserve(text.size());
    for (const char c : text)
        safe.push_back(IsSafe(c) ? c : '_');
    if (safe.empty() || safe == ".")
        return "_";
    if (safe == "..")
        return "__";
    return safe;
}

void CreateFolders(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // An existing folder is no error; the second test refuses a path that exists as something
    // else.
    if (error || !std::filesystem::is_directory(folder, error))
        throw Exception("Could not create folder.", GC_ERR_ERROR);
}

void ReplaceFile(const std::string& folder, const std::string& name, const void* data, std::size_t size,
                 const char* openFailure, const char* writeFailure)
{
    const std::string path = folder + "/" + name;
    struct stat existing;
    // A link is replaced by the rename, never followed; anything else that
    // is not a plain file stays.
    if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
        throw Exception(openFailure, GC_ERR_ERROR);
    // Staying in the same folder keeps the rename within one file system, where it replaces the
    // target in a single step.
    TemporaryFile file(folder + "/." + name + ".XXXXXX");
    // mkostemp creates the file readable by its owner only, so the mode is widened explicitly.
    if (file.Descriptor() < 0 || ::fchmod(file.Descriptor(), 0644) != 0)
        throw Exception(openFailure, GC_ERR_ERROR);
    const char* next = static_cast<const char*>(data);
    std::size_t left = size;
    while (left > 0) {
        const ssize_t written = ::write(file.Descriptor(), next, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw Exception(writeFailure, GC_ERR_ERROR);
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    // Some file systems report a failed write only at close, so this result must be known before
    // the old file is replaced.
    if (!file.Close())
        throw Exception(writeFailure, GC_ERR_ERROR);
    if (::rename(file.Path(), path.c_str()) != 0)
        throw Exception(openFailure, GC_ERR_ERROR);
    // From here on the temporary name no longer belongs to this object, and the destructor must
    // not unlink it.
    file.Keep();
}

int OpenRegularFile(const std::string& path)
{
    // O_NONBLOCK keeps the open from hanging on a named pipe without a writer, before the type
    // check below can refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        // Set after close, which may change errno itself; LoadCached decides by errno whether to
        // log.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
