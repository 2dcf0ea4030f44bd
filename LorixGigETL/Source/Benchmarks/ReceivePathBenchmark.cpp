// The whole receive path on one core: a stream agent on loopback takes the
// datagrams of whole frames from its socket (wake-up, batch read, engine,
// hand-out to the NEW_BUFFER event, requeue requests) while the benchmark
// sends them from another thread and gives the buffers back. The packet
// counter is the agent thread's CPU time per datagram. Loopback only. As
// root the agent reads a packet ring; run as an ordinary user (setpriv) to
// measure the socket path.
#include "Descriptor.h"
#include "EventMailbox.h"
#include "StreamAgent.h"
#include "StreamBuffer.h"
#include "SyntheticFrame.h"

#include <benchmark/benchmark.h>
#include <llk/AutoreleasePool.h>

#include <arpa/inet.h>
#include <ctime>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace gige;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// The camera side of the stream channel: registers only.
class LoopbackCamera : public pStreamDevice
{
public:
    LoopbackCamera(uint32_t packetSize, uint16_t sourcePort) : packetSize_(packetSize), sourcePort_(sourcePort) {}

    // Registers without a case read as 0 and the call still returns 0, so a register the agent
    // comes to need must be added here.
    int32_t ReadRegisters(const uint32_t* addresses, uint32_t* values, size_t count) override
    {
        for (size_t i = 0; i < count; ++i) {
            switch (addresses[i]) {
            case kRegCurrentIp: values[i] = kLoopback; break;
            case kRegTickFrequencyLow: values[i] = 1000000000; break;
            case kRegStreamPacketSize: values[i] = packetSize_; break;
            case kRegStreamSourcePort: values[i] = sourcePort_; break;
            case kRegStreamHostPort: values[i] = hostPort; break;
            default: values[i] = 0; break;
            }
        }
        return 0;
    }
    // Keeps the host port and accepts other writes without storing them. This is how the benchmark
    // learns where to send its datagrams.
    int32_t WriteRegisters(const uint32_t* addresses, const uint32_t* values, size_t count) override
    {
        for (size_t i = 0; i < count; ++i)
            if (addresses[i] == kRegStreamHostPort)
                hostPort = values[i];
        return 0;
    }
    bool ExtendedIds() override { return false; }
    void RequestResend(uint64_t, uint32_t, uint32_t) override {}

    uint32_t hostPort = 0;

private:
    uint32_t packetSize_;
    uint16_t sourcePort_;
};

// Reads the CPU clock of another thread, which must still exist, and gives 0 when the clock cannot
// be read. Callers use the difference of two readings.
double ThreadSeconds(pthread_t thread)
{
    clockid_t clock;
    timespec t{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &t) != 0)
        return 0;
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Arguments: width, height, packet size, burst.
void ReceivePath(benchmark::State& state)
{
    llk::cAutoreleasePool pool;
    const uint32_t width = uint32_t(state.range(0));
    const uint32_t height = uint32_t(state.range(1));
    const uint32_t packetSize = uint32_t(state.range(2));
    const size_t imageSize = size_t(width) * height;

    const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(kLoopback);
    socklen_t length = sizeof from;
    // The port in from is 0, so bind lets the kernel choose one. getsockname writes the choice
    // back into from, and the camera then reports it as its stream source port.
    if (sender < 0 || bind(sender, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        getsockname(sender, reinterpret_cast<sockaddr*>(&from), &length) != 0) {
        state.SkipWithError("no loopback socket");
        return;
    }
    LoopbackCamera camera(packetSize, ntohs(from.sin_port));
    tStreamAgentSettings settings;
    settings.burstSize = uint32_t(state.range(3));
    int32_t code = 0;
    cStreamAgent* agent = cStreamAgent::New(kLoopback, 0, &camera, settings, 0, &code);
    if (!agent || agent->Start() != 0 || agent->WaitStarted(5000) != 0) {
        state.SkipWithError("no stream agent");
        close(sender);
        return;
    }
    // Retained here and released at the end, because the pool is drained after each frame while
    // the mailbox is still in use.
    auto* mailbox = llk::Retained(llk::gige::cDescriptorMailbox::New(16));
    tStreamEventRequest event{mailbox, 0, nullptr, nullptr, nullptr};
    agent->Call(kStreamRegisterEvent, EVENT_NEW_BUFFER, &event);
    std::vector<cStreamBuffer*> buffers;
    for (uint64_t i = 0; i < 4; ++i) {
        buffers.push_back(cStreamBuffer::NewAllocated(imageSize, nullptr));
        // Handles are index + 1, which leaves 0 to mean that no handle was read. The loop below
        // turns handle 4 back into buffers[3].
        buffers.back()->SetHandle(i + 1);
        tStreamBufferRequest r{buffers.back(), 0, 0, 0};
        agent->Call(kStreamQueues, 1, &r);
    }
    tStreamAcquisitionRequest start{~uint64_t(0), 0};
    agent->Call(kStreamAcquisition, 6, &start);

    auto packets = bench::SyntheticFrame(width, height, packetSize);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(kLoopback);
    // Taken from the camera object after the agent has started, since hostPort stays 0 until it is
    // written through WriteRegisters.
    to.sin_port = htons(uint16_t(camera.hostPort));
    // The headers point into vectors, and those into packets. None of the three is resized
    // afterwards, so the headers are built once and stamping a new block id in place is enough for
    // the next frame.
    std::vector<mmsghdr> messages(packets.size());
    std::vector<iovec> vectors(packets.size());
    for (size_t i = 0; i < packets.size(); ++i) {
        vectors[i] = {packets[i].data(), packets[i].size()};
        messages[i] = {};
        messages[i].msg_hdr.msg_name = &to;
        messages[i].msg_hdr.msg_namelen = sizeof to;
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }

    const double cpuBefore = ThreadSeconds(agent->Handle());
    uint64_t sent = 0, complete = 0, incomplete = 0;
    uint16_t block = 0;
    // One frame is in flight at a time: the next is sent after the previous one has been delivered
    // and its buffer handed back.
    for (auto _ : state) {
        block = bench::StampNextBlock(packets, block);
        // sendmmsg may take fewer messages than offered, and Linux caps a call at 1024. A 2048 x
        // 2048 frame has 4,194,304 bytes, so at least 2,996 packets of 1400, which needs three
        // calls or more; done marks where the next one resumes.
        for (size_t done = 0; done < messages.size();) {
            const int n = sendmmsg(sender, messages.data() + done, unsigned(messages.size() - done), 0);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        sent += packets.size();
        // Wait for the frame and give its buffer back.
        llk::gige::cDescriptor* record = nullptr;
        uint32_t ms = 2000;
        if (mailbox->WaitTake(&record, &ms) != 0) {
            state.SkipWithError("frame not delivered");
            break;
        }
        uint64_t handle = 0;
        size_t size = sizeof handle;
        record->GetData(0, &handle, &size);
        cStreamBuffer* b = handle >= 1 && handle <= buffers.size() ? buffers[handle - 1] : nullptr;
        if (!b)
            continue;
        // The status is read before the requeue below, after which the agent may fill the buffer
        // again.
        if (b->Block().status == 0)
            ++complete;
        else
            ++incomplete;
        tStreamBufferRequest r{b, 0, 0, 0};
        agent->Call(kStreamQueues, 4, &r);
        // Releases what this iteration autoreleased, so memory does not grow with the number of
        // frames. The record must not be used after this.
        pool.Drain();
    }
    // Read before the agent is stopped and joined, while its thread still has a clock to read.
    const double cpu = ThreadSeconds(agent->Handle()) - cpuBefore;
    // Seconds of agent CPU per datagram: 0.003 s over 3,000 datagrams gives 0.000001, one
    // microsecond.
    state.counters["packet"] = sent ? cpu / double(sent) : 0.0;
    state.counters["packets/frame"] = double(packets.size());
    state.counters["complete"] = double(complete);
    state.counters["incomplete"] = double(incomplete);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(imageSize));

    tStreamAcquisitionRequest stop{0, 0};
    // The acquisition ends first, then the thread, and Join is called only if the stop request was
    // accepted. The buffers are released last, since the agent was given pointers to them.
    agent->Call(kStreamAcquisition, 7, &stop);
    if (agent->RequestStop() == 0)
        agent->Join(0);
    agent->Release();
    mailbox->Release();
    for (cStreamBuffer* b : buffers)
        b->Release();
    close(sender);
}
// Wall time is used because much of the work runs on the agent's thread, which the CPU time of the
// benchmark's own thread would leave out.
BENCHMARK(ReceivePath)
    ->ArgNames({"w", "h", "packet", "burst"})
    ->Args({512, 512, 1400, 1})
    ->Args({2048, 2048, 1400, 1})
    ->Args({2048, 2048, 1400, 64})
    ->Args({2048, 2048, 8000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
