// Observer interfaces. The API holds a registered observer through its shared
// pointer and calls it on the API's own notification thread, one call at a
// time; after Unregister... returns, no call for that registration is running
// or will start (unless Unregister was called from inside such a call).
#pragma once

#include "LorixCPP/Types.h"

namespace KPX {
namespace LrxAPI {

class LRXCPP_API ICameraListObserver
{
public:
    // camera: the camera that came or went; reason: UpdateTriggerType.
    virtual void CameraListChanged(CameraPtr camera, UpdateTriggerType reason) = 0;
    virtual ~ICameraListObserver();
};

class LRXCPP_API IFeatureObserver
{
public:
    // The feature's value or state may have changed.
    virtual void FeatureChanged(const FeaturePtr& feature) = 0;
    virtual ~IFeatureObserver();
};

} // namespace LrxAPI
} // namespace KPX
