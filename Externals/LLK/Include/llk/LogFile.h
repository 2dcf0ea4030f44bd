// cLogFile: time-stamped text lines written to a file, one line per call:
// "YYYY-MM-DD hh:mm:ss.mmm <level> <message>\n" in local time. The caller's format is
// applied to its own arguments only; the finished line is written as text. A line
// holds at most 511 characters, its newline included (a longer message is cut).
//
// The file is opened without following a symbolic link; without the append flag a
// regular file is emptied, any other file (a terminal, a pipe) is not truncated; a new
// file gets mode 0644 less the umask. Every line reaches the file when its call returns
// (no buffering in the process).
//
// Ownership: New returns an autoreleased log file; the file stays open until the
// object is destroyed or closed. Threads: thread-safe; one lock per log file keeps lines whole.
#pragma once

#include "llk/Object.h"

#include <cstdarg>

namespace llk {

class cMutex;

class cLogFile : public pObject
{
public:
    // Null when the file cannot be opened (set-up 7) or memory runs out (2).
    static cLogFile* New(const char* path, bool append);

    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));   // "[T]"
    void Warning(const char* format, ...) __attribute__((format(printf, 2, 3))); // "[W]"
    void Debug(const char* format, ...) __attribute__((format(printf, 2, 3)));   // "[D]"
    void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));   // "[E]"
    void Info(const char* format, ...) __attribute__((format(printf, 2, 3)));    // "[ ]"
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));   // no level text
#ifdef LLK_LRXC_VARIANT
    // A line with the level text by index: 0 "[D]", 1 "[E]", 2 "[ ]", 3 "[T]", 4 "[W]"; another
    // index writes nothing.
    void Log(uint32_t level, const char* format, va_list arguments);
#endif

    // Closes the file; the object stays, and lines written through it later go nowhere. For a
    // library's unload, which keeps the object for calls still coming in but must not leave the
    // descriptor behind in a process that loads it again.
    void Close();

    uint32_t Init() override { return kNotSupported; }
    ~cLogFile() override;
    uint32_t ClassCode() const override { return kClassLogFile; }
    const char* ClassName() const override { return "cLogFile"; }

protected:
    cLogFile() = default;

private:
    friend struct tFactory;
    uint32_t InitWithPath(const char* path, bool append);
    void WriteLine(const char* level, const char* format, va_list arguments);

    int mDescriptor = -1;
    cMutex* mLock = nullptr; // protects: the order of lines written through mDescriptor
};

} // namespace llk
