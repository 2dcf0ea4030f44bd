// Console log lines of the runtime kit (standard output), one line per call:
// "MM-DD-YYYY hh:mm:ss.mmm <level> <message>\n" in local time, levels "[T]", "[W]", "[D]", "[E]"
// and "[ ]". The caller's format is applied to its own arguments only; the finished line is
// written as text and never used as a format. A line holds at most kLogLineMax characters,
// its newline included; a longer message is cut at a character boundary, never inside a
// conversion, and the newline is kept.
//
// Thread safety: callable from any thread; the runtime lock keeps lines whole.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <ctime>

namespace llk {

constexpr std::size_t kLogLineMax = 511;

void LogTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes "<stamp> <level> <message>\n" into out (size bytes, terminator included), cutting the
// message so that the line ends with its newline; returns the line's length. Shared by the
// console and the log files. `message` is plain text.
std::size_t ComposeLogLine(char* out, std::size_t size, const char* stamp, const char* level,
                           const char* message);
// The console's time stamp "%02d-%02d-%04d %02d:%02d:%02d.%03u" (month, day, year, ...).
void ConsoleStamp(char* out, std::size_t size, const std::tm& when, unsigned milliseconds);
// Formats the message first, then composes and writes the console line.
void LogLineV(const char* level, const char* format, va_list arguments);

} // namespace llk
