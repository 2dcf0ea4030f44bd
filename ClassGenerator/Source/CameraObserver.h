// Forwards the API's camera-list reports (plugged in, plugged out) as a Qt
// signal; the API may call it on a thread of its own.
#pragma once

#include "LorixCPP/LorixCPP.h"

#include <QMetaType>
#include <QObject>

Q_DECLARE_METATYPE(KPX::LrxAPI::UpdateTriggerType)

class CameraObserver : public QObject, public KPX::LrxAPI::ICameraListObserver
{
    Q_OBJECT
public:
    CameraObserver();
    void CameraListChanged(KPX::LrxAPI::CameraPtr camera, KPX::LrxAPI::UpdateTriggerType reason) override;

signals:
    void CameraListChangedSignal(KPX::LrxAPI::UpdateTriggerType reason);
};
