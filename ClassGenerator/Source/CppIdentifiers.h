// Turning camera-supplied texts into safe C++: identifiers, string literals
// and comment text. Reentrant.
#pragma once

#include <QString>

#include <functional>
#include <string>

namespace CppIdentifiers {

// Letters, numbers (Unicode sense) and "_" are kept, anything else becomes
// "_"; a leading decimal digit gets "I" in front; a keyword gets "_" behind.
// When the result differs from the input, log receives the Info line.
QString ValidIdentifier(const QString& text, const std::function<void(const QString&)>& log);

bool IsKeyword(const QString& text);

// A double-quoted literal holding exactly these bytes (escapes for quotes,
// backslashes and every byte outside printable ASCII).
std::string StringLiteral(const std::string& bytes);

// Text safe inside a // comment: no control characters, no trailing backslash
// (which would continue the comment onto the next line).
QString CommentText(const QString& text);

} // namespace CppIdentifiers
