/*
 * Uploads firmware to a list of cameras on a worker thread. The constructor checks the items,
 * Start() launches the worker, and run() passes the cameras one by one to UploadOne(), whose
 * exceptions become log lines so that the next camera still gets its turn. During an upload the
 * library reports to UploadTaskObserver, which hands progress and text back to the thread;
 * progress is scaled into the share of the whole run that belongs to the current camera. m_nState
 * goes from Idle to Running, perhaps to AbortRequested, and back to Idle as the last act of run().
 */
#include "UploadThread.h"

#include "CameraText.h"
#include "UpdaterTexts.h"
#include "WorkerState.h"

#include "KPX/System/StaticData.h"

#include <boost/make_shared.hpp>

using namespace Updater;

namespace {
const char* const kUploadThreadContext = "UploadThread";

enum MessageType
{
    Information = 0,
    Warning = 1,
    Error = 2,
    Success = 3
};

// Written back after a baud rate switch if reading the camera's own value leaves the variable
// untouched.
const long long kConfirmTimeoutDefault = 250;
// The largest unsigned 32-bit number, 2^32 - 1; it needs a 64-bit signed type to stay positive.
const long long kConfirmTimeoutLongest = 4294967295LL;

QString UploadThreadTr(const char* text)
{
    return Updater::Tr(kUploadThreadContext, text);
}

KPX::LrxAPI::FeaturePtr FindFeature(const KPX::LrxAPI::CameraPtr& camera, const char* name)
{
    KPX::LrxAPI::FeaturePtr feature;
    if (camera->GetFeatureByName(name, feature) != LrxErrorSuccess)
        return KPX::LrxAPI::FeaturePtr();
    return feature;
}

// Writes the enumeration entry under a long switch confirmation time-out and
// puts the time-out back as it was, whatever the write gives.
bool SwitchBaudRate(const KPX::LrxAPI::CameraPtr& camera, const std::string& entry)
{
    long long confirmTimeout = kConfirmTimeoutDefault;
    KPX::LrxAPI::FeaturePtr timeout = FindFeature(camera, "DeviceBaudRateSwitchConfirmTimeout");
    // Without the time-out feature the baud rate is not touched at all.
    if (!timeout)
        return false;
    timeout->GetValue(confirmTimeout);
    timeout->SetValue(kConfirmTimeoutLongest);
    bool switched = false;
    const KPX::LrxAPI::FeaturePtr baudRate = FindFeature(camera, "DeviceSerialPortBaudRate");
    if (baudRate)
        switched = baudRate->SetValue(entry.c_str()) == LrxErrorSuccess;
    // Reached whether the switch worked, was refused or had no baud rate feature, so the long
    // time-out does not stay behind. The feature is looked up afresh after the switch.
    timeout = FindFeature(camera, "DeviceBaudRateSwitchConfirmTimeout");
    if (timeout)
        timeout->SetValue(confirmTimeout);
    return switched;
}

// Closes the camera on every way out; a camera gone after its reset may
// refuse, which changes nothing.
class CameraSession
{
public:
    explicit CameraSession(const KPX::LrxAPI::CameraPtr& camera) : m_pCamera(camera) {}
    ~CameraSession() { m_pCamera->Close(); }
    // A copy would close the same camera a second time.
    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

private:
    KPX::LrxAPI::CameraPtr m_pCamera;
};
} // namespace

UploadThread::UploadTaskObserver::UploadTaskObserver(UploadThread* thread) : m_pThread(thread)
{
    // Checked once here, so the callbacks can use the pointer without a test. It is a plain
    // pointer because the thread holds the observer in m_pObserver; a shared pointer back would
    // keep both alive for ever.
    if (!m_pThread)
        throw Updater::Failure("QObject", "No upload thread passed.");
}

UploadThread::UploadTaskObserver::~UploadTaskObserver() = default;

void UploadThread::UploadTaskObserver::ProgressChanged(double progress)
{
    m_pThread->ProgressChanged(progress);
}

void UploadThread::UploadTaskObserver::MessageNotified(const std::string& text)
{
    m_pThread->MessageNotified(text);
}

bool UploadThread::UploadTaskObserver::IsAborting() const
{
    // The constant answer means that an abort request works only through IsStillRunning(), which
    // run() asks between cameras.
    return false;
}

UploadThread::UploadThread(boost::shared_ptr<KPX::FirmwareTools::FirmwareManager::FirmwareManager> manager,
                           const std::vector<DeviceItemPtr>& items, const std::set<std::vector<unsigned char>>& keys,
                           QObject* parent)
    : WorkerThread(parent),
      m_nState(Idle),
      m_pFirmwareManager(manager),
      m_Keys(keys),
      m_dStart(0.0),
      m_dEnd(0.0)
{
    if (!m_pFirmwareManager)
        throw Updater::Failure(kUploadThreadContext, "No firmware manager passed.");
    m_pObserver = boost::make_shared<UploadTaskObserver>(this);
    if (!m_pObserver)
        throw Updater::Failure(kUploadThreadContext, "Could not allocate upload task observer.");
    // Null items are dropped, while an item without a usable selected set makes the constructor
    // throw. SetToUpload() is called only for these checks; UploadOne() fetches the set again when
    // the camera's turn comes. A list of null and one good item gives a run of one camera.
    for (const DeviceItemPtr& item : items) {
        if (!item)
            continue;
        SetToUpload(item);
        m_DeviceItems.push_back(item);
    }
    // At least one item must remain, as run() divides by the number of items.
    if (m_DeviceItems.empty())
        throw Updater::Failure(kUploadThreadContext, "No devices with selected updates passed.");
}

UploadThread::~UploadThread()
{
    {
        // The lock ends with this block, before wait(). The worker needs m_Mutex to see the abort
        // and to set Idle, so joining it with the mutex held would never return.
        std::lock_guard<std::recursive_mutex> locker(m_Mutex);
        if (m_nState == Running)
            m_nState = AbortRequested;
    }
    // The worker still uses this object until run() returns.
    wait();
}

// Walks from the item to its selected set and throws at the first missing link, so the result is
// never null. It runs on the owner's thread in the constructor and on the worker in UploadOne().
boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet> UploadThread::SetToUpload(
    const DeviceItemPtr& item) const
{
    FirmwareSelection& selection = item->GetFirmwareSelection();
    if (!selection.HasCompatibleFirmwareSets())
        throw Updater::Failure(kUploadThreadContext, "Camera has no compatible firmware sets.");
    if (!selection.HasSelectedFirmwareSet())
        throw Updater::Failure(kUploadThreadContext, "Camera has no selected firmware set.");
    const FirmwareSelection::FirmwareSetInfoPtr info = selection.GetSelectedFirmwareSet();
    if (!info)
        throw Updater::Failure(kUploadThreadContext, "Could not get selected firmware set.");
    const boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet> set = info->GetFirmwareSet();
    if (!set)
        throw Updater::Failure(kUploadThreadContext, "Could not get firmware set.");
    return set;
}

void UploadThread::Start()
{
    std::lock_guard<std::recursive_mutex> locker(m_Mutex);
    // A run that is aborted but not yet over is refused too, since only run() sets Idle again.
    if (m_nState != Idle)
        throw Updater::Failure("QObject", "Upload thread already running.");
    // Set before the worker exists; otherwise its first IsStillRunning() could find Idle and end
    // the run without a camera.
    m_nState = Running;
    // start() first joins the previous worker. That cannot block on the mutex held here: the state
    // was Idle, so that worker had already finished its last locked step.
    start();
}

void UploadThread::Abort()
{
    std::lock_guard<std::recursive_mutex> locker(m_Mutex);
    if (m_nState == Idle)
        throw Updater::Failure("QObject", "Upload thread not running.");
    // A second abort during the same run falls through without another warning.
    if (m_nState == Running) {
        m_nState = AbortRequested;
        // Called on the owner's thread, so Deliver() emits at once and the warning can appear
        // ahead of worker messages still in the queue. A receiver may call IsRunning() from its
        // slot, because the mutex held here is recursive.
        Notify(Warning, UploadThreadTr("Aborted by user. Update process will halt after the current camera."));
    }
}

bool UploadThread::IsRunning()
{
    std::lock_guard<std::recursive_mutex> locker(m_Mutex);
    // Stays true after an abort request until run() has ended; IsStillRunning() turns false with
    // the request itself.
    return m_nState != Idle;
}

std::recursive_mutex& UploadThread::GetMutex()
{
    return m_Mutex;
}

bool UploadThread::IsStillRunning()
{
    std::lock_guard<std::recursive_mutex> locker(m_Mutex);
    return m_nState == Running;
}

void UploadThread::Notify(int type, const QString& text)
{
    // The lambda holds its own copies of type and text, because from the worker it is called
    // later, when the caller's variables may be gone.
    Deliver([this, type, text] { emit MessageNotified(type, text); });
}

void UploadThread::ReportProgress(double current, double overall)
{
    Deliver([this, current, overall] { emit ProgressChanged(current, overall); });
}

QString UploadThread::GetDeviceInfo(DeviceItemPtr item)
{
    if (!item)
        throw Updater::Failure(kUploadThreadContext, "No device item passed.");
    const boost::shared_ptr<KPX::FirmwareTools::DeviceInfo::DeviceInfo> info = item->GetDeviceInfo();
    if (!info)
        throw Updater::Failure(kUploadThreadContext, "Could not get device info.");
    return Updater::CameraText(kUploadThreadContext, *info, false);
}

QString UploadThread::DeviceText(const DeviceItemPtr& item) const
{
    return GetDeviceInfo(item);
}

// The overload with one argument is an ordinary method fed by the observer; the one with two is
// the signal.
void UploadThread::ProgressChanged(double progress)
{
    const double current = ClampFraction(progress);
    // Interpolates between the ends of the camera's window. With a window of 0.25 to 0.5, a
    // progress of 0.5 gives 0.5 * 0.25 + 0.5 * 0.5 = 0.375 overall. Clamping first keeps a value
    // outside 0..1 from leaving the window.
    ReportProgress(current, (1.0 - current) * m_dStart + current * m_dEnd);
}

void UploadThread::MessageNotified(const std::string& text)
{
    Notify(Information, Updater::FromLibrary(text));
}

bool UploadThread::EnableGigEMaxTimeout(KPX::LrxAPI::CameraPtr camera, bool enable)
{
    long long timeoutValue = 0;
    long long retriesValue = 0;
    bool timeoutWritten = false;
    bool retriesFailed = false;
    // Gives 1 when the value was written, 0 when the feature or its range cannot be had, and -1
    // when the camera refused the value. Enabling takes the top of the feature's own range;
    // disabling takes the fallback.
    const auto raise = [&](const char* name, long long fallback, long long& written) {
        const KPX::LrxAPI::FeaturePtr feature = FindFeature(camera, name);
        long long minimum = 0, maximum = 0;
        if (!feature || feature->GetRange(minimum, maximum) != LrxErrorSuccess)
            return 0;
        written = enable ? maximum : fallback;
        if (feature->SetValue(written) != LrxErrorSuccess)
            return -1;
        return 1;
    };
    timeoutWritten = raise("GVCPCmdTimeout", 250, timeoutValue) == 1;
    retriesFailed = raise("GVCPCmdRetries", 5, retriesValue) == -1;
    // The time-out must have been written, but the retries need only not be refused: a camera
    // without that feature still counts as a success.
    if (timeoutWritten && !retriesFailed) {
        Notify(Information, UploadThreadTr("GigE: GVCPCmdTimeout set to %0. GVCPCmdRetries set to %1")
                                .arg(timeoutValue)
                                .arg(retriesValue));
        return true;
    }
    Notify(Information, UploadThreadTr("GigE: Failed to modify GVCPCmdTimeout and/or GVCPCmdRetries"));
    return false;
}

bool UploadThread::EnableMaxBaudrate(KPX::LrxAPI::CameraPtr camera, bool enable)
{
    // Enabling builds the entry name "Baud230400".
    return SwitchBaudRate(camera, enable ? QString("Baud%1").arg(230400).toStdString() : std::string("Baud9600"));
}

void UploadThread::UploadOne(const DeviceItemPtr& item, const QString& device, LrxInterfaceType& type)
{
    // Camera, set and key are all settled before the camera is opened, so a missing key fails
    // without touching the device.
    const KPX::LrxAPI::CameraPtr camera = item->GetCamera();
    if (!camera)
        throw Updater::Failure(kUploadThreadContext, "Could not get camera.");
    boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet> set = SetToUpload(item);
    if (set->HasEncryption()) {
        const KPX::FirmwareTools::FirmwarePackage::Encryption encryption = set->GetEncryption();
        bool found = false;
        // The first key that the encryption accepts is used and the rest are not tried. A set
        // without encryption skips the keys altogether.
        for (const std::vector<unsigned char>& key : m_Keys) {
            if (!encryption.IsKeyValid(key))
                continue;
            set = set->GetDecrypted(key);
            if (!set)
                throw Updater::Failure(kUploadThreadContext, "Could not decrypt firmware set.");
            found = true;
            break;
        }
        if (!found)
            throw Updater::Failure(kUploadThreadContext, "No key for decryption of firmware set found.");
    }
    // Opened before the CameraSession exists, so a camera that could not be opened is not closed
    // either.
    const LrxErrorType code = camera->Open(LrxAccessModeFull);
    if (code != LrxErrorSuccess)
        throw KPX::System::Exception(
            Updater::Tr("QObject", "Could not open camera (Error code: %0).").arg(code).toStdString());
    bool hasReset = false;
    {
        // The block closes the camera before success is logged. If UploadFirmware() throws, the
        // camera is closed as well and the messages below are skipped.
        CameraSession session(camera);
        // Asked before the upload, since the camera may no longer answer after its reset.
        hasReset = static_cast<bool>(FindFeature(camera, "DeviceReset"));
        // type belongs to run() and keeps its value there even if the upload throws later.
        if (camera->GetInterfaceType(type) != LrxErrorSuccess)
            type = LrxInterfaceUnknown;
        if (type == LrxInterfaceCL) {
            // The fast rate is tried only if the interface ID can be read and does not contain
            // this name. Its result is not used: the upload goes on at whatever rate is in force.
            std::string interfaceID;
            if (Updater::ReadInterfaceID(*camera, interfaceID) &&
                interfaceID.find("LorixCLConfigInterface") == std::string::npos)
                EnableMaxBaudrate(camera, true);
        }
        if (type == LrxInterfaceEthernet)
            EnableGigEMaxTimeout(camera, true);
        m_pFirmwareManager->UploadFirmware(camera, set, m_pObserver);
    }
    if (type == LrxInterfaceCL) {
        Notify(Success, UploadThreadTr("%0 firmware uploaded successfully...").arg(device));
        Notify(Warning, UploadThreadTr("Firmware flash process started. Please WAIT until the Camera Link LED stops "
                           "flashing before disconnecting the camera!"));
    } else {
        Notify(Success, UploadThreadTr("%0 updated successfully.").arg(device));
        // A camera without a DeviceReset feature has to be restarted by hand.
        if (!hasReset)
            Notify(Warning, UploadThreadTr("%0 Please power cycle the camera to complete the firmware update.").arg(device));
    }
}

void UploadThread::run()
{
    const size_t count = m_DeviceItems.size();
    size_t updated = 0;
    // Of the last camera handled; unknown until read.
    LrxInterfaceType lastType = LrxInterfaceUnknown;
    try {
        ReportProgress(0.0, 0.0);
        Notify(Information, UploadThreadTr("Updating, please wait..."));
        for (size_t k = 0; k < count; ++k) {
            // Asked before each camera, the first included. An abort during camera 2 of 5 lets
            // that one finish and leaves 3 to 5 untried.
            if (!IsStillRunning())
                break;
            const DeviceItemPtr& item = m_DeviceItems[k];
            // Outside the inner try, so a failure here ends the whole run instead of counting
            // against one camera.
            const QString device = DeviceText(item);
            Notify(Information, UploadThreadTr("Updating %0...").arg(device));
            // The window must be set before UploadOne(), whose progress reports are scaled by it.
            // For k = 1 of 4 cameras it runs from 0.25 to 0.5.
            m_dStart = static_cast<double>(k) / static_cast<double>(count);
            m_dEnd = static_cast<double>(k + 1) / static_cast<double>(count);
            // Cleared for each camera, so one that fails before its interface is read does not
            // inherit Camera Link from the one before and suppress the summary.
            lastType = LrxInterfaceUnknown;
            try {
                UploadOne(item, device, lastType);
                // Reached only when UploadOne() returned without throwing.
                ++updated;
            } catch (const KPX::System::Exception& e) {
                Notify(Error,
                       UploadThreadTr("Error while updating %0 (Reason: %1).").arg(device, Updater::FromLibrary(e.ToString())));
            } catch (...) {
                Notify(Error, UploadThreadTr("Error while updating %0.").arg(device));
            }
            // Moves the overall progress to the end of the window after a failed camera too.
            ReportProgress(1.0, m_dEnd);
        }
        // A Camera Link camera is still flashing: its wait warning ends the log,
        // and no summary claims it done.
        if (lastType != LrxInterfaceCL) {
            // Only a full count is a success: 2 of 3 is logged as an error, also when an abort
            // left out the third.
            Notify(updated == count ? Success : Error,
                   UploadThreadTr("Process completed. %0 of %1 cameras updated successfully.")
                       .arg(static_cast<qulonglong>(updated))
                       .arg(static_cast<qulonglong>(count)));
        }
    } catch (const KPX::System::Exception& e) {
        // The run broke off: its error ends the log, and no summary counts
        // cameras that were never tried as failed.
        Notify(Error, UploadThreadTr("Error while updating (Reason: %0).").arg(Updater::FromLibrary(e.ToString())));
    } catch (...) {
        // An exception leaving the function of a std::thread would terminate the program, so other
        // types are turned into a log line too.
        Notify(Error, UploadThreadTr("Error while updating."));
    }
    ReportProgress(1.0, 1.0);
    std::lock_guard<std::recursive_mutex> locker(m_Mutex);
    // Comes last, after every report. finished() is queued only once run() has returned, so its
    // receivers find IsRunning() false unless a new run has begun.
    m_nState = Idle;
}
