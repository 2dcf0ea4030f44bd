// The call-trace log file: one time-stamped line per Print. Thread-safe.
#pragma once

#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>

namespace gige {

class TraceLog
{
public:
    // Null when the file cannot be opened. Opens with O_NOFOLLOW; a new file
    // gets mode 0644; only a regular file is ever truncated.
    static std::shared_ptr<TraceLog> Open(const std::string& path, bool append);
    ~TraceLog();
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    // Writes "<local date time.ms>  <text>\n"; the text is formatted first and
    // then written as data. Lines are capped at 512 bytes.
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void PrintText(const std::string& text);

private:
    explicit TraceLog(int fd) : fd_(fd) {}
    std::mutex mutex_; // protects: writes to fd_
    int fd_;
};

} // namespace gige
