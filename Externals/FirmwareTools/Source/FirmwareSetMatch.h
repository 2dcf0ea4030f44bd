// The four tests by which a package set fits a camera, shared by the firmware
// manager and the adapters; each names its failure for the upload checks.
#pragma once

#include "KPX/FirmwareTools/DeviceInfo/DeviceInfo.h"
#include "KPX/FirmwareTools/FirmwarePackage/FirmwareSet.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>

namespace KPX {
namespace FirmwareTools {
namespace Match {

bool Interface(const DeviceInfo::DeviceInfo& device, const FirmwarePackage::FirmwareSet& set);
// A set expiring today still fits.
bool Expiration(const FirmwarePackage::FirmwareSet& set, const boost::gregorian::date& today);
bool Compatibility(const DeviceInfo::DeviceInfo& device, const FirmwarePackage::FirmwareSet& set);
bool SerialNumber(const DeviceInfo::DeviceInfo& device, const FirmwarePackage::FirmwareSet& set);
bool All(const DeviceInfo::DeviceInfo& device, const FirmwarePackage::FirmwareSet& set,
         const boost::gregorian::date& today);
// Throws the upload's message for the first test that fails.
void Require(const DeviceInfo::DeviceInfo& device, const FirmwarePackage::FirmwareSet& set,
             const boost::gregorian::date& today);
boost::gregorian::date Today();

} // namespace Match
} // namespace FirmwareTools
} // namespace KPX
