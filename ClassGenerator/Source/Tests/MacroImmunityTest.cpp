// A generated class compiles wherever it is included, whatever macros the
// headers before it define, and leaves those macros as it found them.
#include "ClassGenTestSupport.h"
#include "CppTemplateProcessor.h"
#include "GeneratedCodeCompiler.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

using namespace ClassGenTest;

namespace {

// Writes a translation unit: the prologue, the sources, and a check after them that each of the
// macros is defined if and only if it was before them (compilers differ in what the system's
// headers define for them).
void WriteUnit(const QString& path, const QString& prologue, const QStringList& sources, const QStringList& macros)
{
    QString text = prologue;
    for (int i = 0; i < macros.size(); ++i)
        text += QString("#ifdef %1\n#define CLASSGEN_TEST_DEFINED_BEFORE_%2\n#endif\n").arg(macros[i]).arg(i);
    for (const QString& source : sources)
        text += "#include \"" + source + "\"\n";
    for (int i = 0; i < macros.size(); ++i)
        text += QString("#if defined(CLASSGEN_TEST_DEFINED_BEFORE_%2) != defined(%1)\n"
                        "#error \"the class changed whether %1 is defined\"\n#endif\n")
                    .arg(macros[i])
                    .arg(i);
    QFile unit(path);
    ASSERT_TRUE(unit.open(QIODevice::WriteOnly));
    ASSERT_GT(unit.write(text.toUtf8()), 0);
}

// Compiles the unit with every toolchain; a failure per toolchain.
void CompileEverywhere(const QString& unit, const QStringList& flags)
{
    QString missing;
    for (const Toolchain& toolchain : EveryToolchain(missing)) {
        const QString failure =
            Compile(flags + QStringList{"-std=" + toolchain.standard, "-pedantic", "-fsyntax-only", unit},
                    toolchain.compiler);
        EXPECT_TRUE(failure.isEmpty()) << toolchain.Name().toStdString() << ": " << failure.left(4000).toStdString();
    }
}

} // namespace

class MacroImmunity : public SimulatedApi
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SimulatedApi::SetUp());
        ASSERT_TRUE(m_Dir.isValid());
        QString missing;
        EveryToolchain(missing);
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
    }
    void Generate(const CppOptions& options)
    {
        CppTemplateProcessor(options, Collector()).Run(m_Dir.path(), false, m_Infos);
        ASSERT_FALSE(m_Log.filter("Error").size() > 0) << m_Log.join("\n").toStdString();
    }
    QTemporaryDir m_Dir;
};

// Features named after macros of common headers (those that broke generated classes, and a sample
// of every macro those headers define), as commands, whose bare names the class declares, and as
// enumeration constants; and a class named after one.
TEST_F(MacroImmunity, ClassCompilesAfterTheMacrosOfCommonHeaders)
{
    const ApplicationHeaders headers(m_Dir);
    if (!headers.Missing().isEmpty())
        GTEST_SKIP() << headers.Missing().toStdString();
    QStringList macros = {"timeradd", "sigsetjmp", "basename", "AI_ALL", "V4L2_CID_GAIN", "VIDIOC_STREAMON",
                          "KEY_A", "USB_DIR_IN", "CLAMP", "ABS", "QVERIFY", "GL_RGB", "TRUE", "DEBUG"};
    for (const QString& macro : macros)
        m_Camera->AddCommand(macro.toStdString(), "Named");
    const QStringList defined = headers.DefinedMacros();
    ASSERT_GT(defined.size(), 10000) << "the headers define too few macros to be the ones named";
    for (const QString& macro : macros)
        ASSERT_TRUE(defined.contains(macro)) << macro.toStdString();
    // Every 40th of them (the implementation's own names aside): a few hundred.
    for (int i = 0; i < defined.size(); i += 40) {
        if (defined[i].startsWith('_') || macros.contains(defined[i]))
            continue;
        m_Camera->AddCommand(defined[i].toStdString(), "Sampled");
        macros << defined[i];
    }
    m_Camera->AddEnumeration("V4L2_CID", {{"GAIN", 1}, {"EXPOSURE", 2}}, "GAIN", "Constants");
    m_Camera->AddEnumeration("KEY", {{"A", 1}, {"B", 2}}, "A", "Constants");
    m_Camera->AddEnumeration("GL", {{"RGB", 1}, {"RGBA", 2}}, "RGB", "Constants");
    m_Camera->AddEnumeration("USB_DIR", {{"IN", 1}, {"OUT", 2}}, "IN", "Constants");
    ASSERT_NO_FATAL_FAILURE(ReadFeatures());
    ASSERT_NO_FATAL_FAILURE(Generate(TemplateOptions("SimCamera")));
    ASSERT_NO_FATAL_FAILURE(Generate(TemplateOptions("CLAMP")));

    const QString unit = m_Dir.filePath("Application.cpp");
    ASSERT_NO_FATAL_FAILURE(WriteUnit(unit, "#include \"Application.h\"\n", {"SimCamera.cpp", "CLAMP.cpp"}, macros));
    CompileEverywhere(unit, headers.Flags() + QStringList{"-I", m_Dir.path()});
}

// Every name the generated files hold, found in their text, is made a macro that no code can
// survive before the class is included; the class compiles all the same, and every one of those
// macros is defined after it; so are the names the class takes from the class API and the standard
// library (the application may define them after including those headers). Left out are the
// keywords, NULL, the directives, its own include guard, names that the implementation keeps for
// itself (no application may define them), and names outside ASCII (g++ 12 cannot save and
// restore a macro of such a name).
TEST_F(MacroImmunity, EveryNameTheClassHoldsIsKeptFromMacros)
{
    m_Camera->AddInteger("Width", 640, 8, 4096, 8, "ImageFormatControl");
    m_Camera->AddInteger("Height", 480, 1, 1000, 1, "ImageFormatControl");
    m_Camera->SetAccess("Height", true, false);
    m_Camera->AddFloat("ExposureTime", 1000.0, 10.0, 100000.0, 0.5, "AcquisitionControl");
    m_Camera->AddBoolean("ReverseX", false, "ImageFormatControl");
    m_Camera->AddString("DeviceUserID", "bench", "DeviceControl");
    m_Camera->AddEnumeration("PixelFormat", {{"Mono8", 17301505}, {"Mono16", 17825799}}, "Mono8", "ImageFormatControl");
    m_Camera->AddEnumeration("Gain", {{"Low", 1}}, "Low", "Analog");
    m_Camera->AddEnumeration("_Gain", {{"High", 1}}, "High", "Analog");
    m_Camera->AddCommand("AcquisitionStart", "AcquisitionControl");
    m_Camera->AddRaw("LUTData", {1, 2, 3}, "LUT");
    m_Camera->AddCommand("value", "Names");
    m_Camera->AddCommand("SimCamera", "Names");
    m_Camera->AddEnumeration("E\xC3\x84", {{"\xC3\x9C", 1}}, "\xC3\x9C", "Unicode");
    ASSERT_NO_FATAL_FAILURE(ReadFeatures());
    ASSERT_NO_FATAL_FAILURE(Generate(TemplateOptions("SimCamera")));

    QString generated;
    for (const char* file : {"SimCamera.h", "SimCamera.cpp"}) {
        QFile text(m_Dir.filePath(file));
        ASSERT_TRUE(text.open(QIODevice::ReadOnly));
        generated += QString::fromUtf8(text.readAll());
    }
    static const QSet<QString> kept = {
        // keywords and alternative tokens (comments hold words such as "or")
        "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
        "char", "char8_t", "char16_t", "char32_t", "class", "co_await", "co_return", "co_yield", "compl", "concept",
        "const", "consteval", "constexpr", "constinit", "const_cast", "continue", "decltype", "default", "delete",
        "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
        "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
        "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register", "reinterpret_cast",
        "requires", "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct",
        "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename",
        "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
        // the null pointer macro that the bodies use
        "NULL",
        // directives
        "include", "ifndef", "define", "endif", "pragma", "push_macro", "pop_macro", "undef",
        "LORIX_GENERATED_CLASS_SimCamera", "defined"};
    const QRegularExpression identifier(
        QStringLiteral("(?<![\\p{L}\\p{N}\\p{M}_])[\\p{L}\\p{Nl}_][\\p{L}\\p{N}\\p{M}\\p{Pc}]*"));
    const QRegularExpression leftOut(QStringLiteral("^(__|_[A-Z])|[^\\x{0}-\\x{7f}]"));
    QSet<QString> names;
    for (auto match = identifier.globalMatch(generated); match.hasNext();) {
        const QString name = match.next().captured(0);
        if (!kept.contains(name) && !leftOut.match(name).hasMatch())
            names.insert(name);
    }
    QStringList poisoned = names.values();
    poisoned.sort();
    // Each of the class's own names must be among them, or the scan missed the point.
    for (const char* name : {"SimCamera", "Ptr", "pCamera", "GetWidth", "SetWidth", "GetWidthFeature",
                             "m_WidthFeature", "PixelFormatEnum", "PixelFormat_Mono8", "GainEnum", "AcquisitionStart",
                             "value", "feature", "result", "pFeature", "nValue", "KPX", "FeaturePtr", "get",
                             "string", "GetFeatureByName", "LrxErrorType"})
        ASSERT_TRUE(poisoned.contains(name)) << name;

    QString poison = "#include \"LorixCPP/LorixCPP.h\"\n#include <string>\n";
    for (const QString& name : poisoned)
        poison += "#define " + name + " @\n";
    const QString unit = m_Dir.filePath("Poisoned.cpp");
    ASSERT_NO_FATAL_FAILURE(WriteUnit(unit, poison, {"SimCamera.cpp"}, poisoned));
    CompileEverywhere(unit, {"-I", m_Dir.path()});
}
