// The firmware facts a camera reports and the upload of images into its
// firmware file.
#include "FirmwareCameraTestBed.h"
#include "KPX/FirmwareTools/FirmwareFileAccess/FirmwareFileAccess.h"

#include <thread>

namespace KPX {
namespace FirmwareTools {
namespace Testing {
namespace {

using FirmwareFileAccess::FirmwareFileAccess;

// Tests the parsers for version and ID texts, the compatibility check and the upload into a
// simulated camera. Camera tests first start the simulator with an identity and then build
// FirmwareFileAccess on the camera. Uploads are judged by what they leave behind: progress values
// and messages in the observer, camera accesses in the journal and the bytes in the file
// "Firmware". The journal is cleared after construction, so that it shows the upload alone. Only
// one upload may run per camera, whichever handle or object starts it.
TEST(FirmwareVersionText, Parses)
{
    const struct
    {
        const char* text;
        std::vector<std::uint64_t> version;  // empty: no version
        std::uint64_t releaseID;
        bool engineering;
    } cases[] = {
        {"1.2.3", {1, 2, 3}, 0, false},
        {"1.2.3 (Engineering)", {1, 2, 3}, 0, true},
        {"01.02.0003.1A2B3C4D", {2, 3, 0x1A2B3C4D}, 1, false},
        {"1.2.3a", {1, 2, 3}, 0, false},
        {"0.0.0", {}, 0, false},
        {"7.1.2.3", {1, 2, 3}, 7, false},
    };
    for (const auto& c : cases) {
        KPX::Tools::Version version;
        // Starts at a value no row expects, so a parser that leaves the release ID unwritten is
        // caught.
        std::uint64_t releaseID = 99;
        bool engineering = false;
        FirmwareFileAccess::ParseVersion(c.text, version, releaseID, engineering);
        EXPECT_EQ(version.GetComponents(0), c.version) << c.text;
        EXPECT_EQ(releaseID, c.releaseID) << c.text;
        EXPECT_EQ(engineering, c.engineering) << c.text;
    }
    // Too few components, no text at all and components that are not numbers are failures, unlike
    // "0.0.0".
    for (const char* bad : {"1.2", "", "x.y.z"}) {
        KPX::Tools::Version version;
        std::uint64_t releaseID = 0;
        bool engineering = false;
        EXPECT_EQ(MessageOf([&] { FirmwareFileAccess::ParseVersion(bad, version, releaseID, engineering); }),
                  "Invalid version string passed.")
            << bad;
    }
}

TEST(FirmwareIdText, SplitsTrimsAndDropsEmptyPieces)
{
    // The commas give five pieces. Two are empty after trimming and are dropped, and the second A1
    // merges with the first, which leaves two IDs.
    EXPECT_EQ(FirmwareFileAccess::ParseFirmwareIDs("  A1 ,B2,, A1,   "), (std::set<std::string>{"A1", "B2"}));
    EXPECT_TRUE(FirmwareFileAccess::ParseFirmwareIDs("").empty());
}

class FirmwareFileAccessTest : public FirmwareCameraTestBed
{
};

TEST_F(FirmwareFileAccessTest, ReadsTheCamerasFirmwareFacts)
{
    auto identity = Identity();
    // Four components again: release ID 3, version 1.4.5, and the suffix sets the engineering
    // mark.
    identity.currentFirmwareVersion = "3.1.4.5 (Engineering)";
    ASSERT_NO_FATAL_FAILURE(StartFirmwareCamera(identity));
    ASSERT_TRUE(FirmwareFileAccess::IsCompatible(camera));
    const FirmwareFileAccess access(camera);
    EXPECT_EQ(access.GetVersion().GetComponents(0), (std::vector<std::uint64_t>{1, 4, 5}));
    EXPECT_EQ(access.GetReleaseID(), 3u);
    EXPECT_TRUE(access.IsEngineeringBuild());
    EXPECT_EQ(access.GetSupportedFirmwareIDs(), (std::set<std::string>{"A1", "B2"}));
}

TEST_F(FirmwareFileAccessTest, OnlyTheMakersCamerasWithUploadTypeOneAreCompatible)
{
    // The last two rows have the right upload type and fail on the name alone: its case matters,
    // and a mere beginning of it is not enough. The second row has upload type 2.
    const struct
    {
        const char* vendor;
        long long uploadType;
        bool compatible;
    } cases[] = {{"Norvane Imaging", 1, true}, {"Norvane", 2, false}, {"NORVANE", 1, false}, {"Norv", 1, false}};
    for (const auto& c : cases) {
        // The framework runs SetUp and TearDown once per test, so the loop calls them itself to
        // give each row a fresh camera to add features to and start.
        TearDown();
        SetUp();
        auto identity = Identity();
        identity.vendorName = c.vendor;
        identity.firmwareUploadType = c.uploadType;
        ASSERT_NO_FATAL_FAILURE(StartFirmwareCamera(identity));
        EXPECT_EQ(FirmwareFileAccess::IsCompatible(camera), c.compatible) << c.vendor;
    }
}

TEST_F(FirmwareFileAccessTest, TwoImagesReportIntoTheirOwnProgressWindows)
{
    ASSERT_NO_FATAL_FAILURE(StartFirmwareCamera(Identity(), 100));
    FirmwareFileAccess access(camera);
    const std::string first(300, 'a'), second(100, 'b');
    simulated->ClearJournal();
    // The null entry is skipped and not counted, so the messages speak of 2 files although three
    // entries are passed.
    access.UploadFiles({DataOf(first), boost::shared_ptr<KPX::FileContainer::Data>(), DataOf(second)}, observer);
    // 400 bytes in blocks of 100 make each block worth 0.25. The first image covers 0 to 0.75, the
    // second 0.75 to 1, and the shared border is reported twice. Quarters are exact in binary, so
    // comparing doubles for equality works.
    EXPECT_EQ(observer->progresses, (std::vector<double>{0.0, 0.0, 0.25, 0.5, 0.75, 0.75, 1.0, 1.0}));
    EXPECT_EQ(observer->messages,
              (std::vector<std::string>{"Uploading file 1 of 2...", "File 1 of 2 uploaded successfully.",
                                        "Uploading file 2 of 2...", "File 2 of 2 uploaded successfully."}));
    // Each image written from offset 0 and closed; the last one stays.
    EXPECT_EQ(JournalWith("FileOperationSelector=Close").size(), 2u);
    const std::vector<unsigned char> data = simulated->FileData("Firmware");
    EXPECT_EQ(std::string(data.begin(), data.end()), second);
}

TEST_F(FirmwareFileAccessTest, RefusesEmptyImagesBeforeTouchingTheCamera)
{
    ASSERT_NO_FATAL_FAILURE(StartFirmwareCamera(Identity()));
    FirmwareFileAccess access(camera);
    simulated->ClearJournal();
    // The first image is valid, yet nothing of it may be written: the whole list is checked before
    // the camera is accessed.
    EXPECT_EQ(MessageOf([&] { access.UploadFiles({DataOf("x"), KPX::FileContainer::Data::New()}, observer); }),
              "Empty data passed.");
    EXPECT_EQ(MessageOf([&] { access.UploadFiles({}, observer); }), "No data passed.");
    EXPECT_TRUE(simulated->Journal().empty());
}

TEST_F(FirmwareFileAccessTest, AnAbortInTheSecondImageClosesTheFile)
{
    ASSERT_NO_FATAL_FAILURE(StartFirmwareCamera(Identity(), 100));
    FirmwareFileAccess access(camera);
    // Of 500 bytes the first image takes 300 and ends at 0.6. One more block of 100 reaches 400 of
    // 500, which is 0.8, so the abort comes after 100 bytes of the second image.
    observer->abortAtProgress = 0.8;
    EXPECT_EQ(MessageOf([&] { access.UploadFiles({DataOf(std::string(300, 'a')), DataOf(std::string(200, 'b'))},
                                                 observer); }),
              "Process aborted by user.");
    // One close for the finished image and one for the aborted one; an abort must not leave the
    // file open.
    EXPECT_EQ(JournalWith("FileOperationSelector=Close").size(), 2u);
    const std::vector<unsigned char> data = simulated->FileData("Firmware");
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string(100, 'b'));
}

TEST_F(FirmwareFileAccessTest, ASecondUploadIntoTheCameraIsRefusedWhileOneRuns)
{
    ASSERT_NO_FATAL_FAILURE(StartFirmwareCamera(Identity(), 100));
    const KPX::LrxAPI::CameraPtr other(new SameCamera(camera));
    FirmwareFileAccess first(camera);
    FirmwareFileAccess second(other);
    FirmwareFileAccess third(camera);
    const std::string image(300, 'a');
    boost::shared_ptr<HoldingObserver> holding(new HoldingObserver());
    std::string firstFailure;
    // MessageOf catches the failure inside the thread, since an exception leaving a thread
    // function would end the process. The text is read only after join.
    std::thread uploader([&] { firstFailure = MessageOf([&] { first.UploadFile(DataOf(image), holding); }); });
    // Without this wait the uploads below could start before the first one and be the ones that
    // get through.
    ASSERT_TRUE(holding->WaitUntilHeld());

    // Through another handle of the camera and through another object of the same handle.
    const std::string refused = "Another firmware upload into this camera is in progress.";
    EXPECT_EQ(MessageOf([&] { second.UploadFile(DataOf(std::string(200, 'b')), observer); }), refused);
    EXPECT_EQ(MessageOf([&] { third.UploadFiles({DataOf(std::string(200, 'c'))}, observer); }), refused);
    // A refused upload fails before it reports any progress.
    EXPECT_TRUE(observer->progresses.empty());
    // Has to precede join, which would otherwise wait until the observer's 60 seconds have run
    // out.
    holding->Release();
    uploader.join();
    EXPECT_EQ(firstFailure, "");
    std::vector<unsigned char> data = simulated->FileData("Firmware");
    EXPECT_EQ(std::string(data.begin(), data.end()), image);

    // Once it ended, by success or by failure, the camera takes the next one.
    observer->abortAtProgress = 0.0;
    // The very first report is 0.0, so this upload fails at once. The one after it shows that a
    // failed upload also frees the camera.
    EXPECT_EQ(MessageOf([&] { second.UploadFile(DataOf(std::string(200, 'b')), observer); }),
              "Process aborted by user.");
    // Both have to be put back before the observer serves again, or the next upload could be
    // aborted as well.
    observer->abortAtProgress = -1.0;
    observer->aborting = false;
    EXPECT_EQ(MessageOf([&] { second.UploadFile(DataOf(std::string(200, 'b')), observer); }), "");
    data = simulated->FileData("Firmware");
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string(200, 'b'));
}

} // namespace
} // namespace Testing
} // namespace FirmwareTools
} // namespace KPX
