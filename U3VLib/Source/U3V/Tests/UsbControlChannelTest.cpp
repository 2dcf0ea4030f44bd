// The control channel end to end: libusb endpoint handlers on the simulated
// camera behind umockdev.
#include "U3V/ControlChannel.h"
#include "UsbCameraTestBed.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace U3VTest {
namespace {

using KPX::U3VLib::ControlChannel;

TEST_F(UsbCameraTest, ControlChannelReadsTheManufacturerName)
{
    u3vsim::CameraConfig config;
    config.vendorName = "Lorix Imaging";
    config.speedCode = 4;
    config.maxAcknowledgeTransferLength = 2048;
    ASSERT_NO_FATAL_FAILURE(OpenCamera(config));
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

// Reads whose acknowledge is one byte shorter than, exactly as long as and
// one byte longer than one IN transfer (1024 bytes) with a receive buffer of
// two: each ends as soon as the acknowledge is whole, well before the
// camera's response time runs out; the parameter makes the camera end a
// whole-packet acknowledge with a zero-length packet.
class UsbAcknowledgeLengthTest : public UsbCameraTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(UsbAcknowledgeLengthTest, ReadsAroundOneTransferEndWhenWhole)
{
    u3vsim::CameraConfig config;
    config.maxAcknowledgeTransferLength = 2048;
    config.zeroLengthPacketAfterWholePackets = GetParam();
    ASSERT_NO_FATAL_FAILURE(OpenCamera(config));
    const auto channel = ControlChannel::Create(Handler(controlIn, 1, 1024), Handler(controlOut, 1, 262144), 50,
                                                1000, false);
    ASSERT_EQ(channel->GetReceiveBufferSize(), 2048u);
    const std::string expected = camera->Description();
    for (size_t length : {1011u, 1012u, 1013u, 12u}) {
        std::string read(length, '\xA5');
        try {
            channel->ReadMemory(u3vsim::reg::kDescriptionFile, &read[0], length);
        } catch (const KPX::System::Exception& error) {
            ADD_FAILURE() << "read of " << length << " bytes: " << error.ToString();
            continue;
        }
        EXPECT_EQ(read, expected.substr(0, length)) << length;
    }
}

INSTANTIATE_TEST_SUITE_P(ZeroLengthPacket, UsbAcknowledgeLengthTest, ::testing::Bool());

// The description read again and again, one acknowledge of two IN transfers
// per read, while every core is busy; now and then the camera answers a read
// only after the channel gave up waiting for it, so that its late
// acknowledge meets the next read, of other bytes of the same length. Each
// read hands back exactly the camera's bytes or fails: never other bytes as a
// success.
TEST_F(UsbCameraTest, DescriptionReadsUnderLoadAreWholeOrFail)
{
    u3vsim::CameraConfig config;
    config.maxAcknowledgeTransferLength = 2048;
    ASSERT_NO_FATAL_FAILURE(OpenCamera(config));
    const auto channel = ControlChannel::Create(Handler(controlIn, 1, 1024), Handler(controlOut, 1, 262144), 50,
                                                1000, false);
    const std::string expected = camera->Description();
    const size_t block = size_t(channel->GetMaxAcknowledgePayloadSize());
    ASSERT_GT(expected.size(), 2 * block);

    std::atomic<bool> stop(false);
    std::vector<std::thread> hogs;
    const unsigned cores = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
    for (unsigned i = 0; i < cores; ++i) {
        hogs.emplace_back([&stop] {
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
    }
    unsigned whole = 0;
    unsigned failed = 0;
    unsigned reads = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int round = 0; round < 20 && std::chrono::steady_clock::now() < deadline; ++round) {
        for (size_t offset = 0; offset < expected.size(); offset += block) {
            if (++reads % 7 == 3) {
                // A pending acknowledge asks for 1 ms more; the answer comes 400 ms on.
                camera->AnswerPending(1, 1, 400);
            }
            const size_t length = std::min(block, expected.size() - offset);
            std::string read(length, '\xA5');
            try {
                channel->ReadMemory(u3vsim::reg::kDescriptionFile + offset, &read[0], length);
            } catch (const KPX::System::Exception&) {
                ++failed;
                continue;
            }
            ++whole;
            ASSERT_TRUE(read == expected.substr(offset, length)) << "read " << reads << " succeeded with other bytes";
        }
    }
    stop = true;
    for (std::thread& hog : hogs) {
        hog.join();
    }
    EXPECT_GE(failed, 1u);
    EXPECT_GE(whole, 1u);
}

} // namespace
} // namespace U3VTest
