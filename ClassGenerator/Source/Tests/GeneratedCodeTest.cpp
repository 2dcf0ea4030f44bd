// The class written for a simulated camera, hostile feature names included,
// compiles against the class API's headers; built with the class API, it opens
// the camera and reads and writes its features.
#include "ClassGenTestSupport.h"
#include "CppClassGenerator.h"
#include "CppTemplateProcessor.h"
#include "GeneratedCodeCompiler.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <dlfcn.h>

using namespace ClassGenTest;

namespace {

// Compiles source after the headers an application commonly includes first; the compiler's output
// on failure.
QString CompileAfterApplicationHeaders(const ApplicationHeaders& headers, const QString& source)
{
    return Compile(headers.Flags() + QStringList{"-fsyntax-only", "-include", headers.Path(), source});
}

// Binds the generated class to a listed camera and goes through its features;
// every call's code and every value read goes into the report.
const char kDriver[] = R"(#include "SimCamera.h"

#include <sstream>
#include <string>

extern "C" __attribute__((visibility("default"))) void DriveGeneratedClass(const KPX::LrxAPI::CameraPtr& listed,
                                                                           std::string& report)
{
    std::ostringstream out;
    SimCamera::Ptr camera(new SimCamera(listed));
    out << "open " << camera->Open(LrxAccessModeFull);
    LrxInt64_t width = 0;
    out << ", width " << camera->GetWidth(width) << " " << width;
    out << ", set width " << camera->SetWidth(1024);
    out << ", width " << camera->GetWidth(width) << " " << width;
    double exposure = 0;
    out << ", set exposure " << camera->SetExposureTime(2500.5);
    out << ", exposure " << camera->GetExposureTime(exposure) << " " << exposure;
    bool reverse = false;
    out << ", set reverse " << camera->SetReverseX(true);
    out << ", reverse " << camera->GetReverseX(reverse) << " " << reverse;
    std::string user;
    out << ", set user " << camera->SetDeviceUserID("line 7");
    out << ", user " << camera->GetDeviceUserID(user) << " " << user;
    SimCamera::PixelFormatEnum format = SimCamera::PixelFormat_Mono8;
    out << ", set format " << camera->SetPixelFormat(SimCamera::PixelFormat_Mono16);
    out << ", format " << camera->GetPixelFormat(format) << " " << format;
    out << ", start " << camera->AcquisitionStart();
    out << ", close " << camera->Close();
    out << ", closed width " << camera->GetWidth(width);
    SimCamera unbound(KPX::LrxAPI::CameraPtr{});
    out << ", unbound " << unbound.Open(LrxAccessModeFull) << " " << unbound.GetWidth(width);
    report = out.str();
}
)";

} // namespace

TEST_F(SimulatedApi, GeneratedClassDrivesTheCameraItIsBoundTo)
{
    m_Camera->AddInteger("Width", 640, 8, 4096, 8, "ImageFormatControl");
    m_Camera->AddFloat("ExposureTime", 1000.0, 10.0, 100000.0, 0.5, "AcquisitionControl");
    m_Camera->AddBoolean("ReverseX", false, "ImageFormatControl");
    m_Camera->AddString("DeviceUserID", "bench", "DeviceControl");
    m_Camera->AddEnumeration("PixelFormat", {{"Mono8", 17301505}, {"Mono16", 17825799}}, "Mono8",
                             "ImageFormatControl");
    m_Camera->AddCommand("AcquisitionStart", "AcquisitionControl");
    ASSERT_NO_FATAL_FAILURE(ReadFeatures());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CppTemplateProcessor(TemplateOptions("SimCamera"), Collector()).Run(dir.path(), false, m_Infos);
    ASSERT_FALSE(m_Log.filter("Error").size() > 0) << m_Log.join("\n").toStdString();
    QFile driver(dir.filePath("Driver.cpp"));
    ASSERT_TRUE(driver.open(QIODevice::WriteOnly));
    driver.write(kDriver);
    driver.close();
    const QString library = dir.filePath("libSimCamera.so");
    const QString failure =
        Compile({"-shared", "-fPIC", "-fvisibility=hidden", "-I", dir.path(), dir.filePath("SimCamera.cpp"),
                 dir.filePath("Driver.cpp"), "-o", library, "-Wl,--no-undefined", LORIXCPP_LIBRARY});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    void* handle = dlopen(library.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    using Drive = void (*)(const KPX::LrxAPI::CameraPtr&, std::string&);
    auto drive = reinterpret_cast<Drive>(dlsym(handle, "DriveGeneratedClass"));
    ASSERT_NE(drive, nullptr) << dlerror();
    KPX::LrxAPI::CameraPtr listed;
    ASSERT_EQ(LorixSystem::GetInstance().GetCameraByID("SIM-1", listed), LrxErrorSuccess);
    std::string report;
    drive(listed, report);
    EXPECT_EQ(report, "open 0, width 0 640, set width 0, width 0 1024, set exposure 0, exposure 0 2500.5, "
                      "set reverse 0, reverse 0 1, set user 0, user 0 line 7, set format 0, format 0 17825799, "
                      "start 0, close 0, closed width -5, unbound -4 -4");
    // The listed camera and the generated object shared one camera: it is
    // closed now, and the writes reached the device.
    EXPECT_EQ(listed->Close(), LrxErrorDeviceNotOpen);
    EXPECT_EQ(m_Camera->Peek("Width").integer, 1024);
    EXPECT_EQ(m_Camera->Peek("DeviceUserID").text, "line 7");
    EXPECT_EQ(m_Camera->Journal().back(), "AcquisitionStart()");
    EXPECT_EQ(dlclose(handle), 0);
}

TEST_F(SimulatedApi, GeneratedClassCompiles)
{
    m_Camera->AddInteger("Width", 640, 8, 4096, 8, "ImageFormatControl");
    m_Camera->AddFloat("ExposureTime", 1000.0, 10.0, 100000.0, 0.5, "AcquisitionControl");
    m_Camera->AddBoolean("ReverseX", false, "ImageFormatControl");
    m_Camera->AddString("DeviceUserID", "bench", "DeviceControl");
    m_Camera->AddEnumeration("PixelFormat", {{"Mono8", 17301505}, {"Mono16", 17825799}, {"a b", -1}, {"a_b", 5}},
                             "Mono8", "ImageFormatControl");
    m_Camera->AddEnumeration("NoEntries", {}, "", "ImageFormatControl");
    m_Camera->AddCommand("AcquisitionStart", "AcquisitionControl");
    m_Camera->AddRaw("LUTData", {1, 2, 3}, "LUT\\");
    m_Camera->SetAccess("ReverseX", true, false);
    // Hostile names and categories.
    m_Camera->AddInteger("x\");\nsystem(\"rm -rf /\");//", 0, 0, 1, 1, "Evil\\");
    m_Camera->AddInteger("class", 0, 0, 1, 1, "Evil\n#error injected");
    m_Camera->AddCommand("typeof", "Evil");
    m_Camera->AddCommand("LrxErrorSuccess", "Evil");
    m_Camera->AddCommand("NULL", "Evil");
    m_Camera->AddInteger("Width ", 0, 0, 1, 1, "Evil");
    m_Camera->AddInteger("9lives", 0, 0, 1, 1, "Evil");
    m_Camera->AddBoolean("GetFeatureByName", false, "Evil");
    m_Camera->AddEnumeration("LrxInt64", {{"t", 1}}, "t", "Evil");
    m_Camera->AddEnumeration("E\xC3\x84", {{"\xC3\x9C", 1}}, "\xC3\x9C", "Evil");
    // The tag of Gain's enumeration is the type name of _Gain's.
    m_Camera->AddEnumeration("Gain", {{"Low", 1}}, "Low", "Evil");
    m_Camera->AddEnumeration("_Gain", {{"High", 1}}, "High", "Evil");
    m_Camera->AddString("", "nameless", "Evil");
    // Names the generated file declares, macros of the C library and of GNU mode, names C and
    // C++ reserve, and macros of headers an application includes before the class's (Qt's, the
    // system's, and its own TRUE, FALSE and DEBUG): a command's value name stands bare in the
    // class, and so does an enumeration constant.
    for (const char* name :
         {"Ptr", "LORIX_GENERATED_CLASS_SimCamera", "SIMCAMERA_H", "errno", "EOF", "EINTR", "stdin", "assert", "linux", "unix", "__LINE__", "_Pragma",
          "INT8_C", "SIGINT", "LC_ALL", "signals", "slots", "emit", "foreach", "forever", "qDebug", "qApp", "Q_EMIT",
          "SIGNAL", "QT_VERSION", "QOBJECT_H", "QStringLiteral", "major", "minor", "makedev", "MAP_FAILED",
          "PROT_READ", "MADV_NORMAL", "PAGE_SIZE", "NBPG", "PATH_MAX", "NL_ARGMAX", "M_PI", "M_SQRT1_2",
          "QT_DEPRECATED_VERSION_5_15", "TRUE", "FALSE", "DEBUG",
          // X11's <X11/Xlib.h>, and <sys/param.h>, <netinet/in.h> (-O2), <signal.h>, <net/if.h>,
          // <sys/stat.h> and <fcntl.h> with their families.
          "None", "Bool", "Status", "Above", "Always", "Below", "Success", "KeyPress", "DisplayWidth", "MIN", "MAX",
          "howmany", "clrbit", "roundup", "NBBY", "ntohl", "ntohs", "htonl", "IN_CLASSA", "INADDR_ANY", "IPPROTO_TCP",
          "s6_addr", "sa_handler", "si_pid", "si_uid", "SA_RESTART", "SEGV_MAPERR", "NSIG", "ifr_name", "ifr_mtu",
          "IFF_UP", "IFNAMSIZ", "st_mtime", "st_atime", "S_IFMT", "S_IRUSR", "ACCESSPERMS", "O_RDONLY", "O_CLOEXEC",
          "F_GETFL", "AT_FDCWD", "R_OK",
          // <termios.h>, <sys/ioctl.h> and <X11/Xutil.h> with their families (X11's key symbols among them).
          "VMIN", "ICANON", "ECHO", "B9600", "CS8", "CR0", "TCSANOW", "TCGETS2", "CTRL", "TIOCGWINSZ", "TIOCM_DTR",
          "FIONREAD", "SIOCGIFMTU", "N_TTY", "IOC_IN", "TTYDEF_IFLAG", "XValue", "NormalState", "VisualIDMask",
          "IsKeypadKey", "XGetPixel", "XK_A", "XK_KP_1", "XK_KP"})
        m_Camera->AddCommand(name, "Reserved");
    m_Camera->AddEnumeration("PAGE", {{"SIZE", 1}, {"SHIFT", 2}}, "SIZE", "Reserved");
    // Constants numbered into X11's numbered key symbols.
    m_Camera->AddEnumeration("XK", {{"KP", 1}, {"braille_dots", 2}, {"Arabic", 3}}, "KP", "Reserved");
    // Characters compilers refuse in identifiers (numbers that are no digits, a digit of another
    // script first, a look-alike of "!", a letter newer than the compilers), characters outside
    // the Basic Multilingual Plane, and text that is not composed.
    for (const char* name : {"Cam\xC2\xB2", "Gain\xC2\xBD", "\xD9\xA3" "D_cam", "\xC7\x83", "a\xE0\xA1\xB0",
                             "\xF0\x9F\x98\x80" "Smile", "\xF0\x9D\x90\x80", "\xCC\x81x", "A\xCC\x88x"})
        m_Camera->AddCommand(name, "Unicode");
    m_Camera->AddEnumeration("Mode\xC2\xB3", {{"\xD9\xA3", 1}, {"\xF0\x9D\x90\x81", 2}}, "\xD9\xA3", "Unicode");
    ASSERT_NO_FATAL_FAILURE(ReadFeatures());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CppTemplateProcessor(TemplateOptions("SimCamera"), Collector()).Run(dir.path(), false, m_Infos);
    ASSERT_FALSE(m_Log.filter("Error").size() > 0) << m_Log.join("\n").toStdString();

    // Strict ISO mode on every compiler at hand.
    for (const QString& compiler : QString(CXX_COMPILERS).split('|', Qt::SkipEmptyParts)) {
        const QString failure =
            Compile({"-fsyntax-only", "-pedantic", "-I", dir.path(), dir.filePath("SimCamera.cpp")}, compiler);
        EXPECT_TRUE(failure.isEmpty()) << compiler.toStdString() << ": " << failure.toStdString();
    }

    const ApplicationHeaders headers(dir);
    if (!headers.Missing().isEmpty())
        GTEST_SKIP() << headers.Missing().toStdString();
    const QString afterQt = CompileAfterApplicationHeaders(headers, dir.filePath("SimCamera.cpp"));
    EXPECT_TRUE(afterQt.isEmpty()) << afterQt.toStdString();
}

// The class name stands in the include guard as well.
TEST_F(SimulatedApi, AClassNamedInAnyScriptCompiles)
{
    m_Camera->AddInteger("Width", 640, 8, 4096, 8, "ImageFormatControl");
    ASSERT_NO_FATAL_FAILURE(ReadFeatures());
    CppOptions options = TemplateOptions("SimCamera");
    options.className = QString::fromUtf8("\xCE\x90" "Camera");  // its capital is two characters
    options.headerFileName = "Greek.h";
    options.sourceFileName = "Greek.cpp";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CppTemplateProcessor(options, Collector()).Run(dir.path(), false, m_Infos);
    ASSERT_FALSE(m_Log.filter("Error").size() > 0) << m_Log.join("\n").toStdString();
    for (const QString& compiler : QString(CXX_COMPILERS).split('|', Qt::SkipEmptyParts)) {
        const QString failure =
            Compile({"-fsyntax-only", "-pedantic", "-I", dir.path(), dir.filePath("Greek.cpp")}, compiler);
        EXPECT_TRUE(failure.isEmpty()) << compiler.toStdString() << ": " << failure.toStdString();
    }
}

// Class names typed into the form: macros and types of the application's headers and of the class
// API's, a name whose include guard would be X11's own (X_H), two names that differ only in case,
// and one that is another class's guard, all in one program.
TEST_F(SimulatedApi, ClassesNamedLikeTheSystemsNamesCompileTogether)
{
    m_Camera->AddInteger("Width", 640, 8, 4096, 8, "ImageFormatControl");
    ASSERT_NO_FATAL_FAILURE(ReadFeatures());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ApplicationHeaders headers(dir);
    if (!headers.Missing().isEmpty())
        GTEST_SKIP() << headers.Missing().toStdString();
    QWidget parent;
    CppClassGenerator cpp;
    cpp.SetupUi(&parent);
    cpp.m_headerTemplateFileChooser->m_editDestinationFolder->setText(TEMPLATE_DIR "/CppTemplate.h");
    cpp.m_sourceTemplateFileChooser->m_editDestinationFolder->setText(TEMPLATE_DIR "/CppTemplate.cpp");
    QObject::connect(&cpp, &ClassGeneratorBase::LogMessage, [this](const QString& line) { m_Log << line; });
    QString program;
    for (const char* typed : {"None", "X", "Cam", "CAM", "EOF", "VMIN", "XValue", "Status", "Window", "Time", "QObject",
                              "QIODevice", "stat", "termios", "timespec", "FILE", "pid_t", "qint8",
                              "LrxFeatureDataType", "LORIX_GENERATED_CLASS_Cam"}) {
        cpp.m_ui.m_editClassName->setText(typed);
        emit cpp.m_ui.m_editClassName->editingFinished();
        cpp.Run(dir.path().toLocal8Bit().constData(), false, m_Infos);
        program += "#include \"" + cpp.Options().sourceFileName + "\"\n";
    }
    ASSERT_FALSE(m_Log.filter("Error").size() > 0) << m_Log.join("\n").toStdString();
    QFile all(dir.filePath("All.cpp"));
    ASSERT_TRUE(all.open(QIODevice::WriteOnly));
    all.write(program.toUtf8());
    all.close();
    const QString failure = CompileAfterApplicationHeaders(headers, all.fileName());
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
}
