// The window over a simulated camera: listing, reading the features, the
// options tab, settings and a run.
#include "ClassGenTestSupport.h"
#include "CppClassGenerator.h"
#include "ErrorCodeToMessage.h"
#include "JavaClassGenerator.h"
#include "ListedCamera.h"
#include "LorixClassGenerator.h"
#include "TextEditIoDevice.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace ClassGenTest;

TEST(ErrorTexts, KnownAndUnknownCodes)
{
    EXPECT_EQ(ErrorCodeToMessage(0), "No error.");
    EXPECT_EQ(ErrorCodeToMessage(-19), "A multiple registers reads or writes was partially completed.");
    EXPECT_EQ(ErrorCodeToMessage(-20), "<unknown>");
    EXPECT_EQ(ErrorCodeToMessage(1), "<unknown>");
}

// The Java back-end generates nothing: a run that does nothing makes it concrete.
class JavaForm : public JavaClassGenerator
{
public:
    void Run(const char*, bool, const FeatureInfos&) override {}
};

TEST(JavaBackend, ClassNameKeptAsGiven)
{
    App();
    QWidget parent;
    JavaForm java;
    java.SetupUi(&parent);
    java.SetCameraName("Cam X-1");
    EXPECT_EQ(java.m_ui.m_editClassName->text(), "Cam X-1");
    EXPECT_EQ(java.m_ui.m_editClassFileName->text(), "Cam X-1.java");
    EXPECT_TRUE(java.OptionsValid());
}

class Window : public SimulatedApi
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SimulatedApi::SetUp());
        ASSERT_TRUE(m_Settings.isValid());
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_Settings.path());
    }
    QTemporaryDir m_Settings;
};

TEST_F(Window, ListsReadsAndRuns)
{
    m_Camera->AddInteger("Width", 640, 8, 4096, 8, "ImageFormatControl");
    m_Camera->AddEnumeration("PixelFormat", {{"Mono8", 1}}, "Mono8", "ImageFormatControl");
    m_Camera->AddCommand("AcquisitionStart", "AcquisitionControl");
    ASSERT_NO_FATAL_FAILURE(ReadFeatures());
    QTemporaryDir out;
    {
        LorixClassGenerator window;
        auto& ui = window.ui;
        ASSERT_EQ(ui.m_twOptions->count(), 1);
        EXPECT_EQ(ui.m_twOptions->tabText(0), "C++");
        EXPECT_EQ(ui.m_editDestinationFolder->text(), "");
        EXPECT_FALSE(ui.m_cbOverwriteFiles->isChecked());
        ASSERT_EQ(ui.m_listBoxCameras->count(), 1);
        EXPECT_TRUE(ui.m_messages->toPlainText().contains("1 cameras found."));
        EXPECT_FALSE(ui.m_btnRun->isEnabled());

        ui.m_listBoxCameras->setCurrentRow(0);
        const QString log = ui.m_messages->toPlainText();
        EXPECT_TRUE(log.contains("... done, 3 features in 2 categories and 1 enums found.")) << log.toStdString();
        CppClassGenerator* cpp = window.findChild<CppClassGenerator*>();
        ASSERT_NE(cpp, nullptr);
        EXPECT_FALSE(cpp->m_ui.m_editClassName->text().isEmpty());
        EXPECT_EQ(cpp->m_ui.m_editGetterPrefix->text(), "Get");
        cpp->m_headerTemplateFileChooser->m_editDestinationFolder->setText(TEMPLATE_DIR "/CppTemplate.h");
        cpp->m_sourceTemplateFileChooser->m_editDestinationFolder->setText(TEMPLATE_DIR "/CppTemplate.cpp");
        EXPECT_FALSE(ui.m_btnRun->isEnabled());
        ui.m_editDestinationFolder->setText(out.filePath("missing"));
        EXPECT_FALSE(ui.m_btnRun->isEnabled());
        ui.m_editDestinationFolder->setText(out.path());
        ASSERT_TRUE(ui.m_btnRun->isEnabled());
        ui.m_btnRun->click();
        const QString name = cpp->m_ui.m_editClassName->text();
        EXPECT_TRUE(QFile::exists(out.filePath(name + ".h")));
        EXPECT_TRUE(QFile::exists(out.filePath(name + ".cpp")));
        EXPECT_TRUE(ui.m_messages->toPlainText().contains("    ... 3 method implementations written."));
        ui.m_cbOverwriteFiles->setChecked(true);
    }
    QSettings settings;
    EXPECT_EQ(settings.value("DestinationFolder").toString(), out.path());
    EXPECT_TRUE(settings.value("OverwriteFiles").toBool());
}

TEST_F(Window, CameraNameBecomesClassAndFileNames)
{
    QWidget parent;
    CppClassGenerator cpp;
    cpp.SetupUi(&parent);
    QStringList log;
    QObject::connect(&cpp, &ClassGeneratorBase::LogMessage, [&](const QString& line) { log << line; });
    cpp.SetCameraName("Cam X-1");
    EXPECT_EQ(cpp.m_ui.m_editClassName->text(), "Cam_X_1Camera");
    EXPECT_EQ(cpp.m_ui.m_editHeaderFileName->text(), "Cam_X_1Camera.h");
    EXPECT_EQ(cpp.m_ui.m_editSourceFileName->text(), "Cam_X_1Camera.cpp");
    EXPECT_EQ(log, QStringList({"Info: 'Cam X-1Camera' is not a valid C++ identifier -> changed to 'Cam_X_1Camera'!"}));
}

// A class name that the headers an application includes first, the implementation or the class
// itself already claim is changed as a feature's name would be, with a note in the log.
TEST_F(Window, ReservedClassNamesAreChanged)
{
    struct Case
    {
        const char* typed;
        const char* expected;
        QStringList log;
    };
    const QString reserved = "' is reserved (a name of common headers or one the class uses) -> changed to '";
    const Case cases[] = {
        {"MyCam", "MyCam", {}},
        {"None", "None_2", {"Info: 'None" + reserved + "None_2'!"}},
        {"EOF", "EOF_2", {"Info: 'EOF" + reserved + "EOF_2'!"}},
        {"Ptr", "Ptr_2", {"Info: 'Ptr" + reserved + "Ptr_2'!"}},
        {"VMIN", "VMIN_2", {"Info: 'VMIN" + reserved + "VMIN_2'!"}},
        // Types at global scope, and the families that Qt and POSIX keep for theirs.
        {"Window", "Window_2", {"Info: 'Window" + reserved + "Window_2'!"}},
        {"QObject", "QObject_2", {"Info: 'QObject" + reserved + "QObject_2'!"}},
        {"pid_t", "pid_t_2", {"Info: 'pid_t" + reserved + "pid_t_2'!"}},
        {"QuickCam", "QuickCam", {}},
        // M_PI_2 is a macro as well.
        {"M_PI", "M_PI_3", {"Info: 'M_PI" + reserved + "M_PI_3'!"}},
        {"class", "class_", {"Info: 'class' is not a valid C++ identifier -> changed to 'class_'!"}},
        // The class stands at global scope, where a leading underscore is the implementation's.
        {"_x", "I_x", {"Info: '_x" + reserved + "I_x'!"}},
        {"_X", "I_X", {"Info: '_X" + reserved + "I_X'!"}},
        {"EOF x", "EOF_x_2",
         {"Info: 'EOF x' is not a valid C++ identifier -> changed to 'EOF_x'!", "Info: 'EOF_x" + reserved + "EOF_x_2'!"}},
    };
    QWidget parent;
    CppClassGenerator cpp;
    cpp.SetupUi(&parent);
    QStringList log;
    QObject::connect(&cpp, &ClassGeneratorBase::LogMessage, [&](const QString& line) { log << line; });
    for (const Case& c : cases) {
        log.clear();
        cpp.m_ui.m_editClassName->setText(c.typed);
        emit cpp.m_ui.m_editClassName->editingFinished();
        EXPECT_EQ(cpp.m_ui.m_editClassName->text().toStdString(), c.expected);
        EXPECT_EQ(cpp.m_ui.m_editHeaderFileName->text().toStdString(), std::string(c.expected) + ".h");
        EXPECT_EQ(log.join('\n').toStdString(), c.log.join('\n').toStdString());
    }
}

// The six options' edits, by settings key.
std::vector<std::pair<const char*, QLineEdit*>> StoredOptions(CppClassGenerator& cpp)
{
    return {{"GetterPrefix", cpp.m_ui.m_editGetterPrefix},
            {"GetterSuffix", cpp.m_ui.m_editGetterSuffix},
            {"SetterPrefix", cpp.m_ui.m_editSetterPrefix},
            {"SetterSuffix", cpp.m_ui.m_editSetterSuffix},
            {"HeaderTemplateFilePath", cpp.m_headerTemplateFileChooser->m_editDestinationFolder},
            {"SourceTemplateFilePath", cpp.m_sourceTemplateFileChooser->m_editDestinationFolder}};
}

// The six options go to their own keys of the group "CppClassGenerator" and come back from them;
// without stored settings each has its default.
TEST_F(Window, OptionsAreStoredUnderTheirKeysAndReadBack)
{
    QWidget parent;
    CppClassGenerator written;
    written.SetupUi(&parent);
    written.ReadSettings();
    const QString defaults[] = {"Get", "", "Set", "", CppClassGenerator::TemplateFolder() + "CppTemplate.h",
                                CppClassGenerator::TemplateFolder() + "CppTemplate.cpp"};
    QStringList keys;
    for (size_t i = 0; i < StoredOptions(written).size(); ++i) {
        const auto option = StoredOptions(written)[i];
        EXPECT_EQ(option.second->text(), defaults[i]) << option.first;
        option.second->setText(QString("value of ") + option.first);
        keys << option.first;
    }
    written.SetCameraName("Cam");
    written.WriteSettings();

    QSettings settings;
    settings.beginGroup("CppClassGenerator");
    keys.sort();
    EXPECT_EQ(settings.childKeys(), keys);  // the class and file names are never stored
    // A page of its own: a second set-up on one parent would leave its layout without an owner.
    QWidget readParent;
    CppClassGenerator read;
    read.SetupUi(&readParent);
    read.ReadSettings();
    for (const auto& option : StoredOptions(read)) {
        EXPECT_EQ(settings.value(option.first).toString(), QString("value of ") + option.first);
        EXPECT_EQ(option.second->text(), QString("value of ") + option.first);
    }
}

// Only the class name, the file names and the template paths ask the window to look at the options
// again; an empty class name makes them invalid.
TEST_F(Window, OptionsChangeWithNamesAndPathsAndNeedAClassName)
{
    QWidget parent;
    CppClassGenerator cpp;
    cpp.SetupUi(&parent);
    cpp.m_headerTemplateFileChooser->m_editDestinationFolder->setText(TEMPLATE_DIR "/CppTemplate.h");
    cpp.m_sourceTemplateFileChooser->m_editDestinationFolder->setText(TEMPLATE_DIR "/CppTemplate.cpp");
    cpp.SetCameraName("Cam");
    EXPECT_TRUE(cpp.OptionsValid());

    int changes = 0;
    QObject::connect(&cpp, &ClassGeneratorBase::OptionsChanged, [&] { ++changes; });
    for (QLineEdit* affix : {cpp.m_ui.m_editGetterPrefix, cpp.m_ui.m_editGetterSuffix, cpp.m_ui.m_editSetterPrefix,
                             cpp.m_ui.m_editSetterSuffix})
        affix->setText("x");
    EXPECT_EQ(changes, 0);

    cpp.m_ui.m_editClassName->setText("");
    emit cpp.m_ui.m_editClassName->editingFinished();
    EXPECT_GT(changes, 0);
    EXPECT_EQ(cpp.m_ui.m_editHeaderFileName->text(), ".h");
    EXPECT_EQ(cpp.m_ui.m_editSourceFileName->text(), ".cpp");
    EXPECT_FALSE(cpp.OptionsValid());
}

TEST(LogDevice, EachWriteIsOneParagraphOfExactlyItsBytes)
{
    App();
    QTextEdit edit;
    TextEditIoDevice device(&edit, nullptr);
    const char first[] = {'\xC3', '\xA4', 'x', 'y'};  // no terminator; "y" must not be read
    device.write(first, 3);
    device.write("second\n");
    EXPECT_EQ(edit.toPlainText(), QString::fromUtf8("\xC3\xA4x\nsecond"));
}

TEST_F(Window, FollowsCamerasThatComeAndGo)
{
    ASSERT_NO_FATAL_FAILURE(ReadFeatures());
    LorixClassGenerator window;
    ASSERT_EQ(window.ui.m_listBoxCameras->count(), 1);
    m_System->Plug(SimulatedSystem::MakeCamera("SIM-2"));
    QElapsedTimer timer;
    timer.start();
    while (window.ui.m_listBoxCameras->count() != 2 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(window.ui.m_listBoxCameras->count(), 2);
    EXPECT_TRUE(window.ui.m_messages->toPlainText().contains("2 cameras found."));
}

namespace {

// A camera bound to a listed one whose feature list cannot be read.
class UnlistableCamera : public KPX::LrxAPI::Camera
{
public:
    explicit UnlistableCamera(const KPX::LrxAPI::CameraPtr& listed) : KPX::LrxAPI::Camera(listed) {}

protected:
    LrxErrorType ListFeatures(std::vector<KPX::LrxAPI::FeaturePtr>&) override { return LrxErrorTimeout; }
};

// A camera bound to none: its name and serial number cannot be read.
class UnboundCamera : public KPX::LrxAPI::Camera
{
public:
    UnboundCamera() : KPX::LrxAPI::Camera(KPX::LrxAPI::CameraPtr()) {}
};

QStringList Rows(const QListWidget& list)
{
    QStringList rows;
    for (int i = 0; i < list.count(); ++i)
        rows << list.item(i)->text();
    return rows;
}

} // namespace

// A row holds the camera's name, a blank and its serial number in parentheses, read as Latin-1;
// an empty name leaves the blank, and a camera whose name cannot be read is "[NoName] ".
TEST_F(Window, CameraRowsHoldNameAndSerialNumber)
{
    m_System->Plug(std::make_shared<SimulatedCamera>(KPX::LrxAPI::CameraDescription{"SIM-2", "", "SN-2", "If", {}}));
    m_System->Plug(std::make_shared<SimulatedCamera>(
        KPX::LrxAPI::CameraDescription{"SIM-3", "Kamera \xC4", "S/3", "If", {}}));
    ASSERT_NO_FATAL_FAILURE(ReadFeatures());
    LorixClassGenerator window;
    QStringList rows = Rows(*window.ui.m_listBoxCameras);
    rows.sort();
    EXPECT_EQ(rows, QStringList({" (SN-2)", QString::fromUtf8("Kamera \xC3\x84 (S/3)"), "Simulated SIM-1 (SN-SIM-1)"}));
    EXPECT_EQ(CameraRowText(UnboundCamera()), "[NoName] ");
}

// The three failures of listing and reading, each with its reason; a camera whose features cannot
// be read is closed again and leaves no features behind, as is one whose features were read.
TEST_F(Window, ListingOpeningAndReadingFailuresAreLogged)
{
    ASSERT_NO_FATAL_FAILURE(ReadFeatures());
    LorixClassGenerator window;
    auto& ui = window.ui;
    ASSERT_EQ(ui.m_listBoxCameras->count(), 1);

    m_System->FailListing(LrxErrorTimeout);
    ui.m_btnRefresh->click();
    EXPECT_TRUE(ui.m_messages->toPlainText().endsWith("Unable to get camera list! Reason: Timeout during wait."))
        << ui.m_messages->toPlainText().toStdString();
    EXPECT_EQ(ui.m_listBoxCameras->count(), 0);
    m_System->FailListing(LrxErrorSuccess);
    ui.m_btnRefresh->click();
    ASSERT_EQ(ui.m_listBoxCameras->count(), 1);

    m_Camera->InjectFailure("", KPX::LrxAPI::Simulator::Access::Open, LrxErrorInvalidAccess);
    ui.m_listBoxCameras->setCurrentRow(0);
    EXPECT_TRUE(ui.m_messages->toPlainText().endsWith(
        "Unable to open camera! Reason: Operation is invalid with the current access mode."))
        << ui.m_messages->toPlainText().toStdString();
    EXPECT_FALSE(m_Camera->IsOpen());
    // Selected again, it opens, is read and closed.
    ui.m_listBoxCameras->clearSelection();
    ui.m_listBoxCameras->setCurrentRow(0);
    const QString log = ui.m_messages->toPlainText();
    EXPECT_TRUE(log.mid(log.lastIndexOf("Unable to open camera!"))
                    .contains("Reading features of camera 'Simulated SIM-1' ...\n"
                              "... done, 0 features in 0 categories and 0 enums found."))
        << log.toStdString();
    EXPECT_FALSE(m_Camera->IsOpen());

    KPX::LrxAPI::CameraPtr listed;
    ASSERT_EQ(LorixSystem::GetInstance().GetCameraByID("SIM-1", listed), LrxErrorSuccess);
    QStringList lines;
    std::string name;
    EXPECT_EQ(ReadCameraFeatures(KPX::LrxAPI::CameraPtr(new UnlistableCamera(listed)), m_Infos, name,
                                 [&](const QString& line) { lines << line; }),
              LrxErrorTimeout);
    EXPECT_EQ(lines, QStringList({"Reading features of camera 'Simulated SIM-1' ...",
                                "Unable to read camera features! Reason: Timeout during wait."}));
    EXPECT_FALSE(m_Camera->IsOpen());
    EXPECT_TRUE(m_Infos.m_featuresByCategory.empty());
}

// Only cameras plugged in (reason 0) or out (reason 1) make the list be built again: the observer
// passes on no other reason, nor does the window act on one.
TEST_F(Window, OnlyPluggedInAndOutReportsRebuildTheList)
{
    using KPX::LrxAPI::UpdateTriggerType;
    const UpdateTriggerType reasons[] = {UpdateTriggerType(0), UpdateTriggerType(1), UpdateTriggerType(2),
                                         UpdateTriggerType(3), UpdateTriggerType(-1)};
    CameraObserver observer;
    std::vector<UpdateTriggerType> passed;
    QObject::connect(&observer, &CameraObserver::CameraListChangedSignal,
                     [&](UpdateTriggerType reason) { passed.push_back(reason); });
    for (const UpdateTriggerType reason : reasons)
        observer.CameraListChanged(KPX::LrxAPI::CameraPtr(), reason);
    EXPECT_EQ(passed, std::vector<UpdateTriggerType>({UpdateTriggerType(0), UpdateTriggerType(1)}));

    ASSERT_NO_FATAL_FAILURE(ReadFeatures());
    LorixClassGenerator window;
    std::vector<int> listings;
    for (const UpdateTriggerType reason : reasons) {
        ASSERT_TRUE(QMetaObject::invokeMethod(&window, "OnCameraListChanged", Qt::DirectConnection,
                                              Q_ARG(KPX::LrxAPI::UpdateTriggerType, reason)));
        listings.push_back(window.ui.m_messages->toPlainText().count("1 cameras found."));
    }
    EXPECT_EQ(listings, std::vector<int>({2, 3, 3, 3, 3}));
}
