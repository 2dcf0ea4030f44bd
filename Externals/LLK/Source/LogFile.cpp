/*
 * Writes time-stamped, level-tagged lines to a log file. The level methods and Log all end in
 * WriteLine, which formats the message, adds the local time and writes the line in one go. A mutex
 * covers the descriptor and the write, so lines from several threads sharing this object do not
 * mix. A descriptor of -1 means closed, and lines are then dropped silently.
 */
#include "llk/LogFile.h"

#include "llk/Console.h"
#include "llk/FileWriting.h"
#include "llk/Mutex.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sys/time.h>
#include <unistd.h>

namespace llk {

cLogFile* cLogFile::New(const char* path, bool append)
{
    return tFactory::Make<cLogFile>([&](cLogFile* log) { return log->InitWithPath(path, append); });
}

uint32_t cLogFile::InitWithPath(const char* path, bool append)
{
    // Made before the file is opened, because WriteLine and Close both lock it.
    mLock = Retained(cMutex::New());
    if (!mLock)
        return kNoMemory;
    mDescriptor = OpenFileForWriting(path, append);
    if (mDescriptor < 0) {
        ReportLogNotOpened(path, errno);
        return kCannotOpen;
    }
    return kOK;
}

cLogFile::~cLogFile()
{
    if (mDescriptor >= 0)
        close(mDescriptor);
    mDescriptor = -1;
    ReleaseField(mLock);
}

void cLogFile::Close()
{
    cMutexGuard guard(mLock);
    if (mDescriptor >= 0)
        close(mDescriptor);
    // Keeps later lines and the destructor from using a descriptor number the system may have
    // given to another file.
    mDescriptor = -1;
}

void cLogFile::WriteLine(const char* level, const char* format, va_list arguments)
{
    char message[kLogLineMax + 1];
    // Formatted before locking, so a slow format does not hold up other threads; text beyond
    // kLogLineMax characters is cut off.
    std::vsnprintf(message, sizeof message, format ? format : "", arguments);

    cMutexGuard guard(mLock);
    // Read under the lock, so the stamps are taken in the order the lines are written.
    struct timeval now;
    gettimeofday(&now, nullptr);
    std::tm local{};
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    char stamp[48];
    // Microseconds are cut to milliseconds, not rounded: 45678 / 1000 gives 45, printed as .045.
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03u", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<unsigned>(now.tv_usec / 1000));
    char line[kLogLineMax + 1];
    const size_t length = ComposeLogLine(line, sizeof line, stamp, level, message);
    // Writes report nothing to the caller.
    if (mDescriptor >= 0)
        WriteAll(mDescriptor, line, length);
}

// A variadic function cannot pass its "..." on, so each writer opens a va_list for WriteLine.
#define LLK_DEFINE_LOG_FILE_WRITER(name, level)                                                              \
    void cLogFile::name(const char* format, ...)                                                             \
    {                                                                                                        \
        va_list arguments;                                                                                   \
        va_start(arguments, format);                                                                         \
        WriteLine(level, format, arguments);                                                                 \
        va_end(arguments);                                                                                   \
    }

LLK_DEFINE_LOG_FILE_WRITER(Trace, "[T]")
LLK_DEFINE_LOG_FILE_WRITER(Warning, "[W]")
LLK_DEFINE_LOG_FILE_WRITER(Debug, "[D]")
LLK_DEFINE_LOG_FILE_WRITER(Error, "[E]")
LLK_DEFINE_LOG_FILE_WRITER(Info, "[ ]")
LLK_DEFINE_LOG_FILE_WRITER(Print, "")

#ifdef LLK_LRXC_VARIANT
void cLogFile::Log(uint32_t level, const char* format, va_list arguments)
{
    // Indexed by level, so the order is fixed: 0 gives [D] and 4 gives [W], while 5 and above
    // write nothing.
    static const char* const kLevels[] = {"[D]", "[E]", "[ ]", "[T]", "[W]"};
    if (level < sizeof kLevels / sizeof kLevels[0])
        WriteLine(kLevels[level], format, arguments);
}
#endif

#undef LLK_DEFINE_LOG_FILE_WRITER

} // namespace llk
