#include "CameraObserver.h"

CameraObserver::CameraObserver()
{
    // Queued delivery to the GUI thread needs the type known to Qt.
    qRegisterMetaType<KPX::LrxAPI::UpdateTriggerType>("KPX::LrxAPI::UpdateTriggerType");
}

void CameraObserver::CameraListChanged(KPX::LrxAPI::CameraPtr, KPX::LrxAPI::UpdateTriggerType reason)
{
    if (static_cast<unsigned int>(reason) <= 1u)
        emit CameraListChangedSignal(reason);
}
