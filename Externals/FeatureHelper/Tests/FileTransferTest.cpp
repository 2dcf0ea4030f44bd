// Camera files through the standard file-access features of a simulated
// camera: listing, block transfers with progress, early end, failures and abort.
#include "CameraTestBed.h"
#include "KPX/FeatureHelper/Exception.h"
#include "KPX/FeatureHelper/FeatureAccess.h"
#include "KPX/FeatureHelper/FileAccess/FileAccess.h"

#include <functional>
#include <limits>

namespace KPX {
namespace FeatureHelper {
namespace Testing {
namespace {

using FileAccess::File;

// Fixture for the transfer tests. The simulated camera gets its features first, then it is
// started, and only then is the file access built on it. The tests look at three things: the
// simulator's journal of writes and commands, the file contents it holds, and the progress values
// the observer recorded.
class FileTransfer : public CameraTestBed
{
protected:
    // Files "Firmware", "UserData", "Log"; FileAccessLength within [minimum, maximum].
    void StartWith(long long minimum, long long maximum, bool processStatus = true)
    {
        simulated->AddFileAccess({"Firmware", "UserData", "Log"}, minimum, maximum, processStatus);
        // A fatal assertion leaves only the function it stands in, so the tests wrap their calls
        // of StartWith in the same macro.
        ASSERT_NO_FATAL_FAILURE(Start());
        access.reset(new FileAccess::FileAccess(camera));
    }
    // The fixture keeps no pointer to the file it returns, so the file can be destroyed when the
    // test lets go of it.
    boost::shared_ptr<File> FileNamed(const std::string& name)
    {
        for (const boost::shared_ptr<File>& file : access->GetFiles())
            if (file->GetName() == name)
                return file;
        // An ASSERT macro needs a function returning void, hence a recorded failure and a null
        // result.
        ADD_FAILURE() << name;
        return boost::shared_ptr<File>();
    }
    std::vector<std::string> Offsets() const
    {
        std::vector<std::string> offsets;
        // 17 is the length of "FileAccessOffset=", so what remains of the entry is the value
        // written.
        for (const std::string& entry : simulated->Journal())
            if (entry.compare(0, 17, "FileAccessOffset=") == 0)
                offsets.push_back(entry.substr(17));
        return offsets;
    }

    boost::shared_ptr<FileAccess::FileAccess> access;
    // In blocks of at most 4 bytes these go as 4 + 4 + 2, which gives the progress values 0.4, 0.8
    // and 1.0 found in several tests.
    const std::vector<unsigned char> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
};

TEST_F(FileTransfer, ListsAvailableFilesAndHandsOutTheSameObjectsWhileHeld)
{
    simulated->AddFileAccess({"Firmware", "UserData", "Log"}, 1, 4, false);
    // Of the three files this one must be missing from the list, while the order of the other two
    // is kept.
    simulated->SetEntryAvailable("FileSelector", "UserData", false);
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_TRUE(FileAccess::FileAccess::IsCompatible(camera));
    FileAccess::FileAccess files(camera);
    const std::vector<boost::shared_ptr<File>> first = files.GetFiles();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]->GetName(), "Firmware");
    EXPECT_EQ(first[1]->GetName(), "Log");
    // Compares pointers, not names. `first` still holds the objects, so a second listing must
    // return the same ones.
    EXPECT_EQ(files.GetFiles()[0], first[0]);
}

// Each file-access feature must have its own data type: a camera where one has
// another is not compatible (the optional FileProcessStatus is not consulted)
// and its file access cannot be made.
TEST_F(FileTransfer, AFeatureOfAnotherDataTypeIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(1, 4));
    const struct
    {
        const char* name;
        bool compatible;
    } cases[] = {
        {"FileSelector", false},        {"FileOperationSelector", false}, {"FileOperationExecute", false},
        {"FileOpenMode", false},        {"FileAccessBuffer", false},      {"FileAccessOffset", false},
        {"FileAccessLength", false},    {"FileOperationStatus", false},   {"FileOperationResult", false},
        {"FileSize", false},            {"FileProcessStatus", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(camera->Close(), LrxErrorSuccess);
        // Puts the full set of features back, so that only the one replaced next has the wrong
        // type in this round.
        simulated->AddFileAccess({"Firmware"}, 1, 4, true);
        // No file-access feature is a text.
        simulated->AddString(c.name, "1");
        ASSERT_EQ(camera->Open(LrxAccessModeFull), LrxErrorSuccess);
        EXPECT_EQ(FileAccess::FileAccess::IsCompatible(camera), c.compatible);
        // Building the file access is stricter than IsCompatible: it also refuses an optional
        // FileProcessStatus of another type. The message is therefore expected in every row,
        // including the one marked compatible.
        EXPECT_EQ(MessageOf([&] { FileAccess::FileAccess refused(camera); }),
                  "Data type of feature \"" + std::string(c.name) + "\" is unexpected.");
    }
}

// A missing feature is what the caller makes of it: no failure when it is
// optional, a failure when it is required; one of another type never fits.
TEST_F(FileTransfer, AMissingFeatureCountsAsTheCallerSays)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(1, 4));
    // The last argument says whether the feature is optional, and it matters only for a feature
    // that is missing.
    EXPECT_TRUE(CheckFeature(camera, "NoSuchFeature", LrxFeatureDataInt, true));
    EXPECT_FALSE(CheckFeature(camera, "NoSuchFeature", LrxFeatureDataInt, false));
    // FileSize exists as an integer, so being optional does not excuse asking for it as a string.
    EXPECT_FALSE(CheckFeature(camera, "FileSize", LrxFeatureDataString, true));
    EXPECT_TRUE(CheckFeature(camera, "FileSize", LrxFeatureDataInt, false));
    // A missing optional feature comes back as an empty pointer instead of an exception.
    EXPECT_FALSE(GetFeature(camera, "NoSuchFeature", LrxFeatureDataInt, true));
    EXPECT_EQ(MessageOf([&] { GetFeature(camera, "NoSuchFeature", LrxFeatureDataInt, false); }),
              "Could not get feature \"NoSuchFeature\".");
}

TEST_F(FileTransfer, DuplicateFileNamesAreRefused)
{
    simulated->AddFileAccess({"Firmware", "Log", "Firmware"}, 1, 4, false);
    ASSERT_NO_FATAL_FAILURE(Start());
    // Building succeeds even with the repeated name; the refusal comes when the files are listed.
    FileAccess::FileAccess files(camera);
    EXPECT_EQ(MessageOf([&] { files.GetFiles(); }), "Duplicate file names found.");
}

TEST_F(FileTransfer, WritesInBlocksWithinTheLengthRange)
{
    const struct
    {
        long long minimum, maximum;
        std::vector<double> progress;
        std::vector<std::string> offsets;  // as written by the file object (0 is in place after Open)
        const char* failure;
    } cases[] = {
        {1, 4, {0.0, 0.4, 0.8, 1.0}, {}, ""},
        // Two blocks reach the camera before the third is refused.
        {4, 4, {0.0, 0.4, 0.8}, {}, "Block size too large for file access length minimum value."},
        {1, 10, {0.0, 1.0}, {}, ""},
    };
    for (const auto& c : cases) {
        // The framework runs these two only around the whole test, so they are called by hand to
        // give each row a new camera.
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(StartWith(c.minimum, c.maximum));
        boost::shared_ptr<File> file = FileNamed("Firmware");
        file->Open("Write");
        simulated->ClearJournal();
        // An empty expected text stands for a write that throws nothing.
        EXPECT_EQ(MessageOf([&] { file->Write(ten, observer); }), c.failure);
        EXPECT_EQ(observer->progresses, c.progress);
        // No offset is written in any row: opening leaves it at 0, and the camera moves it on
        // after each block.
        EXPECT_EQ(Offsets(), c.offsets);
        // With a length fixed at 4, two blocks make 8 bytes, and the remaining 2 are below the
        // minimum.
        const size_t written = std::string(c.failure).empty() ? 10 : 8;
        EXPECT_EQ(simulated->FileData("Firmware"),
                  std::vector<unsigned char>(ten.begin(), ten.begin() + static_cast<long>(written)));
        // The recorder collects values over its lifetime, so the next row needs an empty one.
        observer.reset(new RecordingObserver());
    }
}

TEST_F(FileTransfer, AnEmptyWriteSelectsAndExecutesNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(1, 4));
    // The file is deliberately not opened. An empty write still selects the Write operation but
    // executes no command, so the camera has no occasion to refuse it.
    boost::shared_ptr<File> file = FileNamed("Firmware");
    simulated->ClearJournal();
    file->Write(std::vector<unsigned char>(), observer);
    EXPECT_EQ(observer->progresses, (std::vector<double>{0.0, 1.0}));
    EXPECT_TRUE(JournalWith("FileOperationExecute").empty());
    EXPECT_EQ(JournalWith("FileOperationSelector"), (std::vector<std::string>{"FileOperationSelector=Write"}));
}

TEST_F(FileTransfer, AppendStartsAtTheFileSize)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(1, 64));
    // The old bytes are all 7, which differs from the start of the appended data and would show an
    // overwrite at offset 0.
    simulated->SetFileData("UserData", std::vector<unsigned char>(100, 7));
    boost::shared_ptr<File> file = FileNamed("UserData");
    file->Open("ReadWrite");
    simulated->ClearJournal();
    file->Append(ten, observer);
    // The ten bytes fit into one block of up to 64, and the only offset written is the old file
    // size.
    EXPECT_EQ(Offsets(), (std::vector<std::string>{"100"}));
    std::vector<unsigned char> expected(100, 7);
    expected.insert(expected.end(), ten.begin(), ten.end());
    EXPECT_EQ(simulated->FileData("UserData"), expected);
    file->Close();
}

TEST_F(FileTransfer, UpdateNotRequiredEndsTheWriteEarly)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(1, 4));
    boost::shared_ptr<File> file = FileNamed("Firmware");
    file->Open("Write");
    // Installed after the open, so the first execution it affects is that of the first block.
    simulated->SetCommandAction("FileOperationExecute", [](KPX::LrxAPI::Simulator::SimulatedCamera& c) {
        c.ChangeText("FileProcessStatus", "UpdateNotRequired");
    });
    simulated->ClearJournal();
    file->Write(ten, observer);
    // The first block of 4 bytes gives 0.4; the status then ends the write, and progress jumps to
    // 1.0 with 6 bytes unsent.
    EXPECT_EQ(observer->progresses, (std::vector<double>{0.0, 0.4, 1.0}));
    EXPECT_EQ(JournalWith("FileOperationExecute").size(), 1u);
}

TEST_F(FileTransfer, FailuresOfTheCameraAreReported)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(1, 4));
    boost::shared_ptr<File> file = FileNamed("Firmware");
    // Writing a file that is not open: the camera's status text comes back.
    EXPECT_EQ(MessageOf([&] { file->Write(ten, observer); }),
              "Unsuccessful file operation execution (Status: Failure).");
    // Without a successful open the next write could fail for the reason just tested, not for the
    // injected one.
    file->Open("Write");
    simulated->InjectFailure("FileAccessBuffer", KPX::LrxAPI::Simulator::Access::Write, LrxErrorIO);
    // Caught by hand because the error code is checked as well as the text.
    try {
        file->Write(ten, observer);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.GetError(), LrxErrorIO);
        // The code is negative, so the minus sign is part of the text and the magnitude follows.
        // Widening before the negation keeps it from overflowing.
        EXPECT_EQ(e.ToString(), "Could not write into access buffer. (Error code: -" +
                                    std::to_string(-static_cast<long long>(LrxErrorIO)) + ")");
    }
}

TEST_F(FileTransfer, AnAbortBeforeTheFirstBlockMovesNoData)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(1, 4));
    boost::shared_ptr<File> file = FileNamed("Firmware");
    file->Open("Write");
    // Set before the write starts: the initial 0.0 is still reported, since the abort is first
    // looked at inside the block loop.
    observer->aborting = true;
    simulated->ClearJournal();
    EXPECT_EQ(MessageOf([&] { file->Write(ten, observer); }), "Process aborted by user.");
    EXPECT_EQ(observer->progresses, (std::vector<double>{0.0}));
    // Neither the buffer nor the command was touched, so the camera has received no data.
    EXPECT_TRUE(JournalWith("FileAccessBuffer").empty());
    EXPECT_TRUE(JournalWith("FileOperationExecute").empty());
}

TEST_F(FileTransfer, ReadsBackAndChecksTheCallersBuffer)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(1, 4));
    simulated->SetFileData("UserData", ten);
    boost::shared_ptr<File> file = FileNamed("UserData");
    std::uint64_t size = 0;
    // A null buffer asks for the size alone, which works without opening the file.
    file->Read(nullptr, &size, observer);
    EXPECT_EQ(size, 10u);
    // One byte less than the file holds, the smallest shortfall there is.
    std::vector<unsigned char> small(9);
    size = small.size();
    simulated->ClearJournal();
    EXPECT_EQ(MessageOf([&] { file->Read(small.data(), &size, observer); }), "Not enough data passed.");
    // The refusal must come before the Read operation is selected.
    EXPECT_TRUE(JournalWith("FileOperationSelector").empty());
    file->Open("Read");
    EXPECT_EQ(file->Read(observer), ten);
    // The observer has been passed to all three reads, so this also shows that the size query and
    // the refused read reported nothing.
    EXPECT_EQ(observer->progresses, (std::vector<double>{0.0, 0.4, 0.8, 1.0}));
    file->Close();
}

TEST_F(FileTransfer, SelectionsAlreadyInPlaceAreNotWrittenAgain)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(1, 4));
    boost::shared_ptr<File> file = FileNamed("Firmware");
    file->Open("Write");
    // From here on the journal holds only what the close does.
    simulated->ClearJournal();
    file->Close();
    // The open has already selected this file, so FileSelector is not written a second time.
    // Comparing the whole journal also rules out any other write.
    EXPECT_EQ(simulated->Journal(),
              (std::vector<std::string>{"FileOperationSelector=Close", "FileOperationExecute()"}));
}

TEST_F(FileTransfer, DestroyingAnOpenFileClosesIt)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(1, 4));
    {
        boost::shared_ptr<File> file = FileNamed("Firmware");
        file->Open("Write");
        // Whatever the journal shows after this scope was done by the destructor.
        simulated->ClearJournal();
    }
    EXPECT_EQ(JournalWith("FileOperationSelector"), (std::vector<std::string>{"FileOperationSelector=Close"}));
    {
        // This one is never opened, so its destruction must leave the camera alone.
        boost::shared_ptr<File> file = FileNamed("Firmware");
        simulated->ClearJournal();
    }
    EXPECT_TRUE(simulated->Journal().empty());
}

// The status is read only once the camera reports the command done.
TEST_F(FileTransfer, WaitsForTheCommandBeforeReadingItsStatus)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(1, 4));
    // Makes each execution answer "not done" for a while, so the status may not be read straight
    // after the command.
    simulated->SetCommandBusy("FileOperationExecute", 3);
    // The status the command will leave is set only after it ran.
    simulated->SetCommandAction("FileOperationExecute", [](KPX::LrxAPI::Simulator::SimulatedCamera& c) {
        c.ChangeText("FileOperationStatus", "Success");
    });
    boost::shared_ptr<File> file = FileNamed("Firmware");
    file->Open("Write");
    file->Write(ten, observer);
    file->Close();
    EXPECT_EQ(simulated->FileData("Firmware"), ten);
    // Every run's busy queries were used up by the file object's own waiting.
    KPX::LrxAPI::FeaturePtr execute;
    ASSERT_EQ(camera->GetFeatureByName("FileOperationExecute", execute), LrxErrorSuccess);
    // Starts as false, so that the check below can pass only if the query itself set it.
    bool done = false;
    ASSERT_EQ(execute->IsCommandDone(done), LrxErrorSuccess);
    EXPECT_TRUE(done);
}

// A file size the camera reports is not trusted below 0 or beyond 1 GiB.
TEST_F(FileTransfer, AFileSizeBelowZeroOrBeyondTheCapIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(1, 4));
    boost::shared_ptr<File> file = FileNamed("UserData");
    // One below the valid range, one just above the cap, and the largest value the feature can
    // hold, which would overflow if an append added to it.
    for (const long long size : {-1LL, (1LL << 30) + 1, std::numeric_limits<long long>::max()}) {
        simulated->ReportFileSize("UserData", size);
        std::uint64_t read = 0;
        EXPECT_EQ(MessageOf([&] { file->Read(nullptr, &read, observer); }), "Invalid file size found.")
            << size;
        // Append takes its start offset from the file size, so it must refuse the same values.
        EXPECT_EQ(MessageOf([&] { file->Append(ten, observer); }), "Invalid file size found.") << size;
    }
    // The cap itself is still valid. A null buffer asks only for the size, so no gigabyte is
    // allocated.
    simulated->ReportFileSize("UserData", 1LL << 30);
    std::uint64_t read = 0;
    file->Read(nullptr, &read, observer);
    EXPECT_EQ(read, std::uint64_t(1) << 30);
}

// What the camera reports about a block it moved must agree with the block:
// its byte count, the offset after it and, when reading, the bytes in the
// buffer. A camera that reports otherwise ends the transfer.
TEST_F(FileTransfer, ABlockTheCameraMisreportsEndsTheTransfer)
{
    using KPX::LrxAPI::Simulator::SimulatedCamera;
    ASSERT_NO_FATAL_FAILURE(StartWith(1, 4));
    simulated->SetFileData("UserData", ten);
    // Each row tampers with one report only and leaves the earlier checks satisfied, so that the
    // expected message comes from the check it is meant for.
    const struct
    {
        const char* label;
        const char* operation;
        std::function<void(SimulatedCamera&)> lie;
        const char* expected;
    } cases[] = {
        {"fewer bytes written", "Write",
         [](SimulatedCamera& c) { c.ChangeInteger("FileOperationResult", 3); },
         "Invalid size written by file operation."},
        {"offset not moved on by a write", "Write",
         [](SimulatedCamera& c) {
             // After the first block of 4 bytes the offset is 4; reporting 3 contradicts the byte
             // count, which is still right.
             c.ChangeInteger("FileAccessOffset", c.Peek("FileAccessOffset").integer - 1);
         },
         "Invalid file offset found."},
        {"fewer bytes read", "Read", [](SimulatedCamera& c) { c.ChangeInteger("FileOperationResult", 3); },
         "Invalid size read by file operation."},
        {"offset not moved on by a read", "Read",
         [](SimulatedCamera& c) {
             c.ChangeInteger("FileAccessOffset", c.Peek("FileAccessOffset").integer - 1);
         },
         "Invalid file offset found."},
        {"fewer bytes in the buffer than read", "Read",
         [](SimulatedCamera& c) {
             // Two bytes are fewer than the 4 the camera claims to have read, so the copy must not
             // take place.
             c.AddRaw("FileAccessBuffer", {1, 2});
         },
         "Insufficient data read from access buffer."},
    };
    for (const auto& c : cases) {
        const std::string operation = c.operation;
        boost::shared_ptr<File> file = FileNamed("UserData");
        file->Open(operation);
        // The action refers to variables of this round and must be removed before they go out of
        // scope.
        simulated->SetCommandAction("FileOperationExecute", [&](SimulatedCamera& camera) {
            // The same command also runs the open and the close, which must stay truthful for the
            // test to reach the transfer and to finish.
            if (camera.Peek("FileOperationSelector").text == operation)
                c.lie(camera);
        });
        std::vector<unsigned char> read;
        EXPECT_EQ(MessageOf([&] {
                      if (operation == "Write")
                          file->Write(ten, observer);
                      else
                          file->Read(read, observer);
                  }),
                  c.expected)
            << c.label;
        simulated->SetCommandAction("FileOperationExecute", nullptr);
        // A failed transfer leaves the file open, so it is closed here before the next row opens
        // it again.
        file->Close();
    }
}

// A camera that never reports its file operation done ends the wait, after
// ten seconds.
TEST_F(FileTransfer, AnOperationThatNeverCompletesEndsTheWait)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(1, 4));
    // Deleting needs no open file. As this one was never opened, its destructor does not close it
    // and so does not wait another ten seconds.
    boost::shared_ptr<File> file = FileNamed("Log");
    // So many busy answers cannot be used up in the time allowed, which leaves the deadline as the
    // only way out of the loop.
    simulated->SetCommandBusy("FileOperationExecute", std::numeric_limits<int>::max());
    EXPECT_EQ(MessageOf([&] { file->Delete(); }), "File operation did not complete in time.");
}

// A camera whose length range allows no byte would never finish a transfer.
TEST_F(FileTransfer, ALengthRangeBelowOneIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(0, 0));
    simulated->SetFileData("UserData", ten);
    boost::shared_ptr<File> file = FileNamed("UserData");
    file->Open("Read");
    EXPECT_EQ(MessageOf([&] { file->Read(observer); }), "Invalid range of file access length.");
    // This file is not open, yet the range is what is reported: it is checked before the first
    // command runs, so the camera never gets to refuse the write.
    EXPECT_EQ(MessageOf([&] { FileNamed("Firmware")->Write(ten, observer); }), "Invalid range of file access length.");
}

} // namespace
} // namespace Testing
} // namespace FeatureHelper
} // namespace KPX
