// One planned update: a camera and the set of the container to write into it,
// with the outcome once it ran. A value; copies share the set.
#pragma once

#include "HelperFunctions.h"

#include "KPX/FirmwareTools/DeviceInfo/DeviceInfo.h"
#include "KPX/FirmwareTools/FirmwarePackage/FirmwareSet.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <utility>
#include <vector>

class FlashJob
{
public:
    typedef boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet> FirmwareSetPtr;

    FlashJob();
    FlashJob(boost::shared_ptr<KPX::FirmwareTools::DeviceInfo::DeviceInfo> device, FirmwareSetPtr set, int index);
    FlashJob(std::string deviceId, FirmwareSetPtr set, int index);

    std::string GetDeviceId() const;
    std::string GetDeviceModel() const;
    std::string GetDeviceFirmwareVersion() const;
    std::string GetFirmwwareSetVersion() const;
    std::string GetStatusDescription() const;
    int GetFirmwarePackageIndex() const;
    FirmwareSetPtr GetFirmwareToWrite() const;
    // "SUCCESS" for 0, "FAIL" for -1, "OPEN" otherwise.
    std::string GetStatus() const;

    void SetDeviceId(std::string id);
    void SetDeviceModel(std::string model);
    void SetDeviceFirmwareVersion(std::string version);
    void SetFirmwwareSetVersion(std::string version);
    void SetStatusDescription(std::string description);
    void SetStatus(int status);
    void SetFirmwarePackageIndex(int index);

    // result 0 or -1.
    void AddToLoggingList(std::string step, int result);
    // level 1: one short line; level 2: the full block.
    void Print(int level);

private:
    HelperFunctions m_HelperFunctions;
    int m_Status;
    std::string m_StatusDescription;
    std::string m_DeviceModel;
    std::string m_DeviceId;
    std::string m_DeviceFirmwareVersion;
    int m_FirmwarePackageIndex;
    std::string m_FirmwareSetVersion;
    std::vector<std::pair<std::string, std::string>> m_LoggingList;
    FirmwareSetPtr m_pFirmwareToWrite;
};
