// One firmware image of a firmware set.
#pragma once

#include "KPX/FileContainer/Data.h"
#include "KPX/System/Object.h"
#include "KPX/Tools/Version.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace KPX {
namespace FirmwareTools {
namespace FirmwarePackage {

// Shared through boost::shared_ptr. No lock; concurrent use only for reading.
// Failures throw KPX::System::Exception; a failed setter keeps the old value.
class FirmwareFile : public virtual KPX::System::Object
{
public:
    // "Invalid name passed." for an empty name, then "No data passed.".
    FirmwareFile(const std::string& name, boost::shared_ptr<KPX::FileContainer::Data> data);
    ~FirmwareFile() override;

    std::string GetName() const;
    // "Invalid name passed."
    void SetName(const std::string& name);
    static bool IsNameValid(const std::string& name);

    // The content, encrypted when the file's set carries an encryption record.
    boost::shared_ptr<KPX::FileContainer::Data> GetData() const;

    bool HasType() const;
    // Empty when there is none (does not throw).
    std::string GetType() const;
    // "Invalid type passed."
    void SetType(const std::string& type);
    void ResetType();
    static bool IsTypeValid(const std::string& type);

    bool HasVersion() const;
    // "No version available."
    KPX::Tools::Version GetVersion() const;
    // "Version is invalid." for a version without components.
    void SetVersion(const KPX::Tools::Version& version);
    void ResetVersion();

    bool HasReleaseID() const;
    // "No release ID available."
    std::uint64_t GetReleaseID() const;
    void SetReleaseID(std::uint64_t releaseID);
    void ResetReleaseID();

    bool GetEngineeringBuild() const;
    void SetEngineeringBuild(bool engineeringBuild);

    bool HasCreationTimestamp() const;
    // "No creation timestamp available."
    boost::posix_time::ptime GetCreationTimestamp() const;
    void SetCreationTimestamp(const boost::posix_time::ptime& timestamp);
    void ResetCreationTimestamp();

    bool HasDescription() const;
    // "No description available."
    std::string GetDescription() const;
    // "Invalid description passed."
    void SetDescription(const std::string& description);
    void ResetDescription();
    static bool IsDescriptionValid(const std::string& description);

    // New files with the data block decrypted, encrypted under a fresh vector,
    // or both ("Could not decrypt data.", "Could not encrypt data.", "Could not
    // reencrypt data."); every other field copied. This file is unchanged.
    boost::shared_ptr<FirmwareFile> GetDecrypted(const std::vector<unsigned char>& key) const;
    boost::shared_ptr<FirmwareFile> GetEncrypted(const std::vector<unsigned char>& key) const;
    boost::shared_ptr<FirmwareFile> GetReencrypted(const std::vector<unsigned char>& currentKey,
                                                   const std::vector<unsigned char>& newKey) const;

private:
    boost::shared_ptr<FirmwareFile> CopyWithData(const boost::shared_ptr<KPX::FileContainer::Data>& data,
                                                 const char* failure) const;

    std::string m_type;
    std::string m_name;
    boost::shared_ptr<KPX::FileContainer::Data> m_data;
    KPX::Tools::Version m_version;
    std::uint64_t m_releaseID;
    bool m_hasReleaseID;
    bool m_engineeringBuild;
    boost::posix_time::ptime m_creationTimestamp;
    bool m_hasCreationTimestamp;
    std::string m_description;
};

} // namespace FirmwarePackage
} // namespace FirmwareTools
} // namespace KPX
