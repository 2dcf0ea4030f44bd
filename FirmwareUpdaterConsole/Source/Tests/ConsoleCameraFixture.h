// Tests of the console's camera flows: a front end with a container loaded
// from a signed file, simulated cameras unplugged again after each test.
#pragma once

#include "CaptureOutput.h"
#include "FirmwareTestContainers.h"
#include "FirmwareUpdaterConsole.h"
#include "SimulatedCameras.h"

#include <gtest/gtest.h>
#include <string>

namespace ConsoleTesting {

using namespace KPX::FirmwareTools::Testing;

const std::string kBorder(78, '-');
const std::string kBold(78, '=');
const std::string kFailure = "\n*** Error...";

inline TestSet PlannedSet(const std::string& name, const std::string& interfaceName,
                          const KPX::Tools::Version& version, const std::string& content)
{
    TestSet set;
    set.name = name + "/FirmwareSet.xml";
    set.interfaceName = interfaceName;
    set.version = version;
    set.compatibilities = {{name, "A1"}};
    set.releaseID = 0;
    set.files[0].name = name + ".bin";
    set.files[0].content = content;
    return set;
}

// Three sets: 1 an update and 2 a downgrade for the USB3 Vision cameras
// (running 1.2.0), 3 an update for the GigE Vision ones. Stored plain.
inline TestPackage ThreeSets()
{
    TestPackage plan;
    plan.sets = {PlannedSet("U13", "USB3Vision", KPX::Tools::Version(1, 3, 0), "usb image 1.3"),
                 PlannedSet("U11", "USB3Vision", KPX::Tools::Version(1, 1, 0), "usb image 1.1"),
                 PlannedSet("G13", "GigEVision", KPX::Tools::Version(1, 3, 0), "gige image 1.3")};
    return plan;
}

class ConsoleCameraTest : public ::testing::Test
{
protected:
    void Load(const TestPackage& plan)
    {
        m_Container = m_Directory.Path("container.lfc");
        WriteContainer(m_Container, plan);
        CaptureOutput quiet;
        ASSERT_EQ(m_Console.LoadFirmwarePackage(m_Container), 0);
    }
    void TearDown() override { UnplugAll(); }

    TemporaryDirectory m_Directory;
    std::string m_Container;
    FirmwareUpdaterConsole m_Console;
};

} // namespace ConsoleTesting
