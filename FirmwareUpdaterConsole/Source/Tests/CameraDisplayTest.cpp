// Camera listings and the sets that fit each camera, against simulated cameras.
#include "ConsoleCameraFixture.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace ConsoleTesting {
namespace {

namespace DeviceInfo = KPX::FirmwareTools::DeviceInfo;

// Runs the console's listing methods against simulated cameras and compares the captured output,
// mostly character by character. A test plugs cameras, loads a firmware package where sets matter,
// opens a CaptureOutput and calls m_Console; progress lines and tables are expected on standard
// output and failures on standard error. The expected texts also fix the order of the steps:
// information is collected first, the API is stopped, and then the result is printed.
class CameraDisplayTest : public ConsoleCameraTest
{
};

// All three cameras are opened, since the listing examines each one, but the foreign one gets no
// row. Rows are numbered by what is listed, so the third device becomes row 2.
TEST_F(CameraDisplayTest, TableListsCompatibleCamerasAfterStoppingTheApi)
{
    PlugFirmwareCamera("CAM-1", LrxInterfaceUsb, Identity("NV-1", "SN100"));
    PlugForeignCamera("OTHER-1");
    // These values test the column widths. The 16-character model name is cut to 15 characters
    // plus three dots and fills its 18 columns exactly.
    PlugFirmwareCamera("CAM-LONG-IDENTIFIER-20", LrxInterfaceEthernet,
                       Identity("A-model-name-16c", "SERIAL-LONGER-THAN-15", "7.1.26"));
    CaptureOutput capture;
    ASSERT_EQ(m_Console.ShowCameraInfo(), 0) << capture.Err();
    // The device ID is cut to 12 characters plus dots, but the serial number is printed whole: its
    // 21 characters overrun the 15 columns, and the firmware follows without a space. The last
    // version part is printed in hexadecimal, so 26 (16 + 10) appears as 1a.
    EXPECT_EQ(capture.Out(),
              "--> Starting Lorix...Success\n"
              "--> Get connected devices...Success\n"
              "\n    Found 3 devices...\n\n"
              "--> Open device 1...Success\n"
              "--> Open device 2...Success\n"
              "--> Open device 3...Success\n"
              "--> Stopping Lorix...Success\n"
              "\n"
              "#   Model name        Device ID             Serial No.     Device firmware     \n" +
                  kBorder +
                  "\n"
                  "1   NV-1              CAM-1                 SN100          1.2.0               \n"
                  "2   A-model-name-16...CAM-LONG-IDE...       SERIAL-LONGER-THAN-157.1.1a              \n"
                  "\n");
    EXPECT_EQ(capture.Err(), "");
}

// The two cases fail at different points. Without a camera the device search itself fails; with
// only a foreign one the search, the opening and the stop all succeed, and the empty result is
// reported afterwards.
TEST_F(CameraDisplayTest, NoCameraOrNoCompatibleCameraFails)
{
    {
        CaptureOutput capture;
        EXPECT_EQ(m_Console.ShowCameraInfo(), -1);
        EXPECT_NE(capture.Out().find("--> Get connected devices...Fail\n"), std::string::npos);
        EXPECT_NE(capture.Err().find(kFailure + "Could not find any connected device..."), std::string::npos);
    }
    PlugForeignCamera("OTHER-1");
    CaptureOutput capture;
    EXPECT_EQ(m_Console.ShowCameraInfo(), -1);
    EXPECT_NE(capture.Out().find("--> Open device 1...Success\n--> Stopping Lorix...Success\n"),
              std::string::npos);
    EXPECT_NE(capture.Err().find(kFailure + "No device found..."), std::string::npos);
}

// Level 1 gives four fields. Level 2 adds the serial number, manufacturer and user defined name,
// widens the label column and marks the heading as verbose.
TEST_F(CameraDisplayTest, DetailBlocksAtBothLevels)
{
    PlugFirmwareCamera("CAM-1", LrxInterfaceUsb, Identity("NV-1", "SN100"));
    {
        CaptureOutput capture;
        ASSERT_EQ(m_Console.ShowCameraInfo("CAM-1", 1), 0) << capture.Err();
        EXPECT_EQ(capture.Out(), "--> Starting Lorix...Success\n"
                                 "--> Get device infos...Success\n"
                                 "--> Stopping Lorix...Success\n"
                                 "\n Show information for device with id 'CAM-1':\n" +
                                     kBorder +
                                     "\n"
                                     " Model name  : NV-1\n"
                                     " Device ID   : CAM-1\n"
                                     " Interface   : USB3Vision\n"
                                     " Firmware    : 1.2.0\n" +
                                     kBorder + "\n\n");
    }
    CaptureOutput capture;
    // The list overload does not merge duplicates: the same ID twice gives two equal blocks,
    // within one start and stop of the API.
    ASSERT_EQ(m_Console.ShowCameraInfo(std::vector<std::string>{"CAM-1", "CAM-1"}, 2), 0) << capture.Err();
    const std::string block = "\n Show information for device with id 'CAM-1' [VERBOSE]:\n" + kBorder +
                              "\n"
                              " Model name        : NV-1\n"
                              " Device ID         : CAM-1\n"
                              " Serial            : SN100\n"
                              " Interface         : USB3Vision\n"
                              " Manufacturer      : Norvane Imaging\n"
                              " User defined name : bench\n"
                              " Firmware          : 1.2.0\n" +
                              kBorder + "\n\n";
    // Both blocks follow the stop line, so the information is complete before printing starts.
    EXPECT_EQ(capture.Out(), "--> Starting Lorix...Success\n"
                             "--> Get device infos...Success\n"
                             "--> Stopping Lorix...Success\n"
                             "\n" +
                                 block + block);
}

// A bad ID fails the whole call, for one ID and for a list. The step reports Fail, the reason goes
// to standard error, and no camera may stay open.
TEST_F(CameraDisplayTest, UnknownOrIncompatibleIdFailsAndShutsDown)
{
    PlugForeignCamera("OTHER-1");
    struct Case
    {
        std::vector<std::string> ids;
        std::string reason;
    };
    // The two overloads word the incompatible case differently, "Camera" for a single ID and
    // "Device" for a list. In the last case the foreign camera comes first, so its reason is
    // reported and not the unknown ID's.
    const Case cases[] = {
        {{"NOPE"}, "Could not open camera with id 'NOPE'"},
        {{"OTHER-1"}, "Camera with id 'OTHER-1' is incompatible with Firmware Updater"},
        {{"OTHER-1", "NOPE"}, "Device with id 'OTHER-1' is incompatible with Firmware Updater"},
    };
    for (const Case& c : cases) {
        CaptureOutput capture;
        // A single ID goes through the string overload and more than one through the vector
        // overload, so both paths are covered.
        const int result =
            c.ids.size() == 1 ? m_Console.ShowCameraInfo(c.ids[0], 1) : m_Console.ShowCameraInfo(c.ids, 1);
        EXPECT_EQ(result, -1);
        EXPECT_NE(capture.Out().find("--> Get device infos...Fail\n"), std::string::npos) << capture.Out();
        // The clean-up after a failure stops the API without the progress line of a normal stop.
        EXPECT_EQ(capture.Out().find("Stopping Lorix"), std::string::npos);
        EXPECT_NE(capture.Err().find(kFailure + c.reason), std::string::npos) << capture.Err();
        EXPECT_FALSE(Cameras().Find("OTHER-1")->IsOpen());
    }
    // The clean-up stopped the API: the next flow starts it again.
    CaptureOutput capture;
    // The result is still -1 because only the foreign camera is plugged; what counts here is the
    // start line checked next.
    EXPECT_EQ(m_Console.ShowCameraInfo(), -1);
    EXPECT_NE(capture.Out().find("--> Starting Lorix...Success\n"), std::string::npos);
}

// An empty list and a null pointer are refused by exceptions. The rest prints a hand-made device,
// without any camera, at a known level and at one beyond the two in use.
TEST_F(CameraDisplayTest, PrintChecksItsArguments)
{
    CaptureOutput capture;
    EXPECT_EQ(
        FailureOf([&] { m_Console.PrintDeviceInfo(std::vector<FirmwareUpdaterConsole::DeviceInfoPtr>()); }),
        "No device found");
    EXPECT_EQ(FailureOf([&] { m_Console.PrintDeviceInfo(FirmwareUpdaterConsole::DeviceInfoPtr(), 1); }),
              "Invalid device info object! Check device ID");
    // The ID has 20 letters, one more than is shown: the output keeps the first 19, A to S, and
    // adds three dots. No model name is set, so that line is left out.
    const auto device = boost::make_shared<DeviceInfo::DeviceInfo>("USB3Vision", "ABCDEFGHIJKLMNOPQRST");
    auto installed = boost::make_shared<DeviceInfo::FirmwareSet>();
    installed->SetVersion(KPX::Tools::Version(1, 2, 3));
    // A release ID of 0 gives no OEM text, so the version ends in " (ENG)" alone.
    installed->SetReleaseID(0);
    installed->SetEngineeringBuild(true);
    device->SetFirmwareSet(installed);
    m_Console.PrintDeviceInfo(device, 1);
    m_Console.PrintDeviceInfo(device, 3);
    // Level 3 adds neither heading nor fields, just the closing border, which is why a lone border
    // follows the level 1 block.
    EXPECT_EQ(capture.Out(), "\n Show information for device with id 'ABCDEFGHIJKLMNOPQRS...':\n" + kBorder +
                                 "\n Device ID   : ABCDEFGHIJKLMNOPQRS...\n Interface   : USB3Vision\n"
                                 " Firmware    : 1.2.3 (ENG)\n" +
                                 kBorder + "\n\n" + kBorder + "\n\n");
}

// A device may have no installed set at all. Both levels must then leave out the firmware line
// instead of printing an empty one or failing on the null set.
TEST_F(CameraDisplayTest, ADeviceWithoutInstalledFirmwareGetsNoFirmwareLine)
{
    CaptureOutput capture;
    const auto device = boost::make_shared<DeviceInfo::DeviceInfo>("USB3Vision", "CAM-9");
    m_Console.PrintDeviceInfo(device, 1);
    m_Console.PrintDeviceInfo(device, 2);
    EXPECT_EQ(capture.Out().find("Firmware"), std::string::npos) << capture.Out();
    // The narrow labels match the level 1 block, where the border must directly follow the
    // interface line.
    EXPECT_NE(capture.Out().find(" Device ID   : CAM-9\n Interface   : USB3Vision\n" + kBorder), std::string::npos)
        << capture.Out();
}

TEST_F(CameraDisplayTest, CompatibleSetsOfOneCamera)
{
    // A fatal assertion inside a helper returns from the helper alone; this wrapper makes the test
    // stop as well.
    ASSERT_NO_FATAL_FAILURE(Load(ThreeSets()));
    PlugFirmwareCamera("CAM-1", LrxInterfaceUsb, Identity("NV-1", "SN100"));
    CaptureOutput capture;
    ASSERT_EQ(m_Console.ShowFirmwareSetInfo("CAM-1", 1), 0) << capture.Err();
    // The camera runs 1.2.0, so 1.3.0 is an update and 1.1.0 a downgrade. The package's third set
    // is for another interface and is not counted. Level 1 shows index and version for each set.
    EXPECT_EQ(capture.Out(), "--> Starting Lorix...Success\n"
                             "--> Get compatiple firmware sets for device...Success\n"
                             "--> Stopping Lorix...Success\n"
                             "\n Show compatible firmware sets\n for device with id 'CAM-1':\n" +
                                 kBorder +
                                 "\n"
                                 " Model name      : NV-1\n"
                                 " Device ID       : CAM-1\n"
                                 " Serial          : SN100\n"
                                 " Interface       : USB3Vision\n"
                                 " Device firmware : 1.2.0\n" +
                                 kBorder + "\n\n" + kBold + "\n Compatible firmware sets found: 2\n" + kBold +
                                 "\n\n" + kBorder + "\n Index   : U13\n Version : 1.3.0\n" + kBorder +
                                 "\n\n" + kBorder + "\n Index   : U11\n Version : 1.1.0\n" + kBorder +
                                 "\n\n" + kBold + "\n FIRMWARE SET SUMMARY\n" + kBorder +
                                 "\n"
                                 " Firmware Set 1: 1.3.0, UPDATE\n"
                                 " Firmware Set 2: 1.1.0, DOWNGRADE\n" +
                                 kBold + "\n");
}

// The summary names no update or downgrade for an engineering build: its set text alone.
TEST_F(CameraDisplayTest, EngineeringBuildsShowNoTypeWordInTheSummary)
{
    // The first two sets become engineering builds, one of them with release ID 7. A plain fourth
    // set is added so that one line with a type word remains for comparison.
    TestPackage plan = ThreeSets();
    plan.sets[0].engineeringBuild = true;
    plan.sets[1].releaseID = 7;
    plan.sets[1].engineeringBuild = true;
    plan.sets.push_back(PlannedSet("U14", "USB3Vision", KPX::Tools::Version(1, 4, 0), "usb image 1.4"));
    ASSERT_NO_FATAL_FAILURE(Load(plan));
    PlugFirmwareCamera("CAM-1", LrxInterfaceUsb, Identity("NV-1", "SN100"));
    CaptureOutput capture;
    ASSERT_EQ(m_Console.ShowFirmwareSetInfo("CAM-1", 0), 0) << capture.Err();
    const std::string out = capture.Out();
    const std::string summary = kBold + "\n FIRMWARE SET SUMMARY\n" + kBorder + "\n";
    // The position is used as an offset below, so the test must stop here when the heading is
    // missing.
    ASSERT_NE(out.find(summary), std::string::npos) << out;
    std::vector<std::string> lines;
    std::istringstream rest(out.substr(out.find(summary) + summary.size()));
    // Collects the lines between the heading and the closing bold border, which ends the summary.
    for (std::string line; std::getline(rest, line) && line != kBold;)
        lines.push_back(line);
    // Sorting keeps the test independent of the order in which the sets are printed.
    std::sort(lines.begin(), lines.end());
    // The numbers are positions in the package, not a count of the fitting sets: the third set
    // does not fit a USB camera, so 4 follows 2.
    EXPECT_EQ(lines, (std::vector<std::string>{" Firmware Set 1: 1.3.0 (ENG)", " Firmware Set 2: 1.1.0 (OEM ID 7, ENG)",
                                               " Firmware Set 4: 1.4.0, UPDATE"}));
}

// The package holds one GigE set and the camera is a USB one, so nothing fits. The API is stopped
// successfully first, and the empty list is refused when it is to be printed.
TEST_F(CameraDisplayTest, CameraWithoutFittingSetFailsInThePrintStep)
{
    TestPackage plan;
    plan.sets = {PlannedSet("G13", "GigEVision", KPX::Tools::Version(1, 3, 0), "gige")};
    ASSERT_NO_FATAL_FAILURE(Load(plan));
    PlugFirmwareCamera("CAM-1", LrxInterfaceUsb, Identity("NV-1", "SN100"));
    CaptureOutput capture;
    EXPECT_EQ(m_Console.ShowFirmwareSetInfo("CAM-1", 2), -1);
    EXPECT_NE(capture.Out().find("--> Stopping Lorix...Success\n"), std::string::npos);
    EXPECT_NE(capture.Err().find(kFailure + "Invalid firmware set list! Check firmware container..."),
              std::string::npos);
}

// Covers a camera with two fitting sets, one with a single set, one with none and a foreign one.
// The indexes are one-based positions in the package.
TEST_F(CameraDisplayTest, TableOfCamerasWithTheirSetIndexes)
{
    ASSERT_NO_FATAL_FAILURE(Load(ThreeSets()));
    PlugFirmwareCamera("CAM-1", LrxInterfaceUsb, Identity("NV-1", "SN100"));
    PlugForeignCamera("OTHER-1");
    PlugFirmwareCamera("GIGE-1", LrxInterfaceEthernet, Identity("NV-2", "SN200"));
    const auto bare = PlugFirmwareCamera("BARE-1", LrxInterfaceUsb, Identity("NV-3", "SN300"));
    // Runs a firmware no set of the container is for.
    bare->ChangeText("DeviceFirmwareIDSelector", "Supported");
    // The selector written just before decides which ID entry this value goes to, so the two
    // writes must stay in this order.
    bare->ChangeText("DeviceFirmwareID", "Z9");
    CaptureOutput capture;
    ASSERT_EQ(m_Console.ShowFirmwareSetInfo(), 0) << capture.Err();
    const std::string out = capture.Out();
    const std::string table =
        "\n#   Model name        Device Id             Interface     FW set indices      \n" + kBorder + "\n";
    // The table must follow the stop line directly, with no camera work in between.
    ASSERT_NE(out.find("--> Get device infos...Success\n--> Stopping Lorix...Success\n" + table),
              std::string::npos)
        << out;
    const std::string rows = out.substr(out.find(table) + table.size());
    // Each row is searched from its model name on, so neither its number nor the order of the rows
    // matters.
    EXPECT_NE(rows.find("NV-1              CAM-1                 USB3Vision    1,2                 \n"),
              std::string::npos)
        << rows;
    EXPECT_NE(rows.find("NV-2              GIGE-1                GigEVision    3                   \n"),
              std::string::npos)
        << rows;
    // A compatible camera without a fitting set keeps its row, with 20 blanks in the index column.
    EXPECT_NE(rows.find("NV-3              BARE-1                USB3Vision                        \n"),
              std::string::npos)
        << rows;
    // The foreign camera is left out entirely, unlike the one that merely has no set.
    EXPECT_EQ(rows.find("OTHER-1"), std::string::npos);
}

} // namespace
} // namespace ConsoleTesting
