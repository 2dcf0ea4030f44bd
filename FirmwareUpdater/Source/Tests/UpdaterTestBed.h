// Tests of the GUI updater: a QApplication on the offscreen platform, the
// class-based API over simulated cameras that take firmware, signed test
// containers, and helpers that wait for queued signals and answer modal
// dialogs. GUI thread only.
#pragma once

#include "DeviceItem.h"
#include "FirmwareTestContainers.h"

#include "ClassApiSimulator/SimulatedSystem.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace UpdaterTesting {

using KPX::FirmwareTools::Testing::TestPackage;
using KPX::FirmwareTools::Testing::TestSet;
using KPX::FirmwareTools::Testing::TemporaryDirectory;

// The application of the test process (created once).
void EnsureApplication();

// Processes events until the condition holds (at most 60 s).
bool WaitFor(const std::function<bool()>& condition);

struct CameraPlan
{
    std::string id = "CAM-1";
    LrxInterfaceType interfaceType = LrxInterfaceEthernet;
    std::string model = "NV-1";
    std::string serialNumber = "SN100";
    std::string userId = "bench";
    std::string firmwareVersion = "1.2.0";
    // The version the camera reports after its DeviceReset.
    std::string versionAfterReset = "1.3.0";
};

// The interface name the firmware library gives the interface type.
std::string InterfaceName(LrxInterfaceType type);

// A set that fits CameraPlan's cameras of that interface, version 1.3.0.
TestSet UpdateSet(LrxInterfaceType type, const std::string& version = "1.3.0");

// Answers modal dialogs as they appear, in order: each answer gets the
// active modal widget. What was shown is recorded as "<class>: <text>".
class ModalAnswers
{
public:
    typedef std::function<void(QWidget*)> Answer;
    ModalAnswers();
    ~ModalAnswers();
    void Add(const Answer& answer);
    // Presses the button of a message box with that standard button.
    static Answer Press(int standardButton);
    QStringList shown;

private:
    struct Timer;
    std::unique_ptr<Timer> m_pTimer;
};

class UpdaterTestBed : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<KPX::LrxAPI::Simulator::SimulatedCamera> AddCamera(const CameraPlan& plan);
    void StartApi();
    // A signed container of the plan in the temporary directory.
    std::string Container(const TestPackage& plan, const std::string& name = "Firmware.lfx");
    // A DeviceItem for the listed camera (the camera is read like the
    // enumeration reads it).
    DeviceItemPtr ItemFor(const std::string& id);
    KPX::LrxAPI::CameraPtr CameraFor(const std::string& id);

    std::shared_ptr<KPX::LrxAPI::Simulator::SimulatedSystem> system;
    TemporaryDirectory directory;
    bool started = false;
};

} // namespace UpdaterTesting
