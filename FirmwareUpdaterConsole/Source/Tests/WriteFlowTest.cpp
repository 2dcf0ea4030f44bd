// The write and repair flows against simulated cameras, with containers signed
// by the test key and answers fed through standard input.
#include "ConsoleCameraFixture.h"
#include "KPX/FirmwareTools/FirmwarePackage/Encryption.h"

#include <algorithm>
#include <functional>

namespace ConsoleTesting {
namespace {

using KPX::LrxAPI::Simulator::Access;

// Starts each test with three sets loaded: 1 is the USB image 1.3, 2 the USB image 1.1 and 3 the
// GigE image 1.3. A test that needs other sets calls Load again, which replaces them.
class WriteFlowTest : public ConsoleCameraTest
{
protected:
    // A fatal failure inside Load would return from Load alone. The wrapper carries it over to
    // SetUp, so the test body is skipped.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Load(ThreeSets())); }
};

// Counts occurrences of a text; the search resumes one character after each hit, so overlapping
// ones would count too.
std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(WriteFlowTest, ChosenPlainSetIsWrittenAfterConfirmation)
{
    const auto camera = PlugFirmwareCamera("CAM-1", LrxInterfaceUsb, Identity("NV-1", "SN100"));
    // Has to be in place before the write, because an image is noted at the moment the file is
    // closed.
    const auto images = RecordImages(*camera);
    // "x" is no answer and brings the prompt up again, hence the two ">> " in the expected text.
    // The capital Y is accepted.
    CaptureOutput capture("x\nY\n");
    ASSERT_EQ(m_Console.WriteFirmware("CAM-1", 1, false), 0) << capture.Err();
    EXPECT_EQ(*images, std::vector<std::string>{"usb image 1.3"});
    // The reset comes last: nothing may be written to the camera after it.
    EXPECT_EQ(camera->Journal().back(), "DeviceReset()");
    EXPECT_FALSE(camera->IsOpen());
    const std::string out = capture.Out();
    // Searched as one piece, so the steps have to follow each other without gaps. The camera is
    // closed and the API stopped before the question is asked, so neither is held while the user
    // decides.
    EXPECT_NE(out.find("--> Starting Lorix...Success\n"
                       "--> Open device...Success\n"
                       "--> Check if device is compatible and get device infos...Success\n"
                       "--> Close device...Success\n"
                       "--> Get compatible firmware sets...Success\n"
                       "\n" +
                       kBorder + "\n    Found 2 compatible sets for device...\n" + kBorder +
                       "\n\n"
                       "--> Check if selected firmware set is valid...Success\n"
                       "--> Decrypt firmware set 1...Success\n"
                       "--> Create firmware update for selected set 1...Success\n"
                       "--> Stopping Lorix...Success\n"
                       "\n" +
                       kBold + "\n Do you want to proceed updating following firmware ? <y,n>\n" + kBorder +
                       "\n--> Firmware set 1 on CAM-1\n" + kBold + "\n\n>> >> "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("--> Execute firmware update on 'CAM-1' with set 1...\n"), std::string::npos) << out;
    EXPECT_NE(out.find("|##########| 100%\r"), std::string::npos);
    EXPECT_NE(out.find(" Firmware (old) : 1.2.0\n Firmware (new) : 1.3.0\n" + kBorder +
                       "\n Status         : SUCCESS\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(capture.Err(), "");
}

// The camera runs 1.2.0 and set 2 holds 1.1: a downgrade is allowed when the user names the set.
TEST_F(WriteFlowTest, ChosenDowngradeWithForceAsksNothing)
{
    const auto camera = PlugFirmwareCamera("CAM-1", LrxInterfaceUsb, Identity("NV-1", "SN100"));
    const auto images = RecordImages(*camera);
    CaptureOutput capture;
    ASSERT_EQ(m_Console.WriteFirmware("CAM-1", 2, true), 0) << capture.Err();
    EXPECT_EQ(*images, std::vector<std::string>{"usb image 1.1"});
    // No prompt may appear, as the force flag is set and the capture was given no input to answer
    // with.
    EXPECT_EQ(capture.Out().find(">> "), std::string::npos);
}

TEST_F(WriteFlowTest, ChosenSetRefusedWithoutWriting)
{
    const auto camera = PlugFirmwareCamera("CAM-1", LrxInterfaceUsb, Identity("NV-1", "SN100"));
    PlugForeignCamera("OTHER-1");
    const auto images = RecordImages(*camera);
    struct Case
    {
        std::string id;
        int index;
        std::string input;
        std::string failedStep; // empty: no step failed
        std::string reason;
    };
    // With three sets loaded, 0, 4 and -1 are out of range. Index 3 is in range but refused for
    // another reason: it is a GigE set and the camera is a USB one.
    const Case cases[] = {
        {"CAM-1", 0, "y\n", "Check if selected firmware set is valid",
         "Index is out of firmware package container range"},
        {"CAM-1", 4, "y\n", "Check if selected firmware set is valid",
         "Index is out of firmware package container range"},
        {"CAM-1", -1, "y\n", "Check if selected firmware set is valid",
         "Index is out of firmware package container range"},
        {"CAM-1", 3, "y\n", "Check if selected firmware set is valid",
         "Provided firmware set index is not valid"},
        {"OTHER-1", 1, "y\n", "Check if device is compatible and get device infos",
         "Device is not compatible with Firmware Updater"},
        {"NOPE", 1, "y\n", "Open device", "Could not open camera with id 'NOPE'"},
        {"CAM-1", 1, "N\n", "", "Application aborted by user"},
        // End of input at the prompt is a no.
        {"CAM-1", 1, "", "", "Application aborted by user"},
        {"CAM-1", 1, "what", "", "Application aborted by user"},
    };
    for (const Case& c : cases) {
        CaptureOutput capture(c.input);
        EXPECT_EQ(m_Console.WriteFirmware(c.id, c.index, false), -1) << c.reason;
        if (!c.failedStep.empty()) {
            // Exactly one failed step: the flow must stop at the first failure and the clean-up
            // after it must succeed.
            EXPECT_EQ(Count(capture.Out(), "Fail\n"), 1u);
            EXPECT_NE(capture.Out().find("--> " + c.failedStep + "...Fail\n"), std::string::npos)
                << capture.Out();
        }
        EXPECT_NE(capture.Err().find(kFailure + c.reason), std::string::npos) << capture.Err();
        // Without this line no job was started, whatever the reason for the refusal.
        EXPECT_EQ(capture.Out().find("Execute firmware update"), std::string::npos);
        EXPECT_FALSE(camera->IsOpen());
        // Checked in each row, because the compatibility check opens the foreign camera before it
        // can turn it down.
        EXPECT_FALSE(Cameras().Find("OTHER-1")->IsOpen());
    }
    // Checked after all rows together: none of the nine attempts may have closed an image on the
    // camera.
    EXPECT_TRUE(images->empty());
    // Every refusal left the API stopped: a write after them still works.
    CaptureOutput capture("y\n");
    EXPECT_EQ(m_Console.WriteFirmware("CAM-1", 1, false), 0) << capture.Err();
    EXPECT_EQ(images->size(), 1u);
}

TEST_F(WriteFlowTest, AllCamerasGetTheirBestUpdate)
{
    // Four cameras, two jobs: CAM-1 and GIGE-1 run 1.2.0 and need an update, OTHER-1 is not
    // compatible and CUR-1 already has 1.3.0.
    const auto usb = PlugFirmwareCamera("CAM-1", LrxInterfaceUsb, Identity("NV-1", "SN100"));
    PlugForeignCamera("OTHER-1");
    const auto gige = PlugFirmwareCamera("GIGE-1", LrxInterfaceEthernet, Identity("NV-2", "SN200"));
    const auto current = PlugFirmwareCamera("CUR-1", LrxInterfaceUsb, Identity("NV-1", "SN300", "1.3.0"));
    const auto usbImages = RecordImages(*usb);
    const auto gigeImages = RecordImages(*gige);
    const auto currentImages = RecordImages(*current);
    CaptureOutput capture("y\n");
    // Cameras that are passed over do not count as failures when the flow looks for cameras
    // itself, unlike the listed ones in a later test.
    ASSERT_EQ(m_Console.WriteFirmware(false), 0) << capture.Err();
    EXPECT_EQ(*usbImages, std::vector<std::string>{"usb image 1.3"});
    EXPECT_EQ(*gigeImages, std::vector<std::string>{"gige image 1.3"});
    EXPECT_TRUE(currentImages->empty());
    const std::string out = capture.Out();
    EXPECT_NE(out.find("\n--> Get connected devices...Success\n\n    Found 4 devices...\n"),
              std::string::npos)
        << out;
    // "Invalid" is the outcome of a check and not an error, so the run goes on with the next
    // camera and standard error stays empty.
    EXPECT_NE(out.find("    Evaluate device with id 'OTHER-1'...\n" + kBorder +
                       "\n--> Starting Lorix...Success\n--> Open device...Success\n"
                       "--> Check if device is compatible...Invalid\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("--> Check if device is compatible...Valid\n"), std::string::npos);
    // The camera already running 1.3.0: the current set and the downgrade are passed over.
    EXPECT_NE(out.find("--> Check firmware set 1...CURRENT\n--> Check firmware set 2...DOWNGRADE\n"
                       "--> Stopping Lorix...Success\n"),
              std::string::npos)
        << out;
    // The bold line directly after the second entry shows that the list holds no further job.
    EXPECT_NE(out.find("--> Firmware set 1 on CAM-1\n--> Firmware set 3 on GIGE-1\n" + kBold),
              std::string::npos)
        << out;
    EXPECT_EQ(Count(out, " Status         : SUCCESS\n"), 2u);
    EXPECT_EQ(capture.Err(), "");
}

// Having nothing to do is a success: the result is 0, no question is asked and no job heading
// appears.
TEST_F(WriteFlowTest, NoCameraNeedingAnUpdateEndsQuietly)
{
    PlugFirmwareCamera("CUR-1", LrxInterfaceUsb, Identity("NV-1", "SN300", "1.3.0"));
    CaptureOutput capture;
    EXPECT_EQ(m_Console.WriteFirmware(false), 0);
    EXPECT_EQ(capture.Out().find(">> "), std::string::npos);
    EXPECT_EQ(capture.Out().find("Write firmware sets to devices"), std::string::npos);
}

TEST_F(WriteFlowTest, UploadInterruptedInFirstJobWhileSecondSucceeds)
{
    // 40 bytes are more than one block, so the upload can break off in the middle of the image.
    const std::string image(40, 'i');
    TestPackage plan;
    plan.sets = {PlannedSet("U13", "USB3Vision", KPX::Tools::Version(1, 3, 0), image)};
    // Replaces the three sets loaded by SetUp.
    ASSERT_NO_FATAL_FAILURE(Load(plan));
    const auto first = PlugFirmwareCamera("CAM-1", LrxInterfaceUsb, Identity("NV-1", "SN100"));
    const auto second = PlugFirmwareCamera("CAM-2", LrxInterfaceUsb, Identity("NV-1", "SN101"));
    const auto secondImages = RecordImages(*second);
    // The second block of the image never reaches the first camera.
    first->InjectFailure("FileAccessBuffer", Access::Write, LrxErrorIO, 1, -1);
    CaptureOutput capture("y\n");
    // A job that failed makes the run fail.
    EXPECT_EQ(m_Console.WriteFirmware(std::vector<std::string>{"CAM-1", "CAM-2"}, false), -1);
    // The second camera must get the full image even though the job before it broke off.
    EXPECT_EQ(*secondImages, std::vector<std::string>{image});
    EXPECT_FALSE(first->IsOpen());
    // Fewer than 40 bytes arrived, so the failure did hit during the transfer and not after it.
    EXPECT_LT(first->FileData("Firmware").size(), image.size());
    const std::string out = capture.Out();
    const std::size_t failed = out.find(" Status         : FAIL\n Description    : ");
    const std::size_t succeeded = out.find(" Status         : SUCCESS\n");
    ASSERT_NE(failed, std::string::npos) << out;
    ASSERT_NE(succeeded, std::string::npos) << out;
    // The summary keeps the order of the given ids, so the failed CAM-1 stands before CAM-2.
    EXPECT_LT(failed, succeeded);
    EXPECT_NE(capture.Err().find(kFailure), std::string::npos);
}

TEST_F(WriteFlowTest, JobWithoutCameraOrSetFailsAloneAndCleansUp)
{
    const auto camera = PlugFirmwareCamera("CAM-1", LrxInterfaceUsb, Identity("NV-1", "SN100"));
    const auto images = RecordImages(*camera);
    // Write takes sets that are ready for use, so the test decrypts first, as the interactive
    // flows do before they ask. This set is then handed to the complete job.
    const auto set = m_Console.DecryptFirmwareSet(BuildSet(ThreeSets().sets[0]));
    // The first job lacks both camera and set, the second gets a camera id below but no set, and
    // the third is complete.
    std::vector<FlashJob> jobs = {FlashJob(), FlashJob(), FlashJob("CAM-1", set, 0)};
    jobs[1].SetDeviceId("CAM-1");
    CaptureOutput capture;
    EXPECT_FALSE(m_Console.Write(&jobs));
    EXPECT_EQ(jobs[0].GetStatus(), "FAIL");
    // With both missing, the camera is the one reported, so it is checked before the set.
    EXPECT_EQ(jobs[0].GetStatusDescription(), "No camera passed.");
    EXPECT_EQ(jobs[1].GetStatus(), "FAIL");
    EXPECT_EQ(jobs[1].GetStatusDescription(), "No firmware set passed.");
    EXPECT_EQ(jobs[2].GetStatus(), "SUCCESS") << capture.Err();
    EXPECT_EQ(*images, std::vector<std::string>{"usb image 1.3"});
    // The second and third jobs name the same camera. The failed one must leave it free, or the
    // next could not write to it.
    EXPECT_FALSE(camera->IsOpen());
}

TEST_F(WriteFlowTest, ListedCamerasThatCannotBeWrittenFailTheRun)
{
    PlugFirmwareCamera("CAM-1", LrxInterfaceUsb, Identity("NV-1", "SN100"));
    PlugForeignCamera("OTHER-1");
    // The bad id stands last in one list and first in the other, so neither position may keep
    // CAM-1 from being written. NOPE is not connected, OTHER-1 is connected but not compatible.
    const std::vector<std::vector<std::string>> lists = {{"CAM-1", "NOPE"}, {"OTHER-1", "CAM-1"}};
    for (const std::vector<std::string>& ids : lists) {
        CaptureOutput capture("y\n");
        // An id the user named has to be written, so one that cannot be makes the result -1
        // despite the success of the other.
        EXPECT_EQ(m_Console.WriteFirmware(ids, false), -1);
        // The camera that can be written still is.
        EXPECT_EQ(Count(capture.Out(), " Status         : SUCCESS\n"), 1u) << capture.Out();
    }
    CaptureOutput capture;
    // An empty list is an error here, while a search that finds no camera in need of an update
    // returns 0. The spelled-out type selects the overload for lists.
    EXPECT_EQ(m_Console.WriteFirmware(std::vector<std::string>(), false), -1);
    EXPECT_NE(capture.Err().find(kFailure + "List of devices to flash is empty..."), std::string::npos);
}

TEST_F(WriteFlowTest, AnswerNoRunsNoJob)
{
    const auto camera = PlugFirmwareCamera("CAM-1", LrxInterfaceUsb, Identity("NV-1", "SN100"));
    const auto images = RecordImages(*camera);
    // The braces hold character pointers. Declaring the loop variable as a string converts each
    // one for CaptureOutput.
    for (const std::string input : {"n\n", ""}) {
        CaptureOutput capture(input);
        EXPECT_EQ(m_Console.WriteFirmware(false), -1);
        EXPECT_NE(capture.Err().find(kFailure + "Application aborted by user"), std::string::npos);
        EXPECT_EQ(capture.Out().find("Execute firmware update"), std::string::npos);
    }
    EXPECT_TRUE(images->empty());
}

TEST_F(WriteFlowTest, PasswordProtectedSetNeedsItsPassword)
{
    TestPackage plan;
    plan.sets = {PlannedSet("U13", "USB3Vision", KPX::Tools::Version(1, 3, 0), "secret image")};
    plan.sets[0].key = KPX::FirmwareTools::FirmwarePackage::Encryption::DeriveKey("open sesame");
    // The package now holds one encrypted set, and the console has no passwords yet.
    ASSERT_NO_FATAL_FAILURE(Load(plan));
    const auto camera = PlugFirmwareCamera("CAM-1", LrxInterfaceUsb, Identity("NV-1", "SN100"));
    const auto images = RecordImages(*camera);
    {
        CaptureOutput capture("y\n");
        EXPECT_EQ(m_Console.WriteFirmware("CAM-1", 1, false), -1);
        // Decryption comes before the confirmation, so the "y" offered here does not help.
        EXPECT_NE(capture.Out().find("--> Decrypt firmware set 1...Fail\n"), std::string::npos);
        EXPECT_NE(capture.Err().find(kFailure + "Could not decrypt file"), std::string::npos);
    }
    CaptureOutput capture("y\n");
    // The console keeps this list for later calls. The first entry does not fit, and the second
    // must still be tried.
    m_Console.SetPasswordList({"wrong", "open sesame"});
    EXPECT_EQ(m_Console.WriteFirmware("CAM-1", 1, false), 0) << capture.Err();
    // The camera receives the decrypted image, not the encrypted bytes from the container.
    EXPECT_EQ(*images, std::vector<std::string>{"secret image"});
}

// Raised for the repair and left so: after its reset the camera may be gone.
TEST_F(WriteFlowTest, RepairRaisesGigECommandSettingsAndLeavesThemRaised)
{
    const auto camera = PlugFirmwareCamera("GIGE-1", LrxInterfaceEthernet, Identity("NV-2", "SN200"));
    const auto images = RecordImages(*camera);
    struct Case
    {
        int index;
        int result;
        std::string image;
    };
    // Set 1 is for USB3 Vision cameras: the firmware manager refuses it.
    const Case cases[] = {{3, 0, "gige image 1.3"}, {1, -1, ""}};
    for (const Case& c : cases) {
        // Without clearing, the second row would also see the entries and the image of the first.
        camera->ClearJournal();
        images->clear();
        CaptureOutput capture("y\n");
        EXPECT_EQ(m_Console.WriteFirmwareRepair("GIGE-1", c.index), c.result) << capture.Err();
        const std::vector<std::string> journal = camera->Journal();
        std::vector<std::string> settings;
        // Journal entries for writes read as name and value, such as "GVCPCmdTimeout=5000", so the
        // first four characters pick out the two settings.
        std::copy_if(journal.begin(), journal.end(), std::back_inserter(settings),
                     [](const std::string& entry) { return entry.compare(0, 4, "GVCP") == 0; });
        // The time-out is written before the retries. In the second row both already hold these
        // values and are written again all the same.
        EXPECT_EQ(settings, (std::vector<std::string>{"GVCPCmdTimeout=5000", "GVCPCmdRetries=20"}));
        EXPECT_EQ(camera->Peek("GVCPCmdTimeout").integer, 5000);
        EXPECT_EQ(camera->Peek("GVCPCmdRetries").integer, 20);
        // A row without an image expects an empty list, not a list with one empty entry.
        EXPECT_EQ(*images, c.image.empty() ? std::vector<std::string>() : std::vector<std::string>{c.image});
        EXPECT_FALSE(camera->IsOpen());
        if (c.result != 0) {
            EXPECT_NE(
                capture.Err().find(kFailure + "Interface does not match between camera and firmware set."),
                std::string::npos)
                << capture.Err();
        }
    }
}

TEST_F(WriteFlowTest, RepairWithoutRetriesFeatureStillRaisesTheTimeout)
{
    // Built by hand because PlugFirmwareCamera would add the retries feature, whose absence is
    // tested here.
    const auto camera = KPX::LrxAPI::Simulator::SimulatedSystem::MakeCamera("GIGE-2", LrxInterfaceEthernet);
    KPX::LrxAPI::Simulator::AddDeviceFeatures(*camera, Identity("NV-2", "SN201"));
    camera->AddFileAccess({"Firmware"}, 1, 16, true);
    camera->AddInteger("GVCPCmdTimeout", 200, 10, 5000);
    Cameras().Plug(camera);
    CaptureOutput capture("y\n");
    // The missing feature must not fail the repair: the result is 0 and the time-out is raised.
    EXPECT_EQ(m_Console.WriteFirmwareRepair("GIGE-2", 3), 0) << capture.Err();
    EXPECT_EQ(camera->Peek("GVCPCmdTimeout").integer, 5000);
    const std::vector<std::string> journal = camera->Journal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "GVCPCmdTimeout=5000"), journal.end());
    // Plugged in directly, so UnplugAll does not know this camera and would leave it for the tests
    // that follow.
    Cameras().Unplug("GIGE-2");
}

// The time-out raise tells whether the time-out was written and no retry
// write failed.
TEST_F(WriteFlowTest, RaisingTheGigETimeoutTellsWhetherTheTimeoutWasWritten)
{
    // The two flags decide which features exist, and the refused name makes one of them reject
    // writes. A missing retries feature still gives true, a refused one gives false.
    const struct
    {
        const char* what;
        bool timeout, retries;
        const char* refused;  // the feature whose writes fail, or none
        bool result;
    } cases[] = {
        {"both written", true, true, nullptr, true},
        {"no retries feature", true, false, nullptr, true},
        {"no time-out feature", false, true, nullptr, false},
        {"time-out refused", true, true, "GVCPCmdTimeout", false},
        {"retries refused", true, true, "GVCPCmdRetries", false},
    };
    for (const auto& c : cases) {
        // Neither identity nor file access is added: the call under test needs just an open camera
        // and its two settings.
        const auto camera = KPX::LrxAPI::Simulator::SimulatedSystem::MakeCamera("GIGE-9", LrxInterfaceEthernet);
        if (c.timeout)
            camera->AddInteger("GVCPCmdTimeout", 200, 10, 5000);
        if (c.retries)
            camera->AddInteger("GVCPCmdRetries", 3, 1, 20);
        // The guard matters because three rows name no feature and hold a null pointer.
        if (c.refused)
            camera->InjectFailure(c.refused, Access::Write, LrxErrorIO, 0, -1);
        Cameras().Plug(camera);
        // EnableGigEMaxTimeout works on a camera that is already open, so the test starts and
        // stops the API around it.
        ApiController api;
        api.StartLorix();
        // Does not end the test when it fails, so the closing, stopping and unplugging below still
        // take place.
        EXPECT_EQ(m_Console.EnableGigEMaxTimeout(api.OpenCamera("GIGE-9")), c.result) << c.what;
        api.CloseCamera();
        api.StopLorix();
        // Every row plugs in a new camera under the same id, so the old one has to go first.
        Cameras().Unplug("GIGE-9");
    }
}

// A set the camera's firmware changes to (an engineering build here) is
// taken like an update by the flows that choose the sets themselves.
TEST_F(WriteFlowTest, AChangeIsChosenLikeAnUpdate)
{
    TestPackage plan;
    // The version equals the 1.2.0 the camera runs, so the engineering mark alone makes the set
    // differ and the check prints CHANGE instead of CURRENT.
    plan.sets = {PlannedSet("U12E", "USB3Vision", KPX::Tools::Version(1, 2, 0), "engineering image")};
    plan.sets[0].engineeringBuild = true;
    ASSERT_NO_FATAL_FAILURE(Load(plan));
    const auto camera = PlugFirmwareCamera("CAM-1", LrxInterfaceUsb, Identity("NV-1", "SN100"));
    const auto images = RecordImages(*camera);
    CaptureOutput capture;
    // The force flag is set, so the missing input does not count as a refusal.
    EXPECT_EQ(m_Console.WriteFirmware(std::vector<std::string>{"CAM-1"}, true), 0) << capture.Err();
    EXPECT_NE(capture.Out().find("--> Check firmware set 1...CHANGE\n"), std::string::npos) << capture.Out();
    EXPECT_EQ(*images, std::vector<std::string>{"engineering image"});
}

// A camera that reboots into its new firmware leaves the bus at its reset:
// that is how an upload ends, and closing the camera it was is no failure.
TEST_F(WriteFlowTest, CameraGoneAfterItsResetEndsTheUpdateWell)
{
    // The first flow is forced and asks nothing, while the repair flow has no such flag and needs
    // the "y" given below.
    const std::function<int(FirmwareUpdaterConsole&)> flows[] = {
        [](FirmwareUpdaterConsole& console) { return console.WriteFirmware("CAM-1", 1, true); },
        [](FirmwareUpdaterConsole& console) { return console.WriteFirmwareRepair("CAM-1", 1); },
    };
    const auto camera = PlugFirmwareCamera("CAM-1", LrxInterfaceUsb, Identity("NV-1", "SN100"));
    const auto images = RecordImages(*camera);
    // The camera disconnects in the middle of the reset command, before the flow gets to close it.
    camera->SetCommandAction("DeviceReset", [](KPX::LrxAPI::Simulator::SimulatedCamera& reset) {
        reset.SetConnected(false);
    });
    for (const auto& flow : flows) {
        images->clear();
        // The previous flow left the camera disconnected, so it has to return before the next one
        // can open it.
        camera->SetConnected(true);
        CaptureOutput capture("y\n");
        EXPECT_EQ(flow(m_Console), 0) << capture.Out() << capture.Err();
        EXPECT_EQ(*images, std::vector<std::string>{"usb image 1.3"});
        EXPECT_EQ(camera->Journal().back(), "DeviceReset()");
        // Looks for the word anywhere in the output, so a close step reported as failed would be
        // noticed too.
        EXPECT_EQ(capture.Out().find("Fail"), std::string::npos) << capture.Out();
        EXPECT_EQ(capture.Err(), "");
    }
    // Nothing was left open or started: the next run starts afresh.
    CaptureOutput capture("y\n");
    // The last round ended with a reset, so the camera is gone again at this point.
    camera->SetConnected(true);
    EXPECT_EQ(m_Console.WriteFirmwareRepair("CAM-1", 1), 0) << capture.Err();
    EXPECT_NE(capture.Out().find("--> Starting Lorix...Success\n"), std::string::npos) << capture.Out();
}

// A camera pulled while the flow reads what it is: its close fails too, and
// the API is stopped all the same, so that the next update in the process
// starts it afresh.
TEST_F(WriteFlowTest, CameraPulledDuringTheCheckLeavesTheApiStopped)
{
    // Two flows write firmware and two just display information, but all of them open the camera
    // and read its version, which is where it is pulled.
    const std::function<int(FirmwareUpdaterConsole&)> flows[] = {
        [](FirmwareUpdaterConsole& console) { return console.WriteFirmware("CAM-1", 1, true); },
        [](FirmwareUpdaterConsole& console) { return console.WriteFirmware(std::vector<std::string>{"CAM-1"}, true); },
        [](FirmwareUpdaterConsole& console) { return console.ShowCameraInfo("CAM-1", 0); },
        [](FirmwareUpdaterConsole& console) { return console.ShowFirmwareSetInfo("CAM-1", 0); },
    };
    const auto camera = PlugFirmwareCamera("CAM-1", LrxInterfaceUsb, Identity("NV-1", "SN100"));
    const auto images = RecordImages(*camera);
    for (const auto& flow : flows) {
        camera->SetConnected(true);
        // Installed anew in each round, because the round removes it again before its closing
        // update.
        camera->SetReadAction("DeviceFirmwareVersion",
                              [](KPX::LrxAPI::Simulator::SimulatedCamera& pulled) { pulled.SetConnected(false); });
        {
            CaptureOutput capture;
            EXPECT_EQ(flow(m_Console), -1) << capture.Out();
            EXPECT_NE(capture.Err().find(kFailure + "Could not close camera (Error code: -5)"), std::string::npos)
                << capture.Err();
        }
        // Asks the API directly: the error for a system not started proves that the flow stopped
        // it although the close had failed.
        unsigned int count = 0;
        EXPECT_EQ(KPX::LrxAPI::LorixSystem::GetInstance().GetCameras(nullptr, count), LrxErrorNotStarted);

        // Without this the update below would lose the camera at the same read.
        camera->SetReadAction("DeviceFirmwareVersion", nullptr);
        camera->SetConnected(true);
        images->clear();
        CaptureOutput capture;
        // A full write in the same process shows that no open camera or running API was left
        // behind by the failed flow.
        EXPECT_EQ(m_Console.WriteFirmware("CAM-1", 1, true), 0) << capture.Out() << capture.Err();
        EXPECT_NE(capture.Out().find("--> Starting Lorix...Success\n"), std::string::npos) << capture.Out();
        EXPECT_EQ(*images, std::vector<std::string>{"usb image 1.3"});
    }
}

} // namespace
} // namespace ConsoleTesting
