// The write command: choose a set per camera, build the jobs, confirm, run
// them and print the summary.
#include "ErrorText.h"
#include "FirmwareUpdaterConsole.h"
#include "KPX/System/StaticData.h"

#include <cstdint>
#include <iostream>

namespace {

// Message handed to the step helpers and to CurrentErrorText throughout the write flows below.
const char kStepFallback[] = "Unknown exception";

// True when the status of each job is exactly "SUCCESS", so a job still at "OPEN" counts against
// the run. An empty list would also give true; WriteJobs returns before asking about one.
bool AllSucceeded(const std::vector<FlashJob>& jobs)
{
    for (const FlashJob& job : jobs) {
        if (job.GetStatus() != "SUCCESS") {
            return false;
        }
    }
    return true;
}
} // namespace

// Writes to the cameras found by a scan. The scan has its own short API session, closed before
// EvaluateCamera opens a new one per camera. Cameras that turn out to be incompatible are passed
// over, so a run that finds nothing to write and meets no error returns 0.
int FirmwareUpdaterConsole::WriteFirmware(bool force)
{
    std::vector<std::string> ids;
    std::cout << std::endl;
    m_ConsoleHandler.ShowFunctionMessage("Get connected devices");
    try {
        m_ApiController.StartLorix();
        // Set after StartLorix has returned and cleared after StopLorix has returned, so when a
        // call in between throws, the flag still says that the API is up.
        m_bApiStarted = true;
        m_ApiController.GetConnectedCameras();
        ids = m_ApiController.GetDeviceIdList();
        m_ApiController.StopLorix();
        m_bApiStarted = false;
        m_ConsoleHandler.ShowFunctionResult(0);
        // An empty scan goes through the handler below, so it prints a failure and ends with -1
        // just as a scan that threw.
        if (ids.empty()) {
            throw KPX::System::Exception("Could not find any connected device");
        }
    } catch (...) {
        const std::string text = CurrentErrorText("Unknown exception with receiving device list");
        m_ConsoleHandler.ShowFunctionResult(-1);
        m_ConsoleHandler.ShowFailureMessage(text);
        LorixDeinit();
        return -1;
    }
    std::cout << "\n";
    m_ConsoleHandler.ShowInfoMessage("Found " + std::to_string(ids.size()) + " devices");
    std::cout << std::endl;

    std::vector<FlashJob> jobs;
    bool failed = false;
    for (const std::string& id : ids) {
        // False means the API could not be started, which ends the whole run before anything is
        // written. Other failures are gathered in `failed` while the loop moves on to the next
        // camera.
        if (!EvaluateCamera(id, false, jobs, failed)) {
            return -1;
        }
    }
    return WriteJobs(jobs, failed, force);
}

// Writes to the cameras the user listed, without a scan. Ids are not checked for duplicates: one
// given twice is evaluated twice and can yield two jobs.
int FirmwareUpdaterConsole::WriteFirmware(std::vector<std::string> ids, bool force)
{
    if (ids.empty()) {
        m_ConsoleHandler.ShowFailureMessage("List of devices to flash is empty");
        return -1;
    }
    std::cout << std::endl;
    std::vector<FlashJob> jobs;
    bool failed = false;
    for (const std::string& id : ids) {
        // A camera the user named that cannot be written is a failure of the run.
        if (!EvaluateCamera(id, true, jobs, failed)) {
            return -1;
        }
    }
    return WriteJobs(jobs, failed, force);
}

// Adds at most one job for the camera. The return value says whether the caller may go on to the
// next camera, not whether this one worked: it is false just when StartApiStep fails. Trouble with
// the camera itself sets `failed`, which is never reset here, so one bad camera marks the whole
// run.
bool FirmwareUpdaterConsole::EvaluateCamera(const std::string& id, bool incompatibleFails,
                                            std::vector<FlashJob>& jobs, bool& failed)
{
    std::cout << "\n" << m_HelperFunctions.GetBorderBold() << "\n";
    m_ConsoleHandler.ShowInfoMessage("Evaluate device with id '" + id + "'");
    std::cout << "\n" << m_HelperFunctions.GetBorder() << std::endl;

    if (!StartApiStep()) {
        return false;
    }
    KPX::LrxAPI::CameraPtr camera;
    if (!RunStep(
            "Open device",
            [&] {
                camera = m_ApiController.OpenCamera(id);
                m_bCameraOpen = true;
            },
            kStepFallback, true)) {
        failed = true;
        return true;
    }

    DeviceInfoPtr device;
    m_ConsoleHandler.ShowFunctionMessage("Check if device is compatible");
    try {
        // Incompatibility is no error of the step: it is shown as -2 rather than -1. The API is
        // still running with the camera open, hence the LorixDeinit before leaving. The `||` keeps
        // a failure recorded for an earlier camera.
        if (!Manager().IsCompatible(camera)) {
            m_ConsoleHandler.ShowFunctionResult(-2);
            LorixDeinit();
            failed = failed || incompatibleFails;
            return true;
        }
        device = Manager().GetDeviceInfo(camera);
        // The result is dropped. Calling it here, before the camera is closed, makes an exception
        // from it count as a failure of this step.
        device->GetFirmwareSet();
        m_ConsoleHandler.ShowFunctionResult(1);
    } catch (...) {
        const std::string text = CurrentErrorText(kStepFallback);
        m_ConsoleHandler.ShowFunctionResult(-1);
        m_ConsoleHandler.ShowFailureMessage(text);
        LorixDeinit();
        failed = true;
        return true;
    }

    std::vector<FirmwareSetInfoPtr> sets;
    // The order matters: compatible sets are looked up after the camera was closed successfully,
    // and a failed close skips the lookup.
    if (!CloseDeviceStep() || !CompatibleSetsStep(device, sets)) {
        failed = true;
        return true;
    }
    std::cout << m_HelperFunctions.GetBorder() << "\n";
    m_ConsoleHandler.ShowInfoMessage("Found " + std::to_string(sets.size()) + " compatible sets for device");
    std::cout << "\n" << m_HelperFunctions.GetBorder() << std::endl;

    // The first set of type UPDATE or CHANGE wins and the loop ends there, so the order of `sets`
    // decides which one is written.
    for (const FirmwareSetInfoPtr& entry : sets) {
        try {
            if (!entry) {
                throw KPX::System::Exception("No firmware set passed.");
            }
            // Package indexes count from 0, the numbers shown to the user from 1: index 0 is
            // printed as set 1.
            const std::string number = std::to_string(entry->GetPackageIndex() + 1);
            m_ConsoleHandler.ShowFunctionMessage("Check firmware set " + number);
            const KPX::FirmwareTools::FirmwareManager::FirmwareType type = entry->GetFirmwareType();
            std::cout << m_HelperFunctions.FirmwareTypeToString(type) << std::endl;
            if (type != KPX::FirmwareTools::FirmwareManager::UPDATE &&
                type != KPX::FirmwareTools::FirmwareManager::CHANGE) {
                continue;
            }
            FlashJob::FirmwareSetPtr decrypted;
            // The `&&` keeps a job from being built around a set that was not decrypted.
            const bool created = DecryptStep(number, entry->GetFirmwareSet(), decrypted) &&
                                 RunStep(
                                     "Create firmware update for selected set " + number,
                                     [&] {
                                         jobs.push_back(FlashJob(device, decrypted,
                                                                 static_cast<int>(entry->GetPackageIndex())));
                                     },
                                     kStepFallback, true);
            // A failed decrypt or create step gives up on this camera; later sets are not tried.
            if (!created) {
                failed = true;
                return true;
            }
            break;
        } catch (...) {
            m_ConsoleHandler.ShowFailureMessage(CurrentErrorText(kStepFallback));
            LorixDeinit();
        }
    }

    // A camera whose API was already shut down by a failure above needs no stop.
    if (m_bApiStarted && !StopApiStep(kStepFallback, true)) {
        failed = true;
    }
    std::cout << m_HelperFunctions.GetBorderBold() << "\n" << std::endl;
    return true;
}

// Writes one set, given by its number counted from 1, to one camera. The steps form chains joined
// by `&&`, so the first failure skips the rest and returns -1. Unlike EvaluateCamera, it treats an
// incompatible camera as an error and does not test the type of the set.
int FirmwareUpdaterConsole::WriteFirmware(std::string id, int index, bool force)
{
    if (!StartApiStep()) {
        return -1;
    }
    KPX::LrxAPI::CameraPtr camera;
    DeviceInfoPtr device;
    std::vector<FirmwareSetInfoPtr> sets;
    FirmwareSetInfoPtr chosen;
    FlashJob::FirmwareSetPtr decrypted;
    std::vector<FlashJob> jobs;
    const std::string number = std::to_string(index);
    const bool opened =
        RunStep(
            "Open device",
            [&] {
                camera = m_ApiController.OpenCamera(id);
                m_bCameraOpen = true;
            },
            kStepFallback, true) &&
        RunStep(
            "Check if device is compatible and get device infos",
            [&] {
                if (!Manager().IsCompatible(camera)) {
                    throw KPX::System::Exception("Device is not compatible with Firmware Updater");
                }
                device = Manager().GetDeviceInfo(camera);
                device->GetFirmwareSet();
            },
            kStepFallback, true) &&
        CloseDeviceStep() && CompatibleSetsStep(device, sets);
    if (!opened) {
        return -1;
    }
    std::cout << "\n" << m_HelperFunctions.GetBorder() << "\n";
    m_ConsoleHandler.ShowInfoMessage("Found " + std::to_string(sets.size()) + " compatible sets for device");
    std::cout << "\n" << m_HelperFunctions.GetBorder() << "\n" << std::endl;

    const bool prepared =
        RunStep(
            "Check if selected firmware set is valid",
            [&] {
                // The unsigned subtraction covers both ends of the range with one comparison. With
                // 3 sets, 1 to 3 become 0 to 2 and pass, while 0 wraps to 4294967295 and is
                // refused, as are negative numbers.
                if (!m_pFirmwarePackage ||
                    static_cast<std::uint32_t>(index) - 1u >= m_pFirmwarePackage->GetFirmwareSets().size()) {
                    throw KPX::System::Exception("Index is out of firmware package container range");
                }
                for (const FirmwareSetInfoPtr& entry : sets) {
                    // The number refers to the place in the package, not in `sets`, which holds
                    // the compatible ones: number 2 matches the entry whose package index is 1,
                    // wherever it stands.
                    if (entry && entry->GetPackageIndex() + 1 == static_cast<unsigned long>(index)) {
                        chosen = entry;
                        break;
                    }
                }
                // Reached when the package has the set but this camera cannot take it. Failing
                // here also keeps the steps after this one from dereferencing a null `chosen`.
                if (!chosen) {
                    throw KPX::System::Exception("Provided firmware set index is not valid");
                }
            },
            kStepFallback, true) &&
        DecryptStep(number, chosen->GetFirmwareSet(), decrypted) &&
        RunStep(
            "Create firmware update for selected set " + number,
            [&] { jobs.push_back(FlashJob(device, decrypted, static_cast<int>(chosen->GetPackageIndex()))); },
            kStepFallback, true) &&
        StopApiStep(kStepFallback, true);
    if (!prepared) {
        return -1;
    }
    if (!force && !AskToProceed({{number, id}}, false)) {
        return -1;
    }
    // The question was already asked above or waived by `force`, so true is passed to avoid asking
    // twice. `failed` is false because earlier failures have returned by now.
    return WriteJobs(jobs, false, true);
}

// Runs the prepared jobs even if other cameras failed earlier, but the result still reports those.
// With three cameras of which one would not open, two jobs are written and the result is -1 even
// when both succeed.
int FirmwareUpdaterConsole::WriteJobs(std::vector<FlashJob>& jobs, bool failed, bool force)
{
    if (jobs.empty()) {
        return failed ? -1 : 0;
    }
    if (!force) {
        std::vector<std::pair<std::string, std::string>> updates;
        for (const FlashJob& job : jobs) {
            updates.emplace_back(std::to_string(job.GetFirmwarePackageIndex() + 1), job.GetDeviceId());
        }
        if (!AskToProceed(updates, false)) {
            return -1;
        }
    }
    try {
        // Write works on the caller's vector, so the summary and the final check read the statuses
        // it left there. An exception from the summary also gives -1, although the writing is over
        // by then.
        Write(&jobs);
        std::cout << std::endl;
        PrintJobListSummary(jobs, 2);
    } catch (...) {
        m_ConsoleHandler.ShowFailureMessage(CurrentErrorText(kStepFallback));
        return -1;
    }
    // Write reports a job that never ran as OPEN; that is no success either.
    return failed || !AllSucceeded(jobs) ? -1 : 0;
}
