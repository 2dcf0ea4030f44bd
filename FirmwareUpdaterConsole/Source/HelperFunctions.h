// Texts of the console updater's printouts: borders, type names and the
// version texts of firmware sets.
#pragma once

#include "KPX/FirmwareTools/DeviceInfo/DeviceInfo.h"
#include "KPX/FirmwareTools/FirmwarePackage/FirmwareSet.h"

#include <boost/shared_ptr.hpp>

#include <string>

class HelperFunctions
{
public:
    HelperFunctions();

    std::string GetBorder() const;
    std::string GetBorderBold() const;
    std::string GetFilePath(const std::string& path) const;
    // 0 UPDATE, 1 DOWNGRADE, 2 CURRENT, 4 CHANGE, anything else UNKNOWN.
    std::string FirmwareTypeToString(int type) const;
    std::string FirmwareSetNameToString(boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet> set) const;
    std::string FirmwareVersionToString(boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet> set) const;
    // Empty when the installed set has no version.
    std::string FirmwareVersionToString(boost::shared_ptr<KPX::FirmwareTools::DeviceInfo::FirmwareSet> set) const;
    std::string FirmwareSetToString(boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet> set) const;

    // The release mark after a version text: " (OEM ID n)", " (OEM ID n, ENG)",
    // " (ENG)" or nothing.
    static std::string ReleaseSuffix(bool hasReleaseID, std::uint64_t releaseID, bool engineering);

private:
    std::string m_Border;
    std::string m_BorderBold;
};
