/*
 * Finds the firmware sets of a package that fit a camera, ranks and labels them, and hands a
 * chosen set to the adapter that can upload it. Sets that pass the match rules are sorted by
 * FirmwareSetComparator and then labelled by Classify, both with the help of GetReleaseIDGroup.
 * Camera work goes through the adapter manager, which is asked for a compatible adapter again on
 * each call that takes a camera.
 */
#include "KPX/FirmwareTools/FirmwareManager/FirmwareManager.h"

#include "FirmwareSetMatch.h"
#include "KPX/System/Exception.h"

#include <algorithm>
#include <map>
#include <new>

namespace KPX {
namespace FirmwareTools {
namespace FirmwareManager {

namespace {

// Files by type, with a version; a type seen twice stays empty.
template <class File>
std::map<std::string, boost::shared_ptr<File>> IndexByType(const std::vector<boost::shared_ptr<File>>& files)
{
    std::map<std::string, boost::shared_ptr<File>> index;
    for (const boost::shared_ptr<File>& file : files) {
        if (!file || !file->HasType() || !file->HasVersion())
            continue;
        // A doubled type keeps its key with an empty pointer, so a third file of that type cannot
        // slip in; CompareFiles skips such entries.
        const auto inserted = index.insert(std::make_pair(file->GetType(), file));
        if (!inserted.second)
            inserted.first->second.reset();
    }
    return index;
}

// Compares files of the same type and sums up the results: one newer file makes the set an update
// even if another is older, and without a comparable pair the answer is UNKNOWN.
FirmwareType CompareFiles(DeviceInfo::FirmwareSet& installed, const FirmwarePackage::FirmwareSet& candidate)
{
    const auto ours = IndexByType(installed.GetFiles());
    const auto theirs = IndexByType(candidate.GetFiles());
    bool newer = false, older = false, same = false;
    for (const auto& entry : ours) {
        if (!entry.second)
            continue;
        const auto other = theirs.find(entry.first);
        if (other == theirs.end() || !other->second)
            continue;
        const DeviceInfo::FirmwareFile& d = *entry.second;
        const FirmwarePackage::FirmwareFile& p = *other->second;
        // Versions are compared only within one release ID, so a pair counts when both lack one or
        // both have the same.
        if (d.HasReleaseID() != p.HasReleaseID() || (d.HasReleaseID() && d.GetReleaseID() != p.GetReleaseID()))
            continue;
        // At equal versions the engineering flag decides: going from an engineering build to a
        // regular one counts as newer, the other way round as older.
        const int c = d.GetVersion().Compare(p.GetVersion());
        if (c < 0)
            newer = true;
        else if (c > 0)
            older = true;
        else if (d.GetEngineeringBuild() && !p.GetEngineeringBuild())
            newer = true;
        else if (p.GetEngineeringBuild() && !d.GetEngineeringBuild())
            older = true;
        else
            same = true;
    }
    if (newer)
        return UPDATE;
    if (older)
        return DOWNGRADE;
    return same ? CURRENT : UNKNOWN;
}

FirmwareType Classify(const boost::shared_ptr<DeviceInfo::FirmwareSet>& installed,
                      const boost::shared_ptr<FirmwarePackage::FirmwareSet>& candidate)
{
    if (candidate->IsEngineeringBuild())
        return CHANGE;
    // The low four bits hold the relation, where 0 means the same release ID or none on either
    // side. With any other relation the versions are not compared.
    if ((FirmwareManager::GetReleaseIDGroup(installed, candidate) & 0xF) != 0)
        return CHANGE;
    if (installed->HasVersion()) {
        const int c = installed->GetVersion().Compare(candidate->GetVersion());
        if (c < 0)
            return UPDATE;
        if (c > 0)
            return DOWNGRADE;
        // The candidate is known to be a regular build at this point, so replacing an installed
        // engineering build of the same version counts as an update.
        return installed->IsEngineeringBuild() ? UPDATE : CURRENT;
    }
    return CompareFiles(*installed, *candidate);
}

} // namespace

// --- FirmwareSetInfo

FirmwareSetInfo::FirmwareSetInfo(boost::shared_ptr<FirmwarePackage::FirmwareSet> set, unsigned long packageIndex,
                                 FirmwareType type)
    : m_set(set), m_packageIndex(packageIndex), m_type(type)
{
    if (!set)
        throw KPX::System::Exception("No firmware set passed.");
}

boost::shared_ptr<FirmwarePackage::FirmwareSet> FirmwareSetInfo::GetFirmwareSet() const { return m_set; }
unsigned long FirmwareSetInfo::GetPackageIndex() const { return m_packageIndex; }
FirmwareType FirmwareSetInfo::GetFirmwareType() const { return m_type; }

// --- FirmwareSetComparator

FirmwareManager::FirmwareSetComparator::FirmwareSetComparator(boost::shared_ptr<DeviceInfo::FirmwareSet> installed)
    : m_installed(installed)
{
    if (!installed)
        throw KPX::System::Exception("No firmware set passed.");
}

// Puts null sets first, then lower groups. Within relation 3 lower release IDs come first, and
// what is still tied goes by version, higher first. Two equal candidates give false both ways,
// which std::sort requires.
bool FirmwareManager::FirmwareSetComparator::operator()(const Candidate& a, const Candidate& b) const
{
    if (!a.second)
        return static_cast<bool>(b.second);
    if (!b.second)
        return false;
    const int ga = GetReleaseIDGroup(m_installed, a.second);
    const int gb = GetReleaseIDGroup(m_installed, b.second);
    if (ga != gb)
        return ga < gb;
    if ((ga & 0xF) == 3) {
        const std::uint64_t ra = a.second->GetReleaseID();
        const std::uint64_t rb = b.second->GetReleaseID();
        if (ra != rb)
            return ra < rb;
    }
    return a.second->GetVersion().Compare(b.second->GetVersion()) == 1;
}

// --- FirmwareManager

FirmwareManager::FirmwareManager()
{
    try {
        m_adapterManager.reset(new FirmwareAdapterManager::FirmwareAdapterManager());
    } catch (const std::bad_alloc&) {
        throw KPX::System::Exception("Could not allocate firmware adapter manager.");
    }
}

FirmwareManager::FirmwareManager(boost::shared_ptr<FirmwareAdapterManager::FirmwareAdapterManager> adapterManager)
    : m_adapterManager(adapterManager)
{
    if (!adapterManager)
        throw KPX::System::Exception("No firmware adapter manager passed.");
}

boost::shared_ptr<FirmwareAdapterManager::FirmwareAdapterManager> FirmwareManager::GetFirmwareAdapterManager() const
{
    return m_adapterManager;
}

bool FirmwareManager::IsCompatible(CameraPtr camera) const
{
    if (!camera)
        throw KPX::System::Exception("No camera passed.");
    return static_cast<bool>(m_adapterManager->GetCompatibleAdapter(camera));
}

boost::shared_ptr<DeviceInfo::DeviceInfo> FirmwareManager::GetDeviceInfo(CameraPtr camera) const
{
    if (!camera)
        throw KPX::System::Exception("No camera passed.");
    const auto adapter = m_adapterManager->GetCompatibleAdapter(camera);
    if (!adapter)
        throw KPX::System::Exception("Incompatible device passed.");
    const auto info = adapter->GetDeviceInfo(camera);
    if (!info)
        throw KPX::System::Exception("No device info available.");
    return info;
}

// Checks the expiration rule alone, against today's date, so true says nothing about whether the
// set fits a given camera.
bool FirmwareManager::IsCompatible(boost::shared_ptr<FirmwarePackage::FirmwareSet> set) const
{
    if (!set)
        throw KPX::System::Exception("No firmware set passed.");
    return Match::Expiration(*set, Match::Today());
}

std::vector<boost::shared_ptr<FirmwareSetInfo>> FirmwareManager::GetCompatibleFirmwareSets(
    boost::shared_ptr<DeviceInfo::DeviceInfo> device, boost::shared_ptr<FirmwarePackage::FirmwarePackage> package) const
{
    if (!device)
        throw KPX::System::Exception("No device passed.");
    if (!package)
        throw KPX::System::Exception("No firmware package passed.");
    if (!device->HasFirmwareSet())
        throw KPX::System::Exception("Device info has no firmware set.");
    const boost::shared_ptr<DeviceInfo::FirmwareSet> installed = device->GetFirmwareSet();
    if (!installed)
        throw KPX::System::Exception("Could not get firmware set from device.");
    // Taken once, so that all sets are judged by the same date even when the run passes midnight.
    const boost::gregorian::date today = Match::Today();

    std::vector<Candidate> candidates;
    const std::vector<boost::shared_ptr<FirmwarePackage::FirmwareSet>>& sets = package->GetFirmwareSets();
    // The index in the package travels with the set, because filtering and sorting lose the
    // position; GetPackageIndex returns it later.
    for (unsigned long i = 0; i < sets.size(); ++i)
        if (sets[i] && Match::All(*device, *sets[i], today))
            candidates.push_back(Candidate(i, sets[i]));
    std::sort(candidates.begin(), candidates.end(), FirmwareSetComparator(installed));

    std::vector<boost::shared_ptr<FirmwareSetInfo>> result;
    for (const Candidate& candidate : candidates)
        result.push_back(boost::shared_ptr<FirmwareSetInfo>(
            new FirmwareSetInfo(candidate.second, candidate.first, Classify(installed, candidate.second))));
    return result;
}

void FirmwareManager::UploadFirmware(CameraPtr camera, boost::shared_ptr<FirmwarePackage::FirmwareSet> set,
                                     ObserverPtr observer) const
{
    if (!camera)
        throw KPX::System::Exception("No camera passed.");
    if (!set)
        throw KPX::System::Exception("No firmware set passed.");
    const auto adapter = m_adapterManager->GetCompatibleAdapter(camera);
    if (!adapter)
        throw KPX::System::Exception("Incompatible device passed.");
    const auto info = adapter->GetDeviceInfo(camera);
    if (!info)
        throw KPX::System::Exception("Could not get device info.");
    // Checks the set before the adapter starts. FileAccessAdapter repeats this after it has taken
    // its claim, as the camera may change in between.
    Match::Require(*info, *set, Match::Today());
    adapter->UploadFirmware(camera, set, observer);
}

// Relation 0 is the same release ID or none on both sides; 1 is a candidate ID of 0 where the
// device has none or a nonzero one; 2 is a candidate without an ID where the device has one; 3 is
// a nonzero candidate ID that the device does not have. Device 5 and candidate 7 give 3.
int FirmwareManager::GetReleaseIDGroup(boost::shared_ptr<DeviceInfo::FirmwareSet> installed,
                                       boost::shared_ptr<FirmwarePackage::FirmwareSet> candidate)
{
    if (!installed)
        throw KPX::System::Exception("No device firmware set passed.");
    if (!candidate)
        throw KPX::System::Exception("No firmware set passed.");
    int relation = 0;
    const bool hasD = installed->HasReleaseID();
    const bool hasP = candidate->HasReleaseID();
    if (!hasD && !hasP)
        relation = 0;
    else if (!hasP)
        relation = 2;
    else {
        const std::uint64_t p = candidate->GetReleaseID();
        const std::uint64_t d = hasD ? installed->GetReleaseID() : 0;
        if (!hasD)
            relation = p == 0 ? 1 : 3;
        else if (d == 0)
            relation = p == 0 ? 0 : 3;
        else
            relation = p == d ? 0 : (p == 0 ? 1 : 3);
    }
    // Adding 16 sorts engineering builds after all regular ones and leaves the relation in the low
    // four bits: 3 becomes 19, and 19 & 0xF is 3 again.
    return relation + (candidate->IsEngineeringBuild() ? 16 : 0);
}

} // namespace FirmwareManager
} // namespace FirmwareTools
} // namespace KPX
