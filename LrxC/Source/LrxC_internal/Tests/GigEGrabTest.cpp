// libLrxC.so over LorixGigETL.cti and the GigE Vision fake camera, in network namespaces of the
// test's own: the library finds the camera, opens it and grabs frames. Root only (skipped
// otherwise).
#include "GrabSupport.h"
#include "LrxC.h"
#include "StreamTestbed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(LrxCOverGigE, FindsOpensAndGrabsTheFakeCamera)
{
    REQUIRE_TESTBED();
    gige::test::StreamTestbed bed("");
    ASSERT_TRUE(bed.ok());
    lrx::test::TempDir dir;
    const LrxHandle camera = lrx::test::StartAndOpenOnlyCamera(
        dir, GIGETL_PRODUCER,
        "<Settings><AllowAllVendors>true</AllowAllVendors><DefaultDeviceDiscovery>Auto</DefaultDeviceDiscovery></Settings>");
    ASSERT_NE(camera, 0u);
    int64_t width = 0, height = 0;
    ASSERT_EQ(LrxFeatureIntGet(camera, "Width", &width), 0);
    ASSERT_EQ(LrxFeatureIntGet(camera, "Height", &height), 0);
    uint32_t payload = 0;
    ASSERT_EQ(LrxPayloadSizeGet(camera, &payload), 0);
    ASSERT_EQ(payload, uint32_t(width * height)); // Mono8

    lrx::test::tAnnouncedFrames announced(4, payload);
    std::vector<LrxFrame>& frames = announced.frames;
    ASSERT_EQ(announced.AnnounceAndQueue(camera), 0);
    ASSERT_EQ(LrxCaptureStart(camera), 0);
    ASSERT_EQ(LrxFeatureCommandRun(camera, "AcquisitionStart"), 0);
    uint64_t previous = 0;
    int complete = 0;
    for (int n = 0; n < 8; ++n) {
        LrxFrame& next = frames[n % frames.size()];
        ASSERT_EQ(LrxCaptureFrameWait(camera, &next, 5000), 0) << n;
        complete += next.receiveStatus == LrxFrameStatusComplete;
        EXPECT_EQ(next.width, uint32_t(width));
        EXPECT_EQ(next.height, uint32_t(height));
        EXPECT_EQ(next.imageData, next.buffer);
        EXPECT_GT(next.frameId, previous);
        previous = next.frameId;
        ASSERT_EQ(LrxCaptureFrameQueue(camera, &next, nullptr), 0);
    }
    EXPECT_GE(complete, 6) << "frames on a loss-free link arrive complete";
    EXPECT_NE(announced.memory[0], announced.memory[1]) << "the fake camera's picture moves";
    ASSERT_EQ(LrxFeatureCommandRun(camera, "AcquisitionStop"), 0);
    ASSERT_EQ(LrxCaptureEnd(camera), 0);
    EXPECT_EQ(LrxCaptureQueueFlush(camera), 0);
    EXPECT_EQ(LrxFrameRevokeAll(camera), 0);
    EXPECT_EQ(LrxCameraClose(camera), 0);
    LrxShutdown();
}

// A camera left acquiring by a session that ends during capture, by closing the camera or by
// shutting the library down, gives the next session, opened at once, its first frame well before
// the old session's heartbeat could run out.
TEST(LrxCOverGigE, ReopenedCameraDeliversAfterAClosedCapture)
{
    REQUIRE_TESTBED();
    gige::test::StreamTestbed bed("");
    ASSERT_TRUE(bed.ok());
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        lrx::test::TempDir dir;
        const LrxHandle camera = lrx::test::StartAndOpenOnlyCamera(
            dir, GIGETL_PRODUCER,
            "<Settings><AllowAllVendors>true</AllowAllVendors><DefaultDeviceDiscovery>Auto</DefaultDeviceDiscovery></Settings>");
        ASSERT_NE(camera, 0u);
        // An application sets its camera up for a while before it captures; the camera must not
        // have taken a destination of its own meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        uint32_t payload = 0;
        ASSERT_EQ(LrxPayloadSizeGet(camera, &payload), 0);
        lrx::test::tAnnouncedFrames announced(4, payload);
        ASSERT_EQ(announced.AnnounceAndQueue(camera), 0);
        ASSERT_EQ(LrxCaptureStart(camera), 0);
        ASSERT_EQ(LrxFeatureCommandRun(camera, "AcquisitionStart"), 0);
        // The camera sends a frame every 40 ms; its heartbeat time-out is far longer.
        EXPECT_EQ(LrxCaptureFrameWait(camera, &announced.frames[0], 2500), 0);
        // No acquisition stop and no capture end: odd rounds close the camera first.
        if (round % 2 == 1) {
            EXPECT_EQ(LrxCameraClose(camera), 0);
        }
        LrxShutdown();
    }
}

} // namespace
