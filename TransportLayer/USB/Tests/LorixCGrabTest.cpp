// libLorixC.so over LorixUSBTL.cti and a simulated USB3 Vision camera: the
// library lists the camera, opens it with the access it asks for first, and
// grabs frames through the camera's own description. The library runs in a
// directory of its own that holds only the producer.
#include "LorixC.h"
#include "MockUsbBus.h"
#include "TempDirectory.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class LorixCOverUSB : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus.reset(new u3vsim::MockUsbBus());
        ASSERT_TRUE(bus->IsActive()) << "run under libumockdev-preload.so.0";
        camera = bus->Plug(u3vsim::CameraConfig());
        fs::copy_file(LORIX_USBTL, directory.Path() + "/LorixUSBTL.cti");
        directory.Write("LorixUSBTL.xml", "<?xml version=\"1.0\"?>\n<Settings></Settings>\n");
        previous = fs::current_path();
        fs::current_path(directory.Path());
        ::unsetenv("GENICAM_GENTL64_PATH");
        ASSERT_EQ(LrxStartup(), LrxErrorSuccess);
        started = true;
    }
    void TearDown() override
    {
        if (started)
            LrxShutdown();
        fs::current_path(previous);
        bus.reset();
    }

    std::unique_ptr<u3vsim::MockUsbBus> bus;
    std::shared_ptr<u3vsim::SimulatedCamera> camera;
    TLUSBTest::TempDirectory directory;
    fs::path previous;
    bool started = false;
};

TEST_F(LorixCOverUSB, ListsOpensAndGrabsTheSimulatedCamera)
{
    LrxCameraInfo info[4] = {};
    std::uint32_t found = 0;
    // The producer's enumeration reports the camera shortly after start-up.
    ASSERT_TRUE(WaitUntil([&] {
        return LrxCamerasList(info, 4, &found, sizeof info[0]) == LrxErrorSuccess && found == 1;
    }));
    EXPECT_STREQ(info[0].modelName, "SimCam U3");
    EXPECT_STREQ(info[0].serialNumber, "SIM00001");

    // Full access asks for control access first, which the producer refuses
    // without access-mode emulation; the library then opens it exclusively.
    LrxHandle handle = nullptr;
    ASSERT_EQ(LrxCameraOpen(info[0].cameraId, LrxAccessModeFull, &handle), LrxErrorSuccess);
    std::int64_t width = 0, height = 0, payload = 0;
    ASSERT_EQ(LrxFeatureIntGet(handle, "Width", &width), LrxErrorSuccess);
    ASSERT_EQ(LrxFeatureIntGet(handle, "Height", &height), LrxErrorSuccess);
    ASSERT_EQ(LrxFeatureIntGet(handle, "PayloadSize", &payload), LrxErrorSuccess);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    ASSERT_EQ(payload, 64 * 48);

    std::vector<LrxFrame> frames(4);
    std::vector<std::vector<std::uint8_t>> memory(frames.size(), std::vector<std::uint8_t>(std::size_t(payload)));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i].buffer = memory[i].data();
        frames[i].bufferSize = std::uint32_t(payload);
        ASSERT_EQ(LrxFrameAnnounce(handle, &frames[i], sizeof frames[i]), LrxErrorSuccess);
        ASSERT_EQ(LrxCaptureFrameQueue(handle, &frames[i], nullptr), LrxErrorSuccess);
    }
    ASSERT_EQ(LrxCaptureStart(handle), LrxErrorSuccess);
    ASSERT_EQ(LrxFeatureCommandRun(handle, "AcquisitionStart"), LrxErrorSuccess);
    // Buffers come back in the order they were queued, with frame ids in order.
    for (std::uint64_t frame = 0; frame < 10; ++frame) {
        LrxFrame& next = frames[frame % frames.size()];
        ASSERT_EQ(LrxCaptureFrameWait(handle, &next, 5000), LrxErrorSuccess) << frame;
        EXPECT_EQ(next.status, LrxFrameStatusComplete);
        EXPECT_EQ(next.frameId, frame);
        EXPECT_EQ(next.width, 64u);
        EXPECT_EQ(next.height, 48u);
        EXPECT_EQ(next.pixelFormat, 0x01080001u);
        EXPECT_EQ(next.imageSize, 64u * 48u);
        // The simulated image's bytes count up from the frame id.
        EXPECT_EQ(static_cast<const std::uint8_t*>(next.buffer)[5], std::uint8_t(frame + 5));
        ASSERT_EQ(LrxCaptureFrameQueue(handle, &next, nullptr), LrxErrorSuccess);
    }
    EXPECT_EQ(LrxFeatureCommandRun(handle, "AcquisitionStop"), LrxErrorSuccess);
    EXPECT_EQ(LrxCaptureEnd(handle), LrxErrorSuccess);
    EXPECT_EQ(LrxCaptureQueueFlush(handle), LrxErrorSuccess);
    EXPECT_EQ(LrxFrameRevokeAll(handle), LrxErrorSuccess);
    EXPECT_EQ(LrxCameraClose(handle), LrxErrorSuccess);
}

TEST_F(LorixCOverUSB, OpensAndClosesTheSimulatedCameraEveryTime)
{
    LrxCameraInfo info[4] = {};
    std::uint32_t found = 0;
    ASSERT_TRUE(WaitUntil([&] {
        return LrxCamerasList(info, 4, &found, sizeof info[0]) == LrxErrorSuccess && found == 1;
    }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    for (int round = 0; round < 100; ++round) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "after " << round << " opens";
        LrxHandle handle = nullptr;
        ASSERT_EQ(LrxCameraOpen(info[0].cameraId, LrxAccessModeFull, &handle), LrxErrorSuccess) << "open " << round;
        std::int64_t payload = 0;
        EXPECT_EQ(LrxFeatureIntGet(handle, "PayloadSize", &payload), LrxErrorSuccess) << "open " << round;
        EXPECT_EQ(payload, 64 * 48);
        ASSERT_EQ(LrxCameraClose(handle), LrxErrorSuccess) << "open " << round;
    }
}

// The camera pulls itself out at a request of the library's opening, at
// requests spread over all of them: the failed open, the enumeration pass
// that its release wakes (libusb still lists the camera, its unplug not yet
// reported) and the unplug leave nothing of the camera open; an open that got
// through is closed first.
TEST_F(LorixCOverUSB, ACameraPulledWhileItOpensLeavesNothingOpen)
{
    LrxCameraInfo info[4] = {};
    std::uint32_t found = 0;
    const auto listed = [&](std::uint32_t cameras) {
        return WaitUntil([&] {
            return LrxCamerasList(info, 4, &found, sizeof info[0]) == LrxErrorSuccess && found == cameras;
        }, 60);
    };
    ASSERT_TRUE(listed(1));
    const std::string id = info[0].cameraId;
    camera->PullAtRequest(0);
    LrxHandle handle = nullptr;
    ASSERT_EQ(LrxCameraOpen(id.c_str(), LrxAccessModeFull, &handle), LrxErrorSuccess);
    ASSERT_EQ(LrxCameraClose(handle), LrxErrorSuccess);
    const unsigned requests = camera->RequestCount();
    ASSERT_GT(requests, 0u);
    for (unsigned pull = 1; pull <= requests; pull += std::max(1u, requests / 16)) {
        SCOPED_TRACE("pulled at request " + std::to_string(pull) + " of " + std::to_string(requests));
        ASSERT_TRUE(listed(1));
        camera->PullAtRequest(pull);
        if (LrxCameraOpen(id.c_str(), LrxAccessModeFull, &handle) == LrxErrorSuccess) {
            EXPECT_EQ(LrxCameraClose(handle), LrxErrorSuccess);
        }
        ASSERT_TRUE(listed(0));
        bus->Unplug(*camera);
        EXPECT_TRUE(WaitUntil([&] { return bus->DescriptorCount(*camera) == 0; }, 30))
            << bus->DescriptorCount(*camera) << " descriptors of the camera left";
        bus->Replug(*camera);
    }
}

} // namespace
