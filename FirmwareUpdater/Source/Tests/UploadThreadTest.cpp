// The upload thread over simulated cameras: verdicts, failures, keys, abort,
// the GigE and Camera Link settings raised for the upload and never written
// after it, the camera closed on every way out, and the summary (none after
// a failure of the whole run).
#include "UploadThread.h"
#include "UpdaterTestBed.h"

#include "KPX/FirmwareTools/DefaultKeys/DefaultKeys.h"
#include "KPX/FirmwareTools/FirmwareManager/FirmwareManager.h"
#include "KPX/System/Exception.h"

#include <QSignalSpy>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace UpdaterTesting {
namespace {

// These tests run the real upload thread against simulated cameras and judge it by three traces:
// the messages it sends, the progress pairs it reports, and what the cameras hold or journaled. A
// test adds its cameras, starts the API, lets Items choose a firmware set for each camera, and
// passes the items to a thread that Run drives to its finished signal. Run appends to the
// fixture's log and progress, so a test with several runs has to clear what it checks in between.
// Each log line is the numeric message type, a space and the text.
typedef std::set<std::vector<unsigned char>> Keys;

// What the thread wrote into the camera after it reset it: the camera may be
// flashing or gone by then.
std::vector<std::string> WritesAfterReset(const std::vector<std::string>& journal)
{
    // The search runs backwards, so it finds the last reset, and reset.base() is the entry right
    // after it. From "A=1", "DeviceReset()", "B=2" the result is just "B=2".
    const auto reset = std::find(journal.rbegin(), journal.rend(), "DeviceReset()");
    std::vector<std::string> writes;
    // Without this marker, a camera that was never reset would give an empty list and pass for one
    // that was left alone after its reset.
    if (reset == journal.rend())
        return {"(no DeviceReset)"};
    // Writes are journaled as name=value and commands as name(), so the equals sign tells them
    // apart.
    std::copy_if(reset.base(), journal.end(), std::back_inserter(writes),
                 [](const std::string& entry) { return entry.find('=') != std::string::npos; });
    return writes;
}

class UploadThreadTest : public UpdaterTestBed
{
protected:
    // Items for the cameras with the given set (the first compatible one) chosen.
    std::vector<DeviceItemPtr> Items(const std::vector<std::string>& ids, const TestPackage& plan)
    {
        // The container is written and read once, and every item is matched against that same
        // package. ItemFor looks the camera up in the running API, so the tests call StartApi
        // before this.
        const auto package = KPX::FirmwareTools::Testing::ReadContainer(Container(plan));
        std::vector<DeviceItemPtr> items;
        for (const std::string& id : ids) {
            const DeviceItemPtr item = ItemFor(id);
            FirmwareSelection& selection = item->GetFirmwareSelection();
            selection.SetCompatibleFirmwareSets(manager->GetCompatibleFirmwareSets(item->GetDeviceInfo(), package));
            // An item that no set fits keeps its empty choice, and front() is not called on an
            // empty list. Such an item is still returned, and the thread's constructor is then
            // what refuses it.
            if (!selection.GetCompatibleFirmwareSets().empty())
                selection.SetSelectedFirmwareSet(selection.GetCompatibleFirmwareSets().front());
            items.push_back(item);
        }
        return items;
    }
    // Runs the thread to its end and keeps its log. atStart is called right
    // after Start under the thread's lock: the run has not reached its first
    // camera yet, however late the test thread gets there.
    void Run(UploadThread& thread, const std::function<void()>& atStart = nullptr)
    {
        // Connected before Start, so that the first messages are caught too. The lambdas have no
        // context object and therefore run on whichever thread emits. They capture the fixture,
        // which outlives the thread because the tests hold the thread as a local.
        QObject::connect(&thread, QOverload<int, QString>::of(&UploadThread::MessageNotified),
                         [this](int type, QString text) { log << QString::number(type) + " " + text; });
        QObject::connect(&thread, QOverload<double, double>::of(&UploadThread::ProgressChanged),
                         [this](double current, double overall) { progress.push_back({current, overall}); });
        QSignalSpy finished(&thread, SIGNAL(finished()));
        {
            // The inner scope must end before the wait below: while this lock is held the run
            // cannot get to its first camera. The mutex is recursive, so atStart may call thread
            // methods that lock it again.
            std::lock_guard<std::recursive_mutex> locker(thread.GetMutex());
            thread.Start();
            if (atStart)
                atStart();
        }
        // A fatal assertion leaves just this helper, not the test. That is why callers wrap Run in
        // ASSERT_NO_FATAL_FAILURE; otherwise they would go on to check a log that is incomplete.
        ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    }
    // CAM-1 (S/N SN100) and CAM-2 (S/N SN200), both GigE.
    std::pair<std::shared_ptr<KPX::LrxAPI::Simulator::SimulatedCamera>,
              std::shared_ptr<KPX::LrxAPI::Simulator::SimulatedCamera>>
    AddTwoCameras()
    {
        // The first plan keeps the defaults, CAM-1 and SN100. Both cameras share the model NV-1,
        // so the serial number is what distinguishes them in the log.
        CameraPlan first;
        CameraPlan second;
        second.id = "CAM-2";
        second.serialNumber = "SN200";
        auto one = AddCamera(first);
        return {one, AddCamera(second)};
    }
    TestPackage Plan(LrxInterfaceType type)
    {
        // The set has the default version 1.3.0, the same one a default CameraPlan reports after
        // its reset.
        TestPackage plan;
        plan.sets = {UpdateSet(type)};
        return plan;
    }

    boost::shared_ptr<KPX::FirmwareTools::FirmwareManager::FirmwareManager> manager{
        new KPX::FirmwareTools::FirmwareManager::FirmwareManager()};
    QStringList log;
    std::vector<std::pair<double, double>> progress;
};

TEST_F(UploadThreadTest, ConstructorRefusesItemsWithoutAChoice)
{
    CameraPlan plan;
    AddCamera(plan);
    StartApi();
    // This item never went through Items, so no compatible sets were ever stored in its selection.
    const DeviceItemPtr undetermined = ItemFor("CAM-1");
    EXPECT_THROW(UploadThread(nullptr, {undetermined}, Keys()), KPX::System::Exception);
    try {
        UploadThread thread(manager, {undetermined}, Keys());
        FAIL();
    } catch (const KPX::System::Exception& e) {
        EXPECT_EQ(e.GetMessage(), "Camera has no compatible firmware sets.");
    }
    try {
        // A list that holds one null item is answered like a list without devices, with a
        // different message than an item without sets.
        UploadThread thread(manager, {DeviceItemPtr()}, Keys());
        FAIL();
    } catch (const KPX::System::Exception& e) {
        EXPECT_EQ(e.GetMessage(), "No devices with selected updates passed.");
    }
}

TEST_F(UploadThreadTest, FirstCameraFailsToOpenSecondIsUpdatedWithGigESettingsRaised)
{
    const auto [one, two] = AddTwoCameras();
    StartApi();
    const auto items = Items({"CAM-1", "CAM-2"}, Plan(LrxInterfaceEthernet));
    two->ClearJournal();
    // Injected after Items, which reads the camera, so that the failure is left for the run
    // itself.
    one->InjectFailure("", KPX::LrxAPI::Simulator::Access::Open, LrxErrorResources, 0, 1);
    UploadThread thread(manager, items, Keys());
    ASSERT_NO_FATAL_FAILURE(Run(thread));

    // contains on a string list compares whole entries, so type, device text and punctuation must
    // all match. filter, used in other tests, looks for a part of an entry.
    EXPECT_TRUE(log.contains("0 Updating NV-1 (S/N: SN100, Interface: GigEVision)..."));
    EXPECT_TRUE(log.contains("2 Error while updating NV-1 (S/N: SN100, Interface: GigEVision) (Reason: Could not open "
                             "camera (Error code: -14).)."))
        << log.join("\n").toStdString();
    EXPECT_TRUE(log.contains("0 GigE: GVCPCmdTimeout set to 10000. GVCPCmdRetries set to 10"));
    EXPECT_TRUE(log.contains("3 NV-1 (S/N: SN200, Interface: GigEVision) updated successfully."));
    // The summary has type 2 as soon as one camera failed. With all cameras done it has type 3, as
    // in the encrypted set test.
    EXPECT_EQ(log.back(), "2 Process completed. 1 of 2 cameras updated successfully.");
    // Raised for the upload and left so; the camera is closed.
    EXPECT_EQ(two->Peek("GVCPCmdTimeout").integer, 10000);
    EXPECT_EQ(two->Peek("GVCPCmdRetries").integer, 10);
    EXPECT_EQ(WritesAfterReset(two->Journal()), std::vector<std::string>());
    EXPECT_FALSE(two->IsOpen());
    EXPECT_FALSE(one->IsOpen());
    EXPECT_EQ(progress.front(), std::make_pair(0.0, 0.0));
    EXPECT_EQ(progress.back(), std::make_pair(1.0, 1.0));
    // A failed camera still uses up its share of the overall progress: the first of two ends at
    // 1.0 for itself and 1/2 = 0.5 overall.
    EXPECT_NE(std::find(progress.begin(), progress.end(), std::make_pair(1.0, 0.5)), progress.end());
}

TEST_F(UploadThreadTest, FailedUploadStillClosesTheCamera)
{
    CameraPlan plan;
    const auto camera = AddCamera(plan);
    StartApi();
    const auto items = Items({"CAM-1"}, Plan(LrxInterfaceEthernet));
    // This breaks the file transfer and not the opening, so the camera is already open and its
    // settings are raised when the error comes.
    camera->InjectFailure("FileOperationExecute", KPX::LrxAPI::Simulator::Access::Command, LrxErrorResources, 0, -1);
    UploadThread thread(manager, items, Keys());
    ASSERT_NO_FATAL_FAILURE(Run(thread));
    // Exactly one error line may appear. The pattern requires a reason but leaves its wording
    // open.
    EXPECT_TRUE(log.filter(QRegExp("^2 Error while updating NV-1 .*Reason: ")).size() == 1) << log.join("\n").toStdString();
    EXPECT_EQ(camera->Peek("GVCPCmdTimeout").integer, 10000);
    EXPECT_EQ(camera->Peek("GVCPCmdRetries").integer, 10);
    EXPECT_FALSE(camera->IsOpen());
    EXPECT_EQ(log.back(), "2 Process completed. 0 of 1 cameras updated successfully.");
}

// The camera flashes its new firmware after the reset: nothing is written
// into it then, and no summary claims it updated.
TEST_F(UploadThreadTest, CameraLinkKeepsItsFastBaudRateAndEndsWithTheWaitWarning)
{
    CameraPlan plan;
    plan.interfaceType = LrxInterfaceCL;
    const auto camera = AddCamera(plan);
    StartApi();
    const auto items = Items({"CAM-1"}, Plan(LrxInterfaceCL));
    // Drops what the preparation journaled, so the baud rate write found below must come from the
    // run.
    camera->ClearJournal();
    UploadThread thread(manager, items, Keys());
    ASSERT_NO_FATAL_FAILURE(Run(thread));
    const std::vector<std::string> journal = camera->Journal();
    // The journal proves that the fast rate was written, and the Peek after it that it is still
    // set at the end. Neither check alone would show both.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "DeviceSerialPortBaudRate=Baud230400"), journal.end());
    EXPECT_EQ(camera->Peek("DeviceSerialPortBaudRate").text, "Baud230400");
    // The switch's own confirmation time-out is put back before the upload.
    EXPECT_EQ(camera->Peek("DeviceBaudRateSwitchConfirmTimeout").integer, 300);
    EXPECT_EQ(WritesAfterReset(journal), std::vector<std::string>());
    EXPECT_FALSE(camera->IsOpen());
    // For Camera Link this warning of type 1 takes the place of the summary as the last line.
    EXPECT_EQ(log.back(), "1 Firmware flash process started. Please WAIT until the Camera Link LED stops flashing "
                          "before disconnecting the camera!")
        << log.join("\n").toStdString();
    EXPECT_TRUE(log.filter("Process completed.").isEmpty());
}

// A thread whose device text fails for one camera: a failure outside the
// per-camera unit.
class DeviceTextFailingThread : public UploadThread
{
public:
    DeviceTextFailingThread(boost::shared_ptr<KPX::FirmwareTools::FirmwareManager::FirmwareManager> manager,
                            const std::vector<DeviceItemPtr>& items, DeviceItemPtr failing,
                            std::function<void()> fail)
        : UploadThread(manager, items, Keys()), m_pFailing(failing), m_Fail(std::move(fail))
    {
    }
    // Waits here, while the override and the two members still exist. Left to the base destructor,
    // a run in progress could call DeviceText after this part of the object is gone.
    ~DeviceTextFailingThread() override { wait(); }

protected:
    QString DeviceText(const DeviceItemPtr& item) const override
    {
        // Items are compared by pointer, so another item for the same camera would not fail.
        if (item == m_pFailing)
            m_Fail();
        return UploadThread::DeviceText(item);
    }

private:
    const DeviceItemPtr m_pFailing;
    const std::function<void()> m_Fail;
};

// The run breaks off: its error ends the log, and no summary counts cameras
// that were never tried.
TEST_F(UploadThreadTest, AFailureOfTheWholeRunPostsItsErrorAndNoSummary)
{
    AddTwoCameras();
    StartApi();
    const auto items = Items({"CAM-1", "CAM-2"}, Plan(LrxInterfaceEthernet));
    const struct
    {
        // Names the case in the failure output, since both cases pass through the same checks.
        const char* what;
        std::function<void()> fail;
        const char* error;
    } failures[] = {
        {"library exception", [] { throw KPX::System::Exception("No text."); },
         "2 Error while updating (Reason: No text.)."},
        {"other exception", [] { throw std::runtime_error("No text."); }, "2 Error while updating."},
    };
    for (const auto& failure : failures) {
        log.clear();
        progress.clear();
        // The second item fails, so the first camera is updated before the run breaks off. Its
        // success line below proves that the run got that far.
        DeviceTextFailingThread thread(manager, items, items[1], failure.fail);
        ASSERT_NO_FATAL_FAILURE(Run(thread));
        EXPECT_TRUE(log.contains("3 NV-1 (S/N: SN100, Interface: GigEVision) updated successfully."))
            << failure.what << "\n" << log.join("\n").toStdString();
        // A library exception adds its message as the reason, while for another exception the text
        // of what() is left out.
        EXPECT_EQ(log.back().toStdString(), failure.error) << failure.what << "\n" << log.join("\n").toStdString();
        EXPECT_TRUE(log.filter("Process completed.").isEmpty()) << failure.what;
        // Progress is brought to its end even though the second camera was never updated.
        EXPECT_EQ(progress.back(), std::make_pair(1.0, 1.0)) << failure.what;
        EXPECT_FALSE(thread.IsRunning()) << failure.what;
    }
}

TEST_F(UploadThreadTest, EncryptedSetUsesTheFirstValidKeyOrIsNeverOpened)
{
    CameraPlan plan;
    const auto camera = AddCamera(plan);
    StartApi();
    // The one set is encrypted with key 7. The first run offers key 1 alone and must fail, the
    // second offers 1 and then 7, so a wrong key in front must not stop the search.
    TestPackage package = Plan(LrxInterfaceEthernet);
    package.sets[0].key = KPX::FirmwareTools::Testing::TestKey(7);
    const auto items = Items({"CAM-1"}, package);
    {
        UploadThread thread(manager, items, {KPX::FirmwareTools::Testing::TestKey(1)});
        ASSERT_NO_FATAL_FAILURE(Run(thread));
        EXPECT_TRUE(log.filter("No key for decryption of firmware set found.").size() == 1);
        // The empty check comes first because back() on an empty journal is undefined.
        EXPECT_TRUE(camera->Journal().empty() || camera->Journal().back() != "DeviceReset()");
    }
    log.clear();
    UploadThread thread(manager, items,
                        {KPX::FirmwareTools::Testing::TestKey(1), KPX::FirmwareTools::Testing::TestKey(7)});
    ASSERT_NO_FATAL_FAILURE(Run(thread));
    EXPECT_EQ(log.back(), "3 Process completed. 1 of 1 cameras updated successfully.") << log.join("\n").toStdString();
}

TEST_F(UploadThreadTest, AbortTakesEffectBetweenCameras)
{
    std::vector<std::string> ids = {"CAM-1", "CAM-2", "CAM-3"};
    std::vector<std::shared_ptr<KPX::LrxAPI::Simulator::SimulatedCamera>> cameras;
    for (const std::string& id : ids) {
        CameraPlan plan;
        // Only the id differs, so all three cameras have the serial number SN100 and look the same
        // in the log.
        plan.id = id;
        cameras.push_back(AddCamera(plan));
    }
    StartApi();
    const auto items = Items(ids, Plan(LrxInterfaceEthernet));
    UploadThread thread(manager, items, Keys());
    // Abort is refused while no run is going on.
    EXPECT_THROW(thread.Abort(), KPX::System::Exception);
    // Both requests are made under the lock that Run holds, hence before the first camera is
    // reached, whatever the timing of the threads.
    ASSERT_NO_FATAL_FAILURE(Run(thread, [&] {
        thread.Abort();
        thread.Abort();  // a second request logs nothing more
    }));
    EXPECT_EQ(log.filter("Aborted by user").size(), 1);
    // The summary, as worded in the other tests, also ends in "updated successfully." and so
    // accounts for the one match. That leaves no line for a camera: none was updated and none
    // failed.
    EXPECT_EQ(log.filter("updated successfully.").size() + log.filter("Error while updating").size(), 1)
        << log.join("\n").toStdString();
    EXPECT_TRUE(log.back().startsWith("2 Process completed. "));
    EXPECT_EQ(progress.back(), std::make_pair(1.0, 1.0));
}

TEST_F(UploadThreadTest, DestroyedWhileRunningItAbortsAndWaits)
{
    CameraPlan plan;
    const auto camera = AddCamera(plan);
    StartApi();
    const auto items = Items({"CAM-1"}, Plan(LrxInterfaceEthernet));
    {
        // The same item three times makes the run long enough to still be going when the scope
        // ends right after Start. The destructor has to end it, and the camera must be closed by
        // then.
        UploadThread thread(manager, {items[0], items[0], items[0]}, Keys());
        thread.Start();
    }
    EXPECT_FALSE(camera->IsOpen());
}

TEST_F(UploadThreadTest, ProgressMapsIntoEachCamerasWindow)
{
    CameraPlan plan;
    AddCamera(plan);
    StartApi();
    std::vector<DeviceItemPtr> items = Items({"CAM-1"}, Plan(LrxInterfaceEthernet));
    // Four entries for one camera give four windows, each a quarter of the overall progress.
    items = {items[0], items[0], items[0], items[0]};
    UploadThread thread(manager, items, Keys());
    ASSERT_NO_FATAL_FAILURE(Run(thread));
    std::vector<double> ends;
    for (const auto& value : progress) {
        EXPECT_GE(value.first, 0.0);
        EXPECT_LE(value.first, 1.0);
        // A camera's end is where its own progress is 1.0, so the overall value beside it is the
        // end of its window. For the second entry that is 2/4 = 0.5.
        if (value.first == 1.0)
            ends.push_back(value.second);
    }
    // Collapses neighbouring repeats, as the end of a camera may be reported more than once.
    // Quarters are exact in a double, so the comparison needs no tolerance.
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    EXPECT_EQ(ends, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
    // Starts at 1 because each value is compared with the one before it. The overall progress may
    // pause but not fall, even where the next camera starts again.
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i].second, progress[i - 1].second);
    EXPECT_EQ(UploadThread::GetDeviceInfo(items[0]).toStdString(), "NV-1 (S/N: SN100, Interface: GigEVision)");
}

} // namespace
} // namespace UpdaterTesting
