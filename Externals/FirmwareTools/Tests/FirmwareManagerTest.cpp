// Which package sets fit a camera, how they rank and how they are classified.
#include "FirmwareCameraTestBed.h"
#include "FirmwareTestContainers.h"
#include "KPX/FirmwareTools/FirmwareManager/FirmwareManager.h"

#include <boost/date_time/gregorian/gregorian.hpp>

namespace KPX {
namespace FirmwareTools {
namespace Testing {
namespace {

namespace FM = KPX::FirmwareTools::FirmwareManager;
using FM::FirmwareType;

// Builds a device and a package in memory and asks the manager which sets fit, in which order and
// with which classification. Device makes the installed side, Set and the package builder the
// offered side, and Ranked reduces the answer to pairs of package index and type, so one
// comparison covers both order and type. The filter tests mostly vary one property of a set that
// otherwise fits; the ranking tests use sets that pass the filter. Today reads the local calendar
// date, so the expiration rows hold on whatever day they run.
boost::gregorian::date Today()
{
    return boost::gregorian::day_clock::local_day();
}

// An empty serial number or an invalid version is left unset, because the setters refuse such
// values. That is how tests ask for a device without a serial number or with a versionless
// installed set.
boost::shared_ptr<DeviceInfo::DeviceInfo> Device(const std::vector<std::string>& ids, const std::string& serial,
                                                 const KPX::Tools::Version& version, std::uint64_t releaseID = 0)
{
    boost::shared_ptr<DeviceInfo::DeviceInfo> device(new DeviceInfo::DeviceInfo("USB3Vision", "CAM-1"));
    for (const std::string& id : ids)
        device->AddCompatibilityID(id);
    if (!serial.empty())
        device->SetSerialNumber(serial);
    boost::shared_ptr<DeviceInfo::FirmwareSet> installed(new DeviceInfo::FirmwareSet());
    if (version.IsValid())
        installed->SetVersion(version);
    // Stored even when 0, since a release ID of 0 and no release ID fall into different groups.
    installed->SetReleaseID(releaseID);
    device->SetFirmwareSet(installed);
    return device;
}

// A set that fits what Device makes: same interface and release ID 0. The remaining fields,
// version included, keep the defaults of TestSet.
TestSet Set(const std::string& name)
{
    TestSet set;
    set.name = name;
    set.interfaceName = "USB3Vision";
    set.releaseID = 0;
    return set;
}

// Keeps the manager's order. The index is the set's position in the package, not its rank.
std::vector<std::pair<unsigned long, FirmwareType>>
Ranked(const boost::shared_ptr<DeviceInfo::DeviceInfo>& device,
       const boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwarePackage>& p)
{
    std::vector<std::pair<unsigned long, FirmwareType>> ranked;
    for (const auto& info : FM::FirmwareManager().GetCompatibleFirmwareSets(device, p))
        ranked.push_back(std::make_pair(info->GetPackageIndex(), info->GetFirmwareType()));
    return ranked;
}

TEST(FirmwareManagerFilter, KeepsTheSetsThatFitTheDevice)
{
    // Expressions must match the whole text: "AB" misses "ABC" and "SN1" misses "SN100", while
    // "AB.*" and "SN1.*" match. One matching ID or one matching serial expression is enough. A
    // device without IDs takes even "ZZZ", but a set without expressions does not fit a device
    // that has IDs. The expiration day itself still counts as valid.
    const struct
    {
        const char* what;
        std::vector<std::string> ids;
        std::function<void(TestSet&)> change;
        bool fits;
    } cases[] = {
        {"whole-ID match only", {"ABC"}, [](TestSet& s) { s.compatibilities = {{"", "AB"}}; }, false},
        {"expression covering the ID", {"ABC"}, [](TestSet& s) { s.compatibilities = {{"", "AB.*"}}; }, true},
        {"any ID may match", {"ABC", "XY"}, [](TestSet& s) { s.compatibilities = {{"", "X."}}; }, true},
        {"device without IDs", {}, [](TestSet& s) { s.compatibilities = {{"", "ZZZ"}}; }, true},
        {"set without expressions", {"ABC"}, [](TestSet& s) { s.compatibilities.clear(); }, false},
        {"expires today", {}, [](TestSet& s) { s.expirationDate = Today(); }, true},
        {"expired yesterday", {}, [](TestSet& s) { s.expirationDate = Today() - boost::gregorian::days(1); }, false},
        {"serial matches", {}, [](TestSet& s) { s.serialNumbers = {"XX", "SN1.*"}; }, true},
        {"serial does not match", {}, [](TestSet& s) { s.serialNumbers = {"SN1"}; }, false},
        {"other interface", {}, [](TestSet& s) { s.interfaceName = "GigEVision"; }, false},
    };
    for (const auto& c : cases) {
        // Built anew for each row, so that one row's change cannot affect the next.
        TestPackage plan;
        plan.sets = {Set("Set.xml")};
        c.change(plan.sets[0]);
        const auto package = BuildPackage(plan);
        EXPECT_EQ(Ranked(Device(c.ids, "SN100", KPX::Tools::Version(1, 0, 0)), package).size(), c.fits ? 1u : 0u)
            << c.what;
    }

    // Serial expressions do not restrict a device without serial number.
    TestPackage plan;
    // The same expression that turned SN100 away above lets this device through.
    plan.sets = {Set("Set.xml")};
    plan.sets[0].serialNumbers = {"SN1"};
    EXPECT_EQ(Ranked(Device({}, "", KPX::Tools::Version(1, 0, 0)), BuildPackage(plan)).size(), 1u);
}

TEST(FirmwareManagerFilter, EmptyEntriesUseUpTheirIndex)
{
    TestPackage plan;
    plan.sets = {Set("A.xml"), Set("B.xml")};
    plan.sets[1].version = KPX::Tools::Version(0, 9, 0);
    const auto package = BuildPackage(plan);
    package->GetFirmwareSets().insert(package->GetFirmwareSets().begin(),
                                      boost::shared_ptr<KPX::FirmwareTools::FirmwarePackage::FirmwareSet>());
    // The null entry took index 0, so A.xml is 1 and B.xml is 2. Were nulls left out of the count,
    // the indexes would point at the wrong sets of the package.
    const auto ranked = Ranked(Device({}, "", KPX::Tools::Version(1, 0, 0)), package);
    ASSERT_EQ(ranked.size(), 2u);
    EXPECT_EQ(ranked[0], std::make_pair(1ul, FM::CURRENT));
    // Version 0.9.0 is below the installed 1.0.0.
    EXPECT_EQ(ranked[1], std::make_pair(2ul, FM::DOWNGRADE));
}

TEST(FirmwareManagerRanking, OrdersByReleaseLineEngineeringAndVersion)
{
    TestPackage plan;
    // Replaces the release ID given by Set, also with no release ID at all, which counts as
    // different from 0.
    auto with = [](const char* name, KPX::Tools::Version version, std::optional<std::uint64_t> release,
                   bool engineering) {
        TestSet set = Set(name);
        set.version = version;
        set.releaseID = release;
        set.engineeringBuild = engineering;
        return set;
    };
    plan.sets = {
        with("eng", KPX::Tools::Version(9, 0, 0), 0, true),        // 0
        with("r7", KPX::Tools::Version(2, 0, 0), 7, false),        // 1
        with("old", KPX::Tools::Version(1, 1, 0), 0, false),       // 2
        with("none", KPX::Tools::Version(1, 5, 0), std::nullopt, false),  // 3
        with("same", KPX::Tools::Version(1, 2), 0, false),         // 4
        with("r5", KPX::Tools::Version(1, 0, 0), 5, false),        // 5
        with("new", KPX::Tools::Version(1, 3, 0), 0, false),       // 6
    };
    // The device has version 1.2.0 and release ID 0. Sets of that release come first, newest
    // version leading: 1.3.0, 1.2, 1.1.0, where 1.2 equals 1.2.0. The set without a release ID
    // follows, then release 5 before 7 although 7 has the higher version. The engineering set
    // comes last despite its 9.0.0. Outside the installed release the type is CHANGE, not UPDATE
    // or DOWNGRADE.
    const auto ranked = Ranked(Device({}, "", KPX::Tools::Version(1, 2, 0)), BuildPackage(plan));
    const std::vector<std::pair<unsigned long, FirmwareType>> expected = {
        {6, FM::UPDATE}, {4, FM::CURRENT}, {2, FM::DOWNGRADE},
        {3, FM::CHANGE}, {5, FM::CHANGE},  {1, FM::CHANGE},
        {0, FM::CHANGE}};
    EXPECT_EQ(ranked, expected);
}

TEST(FirmwareManagerRanking, ClassifiesAgainstEngineeringAndVersionlessInstalledSets)
{
    TestPackage plan;
    plan.sets = {Set("Set.xml")};
    plan.sets[0].version = KPX::Tools::Version(1, 2, 0);
    const auto package = BuildPackage(plan);
    auto device = Device({}, "", KPX::Tools::Version(1, 2, 0));
    // The versions are equal, yet the regular set counts as an update of an installed engineering
    // build.
    device->GetFirmwareSet()->SetEngineeringBuild(true);
    EXPECT_EQ(Ranked(device, package)[0].second, FM::UPDATE);
    // With neither a version nor files on the installed side there is nothing to compare.
    EXPECT_EQ(Ranked(Device({}, "", KPX::Tools::Version()), package)[0].second, FM::UNKNOWN);
}

// An installed set without a version is compared file by file, by file type.
TEST(FirmwareManagerRanking, VersionlessInstalledSetsCompareFileByFile)
{
    // One firmware file, used for both sides of a row. An empty releaseID means none, which is not
    // the same as 0.
    struct File
    {
        std::string type;
        KPX::Tools::Version version;
        std::optional<std::uint64_t> releaseID;
        bool engineering;
    };
    const KPX::Tools::Version v10(1, 0, 0), v11(1, 1, 0), v20(2, 0, 0);
    // Files are paired by type. One newer file makes the set an UPDATE even if another is older;
    // without a newer one, an older file makes it a DOWNGRADE. UNKNOWN results when no pair can be
    // compared: a type found twice on one side, no common type, a missing version, or release IDs
    // that differ or exist on one side only.
    const struct
    {
        const char* what;
        std::vector<File> installed, candidate;
        FirmwareType type;
    } cases[] = {
        {"newer file", {{"A", v10, {}, false}}, {{"A", v11, {}, false}}, FM::UPDATE},
        {"older file", {{"A", v11, {}, false}}, {{"A", v10, {}, false}}, FM::DOWNGRADE},
        {"same file", {{"A", v10, {}, false}}, {{"A", v10, {}, false}}, FM::CURRENT},
        {"one newer, one older", {{"A", v10, {}, false}, {"B", v11, {}, false}},
         {{"A", v11, {}, false}, {"B", v10, {}, false}}, FM::UPDATE},
        {"one older, one same", {{"A", v10, {}, false}, {"B", v11, {}, false}},
         {{"A", v10, {}, false}, {"B", v10, {}, false}}, FM::DOWNGRADE},
        {"installed engineering build", {{"A", v10, {}, true}}, {{"A", v10, {}, false}}, FM::UPDATE},
        // A set with an engineering build among its files is one itself: a change.
        {"offered engineering build", {{"A", v10, {}, false}}, {{"A", v10, {}, true}}, FM::CHANGE},
        {"equal release IDs", {{"A", v10, 4, false}}, {{"A", v11, 4, false}}, FM::UPDATE},
        {"other release ID", {{"A", v10, 4, false}}, {{"A", v11, 5, false}}, FM::UNKNOWN},
        {"release ID on one side", {{"A", v10, {}, false}}, {{"A", v11, 3, false}}, FM::UNKNOWN},
        {"type twice on the device", {{"A", v10, {}, false}, {"A", v20, {}, false}}, {{"A", v11, {}, false}},
         FM::UNKNOWN},
        {"type twice in the set", {{"A", v10, {}, false}}, {{"A", v11, {}, false}, {"A", v20, {}, false}},
         FM::UNKNOWN},
        {"no common type", {{"A", v10, {}, false}}, {{"B", v11, {}, false}}, FM::UNKNOWN},
        {"file without version", {{"A", KPX::Tools::Version(), {}, false}}, {{"A", v11, {}, false}}, FM::UNKNOWN},
    };
    for (const auto& c : cases) {
        // The invalid version leaves the installed set without one, which is what leads to the
        // comparison by file.
        const auto device = Device({}, "", KPX::Tools::Version());
        for (const File& f : c.installed) {
            boost::shared_ptr<DeviceInfo::FirmwareFile> file(new DeviceInfo::FirmwareFile());
            file->SetType(f.type);
            // SetVersion throws on an invalid version, so the row "file without version" relies on
            // this check to leave the field unset.
            if (f.version.IsValid())
                file->SetVersion(f.version);
            if (f.releaseID)
                file->SetReleaseID(*f.releaseID);
            file->SetEngineeringBuild(f.engineering);
            device->GetFirmwareSet()->GetFiles().push_back(file);
        }
        TestPackage plan;
        plan.sets = {Set("Set.xml")};
        // Removes the files a TestSet starts with; the row alone decides what is offered.
        plan.sets[0].files.clear();
        for (const File& f : c.candidate) {
            TestFile file;
            // The running number keeps names apart when a type occurs twice: "A0.bin" and
            // "A1.bin".
            file.name = f.type + std::to_string(plan.sets[0].files.size()) + ".bin";
            file.type = f.type;
            file.version = f.version;
            file.releaseID = f.releaseID;
            file.engineeringBuild = f.engineering;
            plan.sets[0].files.push_back(file);
        }
        const auto ranked = Ranked(device, BuildPackage(plan));
        // Stops before ranked[0] would be read from an empty result.
        ASSERT_EQ(ranked.size(), 1u) << c.what;
        EXPECT_EQ(ranked[0].second, c.type) << c.what;
    }
}

// Group 0 means equal release IDs or none on both sides. An offered 0 that differs from the
// installed side gives 1, an offered set without an ID against an installed one gives 2, and
// another nonzero ID gives 3. The engineering row gives 19, which is 16 above the highest regular
// group here. Lower groups agree with the earlier places in the ranking test above.
TEST(FirmwareManagerRanking, ReleaseIdGroups)
{
    const struct
    {
        std::optional<std::uint64_t> installed, candidate;
        bool engineering;
        int group;
    } cases[] = {
        {std::nullopt, std::nullopt, false, 0}, {std::nullopt, 0, false, 1}, {std::nullopt, 4, false, 3},
        {0, std::nullopt, false, 2},            {0, 0, false, 0},            {0, 4, false, 3},
        {4, std::nullopt, false, 2},            {4, 4, false, 0},            {4, 0, false, 1},
        {4, 5, true, 19},
    };
    for (const auto& c : cases) {
        boost::shared_ptr<DeviceInfo::FirmwareSet> installed(new DeviceInfo::FirmwareSet());
        // Left unset for the rows without an installed ID; storing 0 instead would test a
        // different group.
        if (c.installed)
            installed->SetReleaseID(*c.installed);
        TestSet plan = Set("Set.xml");
        plan.releaseID = c.candidate;
        plan.engineeringBuild = c.engineering;
        EXPECT_EQ(FM::FirmwareManager::GetReleaseIDGroup(installed, BuildSet(plan)), c.group);
    }
}

} // namespace
} // namespace Testing
} // namespace FirmwareTools
} // namespace KPX
