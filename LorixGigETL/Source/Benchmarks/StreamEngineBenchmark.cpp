// The GVSP engine on the synthetic packets of a large frame (4096 x 3000
// Mono8 in jumbo packets), next to a plain copy of the same bytes as the
// reference that a loaded machine slows down alike.
#include "StreamBuffer.h"
#include "StreamBufferQueue.h"
#include "StreamEngine.h"

#include <gige/Gvsp.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace gige;

namespace {

constexpr uint32_t kWidth = 4096;
constexpr uint32_t kHeight = 3000;
constexpr size_t kImageSize = size_t(kWidth) * kHeight;

struct NoResend : pResendTarget {
    void RequestResend(uint64_t, uint32_t, uint32_t) override {}
};

std::vector<std::vector<uint8_t>> FramePackets(uint64_t block, uint32_t packetSize)
{
    tGvspLeader leader;
    leader.payloadType = kGvspPayloadImage;
    leader.pixelFormat = 0x01080001;
    leader.sizeX = kWidth;
    leader.sizeY = kHeight;
    std::vector<uint8_t> image(kImageSize);
    for (size_t i = 0; i < kImageSize; ++i)
        image[i] = uint8_t(i >> 10);
    return PacketizeGvspImage(block, leader, image.data(), image.size(), packetSize, false);
}

void EngineLargeFrame(benchmark::State& state)
{
    const uint32_t packetSize = uint32_t(state.range(0));
    const uint32_t burst = uint32_t(state.range(1));
    cStreamBufferQueue input;
    cStreamBufferQueue output;
    NoResend device;
    cStreamEngine engine(&input, &output, &device);
    engine.Start(packetSize, false);
    cStreamBuffer* buffer = cStreamBuffer::NewAllocated(kImageSize, nullptr);
    auto packets = FramePackets(1, packetSize);
    uint16_t block = 0;
    for (auto _ : state) {
        buffer->ResetForQueue();
        input.Append(buffer);
        // Every frame a new block id, as a camera sends them (0 is never used).
        block = uint16_t(block == 0xFFFF ? 1 : block + 1);
        for (auto& p : packets) {
            p[2] = uint8_t(block >> 8);
            p[3] = uint8_t(block);
        }
        uint32_t inBurst = 0;
        for (const auto& p : packets) {
            engine.ProcessPacket(p.data(), p.size());
            if (++inBurst == burst) {
                engine.AfterBurst();
                inBurst = 0;
            }
        }
        engine.AfterBurst();
        if (output.TakeFirst() != buffer)
            state.SkipWithError("frame not delivered");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageSize));
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    engine.Stop();
    input.UnlinkAll();
    output.UnlinkAll();
    buffer->Release();
}
BENCHMARK(EngineLargeFrame)->Args({1500, 1})->Args({9000, 1})->Args({9000, 64})->Unit(benchmark::kMillisecond);

void CopyReference(benchmark::State& state)
{
    std::vector<uint8_t> from(kImageSize, 1);
    std::vector<uint8_t> to(kImageSize);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kImageSize);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageSize));
}
BENCHMARK(CopyReference)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
