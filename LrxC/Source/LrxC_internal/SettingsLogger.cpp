/*
 * Filters messages by level and passes them on to a log file, translating the logger's levels into
 * the log file's own indices.
 */
#include "SettingsLogger.h"

#include "llk/LogFile.h"
#include "llk/Object.h"

namespace lrx::Logging {

void Logger::Write(uint32_t messageLevel, const char* format, ...)
{
    if (!Enabled(messageLevel))
        return;
    va_list arguments;
    va_start(arguments, format);
    Log(messageLevel, format, arguments);
    va_end(arguments);
}

LogFileLogger::LogFileLogger(llk::cLogFile* logFile) : mLogFile(llk::Retained(logFile)) {}

LogFileLogger::~LogFileLogger()
{
    llk::ReleaseField(mLogFile);
}

void LogFileLogger::SetLevel(uint32_t newLevel)
{
    // Without a file the level stays at its initial kInfo, and Log drops the messages.
    if (mLogFile)
        level = newLevel;
}

void LogFileLogger::Log(uint32_t messageLevel, const char* format, va_list arguments)
{
    if (!mLogFile)
        return;
    // The log file's level indices: 0 "[D]", 1 "[E]", 3 "[T]", 4 "[W]".
    uint32_t index = 1;
    // The two numberings differ, so a level must not be passed through: kDebug is 2 here but index
    // 0 there.
    switch (messageLevel) {
    case kError: index = 1; break;
    case kDebug: index = 0; break;
    case kWarning: index = 4; break;
    case kInfo: index = 3; break;
    default: break;
    }
    mLogFile->Log(index, format, arguments);
}

} // namespace lrx::Logging
