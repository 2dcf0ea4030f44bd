// One camera row of the updater: the camera, what the firmware library read
// from it, and its firmware selection. Never copied; the pointer is the row's
// identity, shared by the enumeration thread, the model, the window and the
// upload thread. Created on the enumeration thread, then used on the GUI
// thread (and read by the upload thread while the upload dialog runs).
#pragma once

#include "FirmwareSelection.h"

#include "KPX/FirmwareTools/DeviceInfo/DeviceInfo.h"
#include "KPX/System/Object.h"
#include "LorixCPP/LorixCPP.h"

#include <QMetaType>

#include <boost/shared_ptr.hpp>

class DeviceItem : public virtual KPX::System::Object
{
public:
    // "No camera passed.", "No device info passed.".
    DeviceItem(KPX::LrxAPI::CameraPtr camera, boost::shared_ptr<KPX::FirmwareTools::DeviceInfo::DeviceInfo> info);
    ~DeviceItem() override;
    DeviceItem(const DeviceItem&) = delete;
    DeviceItem& operator=(const DeviceItem&) = delete;

    KPX::LrxAPI::CameraPtr GetCamera() const;
    boost::shared_ptr<KPX::FirmwareTools::DeviceInfo::DeviceInfo> GetDeviceInfo() const;
    // The item's own selection: changes are seen by every holder.
    FirmwareSelection& GetFirmwareSelection();

private:
    KPX::LrxAPI::CameraPtr m_pCamera;
    boost::shared_ptr<KPX::FirmwareTools::DeviceInfo::DeviceInfo> m_pDeviceInfo;
    FirmwareSelection m_FirmwareSelection;
};

typedef boost::shared_ptr<DeviceItem> DeviceItemPtr;
Q_DECLARE_METATYPE(DeviceItemPtr)
