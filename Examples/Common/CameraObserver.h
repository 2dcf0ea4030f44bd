// The examples' camera-list observer: forwards plug-in and plug-out reports
// as a Qt signal with the reason as an int, which can be queued to the
// receiver's thread. The API may call it on a thread of its own.
#pragma once

#include "LorixCPP/LorixCPP.h"

#include <QObject>

namespace KPX {
namespace LrxAPI {
namespace Examples {

class CameraObserver : public QObject, public ICameraListObserver
{
    Q_OBJECT
public:
    void CameraListChanged(CameraPtr camera, UpdateTriggerType reason) override;

signals:
    void CameraListChangedSignal(int reason);
};

} // namespace Examples
} // namespace LrxAPI
} // namespace KPX
