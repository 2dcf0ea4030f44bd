/*
 * Models one named firmware set with its interface, version, description, optional release data
 * and list of files. The four constructor values are mandatory and checked on entry, while
 * optional values carry a flag or a pointer that tells whether they are set. Encryption,
 * decryption and re-encryption leave the set as it is and return a new one, built by a shared copy
 * routine that transforms each file. Whether a set counts as encrypted depends on the stored
 * encryption object, so that object has to match the state of the files.
 */
#include "KPX/FirmwareTools/FirmwarePackage/FirmwareSet.h"

#include "KPX/System/Exception.h"

namespace KPX {
namespace FirmwareTools {
namespace FirmwarePackage {

using KPX::System::Exception;

// Members are filled first and checked in the body; a throw there means no object comes into
// being. The optional values start as unset, and their flags make the placeholder 0 in m_releaseID
// unreadable.
FirmwareSet::FirmwareSet(const std::string& name, const std::string& interfaceName,
                         const KPX::Tools::Version& version, const std::string& description)
    : m_name(name)
    , m_interface(interfaceName)
    , m_version(version)
    , m_releaseID(0)
    , m_hasReleaseID(false)
    , m_engineeringBuild(false)
    , m_hasCreationTimestamp(false)
    , m_hasExpirationDate(false)
    , m_description(description)
{
    if (!IsNameValid(m_name))
        throw Exception("Invalid name passed.");
    if (!IsInterfaceNameValid(m_interface))
        throw Exception("Invalid interface passed.");
    if (!m_version.IsValid())
        throw Exception("Invalid version passed.");
    if (!IsDescriptionValid(m_description))
        throw Exception("Invalid description passed.");
}

FirmwareSet::~FirmwareSet() = default;

std::string FirmwareSet::GetName() const
{
    return m_name;
}

void FirmwareSet::SetName(const std::string& name)
{
    if (!IsNameValid(name))
        throw Exception("Invalid name passed.");
    m_name = name;
}

bool FirmwareSet::IsNameValid(const std::string& name)
{
    return !name.empty();
}

std::string FirmwareSet::GetInterface() const
{
    return m_interface;
}

bool FirmwareSet::IsInterfaceNameValid(const std::string& interfaceName)
{
    return !interfaceName.empty();
}

KPX::Tools::Version FirmwareSet::GetVersion() const
{
    // The constructor and SetVersion both refuse an invalid version, so this test backs up a rule
    // that already holds.
    if (!m_version.IsValid())
        throw Exception("No version available.");
    return m_version;
}

void FirmwareSet::SetVersion(const KPX::Tools::Version& version)
{
    if (!version.IsValid())
        throw Exception("Version is invalid.");
    m_version = version;
}

std::string FirmwareSet::GetDescription() const
{
    if (!IsDescriptionValid(m_description))
        throw Exception("No description available.");
    return m_description;
}

void FirmwareSet::SetDescription(const std::string& description)
{
    if (!IsDescriptionValid(description))
        throw Exception("Invalid description passed.");
    m_description = description;
}

bool FirmwareSet::IsDescriptionValid(const std::string& description)
{
    return !description.empty();
}

bool FirmwareSet::HasReleaseID() const
{
    return m_hasReleaseID;
}

std::uint64_t FirmwareSet::GetReleaseID() const
{
    if (!m_hasReleaseID)
        throw Exception("No release ID available.");
    return m_releaseID;
}

// Zero is accepted as an ID like any other number, which is why a separate flag and not the value
// marks it as set.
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

bool FirmwareSet::GetEngineeringBuild() const
{
    return m_engineeringBuild;
}

void FirmwareSet::SetEngineeringBuild(bool engineeringBuild)
{
    m_engineeringBuild = engineeringBuild;
}

// Combines the set's own flag with those of its files: one engineering file is enough to make the
// whole set an engineering build. GetEngineeringBuild reports the set's own flag alone, and that
// is also what a copy takes over.
bool FirmwareSet::IsEngineeringBuild() const
{
    if (m_engineeringBuild)
        return true;
    for (const auto& file : m_files) {
        // The file list can be changed from outside through GetFiles, so it may hold null
        // pointers.
        if (file && file->GetEngineeringBuild())
            return true;
    }
    return false;
}

bool FirmwareSet::HasCreationTimestamp() const
{
    return m_hasCreationTimestamp;
}

boost::posix_time::ptime FirmwareSet::GetCreationTimestamp() const
{
    if (!m_hasCreationTimestamp)
        throw Exception("No creation timestamp available.");
    return m_creationTimestamp;
}

void FirmwareSet::SetCreationTimestamp(const boost::posix_time::ptime& timestamp)
{
    // The value is stored as given, special values included; HasCreationTimestamp answers from the
    // flag and does not look at the timestamp.
    m_creationTimestamp = timestamp;
    m_hasCreationTimestamp = true;
}

void FirmwareSet::ResetCreationTimestamp()
{
    // A default ptime is not-a-date-time. Clearing the flag is what makes the getter throw; the
    // value is reset so no old timestamp stays behind.
    m_creationTimestamp = boost::posix_time::ptime();
    m_hasCreationTimestamp = false;
}

bool FirmwareSet::HasExpirationDate() const
{
    return m_hasExpirationDate;
}

boost::gregorian::date FirmwareSet::GetExpirationDate() const
{
    if (!m_hasExpirationDate)
        throw Exception("No expiration date available.");
    return m_expirationDate;
}

void FirmwareSet::SetExpirationDate(const boost::gregorian::date& date)
{
    m_expirationDate = date;
    m_hasExpirationDate = true;
}

void FirmwareSet::ResetExpirationDate()
{
    m_expirationDate = boost::gregorian::date();
    m_hasExpirationDate = false;
}

std::vector<boost::regex>& FirmwareSet::GetSerialNumberExpressions()
{
    return m_serialNumberExpressions;
}

std::vector<KPX::FileContainer::Info>& FirmwareSet::GetInfos()
{
    return m_infos;
}

// Returns the live list, so changes by the caller take effect in the set at once. Callers that
// walk the list have to allow for null entries, as the methods here do.
std::vector<boost::shared_ptr<FirmwareFile>>& FirmwareSet::GetFiles()
{
    return m_files;
}

std::vector<Compatibility>& FirmwareSet::GetCompatibilities()
{
    return m_compatibilities;
}

const std::vector<boost::regex>& FirmwareSet::GetSerialNumberExpressions() const
{
    return m_serialNumberExpressions;
}

const std::vector<KPX::FileContainer::Info>& FirmwareSet::GetInfos() const
{
    return m_infos;
}

const std::vector<boost::shared_ptr<FirmwareFile>>& FirmwareSet::GetFiles() const
{
    return m_files;
}

const std::vector<Compatibility>& FirmwareSet::GetCompatibilities() const
{
    return m_compatibilities;
}

bool FirmwareSet::HasEncryption() const
{
    // An empty pointer stands for an unencrypted set, so no extra flag is needed.
    return static_cast<bool>(m_encryption);
}

Encryption FirmwareSet::GetEncryption() const
{
    if (!m_encryption)
        throw Exception("No encryption available.");
    return *m_encryption;
}

// Records the encryption data without touching the files. GetEncrypted and GetReencrypted call it
// on a copy whose files have already been transformed.
void FirmwareSet::SetEncryption(const Encryption& encryption)
{
    // Stores a private copy and releases the previous one, so the caller's object need not outlive
    // this call.
    m_encryption.reset(new Encryption(encryption));
}

void FirmwareSet::ResetEncryption()
{
    m_encryption.reset();
}

// Shared core of the three key operations: copies the plain data and passes each file through the
// transform, which returns the new file or null on failure. The encryption object is deliberately
// not carried over, so the result counts as unencrypted until the caller sets one. A new member of
// the class needs a line here, or it is lost in every copy.
template <class Transform>
boost::shared_ptr<FirmwareSet> FirmwareSet::CopyWithFiles(Transform transform, const char* fileFailure) const
{
    boost::shared_ptr<FirmwareSet> copy(new FirmwareSet(m_name, m_interface, m_version, m_description));
    copy->m_creationTimestamp = m_creationTimestamp;
    copy->m_hasCreationTimestamp = m_hasCreationTimestamp;
    copy->m_releaseID = m_releaseID;
    copy->m_hasReleaseID = m_hasReleaseID;
    copy->m_engineeringBuild = m_engineeringBuild;
    copy->m_serialNumberExpressions = m_serialNumberExpressions;
    copy->m_expirationDate = m_expirationDate;
    copy->m_hasExpirationDate = m_hasExpirationDate;
    for (const auto& file : m_files) {
        // Null entries are dropped, so a list of three with one null gives a copy with two files,
        // in the same order.
        if (!file)
            continue;
        boost::shared_ptr<FirmwareFile> transformed = transform(*file);
        // One failed file ends the whole operation. The exception discards the unfinished copy and
        // the source set stays unchanged.
        if (!transformed)
            throw Exception(fileFailure);
        copy->m_files.push_back(transformed);
    }
    copy->m_infos = m_infos;
    copy->m_compatibilities = m_compatibilities;
    return copy;
}

boost::shared_ptr<FirmwareSet> FirmwareSet::GetDecrypted(const std::vector<unsigned char>& key) const
{
    if (!m_encryption)
        throw Exception("Firmware set is not encrypted.");
    // The key is tested against the stored encryption object before any file is processed, so a
    // wrong key fails early and with its own message.
    if (!m_encryption->IsKeyValid(key))
        throw Exception("Firmware set cannot be decrypted with given key.");
    // Capturing the key by reference is enough, as the transform runs within this call and is not
    // kept. The copy comes back without an encryption object, which marks it as decrypted.
    return CopyWithFiles([&key](const FirmwareFile& file) { return file.GetDecrypted(key); },
                         "Could not decrypt firmware file.");
}

boost::shared_ptr<FirmwareSet> FirmwareSet::GetEncrypted(const std::vector<unsigned char>& key) const
{
    // Stops a second layer of encryption; changing the key of an encrypted set goes through
    // GetReencrypted.
    if (m_encryption)
        throw Exception("Firmware set is encrypted.");
    boost::shared_ptr<FirmwareSet> copy =
        CopyWithFiles([&key](const FirmwareFile& file) { return file.GetEncrypted(key); },
                      "Could not encrypt firmware file.");
    // Built from the same key that was passed to the files, so that a later GetDecrypted tests its
    // key against the matching object.
    copy->SetEncryption(Encryption(key));
    return copy;
}

boost::shared_ptr<FirmwareSet> FirmwareSet::GetReencrypted(const std::vector<unsigned char>& currentKey,
                                                           const std::vector<unsigned char>& newKey) const
{
    if (!m_encryption)
        throw Exception("Firmware set is not encrypted.");
    if (!m_encryption->IsKeyValid(currentKey))
        throw Exception("Firmware set cannot be decrypted with given key.");
    // Each file gets both keys in a single call, so no decrypted set is assembled in between.
    boost::shared_ptr<FirmwareSet> copy = CopyWithFiles(
        [&currentKey, &newKey](const FirmwareFile& file) { return file.GetReencrypted(currentKey, newKey); },
        "Could not encrypt firmware file.");
    // The copy must carry the new key's data: with none it would count as unencrypted, and with
    // the old object the key test would no longer fit the files.
    copy->SetEncryption(Encryption(newKey));
    return copy;
}

} // namespace FirmwarePackage
} // namespace FirmwareTools
} // namespace KPX
