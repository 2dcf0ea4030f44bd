// The local path that a GenTL description URL of the "file" scheme names, read as the standard
// file URL: "file:///path", "file://localhost/path" or "file:/path", each optionally followed by a
// query ("?SchemaVersion=1.1.0") and a fragment, with "%hh" escapes, and the DOS drive-letter
// form "file:///C|/dir" ("C:/dir"). The text comes from producers and devices: untrusted.
//
// Reentrant; no allocation beyond the output string.
#pragma once

#include <string>
#include <string_view>

namespace gentl {

// True with the decoded path; false when the text is not a "file:" URL (the scheme compared
// without regard to case), names another host, holds a bad escape or one that decodes to a zero
// byte, or names no path. Repeated leading slashes collapse into one.
bool FileUrlPath(std::string_view url, std::string* path);

// True with every "%hh" (either case) replaced by its byte; false for a "%" not followed by two
// hexadecimal digits or an escape that decodes to a zero byte (which would cut a C path short).
bool PercentDecode(std::string_view text, std::string* decoded);

} // namespace gentl
