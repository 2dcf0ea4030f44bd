// A firmware set from a signed container, decrypted with the default key and
// uploaded into a simulated camera through the firmware manager.
#include "FirmwareCameraTestBed.h"
#include "FirmwareTestContainers.h"
#include "KPX/FirmwareTools/DefaultKeys/DefaultKeys.h"
#include "KPX/FirmwareTools/FirmwareAdapterManager/FileAccessAdapter.h"
#include "KPX/FirmwareTools/FirmwareManager/FirmwareManager.h"

#include "KPX/FirmwareTools/FirmwareFileAccess/FirmwareFileAccess.h"

#include <boost/date_time/gregorian/gregorian.hpp>

#include <thread>

namespace KPX {
namespace FirmwareTools {
namespace Testing {
namespace {

// Takes firmware sets through the manager or the file access adapter into a simulated camera and
// checks what reaches the camera's firmware file, the command journal and the observer. The first
// test follows the whole path: write a container, read it, pick the fitting set, decrypt it,
// upload it and reset the camera. The others build a set directly and look at one rule each, such
// as refusals before writing, empty file entries, reset failures or a second upload at the same
// time. The tests share the fixture's camera, simulated and observer; the camera has to be started
// before an upload, and images are recorded only after RecordImages is called.
class FirmwareUpload : public FirmwareCameraTestBed
{
protected:
    // The firmware file's content at every Close the camera executes.
    void RecordImages()
    {
        simulated->SetCommandAction("FileOperationExecute", [this](KPX::LrxAPI::Simulator::SimulatedCamera& c) {
            // One execute command serves every file operation, so the selector tells which one is
            // running. The content is copied at Close because the next file of a set is written to
            // the same "Firmware" file and replaces it.
            if (c.Peek("FileOperationSelector").text == "Close") {
                const std::vector<unsigned char> data = c.FileData("Firmware");
                images.push_back(std::string(data.begin(), data.end()));
            }
        });
    }
    // One entry for each Close, in the order they ran. It stays empty as long as no file was
    // closed, which the refusal tests use as a sign that nothing was written.
    std::vector<std::string> images;
};

TEST_F(FirmwareUpload, FromContainerToCameraAndReset)
{
    // A fatal failure inside a helper only leaves the helper. This wrapper ends the test as well,
    // so that it does not go on with a camera that was not started.
    ASSERT_NO_FATAL_FAILURE(StartFirmwareCamera(Identity(), 16));
    RecordImages();
    TemporaryDirectory directory;
    const std::string path = directory.Path("Firmware.kpx");
    TestPackage plan;
    TestSet set;
    set.interfaceName = "USB3Vision";
    set.compatibilities = {{"", "B.*"}};
    set.version = KPX::Tools::Version(1, 3, 0);
    set.releaseID = 0;
    // The set is encrypted with the first default key, the very key used for decrypting it below.
    // A different key in either place would break the path.
    set.key = *DefaultKeys::DefaultKeys::Get().begin();
    TestFile first, second;
    first.name = "Boot.bin";
    first.content = std::string(40, 'b');
    second.name = "Main.bin";
    second.content = "main image, a little longer than one block";
    set.files = {first, second};
    plan.sets = {set};
    WriteContainer(path, plan);

    const auto package = ReadContainer(path);
    const FirmwareManager::FirmwareManager manager;
    ASSERT_TRUE(manager.IsCompatible(camera));
    const auto device = manager.GetDeviceInfo(camera);
    EXPECT_EQ(device->GetInterface(), "USB3Vision");
    EXPECT_EQ(device->GetModelName(), "NV-1");
    EXPECT_EQ(device->GetUserDefinedName(), "bench");
    const auto fitting = manager.GetCompatibleFirmwareSets(device, package);
    ASSERT_EQ(fitting.size(), 1u);
    EXPECT_EQ(fitting[0]->GetFirmwareType(), FirmwareManager::UPDATE);

    const auto encrypted = fitting[0]->GetFirmwareSet();
    // The set as read from the container is still encrypted. The upload refuses it, and the empty
    // image list after it shows that no file was written and closed first.
    EXPECT_EQ(MessageOf([&] { manager.UploadFirmware(camera, encrypted, observer); }),
              "Encrypted firmware set cannot be uploaded.");
    EXPECT_TRUE(images.empty());

    const auto decrypted = encrypted->GetDecrypted(*DefaultKeys::DefaultKeys::Get().begin());
    // Cleared so that the reset count below covers the successful upload alone.
    simulated->ClearJournal();
    manager.UploadFirmware(camera, decrypted, observer);
    // Both images arrive whole and in the order of the set's file list, each with a Close of its
    // own.
    EXPECT_EQ(images, (std::vector<std::string>{first.content, second.content}));
    // One reset serves the whole set, and as the journal's last entry it comes after both files. A
    // reset after each file would restart the camera with half of the set written.
    EXPECT_EQ(JournalWith("DeviceReset()").size(), 1u);
    EXPECT_EQ(simulated->Journal().back(), "DeviceReset()");
    // Progress runs once from 0 to 1 for the set as a whole, even though it holds two files.
    EXPECT_EQ(observer->progresses.front(), 0.0);
    EXPECT_EQ(observer->progresses.back(), 1.0);
    EXPECT_EQ(observer->messages.size(), 4u);
}

// The manager checks, and so does the adapter when it is called directly.
TEST_F(FirmwareUpload, ChecksTheSetAgainstTheCameraBeforeWriting)
{
    ASSERT_NO_FATAL_FAILURE(StartFirmwareCamera(Identity()));
    RecordImages();
    const FirmwareManager::FirmwareManager manager;
    const FirmwareAdapterManager::FileAccessAdapter adapter;
    // Each case changes a set that would otherwise fit, so that a single check can refuse it. The
    // expired date is worked out from today's date, one day back, which keeps the case true
    // whenever the test runs.
    const struct
    {
        std::function<void(TestSet&)> change;
        const char* message;
    } cases[] = {
        {[](TestSet& s) { s.interfaceName = "GigEVision"; }, "Interface does not match between camera and firmware set."},
        {[](TestSet& s) { s.expirationDate = boost::gregorian::day_clock::local_day() - boost::gregorian::days(1); },
         "Firmware set expiration date has expired."},
        {[](TestSet& s) { s.compatibilities = {{"", "C3"}}; }, "Firmware set is not compatible to device."},
        {[](TestSet& s) { s.serialNumbers = {"SN2.*"}; },
         "Serial number restriction does not match between camera and firmware set."},
    };
    for (const auto& c : cases) {
        // A fresh plan for each case, so that one case's fault does not carry over into the next.
        // The matching interface is set before the change, as the first case has to overwrite it.
        TestSet plan;
        plan.interfaceName = "USB3Vision";
        c.change(plan);
        // The set goes through both entry points and must be refused with the same words, so a
        // caller that skips the manager does not skip the checks.
        EXPECT_EQ(MessageOf([&] { manager.UploadFirmware(camera, BuildSet(plan), observer); }), c.message);
        EXPECT_EQ(MessageOf([&] { adapter.UploadFirmware(camera, BuildSet(plan), observer); }), c.message);
    }
    // Looked at once after all cases: no refused upload, by either way, closed a file or reset the
    // camera.
    EXPECT_TRUE(images.empty());
    EXPECT_TRUE(JournalWith("DeviceReset").empty());
}

// Empty entries of a set's file list are passed over, and the files after them still written.
TEST_F(FirmwareUpload, EmptyEntriesOfTheFileListArePassedOver)
{
    ASSERT_NO_FATAL_FAILURE(StartFirmwareCamera(Identity()));
    RecordImages();
    TestSet plan;
    plan.interfaceName = "USB3Vision";
    TestFile second;
    second.name = "Second.bin";
    second.content = "the image after the empty entry";
    // A TestSet starts out with one default file, so this adds a second. That default file is also
    // why the final check expects TestFile().content first.
    plan.files.push_back(second);
    const auto set = BuildSet(plan);
    // A reference to the set's own list, so the insertions change the set that is uploaded. The
    // list becomes: first file, null, second file, null. This covers an empty entry in the middle
    // and one at the end.
    auto& files = set->GetFiles();
    files.insert(files.begin() + 1, boost::shared_ptr<FirmwarePackage::FirmwareFile>());
    files.push_back(boost::shared_ptr<FirmwarePackage::FirmwareFile>());
    // MessageOf gives an empty text when nothing is thrown, so "" stands for success here and in
    // the tests below.
    EXPECT_EQ(MessageOf([&] { FirmwareAdapterManager::FileAccessAdapter().UploadFirmware(camera, set, observer); }),
              "");
    EXPECT_EQ(images, (std::vector<std::string>{TestFile().content, second.content}));
}

// Each interface the API names is known by the firmware's name for it; an
// interface type the API may add later makes a camera no firmware target.
TEST_F(FirmwareUpload, CamerasAreKnownByTheirInterfaceTypes)
{
    // The last two types have no name in the API: one follows directly on CSI-2, the other is the
    // largest 32-bit value. Both must be treated like the unknown type and not be matched to a
    // neighbour.
    const struct
    {
        LrxInterfaceType type;
        const char* name; // nullptr: not compatible
    } cases[] = {{LrxInterfaceFirewire, "IIDC"},  {LrxInterfaceEthernet, "GigEVision"},
                 {LrxInterfaceUsb, "USB3Vision"}, {LrxInterfaceCL, "CameraLink"},
                 {LrxInterfaceCSI2, "CSI-2"},     {LrxInterfaceUnknown, nullptr},
                 {LrxInterfaceCSI2 + 1, nullptr}, {0xFFFFFFFFu, nullptr}};
    for (const auto& c : cases) {
        // GoogleTest sets a fixture up once for each test, not for each case. Calling both by hand
        // gives every case a new camera and observer, and the last TearDown is left to GoogleTest.
        // The camera of the wanted type is put in place after SetUp and before the start.
        TearDown();
        SetUp();
        simulated = KPX::LrxAPI::Simulator::SimulatedSystem::MakeCamera("CAM-1", c.type);
        ASSERT_NO_FATAL_FAILURE(StartFirmwareCamera(Identity()));
        const FirmwareManager::FirmwareManager manager;
        EXPECT_EQ(manager.IsCompatible(camera), c.name != nullptr) << c.type;
        if (c.name) {
            EXPECT_EQ(manager.GetDeviceInfo(camera)->GetInterface(), c.name) << c.type;
        } else {
            // For a camera it does not know, the manager throws rather than returning a device
            // info with an empty interface.
            EXPECT_EQ(MessageOf([&] { manager.GetDeviceInfo(camera); }), "Incompatible device passed.")
                << c.type;
        }
    }
}

TEST_F(FirmwareUpload, AResetFailureCountsExceptOnCsi2)
{
    for (LrxInterfaceType type : {LrxInterfaceUsb, LrxInterfaceCSI2}) {
        TearDown();
        SetUp();
        simulated = KPX::LrxAPI::Simulator::SimulatedSystem::MakeCamera("CAM-1", type);
        ASSERT_NO_FATAL_FAILURE(StartFirmwareCamera(Identity()));
        // Only the reset command fails, with an input/output error. The file operations before it
        // work as usual.
        simulated->InjectFailure("DeviceReset", KPX::LrxAPI::Simulator::Access::Command, LrxErrorIO);
        TestSet plan;
        // The set has to name the interface of this round's camera, or it would be refused long
        // before the reset.
        plan.interfaceName = type == LrxInterfaceUsb ? "USB3Vision" : "CSI-2";
        const std::string message = MessageOf(
            [&] { FirmwareManager::FirmwareManager().UploadFirmware(camera, BuildSet(plan), observer); });
        // Over USB the failed reset is reported to the caller; on CSI-2 the same failure is passed
        // over and the upload counts as done. In both cases the image is already in the camera's
        // file, as the next check shows.
        EXPECT_EQ(message, type == LrxInterfaceUsb ? "Could not reset device." : "");
        EXPECT_FALSE(simulated->FileData("Firmware").empty());
    }
}

// An upload broken off with the camera's file still open (its close failed
// too, or the program ended) must not block every later one.
TEST_F(FirmwareUpload, AFileLeftOpenIsClosedBeforeItIsOpenedAgain)
{
    ASSERT_NO_FATAL_FAILURE(StartFirmwareCamera(Identity()));
    // An ASSERT in a lambda returns from the lambda alone, which therefore returns nothing and is
    // called through ASSERT_NO_FATAL_FAILURE.
    const auto set = [&](const char* name, const char* entry) {
        KPX::LrxAPI::FeaturePtr feature;
        ASSERT_EQ(camera->GetFeatureByName(name, feature), LrxErrorSuccess) << name;
        ASSERT_EQ(feature->SetValue(entry), LrxErrorSuccess) << name;
    };
    // Opens the file by the camera's features directly, so that no firmware class is there to
    // close it again. File, operation and mode must be selected before the execute command, which
    // acts on the current selection.
    ASSERT_NO_FATAL_FAILURE(set("FileSelector", "Firmware"));
    ASSERT_NO_FATAL_FAILURE(set("FileOperationSelector", "Open"));
    ASSERT_NO_FATAL_FAILURE(set("FileOpenMode", "Write"));
    KPX::LrxAPI::FeaturePtr execute;
    ASSERT_EQ(camera->GetFeatureByName("FileOperationExecute", execute), LrxErrorSuccess);
    ASSERT_EQ(execute->RunCommand(), LrxErrorSuccess);
    // Makes sure the file really is open; otherwise the upload below would meet an ordinary closed
    // file and prove nothing.
    ASSERT_EQ(simulated->Peek("FileOperationStatus").text, "Success");

    TestSet plan;
    plan.interfaceName = "USB3Vision";
    plan.files[0].content = "the image after a broken upload";
    EXPECT_EQ(MessageOf([&] { FirmwareManager::FirmwareManager().UploadFirmware(camera, BuildSet(plan), observer); }),
              "");
    const std::vector<unsigned char> data = simulated->FileData("Firmware");
    EXPECT_EQ(std::string(data.begin(), data.end()), plan.files[0].content);
    EXPECT_EQ(JournalWith("DeviceReset()").size(), 1u);
}

// A set's upload holds the camera until its reset: no other upload into it,
// by set or by image and through any handle, comes between.
TEST_F(FirmwareUpload, NoOtherUploadComesBetweenASetAndItsReset)
{
    ASSERT_NO_FATAL_FAILURE(StartFirmwareCamera(Identity()));
    RecordImages();
    // A second handle to the same camera. Refusing uploads through it shows that the camera is
    // held, not just one handle object.
    const KPX::LrxAPI::CameraPtr other(new SameCamera(camera));
    const FirmwareManager::FirmwareManager manager;
    TestSet plan;
    plan.interfaceName = "USB3Vision";
    plan.files[0].content = "the first set's image";
    const auto first = BuildSet(plan);
    plan.files[0].content = "the second set's image";
    const auto second = BuildSet(plan);
    // Holds the first upload at a point inside it until Release is called, so the attempts below
    // are sure to fall in the middle of it and do not depend on timing.
    boost::shared_ptr<HoldingObserver> holding(new HoldingObserver());
    std::string firstFailure;
    // The failure text is written by this thread and read only after join, so it needs no lock.
    std::thread uploader([&] { firstFailure = MessageOf([&] { manager.UploadFirmware(camera, first, holding); }); });
    ASSERT_TRUE(holding->WaitUntilHeld());

    // Refused before they write into the camera's file or reset it.
    KPX::FirmwareTools::FirmwareFileAccess::FirmwareFileAccess access(other);
    simulated->ClearJournal();
    const std::string refused = "Another firmware upload into this camera is in progress.";
    // Three ways in: a set through the other handle, a set through the same handle and a single
    // image through the other one. All must give the same refusal.
    EXPECT_EQ(MessageOf([&] { manager.UploadFirmware(other, second, observer); }), refused);
    EXPECT_EQ(MessageOf([&] { manager.UploadFirmware(camera, second, observer); }), refused);
    EXPECT_EQ(MessageOf([&] { access.UploadFile(DataOf("an image"), observer); }), refused);
    EXPECT_TRUE(JournalWith("File").empty());
    EXPECT_TRUE(JournalWith("DeviceReset").empty());
    // Must come before join, which would otherwise wait for an upload that is still held.
    holding->Release();
    uploader.join();
    EXPECT_EQ(firstFailure, "");
    EXPECT_EQ(images, (std::vector<std::string>{"the first set's image"}));
    // The journal was cleared while the first upload was held, so this one reset is the first
    // set's own, made after its image was finished.
    EXPECT_EQ(JournalWith("DeviceReset()").size(), 1u);

    // Ended, it lets the next one in.
    EXPECT_EQ(MessageOf([&] { manager.UploadFirmware(other, second, observer); }), "");
    EXPECT_EQ(images.back(), "the second set's image");
}

} // namespace
} // namespace Testing
} // namespace FirmwareTools
} // namespace KPX
