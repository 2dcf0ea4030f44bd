// Compiling generated classes in the tests: the compilers and language
// standards a user may have, and the headers an application commonly includes
// before a generated class.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace ClassGenTest {

struct Toolchain
{
    QString compiler;
    QString standard;  // "c++17", "c++20"
    QString Name() const { return compiler + " -std=" + standard; }
};

// g++ and clang++, each in C++17 and C++20; missing names a compiler not found.
std::vector<Toolchain> EveryToolchain(QString& missing);

// Runs the compiler (in its default language mode unless the arguments name
// one) with warnings as errors and the class API's headers; its output on
// failure, empty on success.
QString Compile(const QStringList& arguments, const QString& program = CXX_COMPILER);

// Headers that applications commonly include before a generated class: the
// C library's and the system's, Linux's (video, input, USB), GLib's, Qt's
// (QtTest among them), OpenGL's, X11's and libusb's, and TRUE, FALSE and
// DEBUG of the application's own.
class ApplicationHeaders
{
public:
    // Writes Application.h into dir; Missing() then names the headers this
    // machine lacks, with the package that installs each.
    explicit ApplicationHeaders(const QTemporaryDir& dir);

    QString Path() const { return m_path; }
    QString Missing() const { return m_missing; }
    // What the compiler needs for them: their folders, as system headers (their
    // own warnings are theirs), and -O2 (<netinet/in.h> defines its byte order
    // macros only when optimising).
    QStringList Flags() const;
    // The macros they define, apart from those the compiler predefines.
    QStringList DefinedMacros(const QString& program = CXX_COMPILER) const;

private:
    QString m_path;
    QString m_missing;
};

} // namespace ClassGenTest
