// The connected cameras: a table of all of them, or one block per camera
// asked for by ID. Facts are collected while the API runs and printed after
// it has been shut down.
#include "ErrorText.h"
#include "FirmwareUpdaterConsole.h"
#include "KPX/System/StaticData.h"
#include "TextCells.h"

#include <iostream>
#include <sstream>

// Opens the cameras one at a time, collects the facts of the compatible ones and prints them as
// one table. Trouble with a single camera does not change the result; -1 comes only from starting,
// listing, stopping or printing.
int FirmwareUpdaterConsole::ShowCameraInfo()
{
    if (!StartApiStep()) {
        return -1;
    }
    std::vector<KPX::LrxAPI::CameraPtr> cameras;
    if (!ListCamerasStep(cameras)) {
        return -1;
    }
    std::cout << "\n";
    m_ConsoleHandler.ShowInfoMessage("Found " + std::to_string(cameras.size()) + " devices");
    std::cout << "\n" << std::endl;

    std::vector<DeviceInfoPtr> devices;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        m_ConsoleHandler.ShowFunctionMessage("Open device " + std::to_string(i + 1));
        try {
            m_ApiController.OpenCamera(cameras[i]);
            // Set only after the open has succeeded, so it does not claim a camera that refused.
            m_bCameraOpen = true;
        } catch (...) {
            m_ConsoleHandler.ShowFunctionResult(-1);
            // Skips the close below, as nothing was opened.
            continue;
        }
        m_ConsoleHandler.ShowFunctionResult(0);
        // A camera that cannot be checked or read is reported and left out;
        // the others are still listed.
        try {
            // An incompatible camera is left out without a message; only an exception is reported.
            if (Manager().IsCompatible(cameras[i])) {
                devices.push_back(Manager().GetDeviceInfo(cameras[i]));
            }
        } catch (...) {
            m_ConsoleHandler.ShowFailureMessage(CurrentErrorText(kCameraStepFallback));
        }
        // Has a try of its own, so the camera is closed even when checking or reading it failed.
        // The call without argument closes the right one because OpenCamera() has just remembered
        // it.
        try {
            m_ApiController.CloseCamera();
        } catch (...) {
            m_ConsoleHandler.ShowFailureMessage(CurrentErrorText(kCameraStepFallback));
        }
        // Cleared after a failed close as well; the loop reports the error and goes on to the next
        // camera.
        m_bCameraOpen = false;
    }

    if (!StopApiStep(kStopFallback, true)) {
        return -1;
    }
    // An empty list makes PrintDeviceInfo() throw, so finding no compatible camera is a matter for
    // the print step.
    return PrintStep([&] { PrintDeviceInfo(devices); }) ? 0 : -1;
}

// Opens one camera by ID, reads its facts and closes it again. The caller passes the text for an
// incompatible camera, since the two callers word it differently. On an exception after the open,
// m_bCameraOpen stays true, which tells the clean-up that a camera is still open.
FirmwareUpdaterConsole::DeviceInfoPtr FirmwareUpdaterConsole::ReadDeviceInfo(const std::string& id,
                                                                             const std::string& incompatible)
{
    const KPX::LrxAPI::CameraPtr camera = m_ApiController.OpenCamera(id);
    m_bCameraOpen = true;
    if (!Manager().IsCompatible(camera)) {
        // The failed step's LorixDeinit closes the camera.
        throw KPX::System::Exception(incompatible);
    }
    const DeviceInfoPtr device = Manager().GetDeviceInfo(camera);
    m_ApiController.CloseCamera(camera);
    m_bCameraOpen = false;
    return device;
}

// One camera by ID. Here an incompatible or unreadable camera fails the whole command, while the
// table merely leaves it out.
int FirmwareUpdaterConsole::ShowCameraInfo(std::string id, int level)
{
    if (!StartApiStep()) {
        return -1;
    }
    DeviceInfoPtr device;
    if (!RunStep(
            "Get device infos",
            [&] {
                // Assigned from inside the step but declared outside it, so the facts outlive the
                // API session and can be printed after the stop.
                device =
                    ReadDeviceInfo(id, "Camera with id '" + id + "' is incompatible with Firmware Updater");
            },
            kCameraStepFallback, true)) {
        return -1;
    }
    if (!StopApiStep(kStopFallback, false)) {
        return -1;
    }
    return PrintStep([&] { PrintDeviceInfo(device, level); }) ? 0 : -1;
}

// Several cameras by ID, in the order given. The first one that fails ends the step, and nothing
// is printed, not even for cameras already read.
int FirmwareUpdaterConsole::ShowCameraInfo(std::vector<std::string> ids, int level)
{
    if (!StartApiStep()) {
        return -1;
    }
    std::vector<DeviceInfoPtr> devices;
    if (!RunStep(
            "Get device infos",
            [&] {
                // Each camera is closed before the next is opened, so an ID given twice is read
                // and printed twice.
                for (const std::string& id : ids) {
                    devices.push_back(ReadDeviceInfo(id, "Device with id '" + id +
                                                             "' is incompatible with Firmware Updater"));
                }
            },
            kCameraStepFallback, true)) {
        return -1;
    }
    if (!StopApiStep(kStopFallback, true)) {
        return -1;
    }
    const bool printed = PrintStep([&] {
        // With no IDs this blank line is all that gets printed.
        std::cout << std::endl;
        for (const DeviceInfoPtr& device : devices) {
            PrintDeviceInfo(device, level);
        }
    });
    return printed ? 0 : -1;
}

void FirmwareUpdaterConsole::PrintDeviceInfo(std::vector<DeviceInfoPtr> devices)
{
    if (devices.empty()) {
        throw KPX::System::Exception("No device found");
    }
    // The table is put together in memory first, so an exception while reading a device leaves no
    // half table on the console.
    std::ostringstream table;
    table << "\n"
          << Cell("#", 4) << Cell("Model name", 18) << Cell("Device ID", 22) << Cell("Serial No.", 15)
          << Cell("Device firmware", 20) << "\n"
          << m_HelperFunctions.GetBorder() << "\n";
    // Rows are numbered by their place in this list, not by the "Open device" numbers: if camera 2
    // of 3 was incompatible, camera 3 appears as row 2.
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const KPX::FirmwareTools::DeviceInfo::DeviceInfo& device = *devices[i];
        const std::string firmware = InstalledFirmwareText(device);
        // The cell widths 4, 18, 22, 15 and 20 repeat those of the headings and must change
        // together with them. A missing model name, serial number or firmware shows as "-", which
        // keeps the later columns in place.
        table << Cell(std::to_string(i + 1), 4)
              << Cell(device.HasModelName() ? Shorten(device.GetModelName(), 15, 15) : "-", 18)
              << Cell(Shorten(device.GetID(), 19, 12), 22)
              << Cell(device.HasSerialNumber() ? device.GetSerialNumber() : "-", 15)
              << Cell(firmware.empty() ? "-" : firmware, 20) << "\n";
    }
    table << "\n";
    std::cout << table.str() << std::flush;
}

// Prints one block in the detail asked for: level 1 is short, level 2 verbose. Another level gets
// neither heading nor facts, only the closing border. Optional facts the camera does not have are
// left out along with their label.
void FirmwareUpdaterConsole::PrintDeviceInfo(DeviceInfoPtr device, int level)
{
    // Tested before anything is read or printed, as the lines below use the pointer directly.
    if (!device) {
        throw KPX::System::Exception("Invalid device info object! Check device ID");
    }
    // The shortened form serves both the heading and the ID line, in either level.
    const std::string id = Shorten(device->GetID(), 19, 19);
    const std::string firmware = InstalledFirmwareText(*device);
    std::ostringstream block;
    if (level == 1) {
        block << "\n Show information for device with id '" << id << "':\n"
              << m_HelperFunctions.GetBorder() << "\n";
        if (device->HasModelName()) {
            block << " Model name  : " << device->GetModelName() << "\n";
        }
        block << " Device ID   : " << id << "\n"
              << " Interface   : " << device->GetInterface() << "\n";
        if (!firmware.empty()) {
            block << " Firmware    : " << firmware << "\n";
        }
    } else if (level == 2) {
        // Adds serial number, manufacturer and user defined name to the facts of level 1; the
        // labels are padded to the longest one, "User defined name".
        block << "\n Show information for device with id '" << id << "' [VERBOSE]:\n"
              << m_HelperFunctions.GetBorder() << "\n";
        if (device->HasModelName()) {
            block << " Model name        : " << device->GetModelName() << "\n";
        }
        block << " Device ID         : " << id << "\n";
        if (device->HasSerialNumber()) {
            block << " Serial            : " << device->GetSerialNumber() << "\n";
        }
        block << " Interface         : " << device->GetInterface() << "\n";
        if (device->HasManufacturerName()) {
            block << " Manufacturer      : " << device->GetManufacturerName() << "\n";
        }
        if (device->HasUserDefinedName()) {
            block << " User defined name : " << device->GetUserDefinedName() << "\n";
        }
        // An empty text means no line at all here, where the table prints "-".
        if (!firmware.empty()) {
            block << " Firmware          : " << firmware << "\n";
        }
    }
    // Outside both branches, so the border closes the block whatever the level.
    block << m_HelperFunctions.GetBorder() << "\n\n";
    std::cout << block.str() << std::flush;
}
