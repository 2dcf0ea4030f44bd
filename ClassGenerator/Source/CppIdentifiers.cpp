#include "CppIdentifiers.h"

#include "CppReservedNames.h"

#include <QCoreApplication>
#include <QVector>

#include <algorithm>
#include <set>

namespace CppIdentifiers {

namespace {

struct CodePointRange
{
    char32_t first, last;
};

#include "UnicodeXidRanges.inc"

template <size_t N>
bool InRanges(char32_t c, const CodePointRange (&ranges)[N])
{
    const CodePointRange* after = std::upper_bound(
        ranges, ranges + N, c, [](char32_t value, const CodePointRange& range) { return value < range.first; });
    return after != ranges && c <= (after - 1)->last;
}

bool IsAsciiStart(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool CanStart(char32_t c)
{
    return c < 0x80 ? IsAsciiStart(c) : InRanges(c, kXidStart);
}

bool CanContinue(char32_t c)
{
    return c < 0x80 ? IsAsciiStart(c) || (c >= '0' && c <= '9') : InRanges(c, kXidContinue);
}

// A code point that composes onto the one before it: a combining mark, or one whose canonical
// decomposition begins with such.
bool ContinuesMarks(uint c)
{
    if (QChar::combiningClass(c) != 0)
        return true;
    if (QChar::decompositionTag(c) != QChar::Canonical)
        return false;
    const QVector<uint> decomposed = QChar::decomposition(c).toUcs4();
    return !decomposed.isEmpty() && QChar::combiningClass(decomposed.front()) != 0;
}

// Unicode's stream-safe text format: no text needs more marks in a row.
constexpr int kMarksInARow = 30;

} // namespace

bool IsKeyword(const QString& text)
{
    static const std::set<QString> keywords = {
        "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case",
        "catch", "char", "char8_t", "char16_t", "char32_t", "class", "co_await", "co_return", "co_yield",
        "compl", "concept", "const", "consteval", "constexpr", "constinit", "const_cast", "continue",
        "decltype", "default", "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit",
        "export", "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int", "long",
        "mutable", "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq",
        "private", "protected", "public", "register", "reinterpret_cast", "requires", "return", "short",
        "signed", "sizeof", "static", "static_assert", "static_cast", "struct", "switch", "template",
        "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename", "union",
        "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
        "final", "override", "import", "module",
        // GNU mode, the compilers' default, adds this one.
        "typeof",
    };
    return keywords.count(text) > 0;
}

QString ValidIdentifier(const QString& text, const std::function<void(const QString&)>& log)
{
    // Composing puts each run of marks in order by exchanging neighbours, in time that grows with
    // the square of the run: the marks after the first ones of a run become "_".
    QVector<uint> points = text.toUcs4();
    int marks = 0;
    for (uint& c : points) {
        marks = ContinuesMarks(c) ? marks + 1 : 0;
        if (marks > kMarksInARow)
            c = '_';
    }
    // Compilers take identifiers composed (NFC) and walk them by code point.
    points = QString::fromUcs4(points.constData(), points.size()).normalized(QString::NormalizationForm_C).toUcs4();
    for (uint& c : points) {
        if (!CanContinue(c))
            c = '_';
    }
    if (!points.isEmpty() && !CanStart(points.front()))
        points.prepend('I');
    // "I" may compose with a leading combining mark.
    QString result = QString::fromUcs4(points.constData(), points.size()).normalized(QString::NormalizationForm_C);
    if (IsKeyword(result))
        result.append(QLatin1Char('_'));
    if (result != text && log)
        log(QCoreApplication::translate("CppClassGenerator", "Info: '") + text +
            QStringLiteral("' is not a valid C++ identifier -> changed to '") + result + QStringLiteral("'!"));
    return result;
}

QString ValidClassName(const QString& text, const std::function<void(const QString&)>& log)
{
    const QString valid = ValidIdentifier(text, log);
    // At global scope a leading underscore is the implementation's; numbering would keep it.
    const QString base = valid.startsWith(QLatin1Char('_')) ? QStringLiteral("I") + valid : valid;
    QString name = base;
    for (int attempt = 2; !name.isEmpty() && CppReservedNames::IsReservedClassName(name, name != base); ++attempt)
        name = base + QStringLiteral("_") + QString::number(attempt);
    if (name != valid && log)
        log(QCoreApplication::translate("CppClassGenerator", "Info: '") + valid +
            QStringLiteral("' is reserved (a name of common headers or one the class uses) -> "
                           "changed to '") +
            name + QStringLiteral("'!"));
    return name;
}

QString IncludeGuard(const QString& className)
{
    return QLatin1String(kIncludeGuardPrefix) + className;
}

std::string StringLiteral(const std::string& bytes)
{
    static const char digits[] = "01234567";
    std::string literal = "\"";
    for (const char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            literal += '\\';
            literal += c;
        } else if (byte >= 0x20 && byte < 0x7f && byte != '?') {
            literal += c;
        } else {
            // Three octal digits always, so that a following digit never joins the escape.
            literal += '\\';
            literal += digits[(byte >> 6) & 7];
            literal += digits[(byte >> 3) & 7];
            literal += digits[byte & 7];
        }
    }
    literal += '"';
    return literal;
}

QString CommentText(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            continue;
        result.append(c);
    }
    while (!result.isEmpty() && (result.endsWith(QLatin1Char('\\')) || result.at(result.size() - 1).isSpace()))
        result.chop(1);
    return result;
}

} // namespace CppIdentifiers
