// How one kind of camera takes firmware: whether the adapter handles a camera,
// the camera's device information, and the upload of a firmware set.
#pragma once

#include "KPX/FeatureHelper/FeatureAccess.h"
#include "KPX/FeatureHelper/FileAccess/TaskObserver.h"
#include "KPX/FirmwareTools/DeviceInfo/DeviceInfo.h"
#include "KPX/FirmwareTools/FirmwarePackage/FirmwareSet.h"
#include "KPX/System/Object.h"

#include <boost/shared_ptr.hpp>

namespace KPX {
namespace FirmwareTools {
namespace FirmwareAdapterManager {

class FirmwareAdapter : public virtual KPX::System::Object
{
public:
    typedef KPX::FeatureHelper::CameraPtr CameraPtr;
    typedef boost::shared_ptr<KPX::FeatureHelper::FileAccess::TaskObserver> ObserverPtr;

    virtual bool IsCompatible(CameraPtr camera) const = 0;
    virtual boost::shared_ptr<KPX::FirmwareTools::DeviceInfo::DeviceInfo> GetDeviceInfo(CameraPtr camera) const = 0;
    virtual void UploadFirmware(CameraPtr camera,
                                boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet> set,
                                ObserverPtr observer) const = 0;
};

} // namespace FirmwareAdapterManager
} // namespace FirmwareTools
} // namespace KPX
