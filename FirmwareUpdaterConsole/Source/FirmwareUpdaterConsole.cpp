/*
 * Provides the steps from which the console's camera and container flows are built. RunStep wraps
 * most of them: it announces the work, runs it, and turns an exception into printed text and a
 * false result. Flags record whether the camera is open and the API started, and LorixDeinit uses
 * them to undo just what is still pending. Loading a container and setting passwords come before
 * decryption, which tries the default keys ahead of the password keys and remembers which kind
 * worked.
 */
#include "FirmwareUpdaterConsole.h"

#include "ConsolePrompt.h"
#include "ErrorText.h"

#include "KPX/FirmwareTools/DefaultKeys/DefaultKeys.h"
#include "KPX/FirmwareTools/FirmwareParser/FirmwarePackageParser.h"
#include "KPX/FirmwareTools/KeySettings.h"
#include "KPX/System/StaticData.h"

#include <boost/make_shared.hpp>

#include <iostream>
#include <set>

namespace {

// Raw key bytes; being ordered, they can be held in a std::set, which drops duplicates.
typedef std::vector<unsigned char> Key;
typedef boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet> FirmwareSetPtr;

// The first key that opens the set, or an empty pointer; a key that fails is
// passed over whatever it throws.
FirmwareSetPtr TryKeys(const KPX::FirmwareTools::FirmwarePackage::FirmwareSet& set, const std::set<Key>& keys)
{
    // Keys are tried in the byte order of the set, not in the order the passwords were given. Only
    // an exception moves on to the next key.
    for (const Key& key : keys) {
        try {
            return set.GetDecrypted(key);
        } catch (...) {
        }
    }
    return FirmwareSetPtr();
}
} // namespace

// A failure to create the manager is printed and not passed on, so the object still comes into
// being; Manager() throws later, when a step needs it.
FirmwareUpdaterConsole::FirmwareUpdaterConsole()
    : m_bCameraOpen(false), m_bApiStarted(false), m_bDefaultKeyUsed(false)
{
    try {
        m_pFirmwareManager = boost::make_shared<KPX::FirmwareTools::FirmwareManager::FirmwareManager>();
        if (!m_pFirmwareManager) {
            throw KPX::System::Exception("Could not allocate firmware manager");
        }
    } catch (...) {
        m_ConsoleHandler.ShowFailureMessage(CurrentErrorText("Unknown exception"));
    }
}

FirmwareUpdaterConsole::~FirmwareUpdaterConsole() = default;

// Returns 0 or -1. The member is assigned as the last act of the step, so a failed load leaves a
// package loaded earlier in place.
int FirmwareUpdaterConsole::LoadFirmwarePackage(std::string path)
{
    const bool loaded = RunStep("Loading firmware package container",
        [&] {
            const boost::shared_ptr<const KPX::FirmwareTools::KeySettings> keys =
                KPX::FirmwareTools::KeySettings::GetCurrent();
            // Verifies the container and reads it, its descriptions capped
            // before they are inflated.
            KPX::FirmwareTools::FirmwareParser::FirmwarePackageParser packageParser;
            const boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwarePackage> package =
                packageParser.ReadContainer(path, keys->GetPublicKey());
            if (!package) {
                throw KPX::System::Exception("Could not parse firmware container file");
            }
            m_pFirmwarePackage = package;
        },
        "Unknown exception", false);
    return loaded ? 0 : -1;
}

// Replaces the earlier list as a whole. An empty list is reported as a failed step and leaves the
// earlier one unchanged; the return value is 0 either way.
int FirmwareUpdaterConsole::SetPasswordList(std::vector<std::string> passwords)
{
    RunStep("Get password list",
            [&] {
                if (passwords.empty()) {
                    throw KPX::System::Exception("Empty password list provided");
                }
                m_PasswordList.swap(passwords);
            },
            "Unknown exception", false);
    return 0;
}

// Besides its result it leaves m_bDefaultKeyUsed, true only when a default key opened the set;
// FirmwareDetailLines reads that flag right after the call. An empty result also leaves it false.
FirmwareSetPtr FirmwareUpdaterConsole::DecryptFirmwareSet(FirmwareSetPtr set)
{
    if (!set) {
        throw KPX::System::Exception("No firmware set passed.");
    }
    const std::set<Key> defaultKeys = KPX::FirmwareTools::DefaultKeys::DefaultKeys::Get();
    if (!set->HasEncryption()) {
        m_bDefaultKeyUsed = false;
        return set;
    }
    const KPX::FirmwareTools::FirmwarePackage::Encryption encryption = set->GetEncryption();
    std::set<Key> passwordKeys;
    for (const std::string& password : m_PasswordList) {
        Key key = KPX::FirmwareTools::FirmwarePackage::Encryption::DeriveKey(password);
        // Keys the set's encryption data does not accept are dropped here, so TryKeys attempts
        // decryption only with plausible ones. Two equal passwords end up as one key.
        if (encryption.IsKeyValid(key)) {
            passwordKeys.insert(key);
        }
    }
    // Default keys go first, so a set that both a default key and a listed password could open
    // counts as not password protected.
    FirmwareSetPtr decrypted = TryKeys(*set, defaultKeys);
    if (decrypted) {
        m_bDefaultKeyUsed = true;
        return decrypted;
    }
    m_bDefaultKeyUsed = false;
    if (!m_PasswordList.empty()) {
        decrypted = TryKeys(*set, passwordKeys);
    }
    return decrypted;
}

// Runs the work at once on the calling thread, which is why the callers' lambdas may capture their
// locals by reference. Nothing is thrown on for a failure of the work; callers must check the
// result.
bool FirmwareUpdaterConsole::RunStep(const std::string& announcement, const std::function<void()>& work,
                                     const std::string& fallback, bool deinitOnFailure)
{
    m_ConsoleHandler.ShowFunctionMessage(announcement);
    try {
        work();
        m_ConsoleHandler.ShowFunctionResult(0);
        return true;
    } catch (...) {
        // The text is fetched before anything else, while the caught exception is still current,
        // and before LorixDeinit handles exceptions of its own.
        const std::string text = CurrentErrorText(fallback);
        m_ConsoleHandler.ShowFunctionResult(-1);
        m_ConsoleHandler.ShowFailureMessage(text);
        if (deinitOnFailure) {
            LorixDeinit();
        }
        return false;
    }
}

// Each flag is cleared only after its call returned, so a failed close or stop can be tried again
// by a later call. With both flags false nothing happens, which makes repeated calls harmless.
void FirmwareUpdaterConsole::LorixDeinit()
{
    const char* const fallback = "Unknown exception during stopping Lorix";
    try {
        if (m_bCameraOpen) {
            m_ApiController.CloseCamera();
            m_bCameraOpen = false;
        }
    } catch (...) {
        m_ConsoleHandler.ShowFailureMessage(CurrentErrorText(fallback));
    }
    // Stopped whatever the close did: a camera pulled mid-flow cannot be
    // closed, and an API left started fails the next flow in this process.
    try {
        if (m_bApiStarted) {
            m_ApiController.StopLorix();
            m_bApiStarted = false;
            // The stop closed the camera with everything else.
            m_bCameraOpen = false;
        }
    } catch (...) {
        m_ConsoleHandler.ShowFailureMessage(CurrentErrorText(fallback));
    }
}

// Goes over both features even when one fails. The result follows the first; the second can only
// turn it false when its write fails. With the timeout written and the retries feature absent it
// is true; with the timeout absent it is false, even if the retries were written.
bool FirmwareUpdaterConsole::EnableGigEMaxTimeout(KPX::LrxAPI::CameraPtr camera)
{
    bool result = false;
    if (!camera) {
        return result;
    }
    static const char* const names[] = {"GVCPCmdTimeout", "GVCPCmdRetries"};
    for (const char* name : names) {
        KPX::LrxAPI::FeaturePtr feature;
        long long minimum = 0;
        long long maximum = 0;
        // A feature that is absent or reports no range is passed over without touching the result.
        if (camera->GetFeatureByName(name, feature) != LrxErrorSuccess || !feature ||
            feature->GetRange(minimum, maximum) != LrxErrorSuccess) {
            continue;
        }
        const bool written = feature->SetValue(maximum) == LrxErrorSuccess;
        // Compares addresses, not text, which works because name is taken from this same array.
        if (name == names[0]) {
            result = written;
        } else if (!written) {
            result = false;
        }
    }
    return result;
}

// Asks for no LorixDeinit on failure: the started flag is set only after StartLorix returned, so
// there would be no new start to undo.
bool FirmwareUpdaterConsole::StartApiStep()
{
    return RunStep("Starting Lorix",
                   [&] {
                       m_ApiController.StartLorix();
                       m_bApiStarted = true;
                   },
                   "Unknown exception during Lorix startup", false);
}

// When the stop throws, m_bApiStarted stays true, so with deinitOnFailure set LorixDeinit attempts
// the stop once more.
bool FirmwareUpdaterConsole::StopApiStep(const std::string& fallback, bool deinitOnFailure)
{
    return RunStep("Stopping Lorix",
                   [&] {
                       m_ApiController.StopLorix();
                       m_bApiStarted = false;
                   },
                   fallback, deinitOnFailure);
}

// Throws instead of returning a null reference; called inside a step, the exception becomes that
// step's failure text.
const KPX::FirmwareTools::FirmwareManager::FirmwareManager& FirmwareUpdaterConsole::Manager() const
{
    if (!m_pFirmwareManager) {
        throw KPX::System::Exception("Could not allocate firmware manager");
    }
    return *m_pFirmwareManager;
}

// Also empty when the camera reports a firmware set without a version, since the helper returns ""
// for it.
std::string FirmwareUpdaterConsole::InstalledFirmwareText(const KPX::FirmwareTools::DeviceInfo::DeviceInfo& device) const
{
    return device.HasFirmwareSet() ? m_HelperFunctions.FirmwareVersionToString(device.GetFirmwareSet()) : std::string();
}

// Only asks and reports: a refusal does not close the camera or stop the API, so that is left to
// the caller.
bool FirmwareUpdaterConsole::AskToProceed(const std::vector<std::pair<std::string, std::string>>& updates, bool repair)
{
    std::cout << "\n" << m_HelperFunctions.GetBorderBold() << "\n"
              << " Do you want to proceed updating following firmware ? <y,n>" << (repair ? " [REPAIR MODE]" : "") << "\n"
              << m_HelperFunctions.GetBorder() << "\n";
    for (const std::pair<std::string, std::string>& update : updates) {
        std::cout << "--> Firmware set " << update.first << " on " << update.second << "\n";
    }
    std::cout << m_HelperFunctions.GetBorderBold() << "\n" << std::endl;
    if (!ReadConfirmation()) {
        m_ConsoleHandler.ShowFailureMessage("Application aborted by user");
        return false;
    }
    return true;
}

// An empty camera list counts as a failure, so after true the list holds at least one camera.
bool FirmwareUpdaterConsole::ListCamerasStep(std::vector<KPX::LrxAPI::CameraPtr>& cameras)
{
    return RunStep("Get connected devices",
                   [&] {
                       m_ApiController.GetConnectedCameras();
                       cameras = m_ApiController.GetCameras();
                       if (cameras.empty()) {
                           throw KPX::System::Exception("Could not find any connected device");
                       }
                   },
                   "Unknown exception with receiving device list", true);
}

// DecryptFirmwareSet signals "no key fits" with an empty pointer; the throw turns that into a
// failed step, so decrypted is usable only after true.
bool FirmwareUpdaterConsole::DecryptStep(const std::string& number, FirmwareSetPtr set, FirmwareSetPtr& decrypted)
{
    return RunStep("Decrypt firmware set " + number,
                   [&] {
                       decrypted = DecryptFirmwareSet(set);
                       if (!decrypted) {
                           throw KPX::System::Exception("Could not decrypt file");
                       }
                   },
                   "Unknown exception", true);
}

// For a camera that is expected to be still there. If the close throws, the open flag stays set
// and LorixDeinit tries again before stopping the API.
bool FirmwareUpdaterConsole::CloseDeviceStep()
{
    return RunStep("Close device",
                   [&] {
                       m_ApiController.CloseCamera();
                       m_bCameraOpen = false;
                   },
                   "Unknown exception", true);
}

void FirmwareUpdaterConsole::CloseAfterUpload()
{
    try {
        m_ApiController.CloseCamera();
    } catch (...) {
    }
    // Cleared even after a failed close, so that LorixDeinit does not try to close, and report, a
    // camera that has gone.
    m_bCameraOpen = false;
}

// Needs a loaded container. No match is a failure, so after true there is at least one set to
// choose from.
bool FirmwareUpdaterConsole::CompatibleSetsStep(DeviceInfoPtr device, std::vector<FirmwareSetInfoPtr>& sets)
{
    return RunStep("Get compatible firmware sets",
                   [&] {
                       sets = Manager().GetCompatibleFirmwareSets(device, m_pFirmwarePackage);
                       if (sets.empty()) {
                           throw KPX::System::Exception("No compatible firmware found in container");
                       }
                   },
                   "Unknown exception", true);
}

// Unlike RunStep it never calls LorixDeinit, so after false the caller still has to clean up.
bool FirmwareUpdaterConsole::PrintStep(const std::function<void()>& print)
{
    try {
        print();
        return true;
    } catch (...) {
        m_ConsoleHandler.ShowFailureMessage(CurrentErrorText("Unknown exception"));
        return false;
    }
}
