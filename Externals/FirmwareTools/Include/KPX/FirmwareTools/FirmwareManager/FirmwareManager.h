// The firmware library's front object: finds the adapter for a camera, reads
// its device information, chooses and ranks the package sets that fit it, and
// uploads a chosen set after checking it again. Holds no camera state and
// takes no lock.
#pragma once

#include "KPX/FirmwareTools/DeviceInfo/DeviceInfo.h"
#include "KPX/FirmwareTools/FirmwareAdapterManager/FirmwareAdapterManager.h"
#include "KPX/FirmwareTools/FirmwarePackage/FirmwarePackage.h"
#include "KPX/FirmwareTools/FirmwarePackage/FirmwareSet.h"

#include <boost/shared_ptr.hpp>

#include <utility>
#include <vector>

namespace KPX {
namespace FirmwareTools {
namespace FirmwareManager {

// How a package set relates to the firmware installed in the camera.
enum FirmwareType
{
    UPDATE = 0,
    DOWNGRADE = 1,
    CURRENT = 2,
    UNKNOWN = 3,
    CHANGE = 4
};

// One fitting set with its index in the package's set list (from 0).
class FirmwareSetInfo : public virtual KPX::System::Object
{
public:
    FirmwareSetInfo(boost::shared_ptr<FirmwarePackage::FirmwareSet> set, unsigned long packageIndex,
                    FirmwareType type);

    boost::shared_ptr<FirmwarePackage::FirmwareSet> GetFirmwareSet() const;
    unsigned long GetPackageIndex() const;
    FirmwareType GetFirmwareType() const;

private:
    boost::shared_ptr<FirmwarePackage::FirmwareSet> m_set;
    unsigned long m_packageIndex;
    FirmwareType m_type;
};

class FirmwareManager : public virtual KPX::System::Object
{
public:
    typedef FirmwareAdapterManager::FirmwareAdapter::CameraPtr CameraPtr;
    typedef FirmwareAdapterManager::FirmwareAdapter::ObserverPtr ObserverPtr;
    typedef std::pair<unsigned long, boost::shared_ptr<FirmwarePackage::FirmwareSet>> Candidate;

    // Ranks candidate sets against the installed set: release relation first,
    // engineering builds last, smaller release IDs first among other release
    // lines, newer versions first.
    class FirmwareSetComparator : public virtual KPX::System::Object
    {
    public:
        explicit FirmwareSetComparator(boost::shared_ptr<DeviceInfo::FirmwareSet> installed);
        bool operator()(const Candidate& a, const Candidate& b) const;

    private:
        boost::shared_ptr<DeviceInfo::FirmwareSet> m_installed;
    };

    FirmwareManager();
    explicit FirmwareManager(boost::shared_ptr<FirmwareAdapterManager::FirmwareAdapterManager> adapterManager);

    boost::shared_ptr<FirmwareAdapterManager::FirmwareAdapterManager> GetFirmwareAdapterManager() const;
    bool IsCompatible(CameraPtr camera) const;
    boost::shared_ptr<DeviceInfo::DeviceInfo> GetDeviceInfo(CameraPtr camera) const;
    // False for a set whose expiration date lies before today.
    bool IsCompatible(boost::shared_ptr<FirmwarePackage::FirmwareSet> set) const;
    // The sets that fit the device, best first; does not talk to the camera.
    std::vector<boost::shared_ptr<FirmwareSetInfo>> GetCompatibleFirmwareSets(
        boost::shared_ptr<DeviceInfo::DeviceInfo> device,
        boost::shared_ptr<FirmwarePackage::FirmwarePackage> package) const;
    // Checks the set against the camera again, then has the adapter write it.
    void UploadFirmware(CameraPtr camera, boost::shared_ptr<FirmwarePackage::FirmwareSet> set,
                        ObserverPtr observer) const;

    // The release relation 0..3 of the candidate to the installed set, plus 16
    // for an engineering build.
    static int GetReleaseIDGroup(boost::shared_ptr<DeviceInfo::FirmwareSet> installed,
                                 boost::shared_ptr<FirmwarePackage::FirmwareSet> candidate);

private:
    boost::shared_ptr<FirmwareAdapterManager::FirmwareAdapterManager> m_adapterManager;
};

} // namespace FirmwareManager
} // namespace FirmwareTools
} // namespace KPX
