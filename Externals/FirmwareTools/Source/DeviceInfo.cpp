/*
 * Keeps what is known about a device in memory: its identity, names, serial number, compatibility
 * IDs and an optional firmware set, which lists its files in turn. Absence is stored as an empty
 * string or hash, an invalid version, a null firmware set, or a cleared flag for release IDs and
 * timestamps. Setters for texts, hashes, versions and the firmware set refuse a value that would
 * read as absent, so clearing goes through the Reset methods. The helpers at the top make the
 * checks for texts and versions. Nothing here locks.
 */
#include "KPX/FirmwareTools/DeviceInfo/DeviceInfo.h"

#include "KPX/System/Exception.h"

namespace KPX {
namespace FirmwareTools {
namespace DeviceInfo {

namespace {

// An optional text field: present exactly when not empty.
std::string Present(const std::string& value, const char* absent)
{
    if (value.empty())
        throw KPX::System::Exception(absent);
    return value;
}

void Store(std::string& field, const std::string& value, const char* invalid)
{
    // Tested before the assignment, so a refused value leaves the old one standing. An empty text
    // would read as absent, which is why clearing has to go through the Reset method.
    if (value.empty())
        throw KPX::System::Exception(invalid);
    field = value;
}

KPX::Tools::Version PresentVersion(const KPX::Tools::Version& version)
{
    if (!version.IsValid())
        throw KPX::System::Exception("No version available.");
    return version;
}

void StoreVersion(KPX::Tools::Version& field, const KPX::Tools::Version& version)
{
    if (!version.IsValid())
        throw KPX::System::Exception("Version is invalid.");
    field = version;
}

std::uint64_t PresentReleaseID(bool has, std::uint64_t releaseID)
{
    // The ID itself cannot show absence, because 0 is a value that SetReleaseID accepts; only the
    // flag tells the two apart.
    if (!has)
        throw KPX::System::Exception("No release ID available.");
    return releaseID;
}

boost::posix_time::ptime PresentTimestamp(bool has, const boost::posix_time::ptime& timestamp)
{
    // Looks at the flag alone, so a timestamp set to not_a_date_time still counts as present and
    // is returned.
    if (!has)
        throw KPX::System::Exception("No creation timestamp available.");
    return timestamp;
}

} // namespace

// --- FirmwareFile

FirmwareFile::FirmwareFile()
    : m_releaseID(0), m_hasReleaseID(false), m_engineeringBuild(false), m_hasCreationTimestamp(false)
{
}

bool FirmwareFile::HasType() const { return !m_type.empty(); }
// Gives the empty string when no type is set; it does not go through Present and does not throw.
std::string FirmwareFile::GetType() const { return m_type; }
void FirmwareFile::SetType(const std::string& type) { Store(m_type, type, "Invalid type passed."); }
void FirmwareFile::ResetType() { m_type.clear(); }
// Same rule as in Store; both have to change together, or SetType would refuse a type that was
// called valid here.
bool FirmwareFile::IsTypeValid(const std::string& type) { return !type.empty(); }

bool FirmwareFile::HasHash() const { return !m_hash.empty(); }
std::vector<unsigned char> FirmwareFile::GetHash() const
{
    if (m_hash.empty())
        throw KPX::System::Exception("No hash available.");
    return m_hash;
}
void FirmwareFile::SetHash(const std::vector<unsigned char>& hash)
{
    // An empty hash is how absence is stored, so it is refused; beyond that no length is checked.
    if (hash.empty())
        throw KPX::System::Exception("Invalid hash passed.");
    m_hash = hash;
}
void FirmwareFile::ResetHash() { m_hash.clear(); }

bool FirmwareFile::HasVersion() const { return m_version.IsValid(); }
KPX::Tools::Version FirmwareFile::GetVersion() const { return PresentVersion(m_version); }
void FirmwareFile::SetVersion(const KPX::Tools::Version& version) { StoreVersion(m_version, version); }
// Works as a reset only as long as a default-constructed Version fails IsValid, the one thing
// HasVersion asks.
void FirmwareFile::ResetVersion() { m_version = KPX::Tools::Version(); }

bool FirmwareFile::HasReleaseID() const { return m_hasReleaseID; }
std::uint64_t FirmwareFile::GetReleaseID() const { return PresentReleaseID(m_hasReleaseID, m_releaseID); }
void FirmwareFile::SetReleaseID(std::uint64_t releaseID)
{
    // Any value is taken, 0 included: after SetReleaseID(0) HasReleaseID gives true and
    // GetReleaseID returns 0.
    m_releaseID = releaseID;
    m_hasReleaseID = true;
}
void FirmwareFile::ResetReleaseID()
{
    m_releaseID = 0;
    m_hasReleaseID = false;
}

bool FirmwareFile::GetEngineeringBuild() const { return m_engineeringBuild; }
void FirmwareFile::SetEngineeringBuild(bool engineeringBuild) { m_engineeringBuild = engineeringBuild; }

bool FirmwareFile::HasCreationTimestamp() const { return m_hasCreationTimestamp; }
boost::posix_time::ptime FirmwareFile::GetCreationTimestamp() const
{
    return PresentTimestamp(m_hasCreationTimestamp, m_creationTimestamp);
}
void FirmwareFile::SetCreationTimestamp(const boost::posix_time::ptime& timestamp)
{
    m_creationTimestamp = timestamp;
    m_hasCreationTimestamp = true;
}
void FirmwareFile::ResetCreationTimestamp()
{
    m_creationTimestamp = boost::posix_time::ptime();
    m_hasCreationTimestamp = false;
}

// --- FirmwareSet

FirmwareSet::FirmwareSet()
    : m_releaseID(0), m_hasReleaseID(false), m_engineeringBuild(false), m_hasCreationTimestamp(false)
{
}

bool FirmwareSet::HasName() const { return !m_name.empty(); }
std::string FirmwareSet::GetName() const { return Present(m_name, "No name available."); }
void FirmwareSet::SetName(const std::string& name) { Store(m_name, name, "Invalid name passed."); }
void FirmwareSet::ResetName() { m_name.clear(); }
bool FirmwareSet::IsNameValid(const std::string& name) { return !name.empty(); }

bool FirmwareSet::HasVersion() const { return m_version.IsValid(); }
KPX::Tools::Version FirmwareSet::GetVersion() const { return PresentVersion(m_version); }
void FirmwareSet::SetVersion(const KPX::Tools::Version& version) { StoreVersion(m_version, version); }
void FirmwareSet::ResetVersion() { m_version = KPX::Tools::Version(); }

bool FirmwareSet::HasReleaseID() const { return m_hasReleaseID; }
std::uint64_t FirmwareSet::GetReleaseID() const { return PresentReleaseID(m_hasReleaseID, m_releaseID); }
void FirmwareSet::SetReleaseID(std::uint64_t releaseID)
{
    m_releaseID = releaseID;
    m_hasReleaseID = true;
}
void FirmwareSet::ResetReleaseID()
{
    m_releaseID = 0;
    m_hasReleaseID = false;
}

bool FirmwareSet::GetEngineeringBuild() const { return m_engineeringBuild; }
void FirmwareSet::SetEngineeringBuild(bool engineeringBuild) { m_engineeringBuild = engineeringBuild; }
bool FirmwareSet::IsEngineeringBuild() const
{
    if (m_engineeringBuild)
        return true;
    // One marked file is enough. Null entries are possible, since GetFiles lets callers fill the
    // list unchecked, and are skipped: a list of null, an unmarked file and a marked one gives
    // true, an empty list false.
    for (const boost::shared_ptr<FirmwareFile>& file : m_files)
        if (file && file->GetEngineeringBuild())
            return true;
    return false;
}

bool FirmwareSet::HasCreationTimestamp() const { return m_hasCreationTimestamp; }
boost::posix_time::ptime FirmwareSet::GetCreationTimestamp() const
{
    return PresentTimestamp(m_hasCreationTimestamp, m_creationTimestamp);
}
void FirmwareSet::SetCreationTimestamp(const boost::posix_time::ptime& timestamp)
{
    m_creationTimestamp = timestamp;
    m_hasCreationTimestamp = true;
}
void FirmwareSet::ResetCreationTimestamp()
{
    m_creationTimestamp = boost::posix_time::ptime();
    m_hasCreationTimestamp = false;
}

// Hands out the list itself, so entries added through the reference stay in the set and count in
// IsEngineeringBuild at once. The reference must not outlive the set.
std::vector<boost::shared_ptr<FirmwareFile>>& FirmwareSet::GetFiles() { return m_files; }

// --- DeviceInfo

DeviceInfo::DeviceInfo(const std::string& interfaceName, const std::string& id) : m_interface(interfaceName), m_id(id)
{
    // The members are already copied at this point, but throwing from the constructor means no
    // object comes to exist without both texts. With both empty, the interface is the one
    // reported.
    if (interfaceName.empty())
        throw KPX::System::Exception("Invalid interface passed.");
    if (id.empty())
        throw KPX::System::Exception("Invalid ID passed.");
}

std::string DeviceInfo::GetInterface() const { return m_interface; }
bool DeviceInfo::IsInterfaceValid(const std::string& interfaceName) { return !interfaceName.empty(); }
std::string DeviceInfo::GetID() const { return m_id; }
bool DeviceInfo::IsIDValid(const std::string& id) { return !id.empty(); }

void DeviceInfo::AddCompatibilityID(const std::string& id)
{
    if (id.empty())
        throw KPX::System::Exception("Invalid compatibility ID passed.");
    // The second member of insert's result tells whether the ID was new. Adding "A" twice throws
    // on the second call, and the set still holds one "A".
    if (!m_compatibilityIDs.insert(id).second)
        throw KPX::System::Exception("Compatibility ID already added.");
}

void DeviceInfo::RemoveCompatibilityID(const std::string& id)
{
    // erase returns the number removed, 0 or 1 here; an empty ID ends up in this failure too,
    // because AddCompatibilityID refuses to store one.
    if (m_compatibilityIDs.erase(id) == 0)
        throw KPX::System::Exception("Compatibility ID not available.");
}

// Returns a copy, so changing the result leaves the device as it is.
std::set<std::string> DeviceInfo::GetSupportedCompatibilityIDs() const { return m_compatibilityIDs; }
bool DeviceInfo::IsCompatibilityIDValid(const std::string& id) { return !id.empty(); }

bool DeviceInfo::HasUserDefinedName() const { return !m_userDefinedName.empty(); }
std::string DeviceInfo::GetUserDefinedName() const
{
    return Present(m_userDefinedName, "No user defined name available.");
}
void DeviceInfo::SetUserDefinedName(const std::string& name)
{
    Store(m_userDefinedName, name, "Invalid user defined name passed.");
}
void DeviceInfo::ResetUserDefinedName() { m_userDefinedName.clear(); }
bool DeviceInfo::IsUserDefinedNameValid(const std::string& name) { return !name.empty(); }

bool DeviceInfo::HasModelName() const { return !m_modelName.empty(); }
std::string DeviceInfo::GetModelName() const { return Present(m_modelName, "No model name available."); }
void DeviceInfo::SetModelName(const std::string& name) { Store(m_modelName, name, "Invalid model name passed."); }
void DeviceInfo::ResetModelName() { m_modelName.clear(); }
bool DeviceInfo::IsModelNameValid(const std::string& name) { return !name.empty(); }

bool DeviceInfo::HasManufacturerName() const { return !m_manufacturerName.empty(); }
std::string DeviceInfo::GetManufacturerName() const
{
    return Present(m_manufacturerName, "No manufacturer name available.");
}
void DeviceInfo::SetManufacturerName(const std::string& name)
{
    Store(m_manufacturerName, name, "Invalid manufacturer name passed.");
}
void DeviceInfo::ResetManufacturerName() { m_manufacturerName.clear(); }
bool DeviceInfo::IsManufacturerNameValid(const std::string& name) { return !name.empty(); }

bool DeviceInfo::HasSerialNumber() const { return !m_serialNumber.empty(); }
std::string DeviceInfo::GetSerialNumber() const { return Present(m_serialNumber, "No serial number available."); }
void DeviceInfo::SetSerialNumber(const std::string& serialNumber)
{
    Store(m_serialNumber, serialNumber, "Invalid serial number passed.");
}
void DeviceInfo::ResetSerialNumber() { m_serialNumber.clear(); }
bool DeviceInfo::IsSerialNumberValid(const std::string& serialNumber) { return !serialNumber.empty(); }

bool DeviceInfo::HasFirmwareSet() const { return static_cast<bool>(m_firmwareSet); }
boost::shared_ptr<FirmwareSet> DeviceInfo::GetFirmwareSet() const
{
    if (!m_firmwareSet)
        throw KPX::System::Exception("No firmware set available.");
    // Shares ownership rather than copying: edits made through the returned pointer show in this
    // device, and the set outlives it while a caller holds on.
    return m_firmwareSet;
}
void DeviceInfo::SetFirmwareSet(boost::shared_ptr<FirmwareSet> set)
{
    // Null would read as absent, so removing the set is left to ResetFirmwareSet.
    if (!set)
        throw KPX::System::Exception("No firmware set passed.");
    m_firmwareSet = set;
}
void DeviceInfo::ResetFirmwareSet() { m_firmwareSet.reset(); }

} // namespace DeviceInfo
} // namespace FirmwareTools
} // namespace KPX
