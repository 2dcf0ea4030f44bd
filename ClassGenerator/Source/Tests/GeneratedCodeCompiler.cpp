/*
 * Runs compilers as child processes to check generated code, and prepares the Application.h that
 * stands for an application's own includes. Compile, the header probe and DefinedMacros all go
 * through Run, which returns the output and reports success separately. An ApplicationHeaders
 * object writes its files and probes the machine once, in its constructor, so Missing() should be
 * found empty before Path() is handed to a compiler.
 */
#include "GeneratedCodeCompiler.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

namespace ClassGenTest {

namespace {

// The headers keep their angle brackets because they are pasted as they stand into both #include
// and __has_include.
struct HeaderGroup
{
    const char* package;
    std::vector<const char*> headers;
};

const std::vector<HeaderGroup>& HeaderGroups()
{
    static const std::vector<HeaderGroup> groups = {
        {"libc6-dev",
         {"<sys/mman.h>", "<sys/sysmacros.h>", "<sys/user.h>", "<cinttypes>", "<climits>", "<cmath>", "<sys/param.h>",
          "<netinet/in.h>", "<signal.h>", "<net/if.h>", "<sys/stat.h>", "<fcntl.h>", "<termios.h>", "<sys/ioctl.h>",
          "<sys/time.h>", "<setjmp.h>", "<libgen.h>", "<netdb.h>"}},
        {"linux-libc-dev", {"<linux/videodev2.h>", "<linux/input.h>", "<linux/usb/ch9.h>"}},
        {"libglib2.0-dev", {"<glib.h>"}},
        {"qtbase5-dev", {"<QCoreApplication>", "<QDebug>", "<QObject>", "<QtTest/QtTest>"}},
        {"libgl-dev", {"<GL/gl.h>", "<GL/glext.h>"}},
        {"libx11-dev", {"<X11/Xlib.h>", "<X11/Xutil.h>"}},
        {"libusb-1.0-0-dev", {"<libusb.h>"}},
    };
    return groups;
}

// Errors and normal output are merged so that diagnostics reach the caller. The wait is limited to
// 300000 ms, five minutes; a program that cannot be started also ends in "did not finish", with
// succeeded left false.
QString Run(const QString& program, const QStringList& arguments, bool& succeeded)
{
    QProcess compiler;
    compiler.setProcessChannelMode(QProcess::MergedChannels);
    compiler.start(program, arguments);
    succeeded = false;
    if (!compiler.waitForFinished(300000))
        return program + " did not finish";
    const QString output = QString::fromLocal8Bit(compiler.readAll());
    // The exit code means something only after a normal exit, so a crashed compiler has to be
    // ruled out first.
    succeeded = compiler.exitStatus() == QProcess::NormalExit && compiler.exitCode() == 0;
    return succeeded ? output : output + " (exit code " + QString::number(compiler.exitCode()) + ")";
}

QStringList Split(const char* joined)
{
    return QString(joined).split('|', Qt::SkipEmptyParts);
}

} // namespace

std::vector<Toolchain> EveryToolchain(QString& missing)
{
    std::vector<Toolchain> toolchains;
    missing.clear();
    for (const auto& compiler : {std::make_pair("g++", GXX_COMPILER), std::make_pair("clang++", CLANGXX_COMPILER)}) {
        // An absent compiler is noted and passed over, so the other one still gives its two
        // toolchains.
        if (QString(compiler.second).isEmpty()) {
            missing += QString(missing.isEmpty() ? "" : ", ") + compiler.first + " not found";
            continue;
        }
        for (const char* standard : {"c++17", "c++20"})
            toolchains.push_back({compiler.second, standard});
    }
    return toolchains;
}

QString Compile(const QStringList& arguments, const QString& program)
{
    bool succeeded = false;
    const QString output =
        Run(program, QStringList{"-Wall", "-Werror", "-I", LORIXCPP_INCLUDE, "-I", LORIXC_INCLUDE} + arguments,
            succeeded);
    // An empty result can stand for success because Run adds the exit code or a message on
    // failure, even when the compiler printed nothing.
    return succeeded ? QString() : output;
}

ApplicationHeaders::ApplicationHeaders(const QTemporaryDir& dir) : m_path(dir.filePath("Application.h"))
{
    // Which headers this machine lacks: one run of the preprocessor over all of them.
    QString probe;
    // A header that is not found leaves a plain text line in the preprocessed output, such as
    // "missing <glib.h> (libglib2.0-dev)". With -E nothing parses that line as C++, so one run can
    // report several headers.
    for (const HeaderGroup& group : HeaderGroups()) {
        for (const char* header : group.headers)
            probe += QString("#if !__has_include(%1)\nmissing %1 (%2)\n#endif\n").arg(header, group.package);
    }
    QFile probeFile(dir.filePath("Probe.cpp"));
    QString text;
    for (const HeaderGroup& group : HeaderGroups()) {
        for (const char* header : group.headers)
            text += QString("#include ") + header + "\n";
    }
    // GLib has its own TRUE and FALSE.
    text += "#ifndef TRUE\n#define TRUE 1\n#endif\n#ifndef FALSE\n#define FALSE 0\n#endif\n#define DEBUG 1\n";
    QFile application(m_path);
    if (!probeFile.open(QIODevice::WriteOnly) || probeFile.write(probe.toUtf8()) < 0 ||
        !application.open(QIODevice::WriteOnly) || application.write(text.toUtf8()) < 0) {
        m_missing = "cannot write into " + dir.path();
        return;
    }
    // Closing flushes both files, so the compiler started next reads them whole.
    probeFile.close();
    application.close();
    bool succeeded = false;
    const QString output = Run(CXX_COMPILER, Flags() + QStringList{"-E", probeFile.fileName()}, succeeded);
    // Missing() also carries write and probe failures, so a caller has one string to test.
    if (!succeeded) {
        m_missing = "the header probe failed: " + output;
        return;
    }
    QStringList missing;
    // The multiline option lets ^ and $ match at each line of the output instead of only at its
    // ends.
    const QRegularExpression line(QStringLiteral("^missing (.*)$"), QRegularExpression::MultilineOption);
    for (auto match = line.globalMatch(output); match.hasNext();)
        missing << match.next().captured(1);
    if (!missing.isEmpty())
        m_missing = "headers missing (scripts/install-deps.sh installs them): " + missing.join(", ");
}

QStringList ApplicationHeaders::Flags() const
{
    // Qt's headers stop with an error without position-independent code when Qt was built with
    // reduced relocations, hence -fPIC.
    QStringList flags{"-O2", "-fPIC"};
    for (const QString& folder : Split(QT_CORE_INCLUDES) + Split(LIBRARY_INCLUDES))
        flags << "-isystem" << folder;
    return flags;
}

QStringList ApplicationHeaders::DefinedMacros(const QString& program) const
{
    // The match ends at the name, so "#define MIN(a,b)" gives "MIN".
    const QRegularExpression definition(QStringLiteral("^#define ([A-Za-z_][A-Za-z0-9_]*)"),
                                        QRegularExpression::MultilineOption);
    // With -dM the preprocessor lists the macros in force at the end of the source. The language
    // is named because /dev/null has no suffix to tell it by. A failed run gives an empty set.
    const auto macros = [&](const QString& source) {
        bool succeeded = false;
        const QString output = Run(program, Flags() + QStringList{"-dM", "-E", "-x", "c++", source}, succeeded);
        QSet<QString> names;
        for (auto match = definition.globalMatch(output); succeeded && match.hasNext();)
            names.insert(match.next().captured(1));
        return names;
    };
    // Both runs use the same flags, so macros that come from -O2 or -fPIC are subtracted along
    // with the other predefined ones. A QSet has no fixed order, hence the sort.
    QStringList defined = (macros(m_path) - macros("/dev/null")).values();
    defined.sort();
    return defined;
}

} // namespace ClassGenTest
