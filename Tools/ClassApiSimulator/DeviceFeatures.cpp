/*
 * Fills a simulated camera with identity and firmware features taken from one DeviceIdentity. Each
 * feature is added with its value first and then, where the API must not write it, made read-only;
 * DeviceUserID keeps its default access. The firmware version and ID are bound to selectors, which
 * must exist before the binding.
 */
#include "ClassApiSimulator/DeviceFeatures.h"

namespace KPX {
namespace LrxAPI {
namespace Simulator {

void AddDeviceFeatures(SimulatedCamera& camera, const DeviceIdentity& identity)
{
    const std::string category = "DeviceControl";
    camera.AddString("DeviceVendorName", identity.vendorName, category);
    camera.SetAccess("DeviceVendorName", true, false);
    camera.AddString("DeviceModelName", identity.modelName, category);
    camera.SetAccess("DeviceModelName", true, false);
    camera.AddString("DeviceSerialNumber", identity.serialNumber, category);
    camera.SetAccess("DeviceSerialNumber", true, false);
    camera.AddString("DeviceUserID", identity.userId, category);
    camera.AddInteger("DeviceFirmwareUploadType", identity.firmwareUploadType, 0, 0xFFFF, 1, category);
    camera.SetAccess("DeviceFirmwareUploadType", true, false);

    camera.AddEnumeration("DeviceFirmwareVersionSelector", {{"Current", 0, true}}, "Current", category);
    camera.AddString("DeviceFirmwareVersion", identity.currentFirmwareVersion, category);
    camera.SetAccess("DeviceFirmwareVersion", true, false);
    camera.SetSelector("DeviceFirmwareVersion", "DeviceFirmwareVersionSelector");

    camera.AddEnumeration("DeviceFirmwareIDSelector", {{"Current", 0, true}, {"Supported", 1, true}}, "Supported",
                          category);
    camera.AddString("DeviceFirmwareID", identity.supportedFirmwareIds, category);
    camera.SetAccess("DeviceFirmwareID", true, false);
    // From here the ID holds one value per entry, so "Current" and "Supported" can differ.
    camera.SetSelector("DeviceFirmwareID", "DeviceFirmwareIDSelector");
    // The selected values: "Supported" holds the list given above, "Current" the running ID.
    camera.ChangeText("DeviceFirmwareIDSelector", "Current");
    // ChangeText acts from the device's side, which is how a feature just made read-only to the
    // API still gets its value.
    camera.ChangeText("DeviceFirmwareID", identity.currentFirmwareId);
    // Also leaves the selector on "Supported", so a reader wanting the running ID must select
    // "Current" first.
    camera.ChangeText("DeviceFirmwareIDSelector", "Supported");
    camera.ChangeText("DeviceFirmwareID", identity.supportedFirmwareIds);

    camera.AddCommand("DeviceReset", category);
}

} // namespace Simulator
} // namespace LrxAPI
} // namespace KPX
