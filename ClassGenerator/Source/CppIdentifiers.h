// Turning camera-supplied texts into safe C++: identifiers, string literals
// and comment text. Reentrant.
#pragma once

#include <QString>

#include <functional>
#include <string>

namespace CppIdentifiers {

// Characters an identifier may hold (XID_Continue, "_") are kept, each other
// code point becomes "_"; a first character that may not begin one (XID_Start,
// "_") gets "I" in front; a keyword gets "_" behind; of a run of combining
// marks only the first 30 are kept, the others become "_". The result is
// composed (NFC) and uses only characters that g++ 12 and clang 14 know.
// When the result differs from the input, log receives the Info line.
QString ValidIdentifier(const QString& text, const std::function<void(const QString&)>& log);

bool IsKeyword(const QString& text);

// The identifier rule for the class's name, which stands at global scope after
// whatever headers the application included first: a leading underscore gets
// "I" in front, and a name reserved there (CppReservedNames) gets "_2", "_3",
// ... as a feature's name would; log receives one more Info line for these.
QString ValidClassName(const QString& text, const std::function<void(const QString&)>& log);

// The include guard of the class's header: the class name behind this prefix
// of our own, so that it meets no other header's guard (X11's X_H, Qt's
// QOBJECT_H) and no other generated class's (Cam and CAM).
inline constexpr char kIncludeGuardPrefix[] = "LORIX_GENERATED_CLASS_";
QString IncludeGuard(const QString& className);

// A double-quoted literal holding exactly these bytes (escapes for quotes,
// backslashes and every byte outside printable ASCII).
std::string StringLiteral(const std::string& bytes);

// Text safe inside a // comment: no control characters, no trailing backslash
// (which would continue the comment onto the next line).
QString CommentText(const QString& text);

} // namespace CppIdentifiers
