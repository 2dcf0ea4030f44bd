/*
 * Reads identity and firmware details from a camera and uploads a firmware set to it. IsCompatible
 * gates the rest: GetDeviceInfo refuses a camera that fails it, and UploadFirmware builds on
 * GetDeviceInfo. An upload takes a claim, reads the device afresh, matches the set against it,
 * writes the file contents and then resets the camera. FeatureCollection holds the device features
 * that both paths use, looked up from one table.
 */
#include "KPX/FirmwareTools/FirmwareAdapterManager/FileAccessAdapter.h"

#include "FirmwareSetMatch.h"
#include "KPX/FeatureHelper/Exception.h"
#include "KPX/FirmwareTools/FirmwareFileAccess/FirmwareFileAccess.h"
#include "KPX/System/Exception.h"

namespace KPX {
namespace FirmwareTools {
namespace FirmwareAdapterManager {

namespace {

struct DeviceFeature
{
    const char* name;
    LrxFeatureDataType type;
};

// The order has to match the targets array in the FeatureCollection constructor, which pairs the
// two by index. A row added here without a target there would make that loop read past the end of
// the array.
const DeviceFeature kDeviceFeatures[] = {
    {"DeviceUserID", LrxFeatureDataString},       {"DeviceModelName", LrxFeatureDataString},
    {"DeviceVendorName", LrxFeatureDataString},   {"DeviceSerialNumber", LrxFeatureDataString},
    {"DeviceReset", LrxFeatureDataCommand},
};

} // namespace

// --- FeatureCollection

FileAccessAdapter::FeatureCollection::FeatureCollection(CameraPtr camera) : m_camera(camera)
{
    if (!camera)
        throw KPX::System::Exception("No camera passed.");
    FeaturePtr* const targets[] = {&m_deviceUserID, &m_deviceModelName, &m_deviceVendorName, &m_deviceSerialNumber,
                                   &m_deviceReset};
    for (size_t i = 0; i < sizeof(kDeviceFeatures) / sizeof(kDeviceFeatures[0]); ++i)
        *targets[i] = GetFeature(camera, kDeviceFeatures[i].name, kDeviceFeatures[i].type, true);
}

FileAccessAdapter::CameraPtr FileAccessAdapter::FeatureCollection::GetCamera() const { return m_camera; }
FileAccessAdapter::FeaturePtr FileAccessAdapter::FeatureCollection::GetDeviceUserID() const { return m_deviceUserID; }
FileAccessAdapter::FeaturePtr FileAccessAdapter::FeatureCollection::GetDeviceModelName() const
{
    return m_deviceModelName;
}
FileAccessAdapter::FeaturePtr FileAccessAdapter::FeatureCollection::GetDeviceVendorName() const
{
    return m_deviceVendorName;
}
FileAccessAdapter::FeaturePtr FileAccessAdapter::FeatureCollection::GetDeviceSerialNumber() const
{
    return m_deviceSerialNumber;
}
FileAccessAdapter::FeaturePtr FileAccessAdapter::FeatureCollection::GetDeviceReset() const { return m_deviceReset; }

// Checks the same names, types and optional flag that the constructor asks for, and stops at the
// first feature that fails.
bool FileAccessAdapter::FeatureCollection::IsCompatible(CameraPtr camera)
{
    for (const DeviceFeature& feature : kDeviceFeatures)
        if (!CheckFeature(camera, feature.name, feature.type, true))
            return false;
    return true;
}

bool FileAccessAdapter::FeatureCollection::CheckFeature(CameraPtr camera, const std::string& name,
                                                        LrxFeatureDataType type, bool optional)
{
    return KPX::FeatureHelper::CheckFeature(camera, name, type, optional);
}

FileAccessAdapter::FeaturePtr FileAccessAdapter::FeatureCollection::GetFeature(CameraPtr camera,
                                                                               const std::string& name,
                                                                               LrxFeatureDataType type, bool optional)
{
    return KPX::FeatureHelper::GetFeature(camera, name, type, optional);
}

// --- FileAccessAdapter

bool FileAccessAdapter::GetInterface(CameraPtr camera, std::string& name)
{
    if (!camera)
        throw KPX::System::Exception("No camera passed.");
    LrxInterfaceType type = LrxInterfaceUnknown;
    if (camera->GetInterfaceType(type) != LrxErrorSuccess)
        throw KPX::System::Exception("Could not get interface type.");
    static const char* const kNames[] = {nullptr, "IIDC", "GigEVision", "USB3Vision", "CameraLink", "CSI-2"};
    // Tested before the lookup, as the type is the index into kNames: it has six entries, so a
    // type of 6 or more has no name. The caller's name stays untouched when false is returned.
    if (type == LrxInterfaceUnknown || type >= sizeof(kNames) / sizeof(kNames[0]))
        return false;
    name = kNames[type];
    return true;
}

// Returns false for a feature that is missing or cannot be read now, and throws when a query to it
// fails. The value is assigned only on success, so callers can reuse one string for several
// features.
bool FileAccessAdapter::GetString(FeaturePtr feature, std::string& value)
{
    if (!feature)
        return false;
    LrxFeatureFlagsType flags = 0;
    LrxErrorType error = feature->GetFlags(flags);
    if (error != LrxErrorSuccess)
        throw KPX::FeatureHelper::Exception("Could not get flags from feature.", error);
    if ((flags & LrxFeatureFlagsRead) == 0)
        return false;
    bool readable = false;
    error = feature->IsReadable(readable);
    if (error != LrxErrorSuccess)
        throw KPX::FeatureHelper::Exception("Could not get readability from feature.", error);
    if (!readable)
        return false;
    std::string text;
    error = KPX::FeatureHelper::ReadText(feature, text);
    if (error != LrxErrorSuccess)
        throw KPX::FeatureHelper::Exception("Could not get string from feature.", error);
    value = text;
    return true;
}

// A camera passes when all three checks do. The last one rejects a camera whose interface has no
// name in kNames, since GetDeviceInfo builds its result from that name.
bool FileAccessAdapter::IsCompatible(CameraPtr camera) const
{
    if (!camera)
        throw KPX::System::Exception("No camera passed.");
    if (!FeatureCollection::IsCompatible(camera))
        return false;
    if (!FirmwareFileAccess::FirmwareFileAccess::IsCompatible(camera))
        return false;
    std::string name;
    return GetInterface(camera, name);
}

boost::shared_ptr<DeviceInfo::DeviceInfo> FileAccessAdapter::GetDeviceInfo(CameraPtr camera) const
{
    if (!camera)
        throw KPX::System::Exception("No camera passed.");
    if (!IsCompatible(camera))
        throw KPX::System::Exception("Incompatible camera passed.");
    std::string interfaceName;
    if (!GetInterface(camera, interfaceName))
        throw KPX::System::Exception("Could not get interface type from device.");
    std::string id;
    const LrxErrorType error = KPX::FeatureHelper::ReadCameraID(camera, id);
    if (error != LrxErrorSuccess)
        throw KPX::FeatureHelper::Exception("Could not get ID from device.", error);

    boost::shared_ptr<DeviceInfo::DeviceInfo> info(new DeviceInfo::DeviceInfo(interfaceName, id));
    // Constructing this sets two selector features on the camera, so reading device info is not
    // free of writes.
    const FirmwareFileAccess::FirmwareFileAccess access(camera);
    boost::shared_ptr<DeviceInfo::FirmwareSet> installed(new DeviceInfo::FirmwareSet());
    // A version of 0.0.0 counts as none and is left out, while the release ID is set even when it
    // is 0.
    if (access.HasVersion())
        installed->SetVersion(access.GetVersion());
    installed->SetReleaseID(access.GetReleaseID());
    installed->SetEngineeringBuild(access.IsEngineeringBuild());
    info->SetFirmwareSet(installed);

    const FeatureCollection features(camera);
    for (const std::string& firmwareID : access.GetSupportedFirmwareIDs())
        info->AddCompatibilityID(firmwareID);
    std::string text;
    // An empty user name is treated as not set; the other texts are stored even when empty.
    if (GetString(features.GetDeviceUserID(), text) && !text.empty())
        info->SetUserDefinedName(text);
    if (GetString(features.GetDeviceModelName(), text))
        info->SetModelName(text);
    if (GetString(features.GetDeviceVendorName(), text))
        info->SetManufacturerName(text);
    if (GetString(features.GetDeviceSerialNumber(), text))
        info->SetSerialNumber(text);
    return info;
}

void FileAccessAdapter::UploadFirmware(CameraPtr camera,
                                       boost::shared_ptr<FirmwarePackage::FirmwareSet> set,
                                       ObserverPtr observer) const
{
    if (!camera)
        throw KPX::System::Exception("No camera passed.");
    if (!set)
        throw KPX::System::Exception("No firmware set passed.");
    // The contents go to the camera as they are, so the set has to be decrypted before it gets
    // here.
    if (set->HasEncryption())
        throw KPX::System::Exception("Encrypted firmware set cannot be uploaded.");
    // Held from the first look at the camera to its reset, so that no other upload comes between.
    const FirmwareFileAccess::UploadClaim claim(camera);
    const boost::shared_ptr<DeviceInfo::DeviceInfo> info = GetDeviceInfo(camera);
    if (!info)
        throw KPX::System::Exception("Could not get device info.");
    const FeatureCollection features(camera);
    // Uses the info read under the claim, not an answer obtained earlier. The result is not looked
    // at, so a mismatch can stop the upload only by throwing.
    Match::Require(*info, *set, Match::Today());

    FirmwareFileAccess::FirmwareFileAccess access(camera);
    // Gathers the contents before writing starts, so a file without data stops the upload before a
    // byte is sent. Null entries in the set are skipped.
    std::vector<boost::shared_ptr<KPX::FileContainer::Data>> contents;
    for (const boost::shared_ptr<FirmwarePackage::FirmwareFile>& file : set->GetFiles()) {
        if (!file)
            continue;
        const boost::shared_ptr<KPX::FileContainer::Data> data = file->GetData();
        if (!data)
            throw KPX::System::Exception("Firmware file without data found in firmware set.");
        contents.push_back(data);
    }
    // Passes the claim on; the overload without one would make a second claim on the same camera.
    access.UploadFiles(contents, observer, claim);

    // Read before the reset, since the connection may be gone afterwards. If it cannot be read,
    // the type counts as unknown and a failed reset is then reported.
    LrxInterfaceType type = LrxInterfaceUnknown;
    if (camera->GetInterfaceType(type) != LrxErrorSuccess)
        type = LrxInterfaceUnknown;
    if (const FeaturePtr reset = features.GetDeviceReset()) {
        const LrxErrorType error = reset->RunCommand();
        // A CSI-2 camera may drop the connection before it answers the reset.
        if (error != LrxErrorSuccess && type != LrxInterfaceCSI2)
            throw KPX::FeatureHelper::Exception("Could not reset device.", error);
    }
}

} // namespace FirmwareAdapterManager
} // namespace FirmwareTools
} // namespace KPX
