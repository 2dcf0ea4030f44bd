// The enumeration thread over simulated cameras: progress, results, known
// cameras, unplugging, abort, and its end before its destruction.
#include "EnumerationThread.h"
#include "UpdaterTestBed.h"

#include "KPX/System/Exception.h"

#include <QSignalSpy>

namespace UpdaterTesting {
namespace {

// Runs EnumerationThread against simulated cameras and checks what it reports through signals,
// result code and message. A test plugs in its cameras, calls Create() to start the API and
// connect the recorders, then calls Run(), which empties both vectors and waits for one finished
// signal. The lambdas are connected without a context object, so they run in whichever thread
// emits, and the vectors are therefore read only after a run has ended. TearDown() destroys the
// thread first, while the API and the vectors it reports into still exist.
class EnumerationThreadTest : public UpdaterTestBed
{
protected:
    void SetUp() override
    {
        UpdaterTestBed::SetUp();
        qRegisterMetaType<DeviceItemPtr>("DeviceItemPtr");
    }
    void TearDown() override
    {
        thread.reset();
        UpdaterTestBed::TearDown();
    }
    void Create()
    {
        StartApi();
        thread.reset(new EnumerationThread(KPX::LrxAPI::LorixSystem::GetInstance(), manager));
        QObject::connect(thread.get(), &EnumerationThread::DeviceFound,
                         [this](DeviceItemPtr item) { found.push_back(item); });
        QObject::connect(thread.get(), &EnumerationThread::ProgressChanged,
                         [this](double progress) { progresses.push_back(progress); });
    }
    // One run to its end, with its signals delivered.
    void Run()
    {
        found.clear();
        progresses.clear();
        // A new spy counts from zero, so the wait ends with this run and not an earlier one. The
        // assertion only leaves Run() itself, which is why callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        QSignalSpy finished(thread.get(), SIGNAL(finished()));
        thread->Start();
        ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    }
    std::vector<std::string> FoundIDs() const
    {
        std::vector<std::string> ids;
        for (const DeviceItemPtr& item : found)
            ids.push_back(item->GetDeviceInfo()->GetID());
        return ids;
    }

    boost::shared_ptr<KPX::FirmwareTools::FirmwareManager::FirmwareManager> manager{
        new KPX::FirmwareTools::FirmwareManager::FirmwareManager()};
    std::unique_ptr<EnumerationThread> thread;
    std::vector<DeviceItemPtr> found;
    std::vector<double> progresses;
};

TEST_F(EnumerationThreadTest, NoCamerasGivesResultZeroWithoutInfo)
{
    Create();
    EXPECT_THROW(thread->GetResult(), KPX::System::Exception);
    ASSERT_NO_FATAL_FAILURE(Run());
    // An empty listing reports the starting 0.0 and no closing 1.0.
    EXPECT_EQ(progresses, std::vector<double>{0.0});
    EXPECT_EQ(thread->GetResult(), 0);
    // Result 0 has no message to go with it, and Abort() is refused once no run is active.
    EXPECT_THROW(thread->GetInfo(), KPX::System::Exception);
    EXPECT_THROW(thread->Abort(), KPX::System::Exception);
}

TEST_F(EnumerationThreadTest, ReadsNewCamerasOnceAndCountsFailures)
{
    for (const char* id : {"CAM-1", "CAM-2", "CAM-3"}) {
        CameraPlan plan;
        plan.id = id;
        AddCamera(plan);
    }
    // One camera is held open elsewhere on the first run, one is no firmware camera.
    system->Find("CAM-2")->InjectFailure("", KPX::LrxAPI::Simulator::Access::Open, LrxErrorResources, 0, 1);
    system->Plug(KPX::LrxAPI::Simulator::SimulatedSystem::MakeCamera("OTHER-1"));
    Create();
    ASSERT_NO_FATAL_FAILURE(Run());
    EXPECT_EQ(FoundIDs(), (std::vector<std::string>{"CAM-1", "CAM-3"}));
    // Progress counts listed cameras, not successes: four are plugged in, so each adds 0.25,
    // including CAM-2, which fails, and OTHER-1, which is neither found nor counted as a failure.
    EXPECT_EQ(progresses, (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
    EXPECT_EQ(thread->GetResult(), 1);
    EXPECT_EQ(thread->GetInfo().toStdString(), "Could not get info from 1 camera. Maybe opened by another application?");
    const DeviceItemPtr first = found.front();

    // The second run reports known cameras from memory, before reading the failed one again.
    ASSERT_NO_FATAL_FAILURE(Run());
    // CAM-2 comes last because it alone has to be read; the other two are already known.
    EXPECT_EQ(FoundIDs(), (std::vector<std::string>{"CAM-1", "CAM-3", "CAM-2"}));
    // Compares pointers, not contents: the same item must come back, which shows the camera was
    // not read again.
    EXPECT_EQ(found.front(), first);
    EXPECT_EQ(thread->GetResult(), 0);

    // After an upload every camera is read afresh.
    thread->ForgetCameras();
    ASSERT_NO_FATAL_FAILURE(Run());
    EXPECT_EQ(found.size(), 3u);
    EXPECT_NE(found.front(), first);
}

TEST_F(EnumerationThreadTest, CameraIsClosedWhenItsReadFails)
{
    CameraPlan plan;
    const auto camera = AddCamera(plan);
    // Both reads fail after the camera has been opened, so the error path has to close it.
    camera->InjectFailure("DeviceFirmwareUploadType", KPX::LrxAPI::Simulator::Access::Read, LrxErrorResources, 0, -1);
    camera->InjectFailure("DeviceModelName", KPX::LrxAPI::Simulator::Access::Read, LrxErrorResources, 0, -1);
    Create();
    ASSERT_NO_FATAL_FAILURE(Run());
    EXPECT_FALSE(camera->IsOpen());
    EXPECT_TRUE(found.empty());
}

TEST_F(EnumerationThreadTest, SeveralFailuresAndAFailedListing)
{
    for (const char* id : {"CAM-1", "CAM-2"}) {
        CameraPlan plan;
        plan.id = id;
        AddCamera(plan)->InjectFailure("", KPX::LrxAPI::Simulator::Access::Open, LrxErrorResources, 0, -1);
    }
    Create();
    ASSERT_NO_FATAL_FAILURE(Run());
    EXPECT_EQ(thread->GetInfo().toStdString(), "Could not get info from 2 cameras. Maybe opened by another application?");
    // A failed listing gives result 2 with its own message, distinct from result 1 for single
    // cameras that failed.
    system->FailListing(LrxErrorResources);
    ASSERT_NO_FATAL_FAILURE(Run());
    EXPECT_EQ(thread->GetResult(), 2);
    EXPECT_EQ(thread->GetInfo().toStdString(), "Error while updating camera list.");
    system->FailListing(LrxErrorSuccess);
}

TEST_F(EnumerationThreadTest, UnpluggedCameraIsReadAgainWhenItComesBack)
{
    CameraPlan plan;
    const auto camera = AddCamera(plan);
    Create();
    ASSERT_NO_FATAL_FAILURE(Run());
    ASSERT_EQ(found.size(), 1u);
    const DeviceItemPtr first = found.front();
    // Passing nullptr asks the API for the number of cameras alone.
    const auto listed = [](unsigned int expected) {
        return WaitFor([&] {
            unsigned int count = 0;
            KPX::LrxAPI::LorixSystem::GetInstance().GetCameras(nullptr, count);
            return count == expected;
        });
    };
    system->Unplug("CAM-1");
    // The count must reach 0 before the camera is plugged in again, or the API might not notice
    // that it was gone.
    ASSERT_TRUE(listed(0));
    system->Plug(camera);
    ASSERT_TRUE(listed(1));
    // The observer runs on the API's thread; give it time to forget the camera.
    ASSERT_TRUE(WaitFor([&] {
        Run();
        // A run that failed ends the poll; its failure fails the test.
        if (HasFatalFailure())
            return true;
        // The same camera returns with the same ID, so only a different item pointer proves a new
        // read.
        return found.size() == 1 && found.front() != first;
    }));
}

TEST_F(EnumerationThreadTest, AbortStopsBetweenCamerasAndDestructionWaits)
{
    for (const char* id : {"CAM-1", "CAM-2", "CAM-3", "CAM-4", "CAM-5"}) {
        CameraPlan plan;
        plan.id = id;
        AddCamera(plan);
    }
    Create();
    QSignalSpy finished(thread.get(), SIGNAL(finished()));
    {
        std::lock_guard<std::recursive_mutex> locker(thread->GetMutex());
        thread->Start();
        EXPECT_THROW(thread->Start(), KPX::System::Exception);
        // Still under the lock: the run cannot get past its first camera.
        thread->Abort();
        EXPECT_TRUE(thread->IsRunning());
        // Abort() only asks for the end; until the run is over, another Start() is still refused.
        EXPECT_THROW(thread->Start(), KPX::System::Exception);
    }
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    EXPECT_LT(found.size(), 5u);
    // back() needs at least one entry, so this relies on an aborted run having reported some
    // progress.
    EXPECT_LT(progresses.back(), 1.0);

    // Destroyed during a run: the destructor aborts and waits.
    thread->Start();
    thread.reset();
}

} // namespace
} // namespace UpdaterTesting
