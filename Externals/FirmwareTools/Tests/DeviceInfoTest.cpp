// The device information model's optional fields and checks.
#include "FirmwareCameraTestBed.h"
#include "KPX/FirmwareTools/DeviceInfo/DeviceInfo.h"

namespace KPX {
namespace FirmwareTools {
namespace Testing {
namespace {

namespace DI = KPX::FirmwareTools::DeviceInfo;

TEST(DeviceInfoModel, ChecksConstructionAndCompatibilityIds)
{
    EXPECT_EQ(MessageOf([] { DI::DeviceInfo("", ""); }), "Invalid interface passed.");
    EXPECT_EQ(MessageOf([] { DI::DeviceInfo("USB3Vision", ""); }), "Invalid ID passed.");
    DI::DeviceInfo info("USB3Vision", "CAM-1");
    info.AddCompatibilityID("b");
    info.AddCompatibilityID("a");
    EXPECT_EQ(MessageOf([&] { info.AddCompatibilityID("a"); }), "Compatibility ID already added.");
    EXPECT_EQ(info.GetSupportedCompatibilityIDs(), (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(MessageOf([&] { info.RemoveCompatibilityID(""); }), "Compatibility ID not available.");
    EXPECT_EQ(MessageOf([&] { info.SetModelName(""); }), "Invalid model name passed.");
    EXPECT_EQ(MessageOf([&] { info.GetModelName(); }), "No model name available.");
}

TEST(DeviceInfoModel, InstalledSetAndFiles)
{
    DI::DeviceInfo info("USB3Vision", "CAM-1");
    boost::shared_ptr<DI::FirmwareSet> set(new DI::FirmwareSet());
    info.SetFirmwareSet(set);
    EXPECT_EQ(MessageOf([&] { info.SetFirmwareSet(boost::shared_ptr<DI::FirmwareSet>()); }),
              "No firmware set passed.");
    EXPECT_EQ(info.GetFirmwareSet(), set);
    EXPECT_FALSE(set->IsEngineeringBuild());
    boost::shared_ptr<DI::FirmwareFile> file(new DI::FirmwareFile());
    EXPECT_EQ(file->GetType(), "");
    EXPECT_EQ(MessageOf([&] { file->SetHash({}); }), "Invalid hash passed.");
    file->SetEngineeringBuild(true);
    set->GetFiles().push_back(file);
    EXPECT_TRUE(set->IsEngineeringBuild());
    EXPECT_EQ(MessageOf([&] { set->SetVersion(KPX::Tools::Version()); }), "Version is invalid.");
    info.ResetFirmwareSet();
    EXPECT_EQ(MessageOf([&] { info.GetFirmwareSet(); }), "No firmware set available.");
}

} // namespace
} // namespace Testing
} // namespace FirmwareTools
} // namespace KPX
