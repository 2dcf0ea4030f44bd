/*
 * Builds the path of a save's or load's log file and opens it, but only while the call trace is
 * active.
 */
#include "SettingsLogFile.h"

#include "ApiState.h"
#include "llk/FileWriting.h"
#include "llk/LogFile.h"
#include "llk/Runtime.h"

#include <cstdlib>
#include <string>

namespace lrx {

llk::cLogFile* OpenSettingsLog(bool save, const char* parent)
{
    if (!ApiState().traceLog)
        return nullptr;
    // Fetched only without a parent; free accepts the null of the other case.
    char* temp = parent ? nullptr : llk::TempDirectory();
    char* directory = llk::PrivateDirectory(parent ? parent : temp, "lrxc");
    std::free(temp);
    if (!directory)
        return nullptr;
    const std::string path = std::string(directory) + (save ? "/LrxSettingsSave.log" : "/LrxSettingsLoad.log");
    std::free(directory);
    return llk::cLogFile::New(path.c_str(), false);
}

} // namespace lrx
