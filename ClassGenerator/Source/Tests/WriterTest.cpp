/*
 * Checks the C++ generator against a simulated camera by comparing the text, counts and log lines
 * it yields with literal expectations. A test first adds features to m_Camera, then calls
 * ReadFeatures, and only then uses m_Infos, the feature table that the code under test takes as
 * input. From there one group of tests renders a single section into a string through
 * Writers::Write, while the other writes small templates into a temporary folder and runs the
 * template processor over them. Both hand over Collector(), and their messages are checked in
 * m_Log. The last test asks the name table directly, to bound the work it does.
 */
#include "ClassGenTestSupport.h"
#include "CppCodeWriter.h"
#include "CppTemplateProcessor.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <set>

using namespace ClassGenTest;

namespace {

// Literals such as "Cam1::GetWidth" and "out/Cam1.h" in the tests rest on this class name. The
// options come back by value, so a test can change its copy without touching another's.
CppOptions Cam1()
{
    return ClassOptions("Cam1");
}

// Opened without QIODevice::Text, so line endings reach the comparison as they are on disk. A file
// that cannot be opened reads as an empty string, so a missing output shows up as a mismatch with
// the expected text.
QString ReadFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// ASSERT_TRUE leaves only this helper, not the test that called it, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop as well. The file is closed on return, so the processor finds
// the whole text.
void WriteFile(const QString& path, const QString& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

} // namespace

class Writers : public SimulatedApi
{
protected:
    // The member pointer picks which section to write, so one helper serves all the writer's
    // methods of this signature. Each call builds a new writer over the same m_Infos, which lets a
    // test render the same features under different options. The count is overwritten by every
    // call.
    QString Write(int (CppCodeWriter::*write)(QTextStream&, int, const FeatureInfos&), int column, int& count,
                  const CppOptions& options = Cam1())
    {
        QString text;
        QTextStream out(&text);
        CppCodeWriter writer(options, Collector());
        count = (writer.*write)(out, column, m_Infos);
        out.flush();
        return text;
    }
};

TEST_F(Writers, GoldenOutputOfAWritableInteger)
{
    m_Camera->AddInteger("Width", 640, 8, 4096, 8, "ImageFormatControl");
    ASSERT_NO_FATAL_FAILURE(ReadFeatures());
    int count = 0;
    // Column 4 puts four blanks before each line of text but none on the empty lines. The count
    // stands for features, not methods: Width yields a getter, a setter and an accessor and still
    // counts as 1.
    EXPECT_EQ(Write(&CppCodeWriter::WriteMethodDeclarations, 4, count),
              "\n"
              "    // Category ImageFormatControl\n"
              "    LrxErrorType GetWidth (LrxInt64_t & value);\n"
              "    LrxErrorType SetWidth (LrxInt64_t value);\n"
              "    LrxErrorType GetWidthFeature (KPX::LrxAPI::FeaturePtr & feature);\n"
              "\n");
    EXPECT_EQ(count, 1);
    // Members are written without a category header or blank lines around them.
    EXPECT_EQ(Write(&CppCodeWriter::WriteVariableDeclarations, 2, count),
              "  KPX::LrxAPI::FeaturePtr m_WidthFeature;\n");
    // Getter and setter both go through GetWidthFeature, which looks the feature up by name once
    // and keeps it in m_WidthFeature. On a failed lookup the member is reset, so the next call
    // tries again instead of handing out a half-set pointer.
    EXPECT_EQ(Write(&CppCodeWriter::WriteMethodImplementations, 0, count),
              "\n"
              "// Category ImageFormatControl\n"
              "LrxErrorType Cam1::GetWidth (LrxInt64_t & value)\n{\n"
              "    LrxErrorType result;\n    KPX::LrxAPI::FeaturePtr pFeature;\n"
              "    result = GetWidthFeature (pFeature);\n    if (result != LrxErrorSuccess)\n        return result;\n"
              "    result = pFeature->GetValue (value);\n    return result;\n}\n"
              "LrxErrorType Cam1::SetWidth (LrxInt64_t value)\n{\n"
              "    LrxErrorType result;\n    KPX::LrxAPI::FeaturePtr pFeature;\n"
              "    result = GetWidthFeature (pFeature);\n    if (result != LrxErrorSuccess)\n        return result;\n"
              "    result = pFeature->SetValue (value);\n    return result;\n}\n"
              "LrxErrorType Cam1::GetWidthFeature (KPX::LrxAPI::FeaturePtr & feature)\n{\n"
              "    if (m_WidthFeature.get() == NULL)\n    {\n        LrxErrorType result;\n"
              "        result = GetFeatureByName (\"Width\", m_WidthFeature);\n"
              "        if (result != LrxErrorSuccess)\n        {\n            m_WidthFeature.reset();\n"
              "            return result;\n        }\n    }\n    feature = m_WidthFeature;\n"
              "    return LrxErrorSuccess;\n}\n\n");
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(m_Log.isEmpty());
}

// Entries come out by rising value: Mono8 (17301505) precedes Mono16 (17825799) although it was
// added second. An enumeration without entries still gets its typedef, because the methods name
// that type.
TEST_F(Writers, EnumerationsByValueAndCountedByConstant)
{
    m_Camera->AddEnumeration("PixelFormat", {{"Mono16", 17825799, true}, {"Mono8", 17301505, false}}, "Mono8");
    m_Camera->AddEnumeration("Empty", {}, "");
    ASSERT_NO_FATAL_FAILURE(ReadFeatures());
    int count = 0;
    EXPECT_EQ(Write(&CppCodeWriter::WriteEnumDeclarations, 4, count),
              "    typedef enum _EmptyEnum\n"
              "    {\n"
              "    } EmptyEnum;\n"
              "\n"
              "    typedef enum _PixelFormatEnum\n"
              "    {\n"
              "        PixelFormat_Mono8 = 17301505,\n"
              "        PixelFormat_Mono16 = 17825799\n"
              "    } PixelFormatEnum;\n"
              "\n");
    EXPECT_EQ(count, 2);
}

// The tag of an enumeration ("_" and its type name) is a name of its own: an enumeration whose
// type name would be another one's tag is numbered apart.
TEST_F(Writers, EnumerationTagsAreNamesOfTheirOwn)
{
    // Gain takes the type GainEnum and with it the tag _GainEnum. The type of _Gain would be that
    // same _GainEnum, so it becomes _Gain_2Enum with the tag __Gain_2Enum.
    m_Camera->AddEnumeration("Gain", {{"Low", 1}}, "Low");
    m_Camera->AddEnumeration("_Gain", {{"High", 2}}, "High");
    ASSERT_NO_FATAL_FAILURE(ReadFeatures());
    int count = 0;
    EXPECT_EQ(Write(&CppCodeWriter::WriteEnumDeclarations, 0, count).toStdString(),
              "typedef enum _GainEnum\n"
              "{\n"
              "    Gain_Low = 1\n"
              "} GainEnum;\n"
              "\n"
              "typedef enum __Gain_2Enum\n"
              "{\n"
              // (a leading underscore and a capital are the implementation's: numbered too)
              "    _Gain_2_High_2 = 2\n"
              "} _Gain_2Enum;\n"
              "\n");
    // The number must carry over into the method and its parameter type, or the declaration would
    // name a type that was never declared.
    EXPECT_TRUE(Write(&CppCodeWriter::WriteMethodDeclarations, 0, count)
                    .contains("LrxErrorType Get_Gain_2 (_Gain_2Enum & value);"));
}

// The macro guard saves, undefines and restores every name the class declares or uses: the
// class's, the template's and bodies' own, each feature's, and those of the class API and the
// standard library that it uses (but not NULL, which it needs as a macro); none that the
// implementation keeps (the compilers refuse to undefine their built-in macros) and not "defined".
// The names come back in the reverse order: g++ looks for each restored name from the last one
// saved, and took 9.5 s instead of 0.7 s for 60,000 names restored in the order they were saved.
TEST_F(Writers, MacroGuardCoversEveryNameTheClassDeclares)
{
    m_Camera->AddInteger("Width", 640, 8, 4096, 8, "ImageFormatControl");
    m_Camera->AddEnumeration("_Gain", {{"High", 2}}, "High");
    m_Camera->AddCommand("defined");
    ASSERT_NO_FATAL_FAILURE(ReadFeatures());
    // In the order of character codes, which is the order of output: capitals, then "_", then
    // small letters, so GetWidth, Get_Gain, GetdefinedFeature. "_GainEnum" is missing as a name
    // kept by the implementation, and "defined" is missing too, though names built from it, such
    // as m_definedFeature, are guarded.
    const QStringList guarded = {
        "Cam1", "Camera", "CameraPtr", "FeaturePtr", "GetFeatureByName", "GetValue", "GetWidth", "GetWidthFeature",
        "Get_Gain", "Get_GainFeature", "GetdefinedFeature", "KPX", "LrxAPI", "LrxErrorSuccess", "LrxErrorType",
        "LrxInt64_t", "Ptr", "RunCommand", "SetValue", "SetWidth", "Set_Gain", "UcharVector", "feature", "get",
        "m_WidthFeature", "m__GainFeature", "m_definedFeature", "nValue", "pCamera", "pFeature", "reset", "result",
        "shared_ptr", "std", "string", "value"};
    // Pushes are appended and pops prepended, so one pass over the list gives both expected texts,
    // the second in reverse.
    QString pushes, pops;
    for (const QString& name : guarded) {
        pushes += "  #pragma push_macro(\"" + name + "\")\n  #undef " + name + "\n";
        pops.prepend("#pragma pop_macro(\"" + name + "\")\n");
    }
    int count = 0;
    EXPECT_EQ(Write(&CppCodeWriter::WriteMacroPushes, 2, count).toStdString(), pushes.toStdString());
    // Counted by name, not by line: the 36 names here give 72 lines of pushes.
    EXPECT_EQ(count, guarded.size());
    EXPECT_EQ(Write(&CppCodeWriter::WriteMacroPops, 0, count).toStdString(), pops.toStdString());
    EXPECT_EQ(count, guarded.size());
}

TEST_F(Writers, TypesWithoutMethodsAndReadOnlyFeatures)
{
    m_Camera->AddCommand("AcquisitionStart", "Acq");
    m_Camera->AddInteger("Height", 480, 1, 1000, 1, "Acq");
    // Readable but not writable, so Height gets a getter and no setter.
    m_Camera->SetAccess("Height", true, false);
    ASSERT_NO_FATAL_FAILURE(ReadFeatures());
    int count = 0;
    const QString declarations = Write(&CppCodeWriter::WriteMethodDeclarations, 0, count);
    // A command and a read-only integer count as one each, however few methods they get.
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(declarations.contains("LrxErrorType AcquisitionStart ();\n"));
    EXPECT_FALSE(declarations.contains("SetAcquisitionStart"));
    EXPECT_TRUE(declarations.contains("LrxErrorType GetHeight (LrxInt64_t & value);\n"));
    EXPECT_FALSE(declarations.contains("SetHeight"));
}

// Both "a-b" and "a_b" turn into a_b, so one of them needs a number. The getter of FeatureByName
// and the command GetFeatureByName would both take the name of the function that the generated
// accessors call, so neither may have it.
TEST_F(Writers, CollidingAndReservedNamesStayApart)
{
    m_Camera->AddInteger("a-b", 1, 0, 9);
    m_Camera->AddInteger("a_b", 1, 0, 9);
    m_Camera->AddCommand("GetFeatureByName");
    m_Camera->AddBoolean("FeatureByName", false);
    m_Camera->AddCommand("", "");
    ASSERT_NO_FATAL_FAILURE(ReadFeatures());
    int count = 0;
    const QString declarations = Write(&CppCodeWriter::WriteMethodDeclarations, 0, count);
    // Five features were added, but the one without a name is skipped.
    EXPECT_EQ(count, 4);
    // The " (" ends the name, so this search finds neither Geta_b_2 nor the accessor
    // Geta_bFeature.
    EXPECT_EQ(declarations.count("LrxErrorType Geta_b ("), 1);
    EXPECT_EQ(declarations.count("LrxErrorType Geta_b_2 ("), 1);
    EXPECT_FALSE(declarations.contains("LrxErrorType GetFeatureByName ("));
    EXPECT_TRUE(m_Log.contains("Info: a feature without a name is skipped."));
    const QString bodies = Write(&CppCodeWriter::WriteMethodImplementations, 0, count);
    // The lookup needs the camera's own spelling, while the member uses the identifier. If the
    // pairs were swapped the class would still compile, but would read the wrong feature.
    EXPECT_TRUE(bodies.contains("GetFeatureByName (\"a-b\", m_a_bFeature);"));
    EXPECT_TRUE(bodies.contains("GetFeatureByName (\"a_b\", m_a_b_2Feature);"));
}

// Features of a type without methods (Unknown, None, or a code outside the known ones) keep their
// member but get no methods: each writer of methods reports each of them once, counts them not, and
// writes no header for a category that holds only such features.
TEST_F(Writers, FeaturesOfTypesWithoutMethodsAreReportedAndLeftOut)
{
    m_Camera->AddInteger("Width", 640, 8, 4096, 8, "Image");
    m_Camera->AddValueless("Mystery", LrxFeatureDataUnknown, "Image");
    m_Camera->AddValueless("Root", LrxFeatureDataNone, "Ignored");
    // A type code without a name of its own; the report shows it as "<unknown>".
    m_Camera->AddValueless("Future", 42, "Ignored");
    ASSERT_NO_FATAL_FAILURE(ReadFeatures());
    // Reports follow the order of output, by category and then by feature name: "Ignored" comes
    // before "Image", and Future before Root.
    const QStringList reports = {
        "Unknown feature type <unknown> detected! Feature Future will be ignored.",
        "Unknown feature type LrxFeatureDataNone detected! Feature Root will be ignored.",
        "Unknown feature type LrxFeatureDataUnknown detected! Feature Mystery will be ignored.",
    };
    int count = 0;
    EXPECT_EQ(Write(&CppCodeWriter::WriteMethodDeclarations, 0, count).toStdString(),
              "\n"
              "// Category Image\n"
              "LrxErrorType GetWidth (LrxInt64_t & value);\n"
              "LrxErrorType SetWidth (LrxInt64_t value);\n"
              "LrxErrorType GetWidthFeature (KPX::LrxAPI::FeaturePtr & feature);\n"
              "\n");
    EXPECT_EQ(count, 1);
    EXPECT_EQ(m_Log, reports);

    // Each writer of methods reports anew, so without clearing the log would hold six lines here
    // instead of three.
    m_Log.clear();
    const QString bodies = Write(&CppCodeWriter::WriteMethodImplementations, 0, count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(m_Log, reports);
    EXPECT_TRUE(bodies.startsWith("\n// Category Image\nLrxErrorType Cam1::GetWidth (")) << bodies.toStdString();
    // "Ignored" is the category of Root and Future; its absence shows that no header was written
    // for it.
    for (const char* absent : {"Ignored", "Mystery", "Root", "Future"})
        EXPECT_FALSE(bodies.contains(absent)) << absent;

    m_Log.clear();
    EXPECT_EQ(Write(&CppCodeWriter::WriteVariableDeclarations, 0, count).toStdString(),
              "KPX::LrxAPI::FeaturePtr m_FutureFeature;\n"
              "KPX::LrxAPI::FeaturePtr m_RootFeature;\n"
              "KPX::LrxAPI::FeaturePtr m_MysteryFeature;\n"
              "KPX::LrxAPI::FeaturePtr m_WidthFeature;\n");
    // All four features keep a member, so all four are counted here and nothing is reported.
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(m_Log.isEmpty());
}

// A feature named like the class, and member names that the chosen prefixes
// and suffixes would make meet, are each given once.
TEST_F(Writers, NamesMeetingTheClassOrEachOtherStayApart)
{
    // A command's method carries the feature's name without a prefix, so this one meets the class
    // name directly.
    m_Camera->AddCommand("Cam1");
    m_Camera->AddInteger("Width", 1, 0, 9);
    ASSERT_NO_FATAL_FAILURE(ReadFeatures());
    int count = 0;
    const QString declarations = Write(&CppCodeWriter::WriteMethodDeclarations, 0, count);
    // A method named like the class would be taken for a constructor.
    EXPECT_FALSE(declarations.contains("LrxErrorType Cam1 (")) << declarations.toStdString();
    EXPECT_TRUE(declarations.contains("LrxErrorType Cam1_2 ();")) << declarations.toStdString();

    // "Get" + "Width" + "Feature" is both the setter and the feature's accessor here.
    CppOptions setterLikeAccessor = Cam1();
    setterLikeAccessor.setterPrefix = "Get";
    setterLikeAccessor.setterSuffix = "Feature";
    // "m_" + "Width" + "Feature" is both the accessor and the member here.
    CppOptions accessorLikeMember = Cam1();
    accessorLikeMember.getterPrefix = "m_";
    // ... and both the getter and the member here.
    CppOptions getterLikeMember = Cam1();
    getterLikeMember.getterPrefix = "m_";
    getterLikeMember.getterSuffix = "Feature";
    // Picks out the name after a return type or a member's type. A parameter such as "FeaturePtr &
    // feature" does not match, since "&" is not a word character.
    const QRegularExpression declared(QStringLiteral("(?:LrxErrorType|FeaturePtr) (\\w+)"));
    for (const CppOptions& options : {setterLikeAccessor, accessorLikeMember, getterLikeMember}) {
        const QString methods = Write(&CppCodeWriter::WriteMethodDeclarations, 0, count, options) +
                                Write(&CppCodeWriter::WriteVariableDeclarations, 0, count, options);
        // The "(" or ";" after the name tells a method from a member, so a name used once as each
        // would pass here; the set of names below catches that.
        for (const char* name : {"GetWidthFeature (", "m_WidthFeature;", "m_WidthFeature ("})
            EXPECT_LE(methods.count(name), 1) << name << "\n" << methods.toStdString();
        // Cam1's command, accessor and member; Width's getter, setter, accessor and member.
        std::set<QString> names;
        for (auto match = declared.globalMatch(methods); match.hasNext();)
            names.insert(match.next().captured(1));
        // The set drops repeats, so any name given twice would leave fewer than seven.
        EXPECT_EQ(names.size(), 7u) << methods.toStdString();
    }
}

// Sets up one feature, Width, and the paths of both templates, but creates neither the template
// files nor the folder "out". Each test makes the ones it needs, which lets a test leave one out
// on purpose.
class Templates : public SimulatedApi
{
protected:
    void SetUp() override
    {
        // The base comes first because m_Camera is used right below.
        ASSERT_NO_FATAL_FAILURE(SimulatedApi::SetUp());
        ASSERT_TRUE(m_Dir.isValid());
        m_Camera->AddInteger("Width", 640, 8, 4096, 8, "ImageFormatControl");
        ASSERT_NO_FATAL_FAILURE(ReadFeatures());
        m_Options = Cam1();
        m_Options.headerTemplatePath = m_Dir.filePath("T.h");
        m_Options.sourceTemplatePath = m_Dir.filePath("T.cpp");
    }
    // Clearing the log first leaves only this run's messages, so a test may compare the whole log
    // or run twice.
    void Run(bool overwrite)
    {
        m_Log.clear();
        CppTemplateProcessor(m_Options, Collector()).Run(m_Dir.filePath("out"), overwrite, m_Infos);
    }
    // The folder and all files in it are removed when the fixture is destroyed.
    QTemporaryDir m_Dir;
    CppOptions m_Options;
};

TEST_F(Templates, MarkersNamesAndLog)
{
    QDir(m_Dir.path()).mkdir("out");
    // A block marker is expanded only where nothing but blanks precede it, and those blanks set
    // the column: eight here. After "x Cam1" it stays as plain text, while a name marker is
    // replaced anywhere. Text behind an expanded marker (" tail") is dropped, "\r\n" becomes "\n",
    // and the last line gains the line end it lacked.
    ASSERT_NO_FATAL_FAILURE(WriteFile(m_Options.headerTemplatePath,
                                      "#ifndef ### HEADER_FILE_MACRO_NAME ###\r\n"
                                      "x ### CLASS_NAME ### ### METHOD_DECLARATIONS ###\n"
                                      "        ### METHOD_DECLARATIONS ### tail\n"
                                      "plain"));
    ASSERT_NO_FATAL_FAILURE(
        WriteFile(m_Options.sourceTemplatePath, "#include \"### HEADER_FILE_NAME ###\"\n"));
    Run(false);
    EXPECT_EQ(ReadFile(m_Dir.filePath("out/Cam1.h")),
              "#ifndef LORIX_GENERATED_CLASS_Cam1\n"
              "x Cam1 ### METHOD_DECLARATIONS ###\n"
              "\n        // Category ImageFormatControl\n"
              "        LrxErrorType GetWidth (LrxInt64_t & value);\n"
              "        LrxErrorType SetWidth (LrxInt64_t value);\n"
              "        LrxErrorType GetWidthFeature (KPX::LrxAPI::FeaturePtr & feature);\n\n"
              "plain\n");
    EXPECT_EQ(ReadFile(m_Dir.filePath("out/Cam1.cpp")), "#include \"Cam1.h\"\n");
    const QString out = m_Dir.filePath("out");
    // The header is finished before the source is begun. Only an expanded block adds a line with a
    // count, so the source, with just a name marker, has none.
    EXPECT_EQ(m_Log, QStringList({"Processing header template file '" + m_Options.headerTemplatePath + "' ...",
                                  "Creating header file '" + out + "/Cam1.h' ...", "... done.",
                                  "    ... 1 method declarations written.", "... done.",
                                  "Processing source template file '" + m_Options.sourceTemplatePath + "' ...",
                                  "Creating source file '" + out + "/Cam1.cpp' ...", "... done.", "... done."}));
}

TEST_F(Templates, MacroGuardMarkers)
{
    QDir(m_Dir.path()).mkdir("out");
    ASSERT_NO_FATAL_FAILURE(WriteFile(m_Options.headerTemplatePath, "  ### PUSH_MACROS ###\nclass\n### POP_MACROS ###"));
    ASSERT_NO_FATAL_FAILURE(WriteFile(m_Options.sourceTemplatePath, ""));
    Run(false);
    const QString header = ReadFile(m_Dir.filePath("out/Cam1.h"));
    // The push marker stands at column 2, so its lines are indented by two; the pop marker stands
    // at column 0. Cam1 is the first name pushed and thus the last one popped, while "value" is
    // popped first.
    EXPECT_TRUE(header.startsWith("  #pragma push_macro(\"Cam1\")\n  #undef Cam1\n")) << header.toStdString();
    EXPECT_TRUE(header.contains("\nclass\n#pragma pop_macro(\"value\")\n")) << header.toStdString();
    EXPECT_TRUE(header.endsWith("#pragma pop_macro(\"Cam1\")\n")) << header.toStdString();
    // The 36 names of the macro guard test less the six that come from _Gain and "defined".
    EXPECT_TRUE(m_Log.contains("    ... 30 macro names pushed.")) << m_Log.join("\n").toStdString();
    EXPECT_TRUE(m_Log.contains("    ... 30 macro names popped.")) << m_Log.join("\n").toStdString();
}

TEST_F(Templates, ExistingOutputKeptWithoutOverwrite)
{
    QDir(m_Dir.path()).mkdir("out");
    ASSERT_NO_FATAL_FAILURE(WriteFile(m_Options.headerTemplatePath, "new"));
    ASSERT_NO_FATAL_FAILURE(WriteFile(m_Options.sourceTemplatePath, "new"));
    ASSERT_NO_FATAL_FAILURE(WriteFile(m_Dir.filePath("out/Cam1.h"), "old"));
    // Header and source are judged one by one: the existing header is refused and keeps "old", yet
    // the source is still written.
    Run(false);
    EXPECT_EQ(ReadFile(m_Dir.filePath("out/Cam1.h")), "old");
    EXPECT_EQ(ReadFile(m_Dir.filePath("out/Cam1.cpp")), "new\n");
    EXPECT_TRUE(m_Log.contains("Error: header file '" + m_Dir.filePath("out") +
                               "/Cam1.h' already exists and should not be overwritten!"));
    Run(true);
    EXPECT_EQ(ReadFile(m_Dir.filePath("out/Cam1.h")), "new\n");
}

TEST_F(Templates, NeverWritesOverItsTemplateOrOutsideTheFolder)
{
    QDir(m_Dir.path()).mkdir("out");
    // The template lies exactly where the header would go. As the run below allows overwriting,
    // only the check for the same file can keep it.
    m_Options.headerTemplatePath = m_Dir.filePath("out/Cam1.h");
    ASSERT_NO_FATAL_FAILURE(WriteFile(m_Options.headerTemplatePath, "### CLASS_NAME ###"));
    // From "out" this leads to escape.cpp in the folder above, which is the path tested below.
    m_Options.sourceFileName = "../escape.cpp";
    ASSERT_NO_FATAL_FAILURE(WriteFile(m_Options.sourceTemplatePath, "x"));
    Run(true);
    EXPECT_EQ(ReadFile(m_Options.headerTemplatePath), "### CLASS_NAME ###");
    EXPECT_FALSE(QFile::exists(m_Dir.filePath("escape.cpp")));
    EXPECT_TRUE(m_Log.contains("Error 'The output file is the template file' while creating header file!"));
    // Both errors appear in one run, so a refused header does not stop the source from being
    // tried.
    EXPECT_TRUE(m_Log.contains("Error 'The file name leaves the destination folder' while creating source file!"));
}

TEST_F(Templates, MissingTemplateAndMissingSubFolder)
{
    QDir(m_Dir.path()).mkdir("out");
    // The folder "sub" does not exist and is not made, so creating the source fails. The header
    // fails earlier, as its template was never written.
    m_Options.sourceFileName = "sub/Cam1.cpp";
    ASSERT_NO_FATAL_FAILURE(WriteFile(m_Options.sourceTemplatePath, "x"));
    Run(false);
    // Asserted first, as the lines below read entries 1 and 4. The wording between the quotes is
    // left open; only the start and the step that failed are checked.
    ASSERT_EQ(m_Log.size(), 5);
    EXPECT_TRUE(m_Log[1].startsWith("Error '") && m_Log[1].endsWith("' while reading header template file!"));
    EXPECT_TRUE(m_Log[4].startsWith("Error '") && m_Log[4].endsWith("' while creating source file!"));
}

// Feature names, and entry names of one enumeration, that all turn into one identifier are
// numbered apart at a cost that grows with their number, not with its square (a hostile
// description must not stall the generator): the table counts each candidate name it weighs.
TEST_F(Writers, NamesMeetingInOneIdentifierAreNumberedInLinearWork)
{
    // Three characters that each become "_": 32 * 32 * 32 names, of which these are distinct.
    const QString punctuation = QStringLiteral(" !\"#$%&'()*+,-./:;<=>?@[\\]^`{|}~");
    const int count = 1000;
    std::vector<KPX::LrxAPI::Simulator::SimulatedEntry> entries;
    for (int i = 0; i < count; ++i) {
        // The digits of i in base 32 pick the characters: i = 33 gives "!! ", and i = 999 gives
        // "'~ ". Up to 1023 the third is always a blank, so the 1000 names differ in the first
        // two, yet every one turns into Gain___.
        const QString tail = QString(punctuation[i % 32]) + punctuation[i / 32 % 32] + punctuation[i / 1024 % 32];
        m_Camera->AddInteger(("Gain" + tail).toStdString(), 0, 0, 1, 1, "Gains");
        entries.push_back({("Low" + tail).toStdString(), i, true});
    }
    m_Camera->AddEnumeration("Mode", entries, entries.front().name, "Modes");
    ASSERT_NO_FATAL_FAILURE(ReadFeatures());

    // Built directly instead of through a writer, because the test needs the table's own count of
    // candidates.
    const CppNameTable table(m_Infos, Cam1(), {});
    std::set<QString> getters;
    for (const KPX::LrxAPI::FeaturePtr& feature : m_Infos.m_featuresByCategory.at("Gains")) {
        const CppFeatureNames* names = table.Find(feature.get());
        ASSERT_NE(names, nullptr);
        getters.insert(names->getter);
    }
    // A getter given twice would leave the set smaller than 1000.
    EXPECT_EQ(getters.size(), size_t(count));
    const CppFeatureNames* mode = table.FindByName("Mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(std::set<QString>(mode->constants.begin(), mode->constants.end()).size(), size_t(count));
    // One candidate for each name and each constant, and a few more where a number is taken.
    EXPECT_LE(table.CandidatesWeighed(), size_t(3 * (count + 1 + count)));
}
