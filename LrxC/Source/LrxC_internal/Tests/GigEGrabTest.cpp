// libLrxC.so over LorixGigETL.cti and the GigE Vision fake camera, in network namespaces of the
// test's own: the library finds the camera, opens it and grabs frames, also after a stall of the
// camera. Root only (skipped otherwise).
#include "DirectGvcp.h"
#include "GrabSupport.h"
#include "LrxC.h"
#include "StreamTestbed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kSettings = "<Settings><AllowAllVendors>true</AllowAllVendors>"
                                  "<DefaultDeviceDiscovery>Auto</DefaultDeviceDiscovery></Settings>";

TEST(LrxCOverGigE, FindsOpensAndGrabsTheFakeCamera)
{
    REQUIRE_TESTBED();
    gige::test::StreamTestbed bed("");
    ASSERT_TRUE(bed.ok());
    lrx::test::TempDir dir;
    const LrxHandle camera = lrx::test::StartAndOpenOnlyCamera(dir, GIGETL_PRODUCER, kSettings);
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
        const LrxHandle camera = lrx::test::StartAndOpenOnlyCamera(dir, GIGETL_PRODUCER, kSettings);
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

// A camera that reboots drops out of the camera list until a discovery finds it again (here: the
// next one asked for), while its open camera may have been taken back already. Closed in that
// window during a capture, the camera is released all the same: its control is given back, and
// it opens again at once.
TEST(LrxCOverGigE, CameraClosedRightAfterItsRebootIsFreeAtOnce)
{
    REQUIRE_TESTBED();
    gige::test::StreamTestbed bed("");
    ASSERT_TRUE(bed.ok());
    lrx::test::TempDir dir;
    const LrxHandle camera = lrx::test::StartAndOpenOnlyCamera(
        dir, GIGETL_PRODUCER,
        "<Settings><AllowAllVendors>true</AllowAllVendors><DefaultDeviceDiscovery>Once</DefaultDeviceDiscovery></Settings>");
    ASSERT_NE(camera, 0u);
    LrxInterfaceInfo interfaces[8] = {};
    uint32_t interfaceCount = 0;
    ASSERT_EQ(LrxInterfacesList(interfaces, 8, &interfaceCount, sizeof interfaces[0]), 0);
    interfaceCount = std::min<uint32_t>(interfaceCount, 8);
    // The producer's listing (the library's camera list keeps a camera it has open): the cameras
    // its interfaces list after an update.
    LrxCameraInfo info[4] = {};
    uint32_t found = 0;
    const auto producerLists = [&](int64_t count) {
        return lrx::test::WaitUntil([&] {
            if (LrxCamerasList(info, 4, &found, sizeof info[0]) != 0)
                return false;
            int64_t listed = 0;
            for (uint32_t i = 0; i < interfaceCount; ++i) {
                int64_t devices = 0;
                if (LrxFeatureIntGet(interfaces[i].interfaceHandle, "DeviceCount", &devices) == 0)
                    listed += devices;
            }
            return listed == count;
        });
    };
    ASSERT_TRUE(bed.KillFakeCamera());
    ASSERT_TRUE(producerLists(0));
    ASSERT_TRUE(bed.StartFakeCamera());
    // Taken back: this host's privilege is in the camera again.
    const auto privilege = [&] {
        char ccp[4] = {};
        uint32_t done = 0;
        return LrxMemoryRead(camera, 0x0A00, 4, ccp, &done) == 0 && done == 4 ? ccp[3] : -1;
    };
    ASSERT_TRUE(lrx::test::WaitUntil([&] { return privilege() == 2; }));
    std::unique_ptr<lrx::test::tAnnouncedFrames> announced;
    ASSERT_EQ(lrx::test::StartCapture(camera, announced), 0);
    EXPECT_EQ(LrxCaptureFrameWait(camera, &announced->frames[0], 5000), 0);
    EXPECT_EQ(LrxCameraClose(camera), 0);

    for (uint32_t i = 0; i < interfaceCount; ++i)
        LrxFeatureCommandRun(interfaces[i].interfaceHandle, "DeviceUpdateList");
    ASSERT_TRUE(producerLists(1));
    LrxHandle again = 0;
    EXPECT_EQ(LrxCameraOpen(info[0].idString, LrxAccessModeFull, &again), 0);
    if (again != 0) {
        EXPECT_EQ(LrxFeatureCommandRun(again, "AcquisitionStop"), 0);
        EXPECT_EQ(LrxCameraClose(again), 0);
    }
    LrxShutdown();
}

// Supervisor discovery events that say a camera is missing, counted in the context.
void CountMissing(const LrxHandle, const char*, void* context)
{
    const char* type = nullptr;
    if (LrxFeatureEnumGet(LRXC_SUPERVISOR_HANDLE, "EventCameraDiscoveryType", &type) == 0 && type &&
        std::string(type) == "Missing")
        ++*static_cast<std::atomic<int>*>(context);
}

// What a capture delivered: frames waited for in queue order from `next` on (0 for a new capture)
// and queued again, until `wanted` complete frames came, or a frame came with an error while
// `reported` says the loss was reported, or the time ran out.
struct tDelivered
{
    int complete = 0;
    int failed = 0;
};
tDelivered Deliver(LrxHandle camera, lrx::test::tAnnouncedFrames& announced, size_t& next, int wanted,
                   int timeoutMs, const std::function<bool()>& reported = nullptr)
{
    tDelivered got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.complete < wanted && std::chrono::steady_clock::now() < end) {
        LrxFrame& frame = announced.frames[next % announced.frames.size()];
        if (LrxCaptureFrameWait(camera, &frame, 1000) != 0)
            continue;
        ++next;
        if (frame.receiveStatus == LrxFrameStatusComplete)
            ++got.complete;
        else
            ++got.failed;
        if (LrxCaptureFrameQueue(camera, &frame, nullptr) != 0 || (got.failed && reported && reported()))
            break;
    }
    return got;
}

// The fake camera stopped (starved of CPU, cut off) past its heartbeat time-out while capturing,
// then continued: it drops its controller at the first command after the silence and answers
// again. Either its frames come again, or the loss is reported (a discovery event and a frame
// with an error) within a few seconds; after a close and an open its frames come.
TEST(LrxCOverGigE, CameraStoppedPastItsHeartbeatTimeoutDeliversAgainOrIsReportedLost)
{
    REQUIRE_TESTBED();
    gige::test::StreamTestbed bed("");
    ASSERT_TRUE(bed.ok());
    lrx::test::TempDir dir;
    LrxHandle camera = lrx::test::StartAndOpenOnlyCamera(dir, GIGETL_PRODUCER, kSettings);
    ASSERT_NE(camera, 0u);
    std::atomic<int> missing{0};
    ASSERT_EQ(LrxFeatureEnumSet(LRXC_SUPERVISOR_HANDLE, "EventSelector", "CameraDiscovery"), 0);
    ASSERT_EQ(LrxFeatureEnumSet(LRXC_SUPERVISOR_HANDLE, "EventNotification", "On"), 0);
    ASSERT_EQ(LrxFeatureInvalidationRegister(LRXC_SUPERVISOR_HANDLE, "EventCameraDiscovery", CountMissing,
                                             &missing),
              0);
    std::unique_ptr<lrx::test::tAnnouncedFrames> announced;
    ASSERT_EQ(lrx::test::StartCapture(camera, announced), 0);
    size_t next = 0;
    ASSERT_EQ(Deliver(camera, *announced, next, 3, 15000).complete, 3);

    uint32_t heartbeatMs = 0;
    ASSERT_TRUE(gige::test::ReadRegisterDirectly(gige::test::kStreamCamera, 0x0938, &heartbeatMs));
    ASSERT_GT(heartbeatMs, 0u);
    ASSERT_LE(heartbeatMs, 10000u);
    const int fake = bed.CameraProcess();
    ASSERT_GT(fake, 0);
    ASSERT_EQ(::kill(fake, SIGSTOP), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(heartbeatMs + 2000));
    ASSERT_EQ(::kill(fake, SIGCONT), 0);
    // The camera takes in its silence at its next command: a read of the test's own ends at once
    // what it sends until then; after it only a frame it had under way may still come.
    uint32_t ccp = 0;
    ASSERT_TRUE(gige::test::ReadRegisterDirectly(gige::test::kStreamCamera, 0x0A00, &ccp));
    const tDelivered after = Deliver(camera, *announced, next, 10, 20000, [&] { return missing > 0; });
    EXPECT_TRUE(after.complete == 10 || (after.failed > 0 && missing > 0))
        << after.complete << " complete frames, " << after.failed << " failed, " << missing
        << " missing events";

    // As an application does after a loss: the camera stopped (refused while it is lost), closed
    // and opened again.
    LrxFeatureCommandRun(camera, "AcquisitionStop");
    EXPECT_EQ(LrxCaptureEnd(camera), 0);
    EXPECT_EQ(LrxCaptureQueueFlush(camera), 0);
    EXPECT_EQ(LrxFrameRevokeAll(camera), 0);
    EXPECT_EQ(LrxCameraClose(camera), 0);
    LrxCameraInfo info[4] = {};
    uint32_t found = 0;
    // Listed and opened again within 30 s (a refused open may take a while itself).
    bool opened = false;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !opened && std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(20)))
        opened = LrxCamerasList(info, 4, &found, sizeof info[0]) == 0 && found == 1 &&
                 LrxCameraOpen(info[0].idString, LrxAccessModeFull, &camera) == 0;
    ASSERT_TRUE(opened) << "not opened again";
    ASSERT_EQ(lrx::test::StartCapture(camera, announced), 0);
    next = 0;
    EXPECT_EQ(Deliver(camera, *announced, next, 3, 15000).complete, 3)
        << "no frames after the camera was opened again";
    EXPECT_EQ(LrxFeatureInvalidationUnregister(LRXC_SUPERVISOR_HANDLE, "EventCameraDiscovery", CountMissing),
              0);
    EXPECT_EQ(LrxCameraClose(camera), 0);
    LrxShutdown();
}

} // namespace
