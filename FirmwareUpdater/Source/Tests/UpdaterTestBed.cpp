/*
 * Lets the updater's tests run the API and the Qt code over simulated cameras, without hardware.
 * SetUp creates the simulated system, AddCamera plugs cameras into it, and StartApi hands it to
 * the one LorixSystem instance; CameraFor and ItemFor look cameras up there and so need a started
 * API. The started flag tells TearDown whether a shutdown is still due. WaitFor runs the event
 * loop in the calling thread, which is also what delivers listing results to a window.
 * ModalAnswers answers dialogs from a timer, because the code that opened one is blocked until it
 * closes.
 */
#include "UpdaterTestBed.h"

#include "KPX/FirmwareTools/FirmwareManager/FirmwareManager.h"
#include "ClassApiSimulator/DeviceFeatures.h"
#include "LorixCPP/LorixCPP.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <chrono>
#include <deque>
#include <thread>

namespace UpdaterTesting {

// Creates the application once and leaves it alive until the process ends. QApplication keeps
// references to argc and argv, so these have to be static.
void EnsureApplication()
{
    if (QApplication::instance())
        return;
    // Qt reads the variable while the application is constructed, so it has to be set before. A
    // platform chosen by the caller is kept.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "FirmwareUpdaterTest";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

bool WaitFor(const std::function<bool()>& condition)
{
    // A listing or an upload takes well under a second, but a sanitizer build on
    // two loaded cores can take many times that.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        // Returns at once if no event is waiting, so the sleep after it keeps the loop from using
        // a whole core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look, because the events handled in the final round may have made the condition
    // true.
    return condition();
}

std::string InterfaceName(LrxInterfaceType type)
{
    switch (type) {
    case LrxInterfaceEthernet:
        return "GigEVision";
    case LrxInterfaceCL:
        return "CameraLink";
    default:
        return "USB3Vision";
    }
}

TestSet UpdateSet(LrxInterfaceType type, const std::string& version)
{
    TestSet set;
    set.interfaceName = InterfaceName(type);
    // Fits the cameras of AddCamera: A1 is the firmware id they all report, and NV-1 is the model
    // the tests use.
    set.compatibilities = {{"NV-1", "A1"}};
    // Parts missing from the text stay 0, so "1.4" would give 1.4.0.
    unsigned int a = 0, b = 0, c = 0;
    std::sscanf(version.c_str(), "%u.%u.%u", &a, &b, &c);
    set.version = KPX::Tools::Version(a, b, c);
    set.releaseID = 0;
    // Interface and version are part of the names, so sets that differ in either can share a
    // container.
    set.name = "Set-" + set.interfaceName + "-" + version + ".xml";
    set.description = "Firmware " + version + " for " + set.interfaceName;
    set.files[0].name = "Firmware-" + set.interfaceName + "-" + version + ".bin";
    set.files[0].content = "image " + version;
    set.creationTimestamp = boost::posix_time::ptime(boost::gregorian::date(2016, 3, 4),
                                                      boost::posix_time::time_duration(9, 41, 7));
    return set;
}

struct ModalAnswers::Timer
{
    QTimer timer;
    std::deque<Answer> answers;
    // A QPointer becomes null when its dialog is deleted, so a later dialog that happens to get
    // the same address is not taken for one already answered.
    QPointer<QWidget> last;
};

ModalAnswers::ModalAnswers() : m_pTimer(new Timer)
{
    m_pTimer->timer.setInterval(10);
    QObject::connect(&m_pTimer->timer, &QTimer::timeout, [this] {
        QWidget* modal = QApplication::activeModalWidget();
        // The timer fires again while a dialog is open, so one that was already handled is passed
        // over, as is one not yet visible.
        if (!modal || modal == m_pTimer->last.data() || !modal->isVisible())
            return;
        QString text;
        if (QMessageBox* box = qobject_cast<QMessageBox*>(modal))
            text = box->text();
        // Noted before any answer, so unexpected dialogs are listed too, for example as
        // "QMessageBox: " and the text. Other dialogs have an empty text here.
        shown << QString(modal->metaObject()->className()) + ": " + text;
        m_pTimer->last = modal;
        if (m_pTimer->answers.empty()) {
            // Unexpected: close it, so that the test fails instead of hanging.
            if (QDialog* dialog = qobject_cast<QDialog*>(modal))
                dialog->done(0);
            return;
        }
        const Answer answer = m_pTimer->answers.front();
        // Removed before it runs, so a dialog that this answer opens gets the next one.
        m_pTimer->answers.pop_front();
        // Later, so that a dialog the answer opens does not run inside this timer.
        QPointer<QWidget> target(modal);
        QTimer::singleShot(0, [answer, target] {
            if (target)
                answer(target.data());
        });
    });
    m_pTimer->timer.start();
}

// Defined here because deleting a Timer needs the complete type.
ModalAnswers::~ModalAnswers() = default;

void ModalAnswers::Add(const Answer& answer)
{
    m_pTimer->answers.push_back(answer);
}

ModalAnswers::Answer ModalAnswers::Press(int standardButton)
{
    return [standardButton](QWidget* widget) {
        QMessageBox* box = qobject_cast<QMessageBox*>(widget);
        ASSERT_NE(box, nullptr);
        QAbstractButton* button = box->button(static_cast<QMessageBox::StandardButton>(standardButton));
        ASSERT_NE(button, nullptr);
        button->click();
    };
}

void UpdaterTestBed::SetUp()
{
    EnsureApplication();
    system = std::make_shared<KPX::LrxAPI::Simulator::SimulatedSystem>();
}

void UpdaterTestBed::TearDown()
{
    // Skipped when the API was never started, or when a test has shut it down and cleared the
    // flag.
    if (started) {
        EXPECT_EQ(KPX::LrxAPI::LorixSystem::GetInstance().Shutdown(), LrxErrorSuccess);
    }
    started = false;
    system->JoinHelpers();
}

std::shared_ptr<KPX::LrxAPI::Simulator::SimulatedCamera> UpdaterTestBed::AddCamera(const CameraPlan& plan)
{
    auto camera = KPX::LrxAPI::Simulator::SimulatedSystem::MakeCamera(plan.id, plan.interfaceType);
    KPX::LrxAPI::Simulator::DeviceIdentity identity;
    identity.vendorName = "Norvane Imaging";
    identity.modelName = plan.model;
    identity.serialNumber = plan.serialNumber;
    identity.userId = plan.userId;
    identity.currentFirmwareVersion = plan.firmwareVersion;
    identity.currentFirmwareId = "A1";
    identity.supportedFirmwareIds = "A1";
    KPX::LrxAPI::Simulator::AddDeviceFeatures(*camera, identity);
    camera->AddFileAccess({"Firmware", "UserData"}, 1, 64, true);
    // The action runs at a later reset, when the plan may be gone, so it holds its own copy of the
    // version. A reset thus shows up as a changed firmware version.
    const std::string after = plan.versionAfterReset;
    camera->SetCommandAction("DeviceReset", [after](KPX::LrxAPI::Simulator::SimulatedCamera& c) {
        c.ChangeText("DeviceFirmwareVersion", after);
    });
    // Only cameras of the matching interface get these transport settings; USB cameras have
    // neither group.
    if (plan.interfaceType == LrxInterfaceEthernet) {
        camera->AddInteger("GVCPCmdTimeout", 200, 10, 10000);
        camera->AddInteger("GVCPCmdRetries", 3, 0, 10);
    }
    if (plan.interfaceType == LrxInterfaceCL) {
        camera->AddInteger("DeviceBaudRateSwitchConfirmTimeout", 300, 0, 4294967295LL);
        camera->AddEnumeration("DeviceSerialPortBaudRate", {{"Baud9600", 9600, true}, {"Baud230400", 230400, true}},
                               "Baud9600");
    }
    // Plugged in last, so the system never lists a camera whose features are incomplete. The
    // returned pointer lets a test go on changing it.
    system->Plug(camera);
    return camera;
}

void UpdaterTestBed::StartApi()
{
    // If this fails, the function returns with started still false, and TearDown does not shut
    // down an API that is not up.
    ASSERT_EQ(KPX::LrxAPI::LorixSystem::GetInstance().Startup(system), LrxErrorSuccess);
    started = true;
}

std::string UpdaterTestBed::Container(const TestPackage& plan, const std::string& name)
{
    const std::string path = directory.Path(name);
    KPX::FirmwareTools::Testing::WriteContainer(path, plan);
    return path;
}

KPX::LrxAPI::CameraPtr UpdaterTestBed::CameraFor(const std::string& id)
{
    KPX::LrxAPI::CameraPtr camera;
    // ASSERT cannot be used in a function that returns a value, so a failed lookup is recorded and
    // the pointer is returned as it is. ItemFor checks it for that reason.
    EXPECT_EQ(KPX::LrxAPI::LorixSystem::GetInstance().GetCameraByID(id.c_str(), camera), LrxErrorSuccess);
    return camera;
}

DeviceItemPtr UpdaterTestBed::ItemFor(const std::string& id)
{
    const KPX::LrxAPI::CameraPtr camera = CameraFor(id);
    if (!camera)
        return DeviceItemPtr();
    // Open only while its information is read, so the item starts out with a closed camera.
    EXPECT_EQ(camera->Open(LrxAccessModeFull), LrxErrorSuccess);
    const KPX::FirmwareTools::FirmwareManager::FirmwareManager manager;
    const auto info = manager.GetDeviceInfo(camera);
    camera->Close();
    return DeviceItemPtr(new DeviceItem(camera, info));
}

} // namespace UpdaterTesting
