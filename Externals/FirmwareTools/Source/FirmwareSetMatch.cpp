/*
 * Decides whether a firmware set fits a camera by interface, expiration date, compatibility ID and
 * serial number. The tests keep no state; All joins them into one yes or no, while Require runs
 * them in the same order and turns the first failure into an exception. A test added to one of the
 * two belongs in the other as well.
 */
#include "FirmwareSetMatch.h"

#include "KPX/System/Exception.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/regex.hpp>

namespace KPX {
namespace FirmwareTools {
namespace Match {

bool Interface(const DeviceInfo::DeviceInfo& device, const FirmwarePackage::FirmwareSet& set)
{
    return device.GetInterface() == set.GetInterface();
}

bool Expiration(const FirmwarePackage::FirmwareSet& set, const boost::gregorian::date& today)
{
    // With an expiration date of 10 May, 10 May passes and 11 May fails.
    return !set.HasExpirationDate() || !(set.GetExpirationDate() < today);
}

bool Compatibility(const DeviceInfo::DeviceInfo& device, const FirmwarePackage::FirmwareSet& set)
{
    const std::set<std::string> ids = device.GetSupportedCompatibilityIDs();
    // A device that reports no IDs passes. Otherwise one ID must match one expression in full: AB
    // accepts the ID AB but not ABC.
    if (ids.empty())
        return true;
    for (const std::string& id : ids)
        for (const FirmwarePackage::Compatibility& compatibility : set.GetCompatibilities())
            if (boost::regex_match(id, compatibility.GetExpression()))
                return true;
    return false;
}

bool SerialNumber(const DeviceInfo::DeviceInfo& device, const FirmwarePackage::FirmwareSet& set)
{
    // The restriction applies only when the device has a serial number and the set lists
    // expressions.
    if (!device.HasSerialNumber() || set.GetSerialNumberExpressions().empty())
        return true;
    const std::string serial = device.GetSerialNumber();
    for (const boost::regex& expression : set.GetSerialNumberExpressions())
        if (boost::regex_match(serial, expression))
            return true;
    return false;
}

bool All(const DeviceInfo::DeviceInfo& device, const FirmwarePackage::FirmwareSet& set,
         const boost::gregorian::date& today)
{
    return Interface(device, set) && Expiration(set, today) && Compatibility(device, set) &&
           SerialNumber(device, set);
}

void Require(const DeviceInfo::DeviceInfo& device, const FirmwarePackage::FirmwareSet& set,
             const boost::gregorian::date& today)
{
    if (!Interface(device, set))
        throw KPX::System::Exception("Interface does not match between camera and firmware set.");
    if (!Expiration(set, today))
        throw KPX::System::Exception("Firmware set expiration date has expired.");
    if (!Compatibility(device, set))
        throw KPX::System::Exception("Firmware set is not compatible to device.");
    if (!SerialNumber(device, set))
        throw KPX::System::Exception("Serial number restriction does not match between camera and firmware set.");
}

boost::gregorian::date Today()
{
    // Uses the local calendar day, so a set runs out at local midnight.
    return boost::gregorian::day_clock::local_day();
}

} // namespace Match
} // namespace FirmwareTools
} // namespace KPX
