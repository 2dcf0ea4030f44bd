/*
 * Opens a log file with raw POSIX calls, then writes through a stdio stream made from the
 * descriptor. The constructor either obtains a stream or throws, and the destructor closes it.
 * Write stamps each message with local time through FormatLogLine and flushes the finished line
 * under the logger's own mutex.
 */
#include "KPX/Tools/FileLogger.h"

#include "FixedText.h"
#include "LogLine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace KPX {
namespace Tools {

namespace {

// The log path comes from a settings file: never follow a link planted at its
// end, never cut a device or a pipe, and never block on a pipe without reader.
std::FILE* OpenLogFile(const std::string& path, bool append)
{
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    if (append)
        flags |= O_APPEND;
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) {
        // Say why no log appears: a link at the path is refused on purpose.
        const int error = errno;
        // Uses the saved error number, since building this text may itself change errno.
        const std::string line = "Log file " + path + " not opened: " +
                                 (error == ELOOP ? "a symbolic link, which a log file is never opened through"
                                                 : std::strerror(error)) +
                                 "\n";
        std::fputs(line.c_str(), stderr);
        return nullptr;
    }
    // Inspects the opened descriptor rather than the path, so the answer is about the very file
    // that will be written.
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0;
    // Truncation waits until the file type is known, which is why O_TRUNC is not among the open
    // flags.
    if (ok && !append && S_ISREG(info.st_mode))
        ok = ::ftruncate(fd, 0) == 0;
    if (ok) {
        // Non-blocking mode was wanted for the open only; left on, a write to a full pipe would
        // fail instead of waiting.
        const int status = ::fcntl(fd, F_GETFL);
        ok = status >= 0 && ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0;
    }
    // With fdopen, mode "w" does not truncate. On success the stream owns the descriptor;
    // otherwise it must be closed here.
    std::FILE* file = ok ? ::fdopen(fd, append ? "a" : "w") : nullptr;
    if (file == nullptr)
        ::close(fd);
    return file;
}

} // namespace

std::string FormatLogLine(const std::tm& localTime, long microseconds, const std::string& message)
{
    char stamp[64];
    // The fraction is padded to six digits: 1500 microseconds print as ".001500".
    if (microseconds != 0)
        std::snprintf(stamp, sizeof stamp, "%d-%02d-%02d %02d:%02d:%02d.%06ld: ", localTime.tm_year + 1900,
                      localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour, localTime.tm_min,
                      localTime.tm_sec, microseconds);
    else
        std::snprintf(stamp, sizeof stamp, "%d-%02d-%02d %02d:%02d:%02d: ", localTime.tm_year + 1900,
                      localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour, localTime.tm_min,
                      localTime.tm_sec);
    std::string line(stamp);
    line.append(message.c_str());
    line += '\n';
    return line;
}

FileLogger::FileLogger(const std::string& path, bool append)
    : m_pFile(OpenLogFile(path, append))
{
    if (m_pFile == nullptr)
        KPX_SYSTEM_FAIL("Could not open file.");
}

FileLogger::~FileLogger()
{
    if (m_pFile != nullptr)
        std::fclose(m_pFile);
}

void FileLogger::Write(const std::string& message)
{
    if (m_pFile == nullptr)
        return;
    // Taken before the clock is read, so lines reach the file in the order their times were taken.
    std::lock_guard<std::mutex> lock(m_mutex);
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm local;
    if (::localtime_r(&now.tv_sec, &local) == nullptr)
        throw std::runtime_error("could not convert calendar time to local time");
    // Nanoseconds are cut, not rounded: 999 gives 0, and the line then has no fraction.
    const std::string line = FormatLogLine(local, now.tv_nsec / 1000, message);
    std::fwrite(line.data(), 1, line.size(), m_pFile);
    std::fflush(m_pFile);
}

} // namespace Tools
} // namespace KPX
