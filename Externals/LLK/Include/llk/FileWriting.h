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

// Replaces the file's contents: 0; 1 with errno set when it cannot. Refused, the
// earlier file left as it was: a symbolic link (ELOOP), a directory (EISDIR) or
// another file that is not a regular file (EINVAL), a file the user may not write
// (EACCES, though the folder would allow a rename over it), a new file in a folder
// the user cannot write.
// The file is written to a temporary file beside it, renamed over it: a reader, or a
// save that fails or is killed, never meets a half-written file. The temporary has no
// name while it is written where the file system allows (else "<name>.XXXXXX", the
// name cut to the longest the folder takes) and is removed on every failure. A new
// file gets what a plain write gives it: 0644 less the umask (0600 under umask 077,
// never writable by others), or the folder's default ACL. An earlier file keeps its
// mode, owner, group and ACL, or none (not other extended attributes). A path as long
// as the system takes is saved, though the temporary's would be longer.
// Where a replace would change what the file is, or no temporary can be made beside
// it, the file is rewritten in place as a plain write does: it has a second hard
// link, belongs to someone the user cannot give a file to, has an ACL the temporary
// cannot be given, or lies in a folder the user cannot write. Its room is claimed
// first, so a full disk refuses the save before the earlier contents are touched; a
// failure after that (an I/O error, a kill) can leave it partly written, the price of
// keeping its links, owner, ACL or folder.
uint32_t ReplaceFile(const char* path, const void* data, size_t size);

// "<parent>/<name>-<effective uid>" made with mode 0700 when missing, so that files with fixed
// names in a shared directory such as /tmp are the user's own: the path (malloc'ed, the caller
// frees it), or null when it cannot be made or is a link, not a directory, not the user's own or
// open to others.
char* PrivateDirectory(const char* parent, const char* name);

} // namespace llk
