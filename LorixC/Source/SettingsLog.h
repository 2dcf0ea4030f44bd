// lrx::tSettingsLog: the settings log of one save or load. Each line has a mark that decides,
// with the log level, whether it is written: errors from level 1, warnings from 2, debug lines
// from 3, call traces from 4, information lines always. Errors and warnings are counted whether
// or not they are written. Without a log file nothing is written and the counts still grow.
//
// The library's settings logs go into a directory private to the user (PrivateLogDirectory:
// "<tmp>/lorixc-<uid>", mode 0700, refused when it is a link, not ours or open to others), so that
// no other user can plant or read them; the file itself is opened without following a link.
//
// Ownership: the log file is retained while set. Threads: one settings call.
#pragma once

#include <cstdint>
#include <string>

namespace llk {
class cLogFile;
}

namespace lrx {

class tSettingsLog
{
public:
    tSettingsLog() = default;
    ~tSettingsLog();
    tSettingsLog(const tSettingsLog&) = delete;
    tSettingsLog& operator=(const tSettingsLog&) = delete;

    // A level of 0 to 4 as given, above 4 as 2; negative or no file: nothing is written.
    void Set(llk::cLogFile* file, int32_t level, const char* name);
    bool Enabled() const { return mFile != nullptr && mLevel >= 0; }
    bool HasFile() const { return mFile != nullptr; }
    int32_t Level() const { return mLevel; }
    const std::string& FileName() const { return mFileName; }
    uint32_t Errors() const { return mErrors; }
    uint32_t Warnings() const { return mWarnings; }

    // "*** [E] " + text; counted.
    void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // "\t  [W] " + text; counted unless through WarningUncounted.
    void Warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void WarningUncounted(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Debug(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Info(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // "--> call <name>()" in the trace form.
    void Call(const char* name);
    // The text as it is, whenever a file is set.
    void Plain(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A rule of `count` times `c`, tab-indented unless `flush`, written from `level` on.
    void Rule(int32_t level, char c, int count, bool flush = false, int32_t index = -1);
    // Errors and warnings between two rules of equals signs.
    void Summary();

private:
    void Write(int32_t level, bool trace, const char* prefix, const char* format, va_list arguments);

    llk::cLogFile* mFile = nullptr;
    int32_t mLevel = -1;
    std::string mFileName = "-";
    uint32_t mErrors = 0;
    uint32_t mWarnings = 0;
};

// The user's private log directory, made when missing: true with its path, or false when it
// cannot be had safely.
bool PrivateLogDirectory(std::string* directory);
// Opens "<directory>/<baseName>" for overwriting: the file (autoreleased) and its path, or null.
llk::cLogFile* OpenSettingsLog(const std::string& directory, const char* baseName, std::string* path);

} // namespace lrx
