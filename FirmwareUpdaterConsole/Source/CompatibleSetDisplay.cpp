// Which sets of the loaded container fit the cameras: one camera in detail
// with its sets, or every connected camera with the indexes of its sets.
#include "ErrorText.h"
#include "FirmwareUpdaterConsole.h"
#include "KPX/System/StaticData.h"
#include "TextCells.h"

#include <iostream>
#include <sstream>

// Shows the sets that fit one camera. The steps run in a fixed order: start the API, read device
// and sets, stop the API, print. A step that reports failure ends the method with -1, and the
// level only affects how much PrintDeviceInfo writes.
int FirmwareUpdaterConsole::ShowFirmwareSetInfo(std::string id, int level)
{
    if (!StartApiStep()) {
        return -1;
    }
    DeviceInfoPtr device;
    std::vector<FirmwareSetInfoPtr> sets;
    // The lambda fills device and sets by reference; they are declared outside so that they
    // outlive the step and are still there for printing.
    if (!RunStep(
            "Get compatiple firmware sets for device",
            [&] {
                device =
                    ReadDeviceInfo(id, "Device with id '" + id + "' is incompatible with Firmware Updater");
                if (!m_pFirmwarePackage) {
                    throw KPX::System::Exception("No firmware package loaded");
                }
                sets = Manager().GetCompatibleFirmwareSets(device, m_pFirmwarePackage);
            },
            kCameraStepFallback, true)) {
        return -1;
    }
    // Stopping comes before printing, so the output must be made from the information objects
    // gathered above and not from the camera.
    if (!StopApiStep(kStopFallback, true)) {
        return -1;
    }
    return PrintStep([&] { PrintDeviceInfo(device, sets, level); }) ? 0 : -1;
}

// Does the same for the connected cameras, visiting one after the other, and prints a table
// instead of details.
int FirmwareUpdaterConsole::ShowFirmwareSetInfo()
{
    if (!StartApiStep()) {
        return -1;
    }
    std::vector<KPX::LrxAPI::CameraPtr> cameras;
    if (!ListCamerasStep(cameras)) {
        return -1;
    }
    std::vector<std::pair<DeviceInfoPtr, std::vector<FirmwareSetInfoPtr>>> devices;
    if (!RunStep(
            "Get device infos",
            [&] {
                for (const KPX::LrxAPI::CameraPtr& camera : cameras) {
                    m_ApiController.OpenCamera(camera);
                    // The flag follows the real state: set once opening has succeeded, cleared
                    // once closing has returned. If a call in between throws, it still says that a
                    // camera is open.
                    m_bCameraOpen = true;
                    // A camera that does not fit is closed and left out without a message. If none
                    // is left, the list stays empty and printing fails with "No device found".
                    if (!Manager().IsCompatible(camera)) {
                        m_ApiController.CloseCamera(camera);
                        m_bCameraOpen = false;
                        continue;
                    }
                    const DeviceInfoPtr device = Manager().GetDeviceInfo(camera);
                    // The camera is needed only up to here; the search for sets works on the
                    // device info and the package.
                    m_ApiController.CloseCamera(camera);
                    m_bCameraOpen = false;
                    if (!m_pFirmwarePackage) {
                        throw KPX::System::Exception("No firmware package loaded");
                    }
                    devices.emplace_back(device,
                                         Manager().GetCompatibleFirmwareSets(device, m_pFirmwarePackage));
                }
            },
            kCameraStepFallback, true)) {
        return -1;
    }
    if (!StopApiStep(kStopFallback, true)) {
        return -1;
    }
    return PrintStep([&] { PrintDeviceInfo(devices); }) ? 0 : -1;
}

// Prints the device, then optional set details, then a summary with one line per set. A missing
// device or an empty set list is thrown before anything is written.
void FirmwareUpdaterConsole::PrintDeviceInfo(DeviceInfoPtr device, std::vector<FirmwareSetInfoPtr> sets,
                                             int level)
{
    if (!device) {
        throw KPX::System::Exception("Invalid device info object! Check device ID");
    }
    if (sets.empty()) {
        throw KPX::System::Exception("Invalid firmware set list! Check firmware container");
    }
    const std::string id = Shorten(device->GetID(), 19, 19);
    const std::string firmware = InstalledFirmwareText(*device);
    std::ostringstream head;
    head << "\n Show compatible firmware sets\n for device with id '" << id << "':\n"
         << m_HelperFunctions.GetBorder() << "\n";
    if (device->HasModelName()) {
        head << " Model name      : " << device->GetModelName() << "\n";
    }
    head << " Device ID       : " << id << "\n";
    if (device->HasSerialNumber()) {
        head << " Serial          : " << device->GetSerialNumber() << "\n";
    }
    head << " Interface       : " << device->GetInterface() << "\n";
    if (!firmware.empty()) {
        head << " Device firmware : " << firmware << "\n";
    }
    head << m_HelperFunctions.GetBorder() << "\n\n"
         << m_HelperFunctions.GetBorderBold() << "\n"
         << " Compatible firmware sets found: " << sets.size() << "\n"
         << m_HelperFunctions.GetBorderBold() << "\n\n";
    std::cout << head.str();

    // Any other level skips the details and goes straight to the summary.
    if (level == 1 || level == 2) {
        for (const FirmwareSetInfoPtr& entry : sets) {
            PrintFirmwareInfo(entry->GetFirmwareSet(), level);
        }
    }

    std::ostringstream summary;
    summary << m_HelperFunctions.GetBorderBold() << "\n FIRMWARE SET SUMMARY\n"
            << m_HelperFunctions.GetBorder() << "\n";
    for (const FirmwareSetInfoPtr& entry : sets) {
        const FlashJob::FirmwareSetPtr set = entry->GetFirmwareSet();
        if (!set) {
            throw KPX::System::Exception("No firmware set passed.");
        }
        // Package indexes count from 0 but are shown from 1, so index 0 appears as "Firmware Set
        // 1".
        summary << " Firmware Set " << entry->GetPackageIndex() + 1 << ": "
                << m_HelperFunctions.FirmwareVersionToString(set);
        if (!set->IsEngineeringBuild()) {
            summary << ", " << m_HelperFunctions.FirmwareTypeToString(entry->GetFirmwareType());
        }
        summary << "\n";
    }
    summary << m_HelperFunctions.GetBorderBold() << "\n";
    std::cout << summary.str() << std::flush;
}

// Prints one row per device with the numbers of its sets. The table is collected first and written
// at the end, so an exception on the way leaves no partial table.
void FirmwareUpdaterConsole::PrintDeviceInfo(
    std::vector<std::pair<DeviceInfoPtr, std::vector<FirmwareSetInfoPtr>>> devices)
{
    if (devices.empty()) {
        throw KPX::System::Exception("No device found");
    }
    std::ostringstream table;
    table << "\n"
          << Cell("#", 4) << Cell("Model name", 18) << Cell("Device Id", 22) << Cell("Interface", 14)
          << Cell("FW set indices", 20) << "\n"
          << m_HelperFunctions.GetBorder() << "\n";
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const KPX::FirmwareTools::DeviceInfo::DeviceInfo& device = *devices[i].first;
        std::string indexes;
        for (const FirmwareSetInfoPtr& entry : devices[i].second) {
            // The comma is put in front of each number but the first: package indexes 0 and 2
            // become "1,3". A device without sets gets an empty cell.
            indexes += (indexes.empty() ? "" : ",") + std::to_string(entry->GetPackageIndex() + 1);
        }
        // The cell widths must match those of the heading row. The limits given to Shorten are
        // three below the cell widths, 15 for 18, 19 for 22 and 11 for 14.
        table << Cell(std::to_string(i + 1), 4)
              << Cell(device.HasModelName() ? Shorten(device.GetModelName(), 15, 15) : "-", 18)
              << Cell(Shorten(device.GetID(), 19, 19), 22) << Cell(Shorten(device.GetInterface(), 11, 11), 14)
              << Cell(indexes, 20) << "\n";
    }
    std::cout << table.str() << std::flush;
}
