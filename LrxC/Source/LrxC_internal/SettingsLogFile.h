// The log file of one settings save or load, opened only while the call trace is open. Its fixed
// name lives in a directory private to the user ("<tmp>/lrxc-<uid>/"), never directly in /tmp.
#pragma once

namespace llk {
class cLogFile;
}

namespace lrx {

// "LrxSettingsSave.log" (save) or "LrxSettingsLoad.log", emptied; autoreleased, or null when the
// trace log is closed or the file cannot be opened. `parent` replaces the temporary directory.
llk::cLogFile* OpenSettingsLog(bool save, const char* parent = nullptr);

} // namespace lrx
