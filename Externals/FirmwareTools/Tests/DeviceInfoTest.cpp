// The device information model's optional fields and checks.
#include "FirmwareCameraTestBed.h"
#include "KPX/FirmwareTools/DeviceInfo/DeviceInfo.h"

#include <functional>
#include <string>
#include <vector>

namespace KPX {
namespace FirmwareTools {
namespace Testing {
namespace {

namespace DI = KPX::FirmwareTools::DeviceInfo;

// Treats the device information, its installed firmware set and that set's files as value holders,
// with no camera behind them. Failures are compared as text: MessageOf runs a callable and returns
// the message of what it threw, or an empty string when nothing was thrown. The first two tests
// pin the exact messages. The last one runs one sequence over the text fields through a table of
// callables, then repeats the refusal check for versions and for the set pointer, asking only that
// some message comes.
TEST(DeviceInfoModel, ChecksConstructionAndCompatibilityIds)
{
    // With both arguments empty the message names the interface, so that is checked before the ID.
    EXPECT_EQ(MessageOf([] { DI::DeviceInfo("", ""); }), "Invalid interface passed.");
    EXPECT_EQ(MessageOf([] { DI::DeviceInfo("USB3Vision", ""); }), "Invalid ID passed.");
    DI::DeviceInfo info("USB3Vision", "CAM-1");
    info.AddCompatibilityID("b");
    info.AddCompatibilityID("a");
    // A duplicate is an error rather than a silent no-op, and the two IDs already held stay as
    // they are.
    EXPECT_EQ(MessageOf([&] { info.AddCompatibilityID("a"); }), "Compatibility ID already added.");
    EXPECT_EQ(info.GetSupportedCompatibilityIDs(), (std::set<std::string>{"a", "b"}));
    // The empty string was never added, so removal reports it as missing and not as malformed.
    EXPECT_EQ(MessageOf([&] { info.RemoveCompatibilityID(""); }), "Compatibility ID not available.");
    EXPECT_EQ(MessageOf([&] { info.SetModelName(""); }), "Invalid model name passed.");
    // The empty name refused just before left no value behind, so the getter has nothing to return
    // and throws.
    EXPECT_EQ(MessageOf([&] { info.GetModelName(); }), "No model name available.");
}

TEST(DeviceInfoModel, InstalledSetAndFiles)
{
    DI::DeviceInfo info("USB3Vision", "CAM-1");
    boost::shared_ptr<DI::FirmwareSet> set(new DI::FirmwareSet());
    info.SetFirmwareSet(set);
    // Null is no way to clear the set; ResetFirmwareSet does that. The stored pointer is handed
    // back unchanged, so edits made through set also show through info.
    EXPECT_EQ(MessageOf([&] { info.SetFirmwareSet(boost::shared_ptr<DI::FirmwareSet>()); }),
              "No firmware set passed.");
    EXPECT_EQ(info.GetFirmwareSet(), set);
    EXPECT_FALSE(set->IsEngineeringBuild());
    // Neither an empty entry nor a regular file makes the set an engineering build.
    set->GetFiles().push_back(boost::shared_ptr<DI::FirmwareFile>());
    // GetFiles gives access to the set's own list, so entries pushed here count at once, and a
    // null entry stays in it. Code that walks the list has to skip nulls.
    set->GetFiles().push_back(boost::shared_ptr<DI::FirmwareFile>(new DI::FirmwareFile()));
    EXPECT_FALSE(set->IsEngineeringBuild());
    boost::shared_ptr<DI::FirmwareFile> file(new DI::FirmwareFile());
    // A file without a type answers with an empty string, unlike the model name, whose getter
    // throws. HasType tells whether one is set.
    EXPECT_EQ(file->GetType(), "");
    EXPECT_EQ(MessageOf([&] { file->SetHash({}); }), "Invalid hash passed.");
    file->SetEngineeringBuild(true);
    set->GetFiles().push_back(file);
    // One marked file among three entries is enough: the answer is derived from the files, as the
    // set itself was never marked.
    EXPECT_TRUE(set->IsEngineeringBuild());
    EXPECT_EQ(MessageOf([&] { set->SetVersion(KPX::Tools::Version()); }), "Version is invalid.");
    info.ResetFirmwareSet();
    EXPECT_EQ(MessageOf([&] { info.GetFirmwareSet(); }), "No firmware set available.");
}

// A refused value leaves the field as it was; a reset empties it.
TEST(DeviceInfoModel, ARefusedValueKeepsTheOneBeforeAndResetClears)
{
    DI::DeviceInfo info("USB3Vision", "CAM-1");
    DI::FirmwareSet set;
    DI::FirmwareFile file;
    // One optional text field reduced to callables, so that fields of three classes can go through
    // the same steps. The lambdas capture info, set and file by reference and must not outlive
    // them.
    struct TextField
    {
        const char* name;
        std::function<void(const std::string&)> set;
        std::function<std::string()> get;
        std::function<void()> reset;
        std::function<bool()> has;
    };
    const TextField fields[] = {
        {"user defined name", [&](const std::string& v) { info.SetUserDefinedName(v); },
         [&] { return info.GetUserDefinedName(); }, [&] { info.ResetUserDefinedName(); },
         [&] { return info.HasUserDefinedName(); }},
        {"model name", [&](const std::string& v) { info.SetModelName(v); }, [&] { return info.GetModelName(); },
         [&] { info.ResetModelName(); }, [&] { return info.HasModelName(); }},
        {"manufacturer name", [&](const std::string& v) { info.SetManufacturerName(v); },
         [&] { return info.GetManufacturerName(); }, [&] { info.ResetManufacturerName(); },
         [&] { return info.HasManufacturerName(); }},
        {"serial number", [&](const std::string& v) { info.SetSerialNumber(v); },
         [&] { return info.GetSerialNumber(); }, [&] { info.ResetSerialNumber(); },
         [&] { return info.HasSerialNumber(); }},
        {"set name", [&](const std::string& v) { set.SetName(v); }, [&] { return set.GetName(); },
         [&] { set.ResetName(); }, [&] { return set.HasName(); }},
        {"file type", [&](const std::string& v) { file.SetType(v); }, [&] { return file.GetType(); },
         [&] { file.ResetType(); }, [&] { return file.HasType(); }},
        {"hash", [&](const std::string& v) { file.SetHash(std::vector<unsigned char>(v.begin(), v.end())); },
         [&] {
             // Begin and end have to come from the same vector, so the hash is held in a local
             // before the string is built from it.
             const std::vector<unsigned char> hash = file.GetHash();
             return std::string(hash.begin(), hash.end());
         },
         [&] { file.ResetHash(); }, [&] { return file.HasHash(); }},
    };
    for (const TextField& field : fields) {
        SCOPED_TRACE(field.name);
        // A value has to be in place before the empty one is tried. On an unset field, a setter
        // that cleared first and checked afterwards would go unnoticed.
        field.set("kept");
        EXPECT_FALSE(MessageOf([&] { field.set(""); }).empty());
        EXPECT_TRUE(field.has());
        EXPECT_EQ(field.get(), "kept");
        field.reset();
        EXPECT_FALSE(field.has());
    }

    const KPX::Tools::Version version(1, 2, 3);
    set.SetVersion(version);
    file.SetVersion(version);
    // A default-constructed version is the invalid one, and both classes must refuse it and keep
    // 1.2.3.
    EXPECT_FALSE(MessageOf([&] { set.SetVersion(KPX::Tools::Version()); }).empty());
    EXPECT_FALSE(MessageOf([&] { file.SetVersion(KPX::Tools::Version()); }).empty());
    EXPECT_TRUE(set.GetVersion() == version);
    EXPECT_TRUE(file.GetVersion() == version);

    boost::shared_ptr<DI::FirmwareSet> installed(new DI::FirmwareSet());
    info.SetFirmwareSet(installed);
    EXPECT_FALSE(MessageOf([&] { info.SetFirmwareSet(boost::shared_ptr<DI::FirmwareSet>()); }).empty());
    EXPECT_EQ(info.GetFirmwareSet(), installed);
}

} // namespace
} // namespace Testing
} // namespace FirmwareTools
} // namespace KPX
