// The standard device features a firmware tool reads from a camera, added to a
// simulated camera: identity texts, the firmware upload type, the firmware
// version and IDs behind their selectors, and DeviceReset.
#pragma once

#include "ClassApiSimulator/SimulatedCamera.h"

#include <string>

namespace KPX {
namespace LrxAPI {
namespace Simulator {

struct DeviceIdentity
{
    std::string vendorName;
    std::string modelName;
    std::string serialNumber;
    std::string userId;
    long long firmwareUploadType = 1;
    std::string currentFirmwareVersion;  // DeviceFirmwareVersion under selector "Current"
    std::string currentFirmwareId;       // DeviceFirmwareID under selector "Current"
    std::string supportedFirmwareIds;    // DeviceFirmwareID under selector "Supported", comma-separated
};

// Adds DeviceVendorName, DeviceModelName, DeviceSerialNumber, DeviceUserID,
// DeviceFirmwareUploadType, DeviceFirmwareVersionSelector ("Current"),
// DeviceFirmwareVersion, DeviceFirmwareIDSelector ("Current", "Supported"),
// DeviceFirmwareID and DeviceReset.
void AddDeviceFeatures(SimulatedCamera& camera, const DeviceIdentity& identity);

} // namespace Simulator
} // namespace LrxAPI
} // namespace KPX
