/*
 * Ties a camera to its device info and to one firmware selection. The constructor refuses a null
 * camera or info.
 */
#include "DeviceItem.h"

#include "UpdaterTexts.h"

#include "KPX/System/StaticData.h"

DeviceItem::DeviceItem(KPX::LrxAPI::CameraPtr camera,
                       boost::shared_ptr<KPX::FirmwareTools::DeviceInfo::DeviceInfo> info)
    : m_pCamera(camera), m_pDeviceInfo(info)
{
    if (!m_pCamera)
        throw Updater::Failure("QObject", "No camera passed.");
    if (!m_pDeviceInfo)
        throw Updater::Failure("QObject", "No device info passed.");
}

DeviceItem::~DeviceItem() = default;

KPX::LrxAPI::CameraPtr DeviceItem::GetCamera() const
{
    return m_pCamera;
}

boost::shared_ptr<KPX::FirmwareTools::DeviceInfo::DeviceInfo> DeviceItem::GetDeviceInfo() const
{
    return m_pDeviceInfo;
}

// Returns the member itself, not a copy, so the reference is valid only as long as the item lives.
FirmwareSelection& DeviceItem::GetFirmwareSelection()
{
    return m_FirmwareSelection;
}
