// What the firmware library knows about one connected camera: its interface
// and ID, the firmware IDs it accepts, its names and the firmware set it runs.
// Built once per query and then only read; no locks.
#pragma once

#include "KPX/System/Object.h"
#include "KPX/Tools/Version.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace KPX {
namespace FirmwareTools {
namespace DeviceInfo {

// One file of the installed firmware.
class FirmwareFile : public virtual KPX::System::Object
{
public:
    // The release ID and the bool flags are plain types without initialisers in the class, so the
    // constructor has to give them values before a Has method may read them.
    FirmwareFile();

    bool HasType() const;
    // Empty when the file has no type.
    std::string GetType() const;
    void SetType(const std::string& type);
    void ResetType();
    // Static, so a text can be tested before SetType without a file object.
    static bool IsTypeValid(const std::string& type);

    bool HasHash() const;
    std::vector<unsigned char> GetHash() const;
    void SetHash(const std::vector<unsigned char>& hash);
    void ResetHash();

    bool HasVersion() const;
    KPX::Tools::Version GetVersion() const;
    void SetVersion(const KPX::Tools::Version& version);
    void ResetVersion();

    bool HasReleaseID() const;
    std::uint64_t GetReleaseID() const;
    void SetReleaseID(std::uint64_t releaseID);
    void ResetReleaseID();

    bool GetEngineeringBuild() const;
    void SetEngineeringBuild(bool engineeringBuild);

    bool HasCreationTimestamp() const;
    boost::posix_time::ptime GetCreationTimestamp() const;
    void SetCreationTimestamp(const boost::posix_time::ptime& timestamp);
    void ResetCreationTimestamp();

private:
    KPX::Tools::Version m_version;
    std::uint64_t m_releaseID;
    // Kept apart from the number because every 64-bit value, 0 included, can be a real release ID.
    // Set and reset have to change both fields together.
    bool m_hasReleaseID;
    bool m_engineeringBuild;
    boost::posix_time::ptime m_creationTimestamp;
    bool m_hasCreationTimestamp;
    std::string m_type;
    // No flag goes with the hash or the version, unlike the release ID and the timestamp, so their
    // presence has to be read from the values themselves.
    std::vector<unsigned char> m_hash;
};

// The firmware set installed in a camera.
class FirmwareSet : public virtual KPX::System::Object
{
public:
    FirmwareSet();

    bool HasName() const;
    std::string GetName() const;
    void SetName(const std::string& name);
    void ResetName();
    static bool IsNameValid(const std::string& name);

    bool HasVersion() const;
    KPX::Tools::Version GetVersion() const;
    void SetVersion(const KPX::Tools::Version& version);
    void ResetVersion();

    bool HasReleaseID() const;
    std::uint64_t GetReleaseID() const;
    void SetReleaseID(std::uint64_t releaseID);
    void ResetReleaseID();

    // This is the set's own flag alone. With it false and one file's flag true, this returns false
    // while IsEngineeringBuild returns true.
    bool GetEngineeringBuild() const;
    void SetEngineeringBuild(bool engineeringBuild);
    // The set's own flag, or that of any of its files.
    bool IsEngineeringBuild() const;

    bool HasCreationTimestamp() const;
    boost::posix_time::ptime GetCreationTimestamp() const;
    void SetCreationTimestamp(const boost::posix_time::ptime& timestamp);
    void ResetCreationTimestamp();

    // Hands out the list itself, not a copy: adding or removing entries through the reference
    // changes this set, and the reference must not outlive it. Being non-const, it can't be called
    // on a const set.
    std::vector<boost::shared_ptr<FirmwareFile>>& GetFiles();

private:
    KPX::Tools::Version m_version;
    std::uint64_t m_releaseID;
    bool m_hasReleaseID;
    bool m_engineeringBuild;
    boost::posix_time::ptime m_creationTimestamp;
    bool m_hasCreationTimestamp;
    // Shared pointers, so a file taken from the list stays alive after the set is gone, and a
    // change to it shows for every holder.
    std::vector<boost::shared_ptr<FirmwareFile>> m_files;
    std::string m_name;
};

// A snapshot that FirmwareManager uses to choose and rank package sets without talking to the
// camera. It can go stale, which is why an upload checks the set against the camera again.
class DeviceInfo : public virtual KPX::System::Object
{
public:
    // "Invalid interface passed.", "Invalid ID passed." for empty texts.
    DeviceInfo(const std::string& interfaceName, const std::string& id);

    std::string GetInterface() const;
    // Lets a caller test a text first, since the constructor throws on an empty one.
    static bool IsInterfaceValid(const std::string& interfaceName);
    std::string GetID() const;
    static bool IsIDValid(const std::string& id);

    void AddCompatibilityID(const std::string& id);
    void RemoveCompatibilityID(const std::string& id);
    // Returns a copy, so changing the result leaves the device untouched; use AddCompatibilityID
    // and RemoveCompatibilityID for that.
    std::set<std::string> GetSupportedCompatibilityIDs() const;
    static bool IsCompatibilityIDValid(const std::string& id);

    bool HasUserDefinedName() const;
    std::string GetUserDefinedName() const;
    void SetUserDefinedName(const std::string& name);
    void ResetUserDefinedName();
    static bool IsUserDefinedNameValid(const std::string& name);

    bool HasModelName() const;
    std::string GetModelName() const;
    void SetModelName(const std::string& name);
    void ResetModelName();
    static bool IsModelNameValid(const std::string& name);

    bool HasManufacturerName() const;
    std::string GetManufacturerName() const;
    void SetManufacturerName(const std::string& name);
    void ResetManufacturerName();
    static bool IsManufacturerNameValid(const std::string& name);

    bool HasSerialNumber() const;
    std::string GetSerialNumber() const;
    void SetSerialNumber(const std::string& serialNumber);
    void ResetSerialNumber();
    static bool IsSerialNumberValid(const std::string& serialNumber);

    bool HasFirmwareSet() const;
    // The const covers only this object: the returned pointer gives write access to the set.
    boost::shared_ptr<FirmwareSet> GetFirmwareSet() const;
    void SetFirmwareSet(boost::shared_ptr<FirmwareSet> set);
    void ResetFirmwareSet();

private:
    // Interface and ID come from the constructor and have no setter or reset, unlike the optional
    // names below.
    std::string m_interface;
    std::string m_id;
    // A std::set, so an ID added twice is held once and the IDs come out sorted, not in the order
    // they were added.
    std::set<std::string> m_compatibilityIDs;
    std::string m_userDefinedName;
    boost::shared_ptr<FirmwareSet> m_firmwareSet;
    std::string m_modelName;
    std::string m_manufacturerName;
    std::string m_serialNumber;
};

} // namespace DeviceInfo
} // namespace FirmwareTools
} // namespace KPX
