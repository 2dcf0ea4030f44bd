// The adapter for the maker's cameras that take firmware as the camera file
// "Firmware": device information from the standard device features, upload
// through FirmwareFileAccess, then DeviceReset. Stateless.
#pragma once

#include "KPX/FirmwareTools/FirmwareAdapterManager/FirmwareAdapter.h"

#include <string>

namespace KPX {
namespace FirmwareTools {
namespace FirmwareAdapterManager {

class FileAccessAdapter : public virtual FirmwareAdapter
{
public:
    typedef KPX::FeatureHelper::FeaturePtr FeaturePtr;

    // The device features the adapter reads; each may be absent.
    class FeatureCollection : public virtual KPX::System::Object
    {
    public:
        explicit FeatureCollection(CameraPtr camera);

        CameraPtr GetCamera() const;
        FeaturePtr GetDeviceUserID() const;
        FeaturePtr GetDeviceModelName() const;
        FeaturePtr GetDeviceVendorName() const;
        FeaturePtr GetDeviceSerialNumber() const;
        FeaturePtr GetDeviceReset() const;

        // None of the five features exists with another data type.
        static bool IsCompatible(CameraPtr camera);
        static bool CheckFeature(CameraPtr camera, const std::string& name, LrxFeatureDataType type, bool optional);
        static FeaturePtr GetFeature(CameraPtr camera, const std::string& name, LrxFeatureDataType type,
                                     bool optional);

    private:
        CameraPtr m_camera;
        FeaturePtr m_deviceUserID;
        FeaturePtr m_deviceModelName;
        FeaturePtr m_deviceVendorName;
        FeaturePtr m_deviceSerialNumber;
        FeaturePtr m_deviceReset;
    };

    bool IsCompatible(CameraPtr camera) const override;
    boost::shared_ptr<KPX::FirmwareTools::DeviceInfo::DeviceInfo> GetDeviceInfo(CameraPtr camera) const override;
    void UploadFirmware(CameraPtr camera, boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet> set,
                        ObserverPtr observer) const override;

    // "IIDC", "GigEVision", "USB3Vision", "CameraLink" or "CSI-2"; false for
    // other interface types.
    static bool GetInterface(CameraPtr camera, std::string& name);
    // False when the feature is absent or not readable now.
    static bool GetString(FeaturePtr feature, std::string& value);
};

} // namespace FirmwareAdapterManager
} // namespace FirmwareTools
} // namespace KPX
