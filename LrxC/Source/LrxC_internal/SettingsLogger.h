// lrx::Logging::Logger: the logger of one settings save or load, handed to the module set, the
// document writer and reader and the feature persistence of every module; LogFileLogger writes it
// into the operation's log file.
//
// Levels: 0 none, 1 error, 2 debug, 3 warning, 4 info. A message of level L is written only when
// the logger's level is L or more; users test Enabled before they format a message.
// Threads: used by one thread at a time (the caller's, or the actor serving the caller's request).
#pragma once

#include <cstdarg>
#include <cstdint>

namespace llk {
class cLogFile;
}

namespace lrx::Logging {

class Logger
{
public:
    static constexpr uint32_t kNone = 0, kError = 1, kDebug = 2, kWarning = 3, kInfo = 4;

    virtual ~Logger() = default;
    virtual void SetLevel(uint32_t level) { this->level = level; }
    // The format is always one of the library's own texts; outside text goes in as an argument.
    virtual void Log(uint32_t level, const char* format, va_list arguments) = 0;

    bool Enabled(uint32_t messageLevel) const { return messageLevel != kNone && level >= messageLevel; }
    // Tests the level, then formats and writes.
    void Write(uint32_t messageLevel, const char* format, ...) __attribute__((format(printf, 3, 4)));

    uint32_t level = kInfo;
};

// Writes time-stamped lines into a log file, or nothing without one.
class LogFileLogger final : public Logger
{
public:
    // logFile: retained, may be null.
    explicit LogFileLogger(llk::cLogFile* logFile);
    ~LogFileLogger() override;
    LogFileLogger(const LogFileLogger&) = delete;
    LogFileLogger& operator=(const LogFileLogger&) = delete;

    // Stored only when there is a log file.
    void SetLevel(uint32_t level) override;
    void Log(uint32_t level, const char* format, va_list arguments) override;

private:
    llk::cLogFile* mLogFile;
};

} // namespace lrx::Logging
