/*
 * Filters settings log lines by level and writes them to a retained log file. The printf-style
 * methods are stamped out by one macro and pass through Write, which tests their level against the
 * one given to Set; errors and warnings are counted ahead of that test. Two free functions find
 * the directory and open a log file that can then be handed to Set.
 */
#include "SettingsLog.h"

#include "llk/FileWriting.h"
#include "llk/LogFile.h"
#include "llk/Runtime.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace lrx {

namespace {

constexpr int32_t kErrorLevel = 1;
constexpr int32_t kWarningLevel = 2;
constexpr int32_t kDebugLevel = 3;
constexpr int32_t kTraceLevel = 4;
// Passes in each enabled log, since being enabled means a level of 0 or more.
constexpr int32_t kAlways = 0;

} // namespace

tSettingsLog::~tSettingsLog()
{
    llk::ReleaseField(mFile);
}

void tSettingsLog::Set(llk::cLogFile* file, int32_t level, const char* name)
{
    llk::ReleaseField(mFile);
    if (file != nullptr) {
        mFile = llk::Retained(file);
        // For example -5 becomes -1, 3 stays 3 and 9 becomes 2, which gives errors and warnings
        // but no debug lines. The -1 then drops the file again.
        mLevel = level < 0 ? -1 : (level > 4 ? 2 : level);
        if (mLevel < 0)
            llk::ReleaseField(mFile);
    }
    if (name != nullptr)
        mFileName = name;
}

void tSettingsLog::Write(int32_t level, bool trace, const char* prefix, const char* format, va_list arguments)
{
    if (!Enabled() || mLevel < level)
        return;
    // Text beyond 511 characters is cut off by vsnprintf; the prefix is added later and does not
    // use up this room.
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    if (trace)
        mFile->Trace("%s%s", prefix, text);
    else
        mFile->Print("%s%s", prefix, text);
}

// The count statement runs before Write, so a filtered line still counts. va_start has to sit in
// the variadic function itself, hence the va_list parameter of Write.
#define LRX_SETTINGS_LOG_LINE(method, level, trace, prefix, count)                                           \
    void tSettingsLog::method(const char* format, ...)                                                       \
    {                                                                                                        \
        count;                                                                                               \
        va_list arguments;                                                                                   \
        va_start(arguments, format);                                                                         \
        Write(level, trace, prefix, format, arguments);                                                      \
        va_end(arguments);                                                                                   \
    }

LRX_SETTINGS_LOG_LINE(Error, kErrorLevel, false, "*** [E] ", ++mErrors)
LRX_SETTINGS_LOG_LINE(Warning, kWarningLevel, false, "\t  [W] ", ++mWarnings)
LRX_SETTINGS_LOG_LINE(WarningUncounted, kWarningLevel, false, "\t  [W] ", (void)0)
LRX_SETTINGS_LOG_LINE(Debug, kDebugLevel, false, "\t  [D] ", (void)0)
LRX_SETTINGS_LOG_LINE(Info, kAlways, false, "\t  [i] ", (void)0)
LRX_SETTINGS_LOG_LINE(Plain, kAlways, false, "", (void)0)

#undef LRX_SETTINGS_LOG_LINE

void tSettingsLog::Call(const char* name)
{
    if (Enabled() && mLevel >= kTraceLevel)
        mFile->Trace("--> call %s()", name);
}

void tSettingsLog::Rule(int32_t level, char c, int count, bool flush, int32_t index)
{
    if (!Enabled() || mLevel < level)
        return;
    // Rule(0, '-', 3, false, 2) gives a tab, two spaces and "---(index: 2)"; the default index of
    // -1 leaves the suffix out.
    const std::string rule = std::string(flush ? "" : "\t  ") + std::string(static_cast<size_t>(count), c);
    if (index >= 0)
        mFile->Print("%s(index: %i)", rule.c_str(), index);
    else
        mFile->Print("%s", rule.c_str());
}

void tSettingsLog::Summary()
{
    if (mFile == nullptr)
        return;
    const std::string rule(42, '=');
    mFile->Print("%s", rule.c_str());
    mFile->Print("Errors: %u, Warnings: %u", mErrors, mWarnings);
    mFile->Print("%s", rule.c_str());
}

bool PrivateLogDirectory(std::string* directory)
{
    char* temp = llk::TempDirectory();
    char* path = llk::PrivateDirectory(temp, "lorixc");
    std::free(temp);
    if (path == nullptr)
        return false;
    *directory = path;
    std::free(path);
    return true;
}

// The path is filled in before the open, so it names the attempted file even when null is
// returned.
llk::cLogFile* OpenSettingsLog(const std::string& directory, const char* baseName, std::string* path)
{
    *path = directory + "/" + baseName;
    return llk::cLogFile::New(path->c_str(), false);
}

} // namespace lrx
