/*
 * Finds cameras on a worker thread and hands the GUI one DeviceItem for each camera the firmware
 * manager accepts. Start marks the run and launches run(), which lists the cameras, drops
 * remembered ones that are gone, reports the remembered rest and opens only the new ones. The
 * outcome and the Idle state are stored together under m_Mutex, so GetResult and GetInfo answer
 * only after a run has ended. The observer's unplug call edits the same map of known cameras from
 * another thread, possibly in the middle of a run.
 */
#include "EnumerationThread.h"

#include "CameraText.h"
#include "UpdaterTexts.h"
#include "WorkerState.h"

#include "KPX/System/StaticData.h"

#include <boost/make_shared.hpp>

#include <vector>

using namespace Updater;

namespace {
const char* const kEnumerationThreadContext = "QObject";

// Closes an opened camera when the read ends, also by an exception.
class OpenCamera
{
public:
    // Opens nothing itself: the camera must already have been opened successfully, because the
    // destructor closes it in any case.
    explicit OpenCamera(const KPX::LrxAPI::CameraPtr& camera) : m_pCamera(camera) {}
    ~OpenCamera() { m_pCamera->Close(); }
    // A copy would close the same camera a second time.
    OpenCamera(const OpenCamera&) = delete;
    OpenCamera& operator=(const OpenCamera&) = delete;

private:
    KPX::LrxAPI::CameraPtr m_pCamera;
};
} // namespace

// Keeps a plain pointer without owning the thread; the thread's destructor unregisters the
// observer before its own members go away.
EnumerationThread::DeviceListObserver::DeviceListObserver(EnumerationThread* thread) : m_pThread(thread)
{
    if (!m_pThread)
        throw Updater::Failure(kEnumerationThreadContext, "No enumeration thread passed.");
}

EnumerationThread::DeviceListObserver::~DeviceListObserver() = default;

void EnumerationThread::DeviceListObserver::CameraListChanged(KPX::LrxAPI::CameraPtr camera,
                                                             KPX::LrxAPI::UpdateTriggerType reason)
{
    // Called by the API: nothing may escape into its notification thread.
    try {
        // Other reasons need no action here, since a newly attached camera turns up in the next
        // run's listing.
        if (reason == KPX::LrxAPI::UpdateTriggerPluggedOut)
            m_pThread->DeviceUnplugged(camera);
    } catch (...) {
    }
}

EnumerationThread::EnumerationThread(KPX::LrxAPI::LorixSystem& system,
                                     boost::shared_ptr<KPX::FirmwareTools::FirmwareManager::FirmwareManager> manager,
                                     QObject* parent)
    : WorkerThread(parent),
      m_System(system),
      m_nState(Idle),
      m_pFirmwareManager(manager),
      m_bHasResult(false),
      m_nResult(0)
{
    if (!m_pFirmwareManager)
        throw Updater::Failure(kEnumerationThreadContext, "No firmware manager passed.");
    m_pObserver = KPX::LrxAPI::shared_ptr<DeviceListObserver>(new DeviceListObserver(this));
    if (!m_pObserver)
        throw Updater::Failure(kEnumerationThreadContext, "Could not allocate device list observer.");
    // Registration comes last because a call may arrive at once and needs the mutex and the map in
    // place. If it fails, the constructor throws and the destructor, with its unregistering, does
    // not run.
    const LrxErrorType code =
        m_System.RegisterCameraListObserver(KPX::LrxAPI::ICameraListObserverPtr(m_pObserver));
    if (code != LrxErrorSuccess)
        throw KPX::System::Exception(
            Updater::Tr(kEnumerationThreadContext, "Could not register camera list observer (Error code: %0).").arg(code).toStdString());
}

EnumerationThread::~EnumerationThread()
{
    m_System.UnregisterCameraListObserver(KPX::LrxAPI::ICameraListObserverPtr(m_pObserver));
    {
        // The inner block gives the lock back before wait(). run() takes m_Mutex to store its
        // result, so waiting with the lock held would never end.
        std::lock_guard<std::recursive_mutex> locker(m_Mutex);
        if (m_nState == Running)
            m_nState = AbortRequested;
    }
    // The worker still uses this object until run() returns.
    wait();
}

std::recursive_mutex& EnumerationThread::GetMutex()
{
    return m_Mutex;
}

bool EnumerationThread::IsRunning()
{
    std::lock_guard<std::recursive_mutex> locker(m_Mutex);
    // Stays true after Abort until run() has stored its result, so a Start straight after an Abort
    // still throws.
    return m_nState != Idle;
}

void EnumerationThread::Start()
{
    std::lock_guard<std::recursive_mutex> locker(m_Mutex);
    if (m_nState != Idle)
        throw Updater::Failure(kEnumerationThreadContext, "Enumeration thread already running.");
    m_nState = Running;
    // m_Info keeps its old text, but GetInfo cannot return it while this flag is false.
    m_bHasResult = false;
    m_nResult = 0;
    start();
}

// Only leaves a request. run() looks at it before each new camera, so a camera being read is
// finished first. A second call during the same run is accepted, and an aborted run still ends
// with a result.
void EnumerationThread::Abort()
{
    std::lock_guard<std::recursive_mutex> locker(m_Mutex);
    if (m_nState == Idle)
        throw Updater::Failure(kEnumerationThreadContext, "Enumeration thread not running.");
    m_nState = AbortRequested;
}

int EnumerationThread::GetResult()
{
    std::lock_guard<std::recursive_mutex> locker(m_Mutex);
    if (!m_bHasResult)
        throw Updater::Failure(kEnumerationThreadContext, "No result available.");
    return m_nResult;
}

QString EnumerationThread::GetInfo()
{
    std::lock_guard<std::recursive_mutex> locker(m_Mutex);
    if (!m_bHasResult)
        throw Updater::Failure(kEnumerationThreadContext, "No result available.");
    if (m_nResult == 0)
        throw Updater::Failure(kEnumerationThreadContext, "No info available.");
    return m_Info;
}

void EnumerationThread::DeviceUnplugged(KPX::LrxAPI::CameraPtr camera)
{
    // The ID is read before the lock is taken, so a slow camera does not hold up the other users
    // of the mutex. A camera whose ID can't be read stays in the map until the next run finds it
    // missing from the list.
    std::string id;
    if (!camera || !Updater::ReadCameraID(*camera, id))
        return;
    std::lock_guard<std::recursive_mutex> locker(m_Mutex);
    m_KnownCameras.erase(id);
}

void EnumerationThread::ForgetCameras()
{
    std::lock_guard<std::recursive_mutex> locker(m_Mutex);
    m_KnownCameras.clear();
}

// Differs from IsRunning once an abort is requested: IsRunning is still true then, this is already
// false.
bool EnumerationThread::IsStillRunning()
{
    std::lock_guard<std::recursive_mutex> locker(m_Mutex);
    return m_nState == Running;
}

DeviceItemPtr EnumerationThread::ReadCamera(const KPX::LrxAPI::CameraPtr& camera)
{
    const LrxErrorType code = camera->Open(LrxAccessModeFull);
    if (code != LrxErrorSuccess)
        throw KPX::System::Exception(
            Updater::Tr(kEnumerationThreadContext, "Could not open camera (Error code: %0).").arg(code).toStdString());
    boost::shared_ptr<KPX::FirmwareTools::DeviceInfo::DeviceInfo> info;
    {
        // Created only after Open succeeded, so a failed Open closes nothing. The block ends
        // before the item is built, so the camera is closed again by then, also on the early
        // return for an incompatible one.
        OpenCamera open(camera);
        if (!m_pFirmwareManager->IsCompatible(camera))
            return DeviceItemPtr();
        info = m_pFirmwareManager->GetDeviceInfo(camera);
        if (!info)
            throw Updater::Failure(kEnumerationThreadContext, "Could not get device info from camera.");
    }
    DeviceItemPtr item = boost::make_shared<DeviceItem>(camera, info);
    if (!item)
        throw Updater::Failure(kEnumerationThreadContext, "Could not allocate device item.");
    return item;
}

// Works at two levels of failure: an exception from a single camera is counted and the loop goes
// on, while one from the listing or the bookkeeping ends the run with result 2.
void EnumerationThread::run()
{
    QString info;
    int result = 0;
    try {
        Deliver([this] { emit ProgressChanged(0.0); });
        unsigned int count = 0;
        // The call with a null array asks only for the number; the second one fills the array. If
        // cameras vanish in between, the count shrinks: with 3 announced and 2 delivered, the
        // vector is cut to 2.
        LrxErrorType code = m_System.GetCameras(nullptr, count);
        std::vector<KPX::LrxAPI::CameraPtr> cameras;
        if (code == LrxErrorSuccess && count > 0) {
            cameras.resize(count);
            code = m_System.GetCameras(cameras.data(), count);
            if (count < cameras.size())
                cameras.resize(count);
        }
        if (code != LrxErrorSuccess)
            throw KPX::System::Exception(
                Updater::Tr(kEnumerationThreadContext, "Could not get camera list (Error code: %0).").arg(code).toStdString());

        // Keyed by ID, so two list entries with the same ID become one and the later wins. A
        // camera without a readable ID is left out and not counted as a failure.
        std::map<std::string, KPX::LrxAPI::CameraPtr> current;
        for (const KPX::LrxAPI::CameraPtr& camera : cameras) {
            std::string id;
            if (camera && Updater::ReadCameraID(*camera, id))
                current[id] = camera;
        }

        std::map<std::string, KPX::LrxAPI::CameraPtr> newCameras;
        {
            // Held over both loops so that an unplug call can't change the map between the lookup
            // and the use of its iterator. With A and B known and B and C listed, A is erased, B
            // is reported from memory and C goes to newCameras.
            std::lock_guard<std::recursive_mutex> locker(m_Mutex);
            for (auto known = m_KnownCameras.begin(); known != m_KnownCameras.end();) {
                // erase returns the following entry, so the iterator is advanced by hand only when
                // nothing was erased.
                if (current.count(known->first) == 0)
                    known = m_KnownCameras.erase(known);
                else
                    ++known;
            }
            for (const auto& camera : current) {
                const auto known = m_KnownCameras.find(camera.first);
                if (known != m_KnownCameras.end())
                    Deliver([this, item = known->second] { emit DeviceFound(item); });
                else
                    newCameras.insert(camera);
            }
        }

        size_t processed = 0;
        size_t failures = 0;
        for (const auto& camera : newCameras) {
            // Checked only here, so known cameras are reported even when the abort came early.
            if (!IsStillRunning())
                break;
            try {
                const DeviceItemPtr item = ReadCamera(camera.second);
                // An empty item means the manager does not handle this camera. It is neither
                // reported nor remembered nor counted as a failure, so the next run asks again.
                if (item) {
                    std::lock_guard<std::recursive_mutex> locker(m_Mutex);
                    m_KnownCameras[camera.first] = item;
                    Deliver([this, item] { emit DeviceFound(item); });
                }
            } catch (...) {
                ++failures;
            }
            // Failed cameras count as processed too, so a run that isn't aborted ends at 1.0: four
            // new cameras give 0.25, 0.5, 0.75 and 1.0. Without new cameras the loop is skipped,
            // which also rules out a division by zero, and progress stays at 0.0.
            ++processed;
            const double progress = static_cast<double>(processed) / static_cast<double>(newCameras.size());
            Deliver([this, progress] { emit ProgressChanged(progress); });
        }
        if (failures == 1) {
            result = 1;
            info = Updater::Tr("EnumerationThread", "Could not get info from 1 camera. Maybe opened by another application?");
        } else if (failures > 1) {
            result = 1;
            info = Updater::Tr("EnumerationThread",
                               "Could not get info from %0 cameras. Maybe opened by another application?")
                       .arg(static_cast<qulonglong>(failures));
        }
    } catch (...) {
        result = 2;
        info = Updater::Tr("EnumerationThread", "Error while updating camera list.");
    }
    // One lock covers all four values, so whoever sees IsRunning turn false also finds the
    // matching result and text.
    std::lock_guard<std::recursive_mutex> locker(m_Mutex);
    m_Info = info;
    m_nResult = result;
    m_bHasResult = true;
    m_nState = Idle;
}
