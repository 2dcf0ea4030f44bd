// Opening and replacing files that the kit writes (logs, documents) without
// following symbolic links and without truncating anything but a regular file.
//
// Reentrant. New files get mode 0644 (less the process's umask).
#pragma once

#include <cstddef>
#include <cstdint>

namespace llk {

// A descriptor open for writing (close-on-exec), or -1 with errno set. The last
// path component must not be a symbolic link. Without append a regular file is
// emptied; any other file (a terminal, a pipe, /dev/null) is written as it is.
// With append every write lands at the file's end.
int OpenFileForWriting(const char* path, bool append);

// One line on standard error naming a log file that could not be opened and why
// (errno as OpenFileForWriting left it): a log that silently never appears,
// because its path is a link, would leave its user guessing.
void ReportLogNotOpened(const char* path, int error);

// Writes the whole buffer, resuming after signals and short writes: 0, or 1.
uint32_t WriteAll(int descriptor, const void* data, size_t size);

// Replaces the file's contents through a temporary file in the same directory that
// is renamed over it: 0; 1 when the path names an existing file that is not a
// regular file (a symbolic link included) or a step fails (the old file then stays).
// An existing file keeps its permission bits; a new one gets 0644.
uint32_t ReplaceFile(const char* path, const void* data, size_t size);

// "<parent>/<name>-<effective uid>" made with mode 0700 when missing, so that files with fixed
// names in a shared directory such as /tmp are the user's own: the path (malloc'ed, the caller
// frees it), or null when it cannot be made or is a link, not a directory, not the user's own or
// open to others.
char* PrivateDirectory(const char* parent, const char* name);

} // namespace llk
