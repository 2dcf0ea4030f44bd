/*
 * Holds what is known about one update, from planning to the printed outcome. The constructors
 * copy the camera and version texts up front, so printing needs no camera. A job starts as open,
 * and whoever runs it records the result through the setters; nothing here writes firmware.
 */
#include "FlashJob.h"

#include "KPX/System/Exception.h"
#include "KPX/System/StaticData.h"

#include <iostream>
#include <sstream>

// Leaves the set pointer empty. No setter fills it, so such a job gets a set only by being
// assigned from another job.
FlashJob::FlashJob()
    : m_Status(1), m_FirmwarePackageIndex(0)
{
}

// For a camera whose details were read. Missing details become "-" so that the printed block has
// no gaps; the index is stored without a range check.
FlashJob::FlashJob(boost::shared_ptr<KPX::FirmwareTools::DeviceInfo::DeviceInfo> device, FirmwareSetPtr set, int index)
    : m_Status(1), m_FirmwarePackageIndex(index)
{
    // Must come before the first use of either pointer below.
    if (!device || !set) {
        throw KPX::System::Exception("Firmware or device is empty");
    }
    m_DeviceModel = device->HasModelName() ? device->GetModelName() : "-";
    m_DeviceId = device->GetID();
    m_DeviceFirmwareVersion =
        device->HasFirmwareSet() ? m_HelperFunctions.FirmwareVersionToString(device->GetFirmwareSet()) : "-";
    m_pFirmwareToWrite = set;
    m_FirmwareSetVersion = m_HelperFunctions.FirmwareVersionToString(set);
}

// For a camera known only by its ID: model and installed version stay "-" unless set later.
FlashJob::FlashJob(std::string deviceId, FirmwareSetPtr set, int index)
    : m_Status(1), m_DeviceModel("-"), m_DeviceId(deviceId), m_DeviceFirmwareVersion("-"),
      m_FirmwarePackageIndex(index), m_pFirmwareToWrite(set)
{
    // The pointer is already stored by now, but the check still precedes its first use, and the
    // throw means no job without a set results.
    if (!set) {
        throw KPX::System::Exception("Firmware or device is empty");
    }
    m_FirmwareSetVersion = m_HelperFunctions.FirmwareVersionToString(set);
}

std::string FlashJob::GetDeviceId() const { return m_DeviceId; }
std::string FlashJob::GetDeviceModel() const { return m_DeviceModel; }
std::string FlashJob::GetDeviceFirmwareVersion() const { return m_DeviceFirmwareVersion; }
std::string FlashJob::GetFirmwwareSetVersion() const { return m_FirmwareSetVersion; }
std::string FlashJob::GetStatusDescription() const { return m_StatusDescription; }
int FlashJob::GetFirmwarePackageIndex() const { return m_FirmwarePackageIndex; }
// Hands out shared ownership, so changes made through the pointer are seen by each copy of the
// job.
FlashJob::FirmwareSetPtr FlashJob::GetFirmwareToWrite() const { return m_pFirmwareToWrite; }

// Both constructors and the default one start with 1, which falls to the default case and reads
// "OPEN".
std::string FlashJob::GetStatus() const
{
    switch (m_Status) {
    case 0: return "SUCCESS";
    case -1: return "FAIL";
    default: return "OPEN";
    }
}

void FlashJob::SetDeviceId(std::string id) { m_DeviceId = id; }
void FlashJob::SetDeviceModel(std::string model) { m_DeviceModel = model; }
void FlashJob::SetDeviceFirmwareVersion(std::string version) { m_DeviceFirmwareVersion = version; }
void FlashJob::SetFirmwwareSetVersion(std::string version) { m_FirmwareSetVersion = version; }
void FlashJob::SetStatusDescription(std::string description) { m_StatusDescription = description; }
// Takes any value unchecked, unlike AddToLoggingList; 5, for example, would read as "OPEN".
void FlashJob::SetStatus(int status) { m_Status = status; }
void FlashJob::SetFirmwarePackageIndex(int index) { m_FirmwarePackageIndex = index; }

void FlashJob::AddToLoggingList(std::string step, int result)
{
    // Checked before the append, so a rejected value leaves the list as it was.
    if (result != 0 && result != -1) {
        throw KPX::System::Exception("Invalid value for function result provided");
    }
    m_LoggingList.emplace_back(step, result == 0 ? "Success" : "Fail");
}

void FlashJob::Print(int level)
{
    // The text is collected first and printed in one go, so an undefined level throws without any
    // output.
    std::ostringstream text;
    if (level == 1) {
        text << " Job (" << m_FirmwarePackageIndex << "), " << " Status: " << GetStatus();
        if (m_StatusDescription != "-") {
            text << ", " << m_StatusDescription << "\n";
        }
    } else if (level == 2) {
        const std::string border = m_HelperFunctions.GetBorder();
        const std::string bold = m_HelperFunctions.GetBorderBold();
        text << bold << "\n"
             << " Update device with firmware set (" << m_FirmwarePackageIndex + 1 << ")\n"
             << border << "\n"
             << " Device Model   : " << m_DeviceModel << "\n"
             << " Device ID      : " << m_DeviceId << "\n"
             << border << "\n"
             << " Firmware (old) : " << m_DeviceFirmwareVersion << "\n"
             << " Firmware (new) : " << m_FirmwareSetVersion << "\n"
             << border << "\n"
             << " Status         : " << GetStatus() << "\n";
        // The description is shown only for a failed job; for other states it is left out even
        // when set.
        if (m_Status == -1) {
            text << " Description    : " << m_StatusDescription << "\n";
        }
        text << bold << "\n";
    } else {
        throw KPX::System::Exception("Undefined info level provided");
    }
    std::cout << text.str() << std::flush;
}
