/*
 * Writes time-stamped lines to a regular file. Open checks the file and hands the descriptor to a
 * shared TraceLog, whose destructor closes it. Print expands its arguments into a fixed buffer and
 * passes the text to PrintText, which builds the whole line before it takes the lock.
 */
#include "TraceLog.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace gige {

namespace {
constexpr size_t kLineLimit = 512;
}

std::shared_ptr<TraceLog> TraceLog::Open(const std::string& path, bool append)
{
    if (path.empty())
        return nullptr;
    int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : 0), 0644);
    if (fd < 0)
        return nullptr;
    struct stat st
    {
    };
    // Checks the opened descriptor rather than the path, and does so before the truncation below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    if (!append && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<TraceLog>(new TraceLog(fd));
}

TraceLog::~TraceLog()
{
    ::close(fd_);
}

void TraceLog::Print(const char* format, ...)
{
    char text[kLineLimit];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PrintText(text);
}

void TraceLog::PrintText(const std::string& text)
{
    struct timeval tv
    {
    };
    ::gettimeofday(&tv, nullptr);
    struct tm local
    {
    };
    ::localtime_r(&tv.tv_sec, &local);
    char line[kLineLimit];
    int n = std::snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d.%03u  %s\n", local.tm_year + 1900,
                          local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                          static_cast<unsigned>(tv.tv_usec / 1000), text.c_str());
    if (n < 0)
        return;
    // snprintf returns the length the uncut line would have had. The stamp and spaces take 25
    // characters, so 500 of text make 526: len becomes 511 and line[510] is overwritten with the
    // newline.
    size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    if (line[len - 1] != '\n')
        line[len - 1] = '\n';
    std::lock_guard<std::mutex> lock(mutex_);
    size_t done = 0;
    // A write may take only part of the line; the lock spans the loop to keep lines whole.
    while (done < len) {
        ssize_t w = ::write(fd_, line + done, len - done);
        if (w <= 0)
            return;
        done += static_cast<size_t>(w);
    }
}

} // namespace gige
