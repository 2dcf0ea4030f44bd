/*
 * Turns firmware names, versions and type numbers into the texts that the console and the jobs
 * print. The overloads for container sets and for camera sets share one suffix rule, so both kinds
 * of version read alike and can be compared by eye. Null sets are refused with an exception.
 */
#include "HelperFunctions.h"

#include "KPX/FirmwareTools/FirmwarePackage/FirmwarePackage.h"
#include "KPX/System/Exception.h"
#include "KPX/System/StaticData.h"

#include <boost/algorithm/string/erase.hpp>

// Both lines are built once, 78 characters wide, and handed out as copies.
HelperFunctions::HelperFunctions()
    : m_Border(78, '-'), m_BorderBold(78, '=')
{
}

std::string HelperFunctions::GetBorder() const
{
    return m_Border;
}

std::string HelperFunctions::GetBorderBold() const
{
    return m_BorderBold;
}

std::string HelperFunctions::GetFilePath(const std::string& path) const
{
    return path;
}

// The value 3 has no case and reads "UNKNOWN", like any other number not listed.
std::string HelperFunctions::FirmwareTypeToString(int type) const
{
    switch (type) {
    case 0: return "UPDATE";
    case 1: return "DOWNGRADE";
    case 2: return "CURRENT";
    case 4: return "CHANGE";
    default: return "UNKNOWN";
    }
}

std::string HelperFunctions::FirmwareSetNameToString(
    boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet> set) const
{
    if (!set) {
        throw KPX::System::Exception("Invalid firmware set given! Check container");
    }
    std::string name = set->GetName();
    // The longer text has to go first: "FirmwareSet2/FirmwareSet.xml" becomes "FirmwareSet2", then
    // "2". The other way round, "/.xml" would be left behind.
    boost::algorithm::erase_all(name, "/FirmwareSet.xml");
    boost::algorithm::erase_all(name, "FirmwareSet");
    return name;
}

// Without a release ID the engineering mark is dropped too. With one, 42 and engineering give "
// (OEM ID 42, ENG)", 0 and engineering give " (ENG)", and 0 alone gives nothing.
std::string HelperFunctions::ReleaseSuffix(bool hasReleaseID, std::uint64_t releaseID, bool engineering)
{
    if (!hasReleaseID) {
        return std::string();
    }
    if (releaseID != 0) {
        return " (OEM ID " + std::to_string(releaseID) + (engineering ? ", ENG)" : ")");
    }
    return engineering ? " (ENG)" : std::string();
}

std::string HelperFunctions::FirmwareVersionToString(
    boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet> set) const
{
    if (!set) {
        throw KPX::System::Exception("Invalid firmware set given! Check container");
    }
    const std::string version = KPX::FirmwareTools::FirmwarePackage::FirmwareVersionToString(set->GetVersion());
    const bool hasReleaseID = set->HasReleaseID();
    // The ID is read only when present; the 0 passed otherwise is ignored by ReleaseSuffix.
    return version + ReleaseSuffix(hasReleaseID, hasReleaseID ? set->GetReleaseID() : 0, set->IsEngineeringBuild());
}

std::string HelperFunctions::FirmwareVersionToString(
    boost::shared_ptr<KPX::FirmwareTools::DeviceInfo::FirmwareSet> set) const
{
    if (!set) {
        throw KPX::System::Exception("Invalid firmware set given! Check container");
    }
    // A camera's set may lack a version; the empty text lets callers leave the version out instead
    // of handling an exception.
    if (!set->HasVersion()) {
        return std::string();
    }
    const std::string version = KPX::FirmwareTools::FirmwarePackage::FirmwareVersionToString(set->GetVersion());
    const bool hasReleaseID = set->HasReleaseID();
    return version + ReleaseSuffix(hasReleaseID, hasReleaseID ? set->GetReleaseID() : 0, set->IsEngineeringBuild());
}

std::string HelperFunctions::FirmwareSetToString(
    boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet> set) const
{
    if (!set) {
        throw KPX::System::Exception("Invalid firmware set given! Check container");
    }
    std::string text = set->GetName() + " " +
                       KPX::FirmwareTools::FirmwarePackage::FirmwareVersionToString(set->GetVersion());
    // The case without a release ID is handled here because ReleaseSuffix returns nothing for it,
    // which would lose the engineering mark.
    if (set->HasReleaseID()) {
        text += ReleaseSuffix(true, set->GetReleaseID(), set->IsEngineeringBuild());
    } else if (set->IsEngineeringBuild()) {
        text += "(ENG)";
    }
    return text;
}
