// The control channel end to end: libusb endpoint handlers on the simulated
// camera behind umockdev.
#include "U3V/ControlChannel.h"
#include "UsbCameraTestBed.h"

namespace U3VTest {
namespace {

using KPX::U3VLib::ControlChannel;

TEST_F(UsbCameraTest, ControlChannelReadsTheManufacturerName)
{
    u3vsim::CameraConfig config;
    config.vendorName = "Lorix Imaging";
    config.speedCode = 4;
    config.maxAcknowledgeTransferLength = 2048;
    OpenCamera(config);
    const auto channel = ControlChannel::Create(Handler(controlIn, 1, 1024), Handler(controlOut, 1, 262144), 50,
                                                1000, false);
    EXPECT_EQ(channel->GetSpeedCode(), 4u);
    EXPECT_EQ(channel->GetMaxAcknowledgeTransferLength(), 2048u);
    EXPECT_EQ(channel->GetManufacturerName(), "Lorix Imaging");
    EXPECT_EQ(channel->GetModelName(), config.modelName);
    // A read larger than one IN transfer arrives in chunks.
    std::string description(1500, '\0');
    channel->ReadMemory(u3vsim::reg::kDescriptionFile, &description[0], description.size());
    EXPECT_EQ(description, camera->Description().substr(0, description.size()));
    EXPECT_TRUE(channel->IsEIRMAvailable());
    EXPECT_EQ(channel->GetEIRMAddress(), u3vsim::reg::kEIRM);
}

} // namespace
} // namespace U3VTest
