// File helpers of LrxC's build of the kit, on file-system paths. Reentrant.
#pragma once

#ifdef LLK_LRXC_VARIANT

#include <cstdint>
#include <cstdio>

namespace llk {

enum eOpenKind : uint32_t { kOpenRead = 0, kOpenReadWrite = 1, kOpenWrite = 2 };

// An open C file ("rb"/"r", "w+b"/"w+", "wb"/"w" by kind, binary or text), or none for another
// kind or a failure. The writing kinds never follow a final symbolic link and empty only a
// regular file; a new file gets mode 0644 less the umask.
FILE* OpenFile(const char* path, uint32_t kind, bool text);

// 0 with `exists` telling whether the path names anything; 7 (exists untouched) when the file
// system reports another error than absence, such as a directory of the path being unreadable.
uint32_t PathExists(const char* path, bool* exists);

} // namespace llk

#endif
