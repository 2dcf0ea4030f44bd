// Grabs from the first GigE camera libLorixC.so lists for a fixed time through
// the whole consumer stack (the C API over LorixGigETL.cti) and prints frames
// per second, failed frames, block-id order and the process CPU time; run by
// Tools/NetNs/gige-stream-bench.sh (STACK=lorixc) on the host side of the test
// bed, in a directory holding the producer.
//
//   lorixc-stream-grab SECONDS [WIDTH HEIGHT [PACKET_SIZE [RATE [FRAMES]]]]
//
// RATE asks the fake camera for frames per second (its frame period
// register); FRAMES is the number of announced frames (default 16). Frames
// come back through the frame callback, which queues each one again.
#include "GrabTally.h"
#include "LorixC.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

bool Ok(LrxErrorType result, const char* what)
{
    if (result != LrxErrorSuccess)
        std::fprintf(stderr, "%s failed: %d\n", what, int(result));
    return result == LrxErrorSuccess;
}

// Written on the frame-callback thread only, read after capture ends.
struct tTally
{
    std::atomic<bool> running{true};
    uint64_t complete = 0, failed = 0;
    gige::bench::tBlockIdOrder order;
} tally;

void OnFrame(const LrxHandle camera, LrxFrame* frame)
{
    if (frame->status == LrxFrameStatusComplete)
        ++tally.complete;
    else
        ++tally.failed;
    tally.order.Add(frame->frameId);
    if (tally.running.load(std::memory_order_relaxed))
        LrxCaptureFrameQueue(camera, frame, OnFrame);
}

int Grab(LrxHandle camera, int argc, char** argv)
{
    const double seconds = std::atof(argv[1]);
    if (argc >= 4 && !(Ok(LrxFeatureIntSet(camera, "Width", std::atoll(argv[2])), "Width") &&
                       Ok(LrxFeatureIntSet(camera, "Height", std::atoll(argv[3])), "Height")))
        return 1;
    if (argc >= 5 &&
        !Ok(LrxFeatureIntSet(camera, "GevSCPSPacketSize", std::atoll(argv[4])), "GevSCPSPacketSize"))
        return 1;
    // The fake camera's frame period in microseconds.
    if (argc >= 6 && std::atof(argv[5]) > 0) {
        const uint64_t address = 0x138;
        const uint64_t period = uint64_t(std::clamp(1e6 / std::atof(argv[5]), 1000.0, 1e7));
        uint32_t done = 0;
        if (!Ok(LrxRegistersWrite(camera, 1, &address, &period, &done), "frame period"))
            return 1;
    }
    const int count = argc >= 7 ? std::clamp(std::atoi(argv[6]), 1, 256) : 16;
    int64_t width = 0, height = 0, payload = 0;
    if (!Ok(LrxFeatureIntGet(camera, "Width", &width), "Width") ||
        !Ok(LrxFeatureIntGet(camera, "Height", &height), "Height") ||
        !Ok(LrxFeatureIntGet(camera, "PayloadSize", &payload), "PayloadSize") || payload <= 0)
        return 1;
    std::vector<LrxFrame> frames(size_t(count), LrxFrame{});
    for (LrxFrame& f : frames) {
        f.bufferSize = uint32_t(payload);
        if (!Ok(LrxFrameAnnounce(camera, &f, sizeof f), "LrxFrameAnnounce") ||
            !Ok(LrxCaptureFrameQueue(camera, &f, OnFrame), "LrxCaptureFrameQueue"))
            return 1;
    }
    if (!Ok(LrxCaptureStart(camera), "LrxCaptureStart") ||
        !Ok(LrxFeatureCommandRun(camera, "AcquisitionStart"), "AcquisitionStart"))
        return 1;
    const double cpu0 = gige::bench::ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = gige::bench::ProcessCpuSeconds() - cpu0;
    tally.running = false;
    LrxFeatureCommandRun(camera, "AcquisitionStop");
    LrxCaptureEnd(camera);
    LrxCaptureQueueFlush(camera);
    LrxFrameRevokeAll(camera);
    std::printf("%lldx%lld: %.1f frames/s, %llu complete, %llu failed, CPU %.2f s in %.2f s (%.0f%%)\n",
                (long long)width, (long long)height, double(tally.complete) / elapsed,
                (unsigned long long)tally.complete, (unsigned long long)tally.failed, cpu, elapsed,
                100.0 * cpu / elapsed);
    std::printf("block ids: %llu out of order, %llu never delivered\n",
                (unsigned long long)tally.order.outOfOrder, (unsigned long long)tally.order.skipped);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SECONDS [WIDTH HEIGHT [PACKET_SIZE [RATE [FRAMES]]]]\n", argv[0]);
        return 2;
    }
    if (!Ok(LrxStartup(), "LrxStartup"))
        return 1;
    // Discovery runs in the background: bounded wait for the first camera.
    LrxCameraInfo info[4];
    uint32_t found = 0;
    for (int attempt = 0; attempt < 50 && found == 0; ++attempt) {
        if (LrxCamerasList(info, 4, &found, sizeof info[0]) != LrxErrorSuccess)
            found = 0;
        if (found == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    int result = 1;
    LrxHandle camera = nullptr;
    if (found == 0)
        std::fprintf(stderr, "no camera found\n");
    else if (Ok(LrxCameraOpen(info[0].cameraId, LrxAccessModeFull, &camera), "LrxCameraOpen")) {
        result = Grab(camera, argc, argv);
        LrxCameraClose(camera);
    }
    LrxShutdown();
    return result;
}
