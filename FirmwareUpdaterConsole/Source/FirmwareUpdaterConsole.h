// The console updater's front end: loads a container, keeps the passwords,
// decrypts sets, shows containers and cameras, writes and repairs firmware.
// One object per run, on one thread.
#pragma once

#include "ApiController.h"
#include "ConsoleHandler.h"
#include "FlashJob.h"
#include "HelperFunctions.h"

#include "KPX/FirmwareTools/FirmwareManager/FirmwareManager.h"
#include "KPX/FirmwareTools/FirmwarePackage/FirmwarePackage.h"

#include <boost/program_options.hpp>
#include <boost/shared_ptr.hpp>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class FirmwareUpdaterConsole
{
public:
    typedef boost::shared_ptr<KPX::FirmwareTools::DeviceInfo::DeviceInfo> DeviceInfoPtr;
    typedef boost::shared_ptr<KPX::FirmwareTools::FirmwareManager::FirmwareSetInfo> FirmwareSetInfoPtr;

    FirmwareUpdaterConsole();
    ~FirmwareUpdaterConsole();
    FirmwareUpdaterConsole(const FirmwareUpdaterConsole&) = delete;
    FirmwareUpdaterConsole& operator=(const FirmwareUpdaterConsole&) = delete;

    // Container, passwords and keys.
    int LoadFirmwarePackage(std::string path);
    int SetPasswordList(std::vector<std::string> passwords);
    // The decrypted copy, or an empty pointer when no key opens the set. A set
    // stored without encryption is handed back as it is: it can be written
    // unchanged.
    boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet>
    DecryptFirmwareSet(boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet> set);
    // Closes the camera a flow left open and stops the API it left started,
    // reporting each failure; the stop is made even when the close fails.
    void LorixDeinit();
    // Raises "GVCPCmdTimeout" and "GVCPCmdRetries" to their maxima. Nothing
    // lowers them again: after its reset the camera may be gone.
    bool EnableGigEMaxTimeout(KPX::LrxAPI::CameraPtr camera);

    // Cameras.
    int ShowCameraInfo();
    int ShowCameraInfo(std::string id, int level);
    int ShowCameraInfo(std::vector<std::string> ids, int level);
    void PrintDeviceInfo(std::vector<DeviceInfoPtr> devices);
    void PrintDeviceInfo(DeviceInfoPtr device, int level);

    // Sets of the loaded container that fit the cameras.
    int ShowFirmwareSetInfo(std::string id, int level);
    int ShowFirmwareSetInfo();
    void PrintDeviceInfo(DeviceInfoPtr device, std::vector<FirmwareSetInfoPtr> sets, int level);
    void PrintDeviceInfo(std::vector<std::pair<DeviceInfoPtr, std::vector<FirmwareSetInfoPtr>>> devices);

    // Write flows. The first two return -1 when a camera could not be
    // evaluated (a listed camera that is incompatible included) or a job did
    // not succeed; 0 when every job succeeded or no camera needed one. The
    // third returns 0 only when its job succeeded.
    int WriteFirmware(bool force);
    int WriteFirmware(std::vector<std::string> ids, bool force);
    int WriteFirmware(std::string id, int index, bool force);

    // Jobs and repair.
    bool Write(std::vector<FlashJob>* jobs);
    void PrintJobListSummary(std::vector<FlashJob> jobs, int level);
    int WriteFirmwareRepair(std::string deviceId, int index);

    // Header, help and option checks.
    void ShowHeader(std::string version);
    void ShowHelp(boost::program_options::options_description options);
    void ShowCommandUsage(std::string parameter);
    int ParameterCombinationValidation(boost::program_options::variables_map options);

    // Container display.
    int ShowFirmwareSetInfo(int level);
    int ShowFirmwareSetInfo(int index, int level);
    int ShowFirmwareSetInfo(std::vector<int> indexes, int level);
    void PrintFirmwareInfo(boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwarePackage> package, int level);
    void PrintFirmwareInfo(boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet> set, int level);

private:
    // One step of a flow: announcement, work, "Success"; or "Fail", the error
    // text (the fallback for an unknown error) and, when asked, LorixDeinit.
    bool RunStep(const std::string& announcement, const std::function<void()>& work, const std::string& fallback,
                 bool deinitOnFailure);
    // The API start and stop steps every camera flow begins and ends with.
    bool StartApiStep();
    bool StopApiStep(const std::string& fallback, bool deinitOnFailure);
    // Steps shared by the flows; each reports its failure (with LorixDeinit)
    // and returns false.
    bool ListCamerasStep(std::vector<KPX::LrxAPI::CameraPtr>& cameras);
    bool DecryptStep(const std::string& number, FlashJob::FirmwareSetPtr set, FlashJob::FirmwareSetPtr& decrypted);
    bool CloseDeviceStep();
    // Releases the camera after an upload. Its reset may have taken it off
    // the bus (a reboot into the new firmware), so a close that fails is the
    // expected end of the upload, not a failure.
    void CloseAfterUpload();
    bool CompatibleSetsStep(DeviceInfoPtr device, std::vector<FirmwareSetInfoPtr>& sets);
    // Opens the camera, reads what the firmware manager knows of it and closes
    // it; throws `incompatible` for a camera no adapter takes.
    DeviceInfoPtr ReadDeviceInfo(const std::string& id, const std::string& incompatible);
    // The print step of the show flows: no announcement, only the reason of a failure.
    bool PrintStep(const std::function<void()>& print);
    // The firmware manager; throws when the constructor could not make one.
    const KPX::FirmwareTools::FirmwareManager::FirmwareManager& Manager() const;
    // The installed firmware's text, "" when the camera reports none.
    std::string InstalledFirmwareText(const KPX::FirmwareTools::DeviceInfo::DeviceInfo& device) const;
    // The confirmation block for (set number, device id) pairs and the prompt;
    // false (after "Application aborted by user") for no or ended input.
    bool AskToProceed(const std::vector<std::pair<std::string, std::string>>& updates, bool repair);
    // One camera of the first two write flows; false when the API could not
    // be started (the flow ends), else true with `failed` set when a step failed
    // or, when `incompatibleFails`, the camera is incompatible.
    bool EvaluateCamera(const std::string& id, bool incompatibleFails, std::vector<FlashJob>& jobs, bool& failed);
    int WriteJobs(std::vector<FlashJob>& jobs, bool failed, bool force);
    std::string FirmwareDetailLines(boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet> set);
    std::string CompatibilityNames(const KPX::FirmwareTools::FirmwarePackage::FirmwareSet& set) const;

    ConsoleHandler m_ConsoleHandler;
    HelperFunctions m_HelperFunctions;
    ApiController m_ApiController;
    boost::shared_ptr<KPX::FirmwareTools::FirmwareManager::FirmwareManager> m_pFirmwareManager;
    std::vector<std::string> m_PasswordList;
    boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwarePackage> m_pFirmwarePackage;
    bool m_bCameraOpen;
    bool m_bApiStarted;
    bool m_bDefaultKeyUsed;
};
