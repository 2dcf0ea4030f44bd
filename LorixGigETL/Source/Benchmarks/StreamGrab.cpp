// Grabs from a GigE camera for a fixed time through the stream agent and
// prints frames per second, failed frames and the process CPU time; run by
// Tools/NetNs/gige-stream-bench.sh on the host side of the test bed.
//
//   gige-stream-grab CAMERA_IP HOST_IP SECONDS [WIDTH HEIGHT [PACKET_SIZE [RATE [BURST [BUFFERS]]]]]
//
// RATE asks the fake camera for frames per second (its frame period
// register); BURST is GVSPBurstSize (default 1, as a consumer gets it);
// BUFFERS the number of announced buffers (default 16).
#include "Descriptor.h"
#include "EventMailbox.h"
#include "GrabTally.h"
#include "GvcpTestDevice.h"
#include "StreamAgent.h"
#include "StreamBuffer.h"
#include "StreamDevice.h"

#include <llk/AutoreleasePool.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace gige;

namespace {

// Gives the address in host byte order, or 0 when the text cannot be parsed.
uint32_t Address(const char* text)
{
    in_addr a{};
    return inet_aton(text, &a) ? ntohl(a.s_addr) : 0;
}

} // namespace

// Returns 2 for missing arguments, 1 when the camera, the agent or the acquisition fails to start,
// and 0 after a full run, even if frames failed.
int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(
            stderr,
            "usage: %s CAMERA_IP HOST_IP SECONDS [WIDTH HEIGHT [PACKET_SIZE [RATE [BURST [BUFFERS]]]]]\n",
            argv[0]);
        return 2;
    }
    llk::cAutoreleasePool pool;
    const uint32_t cameraIp = Address(argv[1]);
    const uint32_t hostIp = Address(argv[2]);
    const double seconds = std::atof(argv[3]);
    GvcpTestDevice camera(cameraIp);
    if (!camera.ok()) {
        std::fprintf(stderr, "camera does not answer\n");
        return 1;
    }
    // argc counts the program name, so 6 means that both WIDTH and HEIGHT were given; a width
    // alone is ignored.
    if (argc >= 6) {
        camera.Write(0x100, uint32_t(std::atoi(argv[4])));
        camera.Write(0x104, uint32_t(std::atoi(argv[5])));
    }
    // The fake camera's frame period in microseconds.
    constexpr uint32_t kRegFramePeriod = 0x138;
    // The period is 1,000,000 / RATE, held between 1,000 and 10,000,000 microseconds. RATE 50
    // gives 20,000; RATE 2000 would give 500 and is raised to 1,000, so 1,000 frames per second is
    // the most that can be asked for. RATE 0 leaves the register alone.
    if (argc >= 8 && std::atof(argv[7]) > 0)
        camera.Write(kRegFramePeriod, uint32_t(std::clamp(1e6 / std::atof(argv[7]), 1000.0, 1e7)));
    uint32_t width = 0, height = 0;
    // Read back rather than taken from the arguments, since the buffers are sized from what the
    // camera reports.
    camera.Read(0x100, &width);
    camera.Read(0x104, &height);
    tStreamAgentSettings settings;
    settings.burstSize = argc >= 9 ? uint32_t(std::atoi(argv[8])) : 1;
    if (argc >= 7)
        settings.packetSize = uint32_t(std::atoi(argv[6]));
    int32_t code = 0;
    cStreamAgent* agent = cStreamAgent::New(hostIp, 0, &camera, settings, 0, &code);
    if (!agent || agent->Start() != 0 || agent->WaitStarted(5000) != 0) {
        std::fprintf(stderr, "no stream agent (%d)\n", code);
        return 1;
    }
    llk::gige::cDescriptorMailbox* mailbox = llk::Retained(llk::gige::cDescriptorMailbox::New(64));
    tStreamEventRequest event{mailbox, 0, nullptr, nullptr, nullptr};
    agent->Call(kStreamRegisterEvent, EVENT_NEW_BUFFER, &event);
    std::vector<cStreamBuffer*> buffers;
    // Text that is not a number becomes 0 in atoi and is raised to 1, so at least one buffer is
    // announced.
    const uint64_t count = argc >= 10 ? uint64_t(std::clamp(std::atoi(argv[9]), 1, 256)) : 16;
    for (uint64_t i = 0; i < count; ++i) {
        // Two bytes per pixel leave room for formats of up to 16 bits: 2048 x 2048 takes 8,388,608
        // bytes. The cast comes first so that the product is not computed in 32 bits.
        cStreamBuffer* b = cStreamBuffer::NewAllocated(size_t(width) * height * 2, nullptr);
        b->SetHandle(i + 1);
        buffers.push_back(b);
        tStreamBufferRequest r{b, 0, 0, 0};
        agent->Call(kStreamQueues, 1, &r);
    }
    tStreamAcquisitionRequest start{~uint64_t(0), 0};
    if (int32_t r = agent->Call(kStreamAcquisition, 6, &start)) {
        std::fprintf(stderr, "start failed (%d)\n", r);
        return 1;
    }
    // Written after the buffers are queued and the agent's acquisition has started, so that the
    // receiving side is prepared first. The matching 0 follows the loop.
    camera.Write(0x124, 1);
    const double cpu0 = gige::bench::ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    uint64_t complete = 0, failed = 0;
    // Block ids: frames delivered out of order, ids never delivered between
    // the first and the last, and the longest pause between deliveries.
    gige::bench::tBlockIdOrder order;
    double previousAt = 0, longestPause = 0;
    // The camera's clock over the same pause tells whether it stopped sending.
    uint64_t previousStamp = 0, stampOverPause = 0;
    uint32_t tickHigh = 0, tickLow = 0;
    camera.Read(kRegTickFrequencyHigh, &tickHigh);
    camera.Read(kRegTickFrequencyLow, &tickLow);
    // The two registers form one 64-bit frequency. With high 0 and low 1,000,000,000 this gives
    // 1,000,000 ticks per millisecond.
    const double ticksPerMs = double(uint64_t(tickHigh) << 32 | tickLow) / 1000.0;
    // The time is checked once per pass and a wait lasts up to 500 ms, so the run can exceed
    // SECONDS by about half a second. The rates therefore use the time measured again after the
    // loop.
    for (;;) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (elapsed >= seconds)
            break;
        llk::cAutoreleasePool loopPool;
        uint32_t ms = 500;
        llk::gige::cDescriptor* record = nullptr;
        if (mailbox->WaitTake(&record, &ms) != 0)
            continue;
        uint64_t handle = 0;
        size_t size = sizeof handle;
        if (!record->GetData(0, &handle, &size) || handle == 0 || handle > buffers.size())
            continue;
        cStreamBuffer* b = buffers[handle - 1];
        // A copy taken before the buffer is requeued; the id, status and timestamp used below stay
        // those of this frame even if the agent refills the buffer.
        const tBufferInfoBlock facts = b->Snapshot();
        if (facts.status == kBufferStatusComplete)
            ++complete;
        else
            ++failed;
        order.Add(facts.frameId);
        const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The first frame has no predecessor, so pauses are measured from the second on.
        if (complete + failed > 1 && at - previousAt > longestPause) {
            longestPause = at - previousAt;
            stampOverPause = facts.timestamp - previousStamp;
        }
        previousAt = at;
        previousStamp = facts.timestamp;
        tStreamBufferRequest r{b, 0, 0, 0};
        agent->Call(kStreamQueues, 4, &r);
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Covers all threads of the process, this loop as well as the agent, so the percentage printed
    // can pass 100.
    const double cpu = gige::bench::ProcessCpuSeconds() - cpu0;
    camera.Write(0x124, 0);
    tStreamStatisticsSnapshot stats{};
    agent->Call(kStreamStatistics, 0, &stats);
    tStreamAcquisitionRequest stop{0, 0};
    agent->Call(kStreamAcquisition, 7, &stop);
    // The rate counts complete frames only: 500 complete and 20 failed in 10 s print as 50.0
    // frames/s.
    std::printf("%ux%u: %.1f frames/s, %llu complete, %llu failed, CPU %.2f s in %.2f s (%.0f%%)\n", width,
                height, double(complete) / elapsed, (unsigned long long)complete, (unsigned long long)failed, cpu,
                elapsed, 100.0 * cpu / elapsed);
    std::printf("packets received %u, missed %u, errors %u, requested %u; frames dropped %u, shoved %u, "
                "underrun %u\n",
                stats.packetReceived, stats.packetMissed, stats.packetErrors, stats.packetRequested,
                stats.frameDropped, stats.frameShoved, stats.frameUnderrun);
    // If both figures are near 80 ms, the camera itself paused. A pause of 80 ms against 20 ms on
    // the camera's clock means the delay arose after the frames were stamped.
    std::printf("block ids: %llu out of order, %llu never delivered; longest pause between frames %.1f ms "
                "(camera clock %.1f ms)\n",
                (unsigned long long)order.outOfOrder, (unsigned long long)order.skipped, longestPause * 1000,
                ticksPerMs > 0 ? double(stampOverPause) / ticksPerMs : 0.0);
    // The agent goes before the mailbox and the buffers, because it was given pointers to both.
    if (agent->RequestStop() == 0)
        agent->Join(0);
    agent->Release();
    mailbox->Release();
    for (cStreamBuffer* b : buffers)
        b->Release();
    return 0;
}
