// libLrxC.so over LorixUSBTL.cti and the simulated USB3 Vision camera on a mock USB bus: the
// library finds the camera, opens it and grabs frames through waits and through frame callbacks.
#include "GrabSupport.h"
#include "LrxC.h"
#include "MockUsbBus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct tDelivered
{
    std::mutex lock; // protects: ids
    std::condition_variable changed;
    std::vector<uint64_t> ids;
};
tDelivered* gDelivered = nullptr;

void Delivered(const LrxHandle camera, const LrxHandle, LrxFrame* frame)
{
    {
        std::lock_guard<std::mutex> guard(gDelivered->lock);
        gDelivered->ids.push_back(frame->frameId);
    }
    gDelivered->changed.notify_all();
    // Queued again from its own callback.
    LrxCaptureFrameQueue(camera, frame, &Delivered);
}

TEST(LrxCOverUSB, FindsOpensAndGrabsTheSimulatedCamera)
{
    u3vsim::MockUsbBus bus;
    ASSERT_TRUE(bus.IsActive()) << "run under libumockdev-preload.so.0";
    std::shared_ptr<u3vsim::SimulatedCamera> simulated = bus.Plug(u3vsim::CameraConfig());
    lrx::test::TempDir dir;
    const LrxHandle camera =
        lrx::test::StartAndOpenOnlyCamera(dir, LORIX_USBTL, "<?xml version=\"1.0\"?>\n<Settings></Settings>\n");
    ASSERT_NE(camera, 0u);
    uint32_t payload = 0;
    ASSERT_EQ(LrxPayloadSizeGet(camera, &payload), 0);
    ASSERT_EQ(payload, 64u * 48u);

    lrx::test::tAnnouncedFrames announced(4, payload);
    std::vector<LrxFrame>& frames = announced.frames;
    ASSERT_EQ(announced.AnnounceAndQueue(camera), 0);
    ASSERT_EQ(LrxCaptureStart(camera), 0);
    ASSERT_EQ(LrxFeatureCommandRun(camera, "AcquisitionStart"), 0);
    for (uint64_t n = 0; n < 10; ++n) {
        LrxFrame& next = frames[n % frames.size()];
        ASSERT_EQ(LrxCaptureFrameWait(camera, &next, 5000), 0) << n;
        EXPECT_EQ(next.receiveStatus, LrxFrameStatusComplete);
        EXPECT_EQ(next.frameId, n);
        EXPECT_EQ(next.width, 64u);
        EXPECT_EQ(next.height, 48u);
        EXPECT_EQ(next.pixelFormat, 0x01080001u);
        ASSERT_NE(next.imageData, nullptr);
        // The simulated image's bytes count up from the frame id.
        EXPECT_EQ(static_cast<const uint8_t*>(next.imageData)[5], uint8_t(n + 5));
        ASSERT_EQ(LrxCaptureFrameQueue(camera, &next, nullptr), 0);
    }
    ASSERT_EQ(LrxFeatureCommandRun(camera, "AcquisitionStop"), 0);
    ASSERT_EQ(LrxCaptureEnd(camera), 0);
    ASSERT_EQ(LrxCaptureQueueFlush(camera), 0);

    // The same frames through callbacks, each queued again by its own callback.
    tDelivered delivered;
    gDelivered = &delivered;
    for (LrxFrame& frame : frames)
        ASSERT_EQ(LrxCaptureFrameQueue(camera, &frame, &Delivered), 0);
    ASSERT_EQ(LrxCaptureStart(camera), 0);
    ASSERT_EQ(LrxFeatureCommandRun(camera, "AcquisitionStart"), 0);
    {
        std::unique_lock<std::mutex> lock(delivered.lock);
        ASSERT_TRUE(delivered.changed.wait_for(lock, std::chrono::seconds(10), [&] { return delivered.ids.size() >= 12; }));
        for (size_t i = 1; i < delivered.ids.size(); ++i)
            EXPECT_EQ(delivered.ids[i], delivered.ids[i - 1] + 1);
    }
    ASSERT_EQ(LrxFeatureCommandRun(camera, "AcquisitionStop"), 0);
    ASSERT_EQ(LrxCaptureEnd(camera), 0);
    gDelivered = nullptr;
    EXPECT_EQ(LrxCaptureQueueFlush(camera), 0);
    EXPECT_EQ(LrxFrameRevokeAll(camera), 0);
    EXPECT_EQ(LrxCameraClose(camera), 0);
    LrxShutdown();
}

} // namespace

namespace usbgrabtest {

// The library lets go of the camera before the bus goes, failed assertions included.
struct tShutdownAtEnd
{
    ~tShutdownAtEnd() { LrxShutdown(); }
};

// Starts the library over the bus's one camera, and closes the camera again: the tests open it
// by the information listed here.
void ListOnlyCamera(lrx::test::TempDir& dir, LrxCameraInfo* info)
{
    const LrxHandle camera =
        lrx::test::StartAndOpenOnlyCamera(dir, LORIX_USBTL, "<?xml version=\"1.0\"?>\n<Settings></Settings>\n");
    ASSERT_NE(camera, 0u);
    LrxCameraInfo listed[4] = {};
    uint32_t found = 0;
    ASSERT_EQ(LrxCamerasList(listed, 4, &found, sizeof listed[0]), 0);
    ASSERT_EQ(found, 1u);
    *info = listed[0];
    ASSERT_EQ(LrxCameraClose(camera), 0);
}

} // namespace usbgrabtest

namespace {

// Full access asks the producer for control access first, which it refuses; the library then
// opens the camera exclusively at once. Every one of many such opens must succeed.
TEST(LrxCOverUSB, OpensAndClosesTheSimulatedCameraEveryTime)
{
    u3vsim::MockUsbBus bus;
    ASSERT_TRUE(bus.IsActive()) << "run under libumockdev-preload.so.0";
    std::shared_ptr<u3vsim::SimulatedCamera> simulated = bus.Plug(u3vsim::CameraConfig());
    lrx::test::TempDir dir;
    usbgrabtest::tShutdownAtEnd shutdown;
    LrxCameraInfo info = {};
    ASSERT_NO_FATAL_FAILURE(usbgrabtest::ListOnlyCamera(dir, &info));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    for (int round = 0; round < 100; ++round) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "after " << round << " opens";
        LrxHandle camera = 0;
        ASSERT_EQ(LrxCameraOpen(info.idString, LrxAccessModeFull, &camera), 0) << "open " << round;
        uint32_t payload = 0;
        EXPECT_EQ(LrxPayloadSizeGet(camera, &payload), 0) << "open " << round;
        EXPECT_EQ(payload, 64u * 48u);
        ASSERT_EQ(LrxCameraClose(camera), 0) << "open " << round;
    }
}

// A camera closed during capture, with its next frame seconds away, closes at once: the stream's
// transfers are cancelled, not waited for. Each of several such closes returns within a second.
TEST(LrxCOverUSB, ClosesDuringCaptureWithinASecond)
{
    u3vsim::MockUsbBus bus;
    ASSERT_TRUE(bus.IsActive()) << "run under libumockdev-preload.so.0";
    u3vsim::CameraConfig config;
    config.framePeriodUs = 3000000;
    std::shared_ptr<u3vsim::SimulatedCamera> simulated = bus.Plug(config);
    lrx::test::TempDir dir;
    usbgrabtest::tShutdownAtEnd shutdown;
    LrxCameraInfo info = {};
    ASSERT_NO_FATAL_FAILURE(usbgrabtest::ListOnlyCamera(dir, &info));
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        LrxHandle camera = 0;
        ASSERT_EQ(LrxCameraOpen(info.idString, LrxAccessModeFull, &camera), 0);
        std::unique_ptr<lrx::test::tAnnouncedFrames> announced;
        ASSERT_EQ(lrx::test::StartCapture(camera, announced), 0);
        // The first frame comes at once; the next one is due in seconds.
        ASSERT_EQ(LrxCaptureFrameWait(camera, &announced->frames[0], 10000), 0);
        ASSERT_EQ(LrxCaptureFrameQueue(camera, &announced->frames[0], nullptr), 0);
        const auto before = std::chrono::steady_clock::now();
        ASSERT_EQ(LrxCameraClose(camera), 0);
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before)
                      .count(),
                  1000);
    }
}

// What the library holds of a camera that pulls itself out goes with the camera's close: nothing of
// the camera stays open once it is unplugged. The enumeration pass that the close wakes finds the
// camera still listed by libusb (its unplug not yet reported) and tries to open it again; the
// tests wait for it, as the camera leaves the list with it.
class LrxCPulledCamera : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.IsActive()) << "run under libumockdev-preload.so.0";
        camera = bus.Plug(u3vsim::CameraConfig());
        ASSERT_NO_FATAL_FAILURE(usbgrabtest::ListOnlyCamera(dir, &info));
    }

    bool Listed(uint32_t cameras)
    {
        LrxCameraInfo listed[4] = {};
        uint32_t found = 0;
        return lrx::test::WaitUntil(
            [&] { return LrxCamerasList(listed, 4, &found, sizeof listed[0]) == 0 && found == cameras; });
    }

    // After the camera has pulled itself out and been closed: it leaves, is unplugged, and holds
    // nothing of this process; then it is plugged in again.
    void ExpectNothingLeftAndReplug()
    {
        ASSERT_TRUE(Listed(0));
        bus.Unplug(*camera);
        EXPECT_TRUE(lrx::test::WaitUntil([&] { return bus.DescriptorCount(*camera) == 0; }))
            << bus.DescriptorCount(*camera) << " descriptors of the camera left";
        bus.Replug(*camera);
        ASSERT_TRUE(Listed(1));
    }

    u3vsim::MockUsbBus bus;
    std::shared_ptr<u3vsim::SimulatedCamera> camera;
    lrx::test::TempDir dir;
    usbgrabtest::tShutdownAtEnd shutdown;
    LrxCameraInfo info = {};
};

// Pulled at a request of the opening, at requests spread over all of them; an open that got
// through is closed.
TEST_F(LrxCPulledCamera, WhileItOpens)
{
    camera->PullAtRequest(0);
    LrxHandle handle = 0;
    ASSERT_EQ(LrxCameraOpen(info.idString, LrxAccessModeFull, &handle), 0);
    ASSERT_EQ(LrxCameraClose(handle), 0);
    const unsigned requests = camera->RequestCount();
    ASSERT_GT(requests, 0u);
    for (unsigned pull = 1; pull <= requests; pull += std::max(1u, requests / 16)) {
        SCOPED_TRACE("pulled at request " + std::to_string(pull) + " of " + std::to_string(requests));
        camera->PullAtRequest(pull);
        if (LrxCameraOpen(info.idString, LrxAccessModeFull, &handle) == 0) {
            EXPECT_EQ(LrxCameraClose(handle), 0);
        }
        ASSERT_NO_FATAL_FAILURE(ExpectNothingLeftAndReplug());
    }
}

// Pulled at the first request of a capture or of a settings save on the open camera.
TEST_F(LrxCPulledCamera, DuringACaptureOrASettingsSave)
{
    const std::string file = dir / "settings.xml";
    const struct
    {
        const char* name;
        std::function<void(LrxHandle)> operation;
    } kOperations[] = {
        {"capture",
         [&](LrxHandle handle) {
             std::unique_ptr<lrx::test::tAnnouncedFrames> announced;
             ASSERT_EQ(lrx::test::StartCapture(handle, announced), 0);
             ASSERT_EQ(LrxCaptureFrameWait(handle, &announced->frames[0], 10000), 0);
             camera->PullAtRequest(1);
             // At the stream's next transfer: the frame goes back to the stream.
             LrxCaptureFrameQueue(handle, &announced->frames[0], nullptr);
             ASSERT_TRUE(lrx::test::WaitUntil([&] { return !camera->IsPlugged(); }));
             LrxCaptureEnd(handle);
             LrxCaptureQueueFlush(handle);
             LrxFrameRevokeAll(handle);
         }},
        {"settings save",
         [&](LrxHandle handle) {
             camera->PullAtRequest(1);
             // Only what it leaves open counts here, not what it answers.
             LrxSettingsSave(handle, file.c_str(), nullptr, 0);
             EXPECT_FALSE(camera->IsPlugged());
         }},
    };
    for (const auto& operation : kOperations) {
        SCOPED_TRACE(operation.name);
        LrxHandle handle = 0;
        ASSERT_EQ(LrxCameraOpen(info.idString, LrxAccessModeFull, &handle), 0);
        ASSERT_NO_FATAL_FAILURE(operation.operation(handle));
        EXPECT_EQ(LrxCameraClose(handle), 0);
        ASSERT_NO_FATAL_FAILURE(ExpectNothingLeftAndReplug());
    }
}

} // namespace
