// One firmware set: the images for one kind of camera, with what they fit.
#pragma once

#include "KPX/FileContainer/Info.h"
#include "KPX/FirmwareTools/FirmwarePackage/Compatibility.h"
#include "KPX/FirmwareTools/FirmwarePackage/Encryption.h"
#include "KPX/FirmwareTools/FirmwarePackage/FirmwareFile.h"
#include "KPX/System/Object.h"
#include "KPX/Tools/Version.h"

#include <boost/date_time/gregorian/greg_date.hpp>
#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/regex.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace KPX {
namespace FirmwareTools {
namespace FirmwarePackage {

// Shared through boost::shared_ptr. No lock; concurrent use only for reading.
// Failures throw KPX::System::Exception; a failed setter keeps the old value.
class FirmwareSet : public virtual KPX::System::Object
{
public:
    // Validates in this order: "Invalid name passed.", "Invalid interface
    // passed.", "Invalid version passed.", "Invalid description passed.".
    FirmwareSet(const std::string& name, const std::string& interfaceName, const KPX::Tools::Version& version,
                const std::string& description);
    ~FirmwareSet() override;

    std::string GetName() const;
    void SetName(const std::string& name);
    static bool IsNameValid(const std::string& name);

    std::string GetInterface() const;
    static bool IsInterfaceNameValid(const std::string& interfaceName);

    KPX::Tools::Version GetVersion() const;
    // "Version is invalid."
    void SetVersion(const KPX::Tools::Version& version);

    std::string GetDescription() const;
    void SetDescription(const std::string& description);
    static bool IsDescriptionValid(const std::string& description);

    bool HasReleaseID() const;
    // "No release ID available."
    std::uint64_t GetReleaseID() const;
    void SetReleaseID(std::uint64_t releaseID);
    void ResetReleaseID();

    // The set's own flag.
    bool GetEngineeringBuild() const;
    void SetEngineeringBuild(bool engineeringBuild);
    // The set's own flag or that of any of its files.
    bool IsEngineeringBuild() const;

    bool HasCreationTimestamp() const;
    boost::posix_time::ptime GetCreationTimestamp() const;
    void SetCreationTimestamp(const boost::posix_time::ptime& timestamp);
    void ResetCreationTimestamp();

    bool HasExpirationDate() const;
    // "No expiration date available."
    boost::gregorian::date GetExpirationDate() const;
    void SetExpirationDate(const boost::gregorian::date& date);
    void ResetExpirationDate();

    // Lists the readers append to; empty serial-number list: no restriction.
    std::vector<boost::regex>& GetSerialNumberExpressions();
    std::vector<KPX::FileContainer::Info>& GetInfos();
    std::vector<boost::shared_ptr<FirmwareFile>>& GetFiles();
    std::vector<Compatibility>& GetCompatibilities();
    const std::vector<boost::regex>& GetSerialNumberExpressions() const;
    const std::vector<KPX::FileContainer::Info>& GetInfos() const;
    const std::vector<boost::shared_ptr<FirmwareFile>>& GetFiles() const;
    const std::vector<Compatibility>& GetCompatibilities() const;

    // Present exactly when the files are encrypted; the set keeps its own copy.
    bool HasEncryption() const;
    // "No encryption available."
    Encryption GetEncryption() const;
    void SetEncryption(const Encryption& encryption);
    void ResetEncryption();

    // New sets; this one is unchanged. The decrypted copy has no record.
    // "Firmware set is not encrypted.", "Firmware set cannot be decrypted with
    // given key." (checked before any file is touched).
    boost::shared_ptr<FirmwareSet> GetDecrypted(const std::vector<unsigned char>& key) const;
    // "Firmware set is encrypted."; the copy gets a record for the key.
    boost::shared_ptr<FirmwareSet> GetEncrypted(const std::vector<unsigned char>& key) const;
    // Both checks of GetDecrypted; the copy gets a record for the new key.
    boost::shared_ptr<FirmwareSet> GetReencrypted(const std::vector<unsigned char>& currentKey,
                                                  const std::vector<unsigned char>& newKey) const;

private:
    template <class Transform>
    boost::shared_ptr<FirmwareSet> CopyWithFiles(Transform transform, const char* fileFailure) const;

    std::string m_name;
    std::string m_interface;
    KPX::Tools::Version m_version;
    std::uint64_t m_releaseID;
    bool m_hasReleaseID;
    bool m_engineeringBuild;
    boost::posix_time::ptime m_creationTimestamp;
    bool m_hasCreationTimestamp;
    std::vector<boost::regex> m_serialNumberExpressions;
    boost::gregorian::date m_expirationDate;
    bool m_hasExpirationDate;
    std::vector<KPX::FileContainer::Info> m_infos;
    std::vector<boost::shared_ptr<FirmwareFile>> m_files;
    std::vector<Compatibility> m_compatibilities;
    boost::shared_ptr<Encryption> m_encryption;
    std::string m_description;
};

} // namespace FirmwarePackage
} // namespace FirmwareTools
} // namespace KPX
