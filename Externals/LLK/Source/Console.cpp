/*
 * Prints timestamped log lines to standard output. The Log functions made by the macro pass their
 * level tag and arguments to LogLineV, which formats the local time and the message, joins them
 * through ComposeLogLine and writes the result under the runtime lock. Text that is too long is
 * cut, and the line still ends in a newline.
 */
#include "llk/Console.h"

#include "RuntimeRecord.h"

#include <cstdio>
#include <cstring>
#include <sys/time.h>

namespace llk {

// Returns the length without the terminator. With size 10 the room is 8: stamp "12" and level
// "[E]" make a prefix of 7, so of "boom" only "b" fits, and the newline brings the result to 9.
std::size_t ComposeLogLine(char* out, std::size_t size, const char* stamp, const char* level,
                           const char* message)
{
    if (!out || size == 0)
        return 0;
    if (size < 2) {
        out[0] = '\0';
        return 0;
    }
    // Room for the text before the newline and the terminator.
    const std::size_t room = size - 2;
    int prefix = std::snprintf(out, size - 1, "%s %s ", stamp ? stamp : "", level ? level : "");
    // snprintf reports the length the whole prefix would have had, even when it was cut; unless
    // that is limited to room, the subtraction below would wrap around.
    std::size_t used = prefix < 0 ? 0 : static_cast<std::size_t>(prefix);
    if (used > room)
        used = room;
    if (message) {
        std::size_t length = std::strlen(message);
        if (length > room - used)
            length = room - used;
        std::memcpy(out + used, message, length);
        used += length;
    }
    out[used++] = '\n';
    out[used] = '\0';
    return used;
}

void ConsoleStamp(char* out, std::size_t size, const std::tm& when, unsigned milliseconds)
{
    // tm_mon counts from 0 and tm_year from 1900, so 0 and 124 print as 01 and 2024.
    std::snprintf(out, size, "%02d-%02d-%04d %02d:%02d:%02d.%03u", when.tm_mon + 1, when.tm_mday,
                  when.tm_year + 1900, when.tm_hour, when.tm_min, when.tm_sec, milliseconds % 1000);
}

void LogLineV(const char* level, const char* format, va_list arguments)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    std::tm local{};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    char stamp[48];
    ConsoleStamp(stamp, sizeof stamp, local, static_cast<unsigned>(now.tv_usec / 1000));

    char message[kLogLineMax + 1];
    std::vsnprintf(message, sizeof message, format ? format : "", arguments);
    char line[kLogLineMax + 1];
    const std::size_t length = ComposeLogLine(line, sizeof line, stamp, level, message);

    // Formatting is done by now, so the lock covers just the write and flush that keep lines of
    // different threads from mixing.
    LockRuntime();
    std::fwrite(line, 1, length, stdout);
    std::fflush(stdout);
    UnlockRuntime();
}

#define LLK_DEFINE_LOG(name, level)                                                                          \
    void name(const char* format, ...)                                                                       \
    {                                                                                                        \
        va_list arguments;                                                                                   \
        va_start(arguments, format);                                                                         \
        LogLineV(level, format, arguments);                                                                  \
        va_end(arguments);                                                                                   \
    }

LLK_DEFINE_LOG(LogTrace, "[T]")
LLK_DEFINE_LOG(LogWarning, "[W]")
LLK_DEFINE_LOG(LogDebug, "[D]")
LLK_DEFINE_LOG(LogError, "[E]")
LLK_DEFINE_LOG(LogInfo, "[ ]")

#undef LLK_DEFINE_LOG

} // namespace llk
