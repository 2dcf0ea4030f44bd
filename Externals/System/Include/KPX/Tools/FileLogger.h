// Logger that appends time-stamped lines to a file.
#pragma once

#include "KPX/Tools/Logger.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace KPX {
namespace Tools {

class FileLogger : public virtual Logger
{
public:
    // Opens path without following a symbolic link at its end. A new file is
    // made with mode 0600; an existing regular file is cut to length 0 unless
    // append is set, any other kind of file is never cut. "Could not open
    // file." when it cannot be opened.
    FileLogger(const std::string& path, bool append);
    ~FileLogger() override;

    FileLogger(const FileLogger&) = delete;
    FileLogger& operator=(const FileLogger&) = delete;

    // One line "YYYY-MM-DD hh:mm:ss[.uuuuuu]: message" in local time, flushed
    // at once. std::runtime_error when local time cannot be determined.
    void Write(const std::string& message) override;

private:
    std::FILE* m_pFile;
    // protects: the writing of one line to m_pFile.
    std::mutex m_mutex;
};

} // namespace Tools
} // namespace KPX
