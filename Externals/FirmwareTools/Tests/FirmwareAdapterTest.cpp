// The adapter of cameras that take firmware by file upload, asked directly:
// the device information it makes of the camera's own features, and the
// cameras it is not for.
#include "FirmwareCameraTestBed.h"
#include "KPX/FirmwareTools/DeviceInfo/DeviceInfo.h"
#include "KPX/FirmwareTools/FirmwareAdapterManager/FileAccessAdapter.h"

#include <functional>
#include <string>

namespace KPX {
namespace FirmwareTools {
namespace Testing {
namespace {

using FirmwareAdapterManager::FileAccessAdapter;
using KPX::LrxAPI::Simulator::DeviceIdentity;
using KPX::LrxAPI::Simulator::SimulatedCamera;

class FirmwareAdapter : public FirmwareCameraTestBed
{
};

// User name, model name, serial number and the installed set's engineering
// mark, "-" for a field the device information does not have.
std::string Summary(const DeviceInfo::DeviceInfo& info)
{
    return (info.HasUserDefinedName() ? info.GetUserDefinedName() : "-") + " " +
           (info.HasModelName() ? info.GetModelName() : "-") + " " +
           (info.HasSerialNumber() ? info.GetSerialNumber() : "-") + " " +
           (info.GetFirmwareSet()->GetEngineeringBuild() ? "ENG" : "-");
}

// An empty user ID is no name, any other empty text is refused; a text the
// camera cannot give now, or cannot give at all, is left out.
TEST_F(FirmwareAdapter, DeviceInformationFromTheCamerasFeatures)
{
    const auto none = [](SimulatedCamera&) {};
    const struct
    {
        const char* what;
        std::function<void(DeviceIdentity&)> identity;
        std::function<void(SimulatedCamera&)> beforeStart, afterStart;
        const char* result;  // the summary, or the failure
    } cases[] = {
        {"as the camera says", [](DeviceIdentity&) {}, none, none, "bench NV-1 SN100 -"},
        {"empty user ID", [](DeviceIdentity& d) { d.userId.clear(); }, none, none, "- NV-1 SN100 -"},
        {"empty model name", [](DeviceIdentity& d) { d.modelName.clear(); }, none, none,
         "Invalid model name passed."},
        {"serial number not readable now", [](DeviceIdentity&) {}, none,
         [](SimulatedCamera& c) { c.SetAccess("DeviceSerialNumber", false, false); }, "bench NV-1 - -"},
        {"serial number without read access", [](DeviceIdentity&) {},
         [](SimulatedCamera& c) { c.SetAccess("DeviceSerialNumber", false, false); },
         [](SimulatedCamera& c) { c.SetAccess("DeviceSerialNumber", true, false); }, "bench NV-1 - -"},
        {"engineering firmware", [](DeviceIdentity& d) { d.currentFirmwareVersion = "1.2.0 (Engineering)"; },
         none, none, "bench NV-1 SN100 ENG"},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        DeviceIdentity identity = Identity();
        c.identity(identity);
        KPX::LrxAPI::Simulator::AddDeviceFeatures(*simulated, identity);
        simulated->AddFileAccess({"Firmware"}, 1, 64, true);
        c.beforeStart(*simulated);
        ASSERT_NO_FATAL_FAILURE(Start());
        c.afterStart(*simulated);
        std::string result;
        const std::string failure = MessageOf([&] { result = Summary(*FileAccessAdapter().GetDeviceInfo(camera)); });
        EXPECT_EQ(failure.empty() ? result : failure, c.result) << c.what;
    }
}

// A camera with an identity feature of another data type is no camera for the
// adapter: it says so when asked, and refuses to read it.
TEST_F(FirmwareAdapter, AnIdentityFeatureOfAnotherTypeMakesTheCameraIncompatible)
{
    KPX::LrxAPI::Simulator::AddDeviceFeatures(*simulated, Identity());
    simulated->AddInteger("DeviceModelName", 1, 0, 10);
    ASSERT_NO_FATAL_FAILURE(Start());
    const FileAccessAdapter adapter;
    EXPECT_FALSE(adapter.IsCompatible(camera));
    EXPECT_EQ(MessageOf([&] { adapter.GetDeviceInfo(camera); }), "Incompatible camera passed.");
    EXPECT_EQ(MessageOf([&] { FileAccessAdapter::FeatureCollection features(camera); }),
              "Data type of feature \"DeviceModelName\" is unexpected.");
}

} // namespace
} // namespace Testing
} // namespace FirmwareTools
} // namespace KPX
