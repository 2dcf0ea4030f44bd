// The standard device features of a simulated camera as firmware tools read
// them, and a reset that takes the camera away for a while.
#include "ApiTestSupport.h"
#include "ClassApiSimulator/DeviceFeatures.h"

#include <atomic>

namespace KPX {
namespace LrxAPI {
namespace Simulator {
namespace {

using namespace std::chrono_literals;

// The identity features go on SIM-1 only, after the base fixture has started the API and before a
// test opens the camera. Tests then read them back through the API.
class DeviceFeatures : public ApiOverSimulator
{
protected:
    void SetUp() override
    {
        // An ASSERT inside the base SetUp leaves only that function; this wrapper stops the
        // derived SetUp as well.
        ASSERT_NO_FATAL_FAILURE(ApiOverSimulator::SetUp());
        DeviceIdentity identity;
        identity.vendorName = "Vendor Inc.";
        identity.modelName = "Model 1";
        identity.serialNumber = "0042";
        identity.firmwareUploadType = 1;
        identity.currentFirmwareVersion = "1.2.3 (Engineering)";
        identity.currentFirmwareId = "A1";
        // The uneven spaces are deliberate input: the test expects the list back character for
        // character, untrimmed.
        identity.supportedFirmwareIds = " A1 ,B2";
        AddDeviceFeatures(*m_First, identity);
    }
    // Finding the feature must succeed, or the test is marked failed; a failing value read only
    // shows up as the text "<failed>".
    std::string Text(const CameraPtr& camera, const char* name)
    {
        FeaturePtr f = Feature(camera, name);
        return ReadText([&](char* b, unsigned int& s) { return f->GetValue(b, s); });
    }
};

TEST_F(DeviceFeatures, FirmwareFactsStandBehindTheirSelectors)
{
    CameraPtr camera = OpenFirst();
    EXPECT_EQ(Text(camera, "DeviceVendorName"), "Vendor Inc.");
    EXPECT_EQ(Feature(camera, "DeviceVendorName")->SetValue("Other"), LrxErrorInvalidAccess);
    long long type = 0;
    ASSERT_EQ(Feature(camera, "DeviceFirmwareUploadType")->GetValue(type), LrxErrorSuccess);
    EXPECT_EQ(type, 1);
    ASSERT_EQ(Feature(camera, "DeviceFirmwareVersionSelector")->SetValue("Current"), LrxErrorSuccess);
    EXPECT_EQ(Text(camera, "DeviceFirmwareVersion"), "1.2.3 (Engineering)");
    ASSERT_EQ(Feature(camera, "DeviceFirmwareIDSelector")->SetValue("Current"), LrxErrorSuccess);
    EXPECT_EQ(Text(camera, "DeviceFirmwareID"), "A1");
    // The same DeviceFirmwareID feature gives another text once its selector moves, so the
    // selector has to be written before each read.
    ASSERT_EQ(Feature(camera, "DeviceFirmwareIDSelector")->SetValue("Supported"), LrxErrorSuccess);
    EXPECT_EQ(Text(camera, "DeviceFirmwareID"), " A1 ,B2");
}

class Arrivals : public ICameraListObserver
{
public:
    // Any reason other than UpdateTriggerPluggedIn counts as a departure. The counters are atomic
    // because the test polls them while notifications may arrive on another thread.
    void CameraListChanged(CameraPtr, UpdateTriggerType reason) override
    {
        (reason == UpdateTriggerPluggedIn ? m_In : m_Out)++;
    }
    std::atomic<int> m_In{0}, m_Out{0};
};

TEST_F(DeviceFeatures, AResetCameraLeavesAndComesBack)
{
    // Arranged before the command runs, so that the reset finds the replug rule in place.
    m_System->ReplugOnReset(m_First, 200ms);
    // The raw pointer is kept to reach the counters, which the observer interface does not offer;
    // it is usable only as long as the observer lives.
    auto* arrivals = new Arrivals;
    ICameraListObserverPtr observer(arrivals);
    ASSERT_EQ(Api().RegisterCameraListObserver(observer), LrxErrorSuccess);
    CameraPtr camera = OpenFirst();
    ASSERT_EQ(Feature(camera, "DeviceReset")->RunCommand(), LrxErrorSuccess);
    // The return comes after RunCommand has ended, hence the polling. Both counts must be exactly
    // 1: one departure and one arrival.
    ASSERT_TRUE(Eventually([&] { return arrivals->m_Out == 1 && arrivals->m_In == 1; }));
    // The old handle does not revive with the camera: its feature is still found, but the value
    // read fails.
    EXPECT_EQ(Text(camera, "DeviceVendorName"), "<failed>");
    camera->Close();
    CameraPtr again;
    ASSERT_EQ(Api().OpenCameraByID("SIM-1", LrxAccessModeFull, again), LrxErrorSuccess);
    // The old pointer is still held here, so two live objects are compared and a reused address
    // cannot blur the result.
    EXPECT_NE(again, camera);
    EXPECT_EQ(Text(again, "DeviceSerialNumber"), "0042");
    EXPECT_EQ(Api().UnregisterCameraListObserver(observer), LrxErrorSuccess);
}

} // namespace
} // namespace Simulator
} // namespace LrxAPI
} // namespace KPX
