/*
 * Holds one firmware file: its data together with a name and optional details such as type,
 * version and release ID. Type, version and description count as unset when empty or invalid, so
 * their setters reject such values; release ID and timestamp carry a separate flag instead.
 * Decrypting, encrypting and reencrypting leave the object as it is and return a copy that has new
 * data and the same details.
 */
#include "KPX/FirmwareTools/FirmwarePackage/FirmwareFile.h"

#include "KPX/System/Exception.h"

namespace KPX {
namespace FirmwareTools {
namespace FirmwarePackage {

using KPX::System::Exception;

FirmwareFile::FirmwareFile(const std::string& name, boost::shared_ptr<KPX::FileContainer::Data> data)
    : m_name(name)
    , m_data(std::move(data))
    , m_releaseID(0)
    , m_hasReleaseID(false)
    , m_engineeringBuild(false)
    , m_hasCreationTimestamp(false)
{
    if (!IsNameValid(m_name))
        throw Exception("Invalid name passed.");
    // Null data is refused here, which lets the encryption methods use m_data without a check.
    if (!m_data)
        throw Exception("No data passed.");
}

FirmwareFile::~FirmwareFile() = default;

std::string FirmwareFile::GetName() const
{
    return m_name;
}

void FirmwareFile::SetName(const std::string& name)
{
    if (!IsNameValid(name))
        throw Exception("Invalid name passed.");
    m_name = name;
}

bool FirmwareFile::IsNameValid(const std::string& name)
{
    return !name.empty();
}

boost::shared_ptr<KPX::FileContainer::Data> FirmwareFile::GetData() const
{
    return m_data;
}

bool FirmwareFile::HasType() const
{
    return IsTypeValid(m_type);
}

// Returns an empty string when no type is set, where the version, release ID, timestamp and
// description getters throw.
std::string FirmwareFile::GetType() const
{
    return m_type;
}

void FirmwareFile::SetType(const std::string& type)
{
    if (!IsTypeValid(type))
        throw Exception("Invalid type passed.");
    m_type = type;
}

void FirmwareFile::ResetType()
{
    m_type.clear();
}

bool FirmwareFile::IsTypeValid(const std::string& type)
{
    return !type.empty();
}

bool FirmwareFile::HasVersion() const
{
    return m_version.IsValid();
}

KPX::Tools::Version FirmwareFile::GetVersion() const
{
    if (!HasVersion())
        throw Exception("No version available.");
    return m_version;
}

void FirmwareFile::SetVersion(const KPX::Tools::Version& version)
{
    // An invalid version is how the unset state is stored, so clearing goes through ResetVersion
    // and not through this setter.
    if (!version.IsValid())
        throw Exception("Version is invalid.");
    m_version = version;
}

void FirmwareFile::ResetVersion()
{
    m_version = KPX::Tools::Version();
}

// A flag is needed because 0 is a release ID that can be set: after SetReleaseID(0) this returns
// true and the getter gives 0.
bool FirmwareFile::HasReleaseID() const
{
    return m_hasReleaseID;
}

std::uint64_t FirmwareFile::GetReleaseID() const
{
    if (!m_hasReleaseID)
        throw Exception("No release ID available.");
    return m_releaseID;
}

void FirmwareFile::SetReleaseID(std::uint64_t releaseID)
{
    m_releaseID = releaseID;
    m_hasReleaseID = true;
}

void FirmwareFile::ResetReleaseID()
{
    m_releaseID = 0;
    m_hasReleaseID = false;
}

bool FirmwareFile::GetEngineeringBuild() const
{
    return m_engineeringBuild;
}

void FirmwareFile::SetEngineeringBuild(bool engineeringBuild)
{
    m_engineeringBuild = engineeringBuild;
}

bool FirmwareFile::HasCreationTimestamp() const
{
    return m_hasCreationTimestamp;
}

boost::posix_time::ptime FirmwareFile::GetCreationTimestamp() const
{
    if (!m_hasCreationTimestamp)
        throw Exception("No creation timestamp available.");
    return m_creationTimestamp;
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

bool FirmwareFile::HasDescription() const
{
    return IsDescriptionValid(m_description);
}

std::string FirmwareFile::GetDescription() const
{
    if (!HasDescription())
        throw Exception("No description available.");
    return m_description;
}

void FirmwareFile::SetDescription(const std::string& description)
{
    if (!IsDescriptionValid(description))
        throw Exception("Invalid description passed.");
    m_description = description;
}

void FirmwareFile::ResetDescription()
{
    m_description.clear();
}

bool FirmwareFile::IsDescriptionValid(const std::string& description)
{
    return !description.empty();
}

boost::shared_ptr<FirmwareFile> FirmwareFile::GetDecrypted(const std::vector<unsigned char>& key) const
{
    // The second argument is the message thrown when the container returns no data.
    return CopyWithData(m_data->GetDecrypted(key), "Could not decrypt data.");
}

boost::shared_ptr<FirmwareFile> FirmwareFile::GetEncrypted(const std::vector<unsigned char>& key) const
{
    return CopyWithData(m_data->GetEncrypted(key), "Could not encrypt data.");
}

boost::shared_ptr<FirmwareFile> FirmwareFile::GetReencrypted(const std::vector<unsigned char>& currentKey,
                                                             const std::vector<unsigned char>& newKey) const
{
    return CopyWithData(m_data->GetReencrypted(currentKey, newKey), "Could not reencrypt data.");
}

// The copy is filled field by field, so a member added to the class has to be added here too, or
// the decrypted and encrypted copies lose it.
boost::shared_ptr<FirmwareFile> FirmwareFile::CopyWithData(const boost::shared_ptr<KPX::FileContainer::Data>& data,
                                                           const char* failure) const
{
    // Tested before the constructor runs, whose own check would throw the less telling message
    // that no data was passed.
    if (!data)
        throw Exception(failure);
    boost::shared_ptr<FirmwareFile> copy(new FirmwareFile(m_name, data));
    // Assigned directly and not through the setters, as SetType and SetVersion throw on the unset
    // values that this file may hold.
    copy->m_type = m_type;
    copy->m_creationTimestamp = m_creationTimestamp;
    copy->m_hasCreationTimestamp = m_hasCreationTimestamp;
    copy->m_version = m_version;
    copy->m_releaseID = m_releaseID;
    copy->m_hasReleaseID = m_hasReleaseID;
    copy->m_engineeringBuild = m_engineeringBuild;
    copy->m_description = m_description;
    return copy;
}

} // namespace FirmwarePackage
} // namespace FirmwareTools
} // namespace KPX
