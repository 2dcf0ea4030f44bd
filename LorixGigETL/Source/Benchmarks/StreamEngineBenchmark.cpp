// The GVSP engine alone on the synthetic packets of whole frames: small and
// large frames in standard and jumbo packets, bursts of one datagram and of
// many, and a run with 1% of the packets lost (never resent, so the frames
// leave incomplete). The packet counter gives the cost per packet, which
// should not depend on the frame's size; a plain copy of the same bytes is
// the reference that a loaded machine slows down alike.
#include "StreamBuffer.h"
#include "StreamBufferQueue.h"
#include "StreamEngine.h"
#include "SyntheticFrame.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

using namespace gige;

namespace {

struct NoResend : pResendTarget {
    void RequestResend(uint64_t, uint32_t, uint32_t) override {}
};

// Arguments: width, height, packet size, burst, lost packets per thousand.
void EngineFrames(benchmark::State& state)
{
    const uint32_t width = uint32_t(state.range(0));
    const uint32_t height = uint32_t(state.range(1));
    const uint32_t packetSize = uint32_t(state.range(2));
    const uint32_t burst = uint32_t(state.range(3));
    const uint32_t lossPermille = uint32_t(state.range(4));
    const size_t imageSize = size_t(width) * height;
    cStreamBufferQueue input;
    cStreamBufferQueue output;
    NoResend device;
    cStreamEngine engine(&input, &output, &device);
    engine.Start(packetSize, false);
    std::vector<cStreamBuffer*> buffers;
    for (int i = 0; i < 4; ++i) {
        buffers.push_back(cStreamBuffer::NewAllocated(imageSize, nullptr));
        buffers.back()->ResetForQueue();
        input.Append(buffers.back());
    }
    auto packets = bench::SyntheticFrame(width, height, packetSize);
    // The same packets lost in every frame, leader and trailer kept.
    std::vector<bool> lost(packets.size(), false);
    std::mt19937 random(7);
    for (size_t i = 1; i + 1 < packets.size(); ++i)
        lost[i] = random() % 1000 < lossPermille;
    uint16_t block = 0;
    uint64_t fed = 0;
    for (auto _ : state) {
        block = bench::StampNextBlock(packets, block);
        uint32_t inBurst = 0;
        for (size_t i = 0; i < packets.size(); ++i) {
            if (lost[i])
                continue;
            engine.ProcessPacket(packets[i].data(), packets[i].size());
            ++fed;
            if (++inBurst == burst) {
                engine.AfterBurst();
                inBurst = 0;
            }
        }
        engine.AfterBurst();
        while (cStreamBuffer* b = output.TakeFirst()) {
            b->ResetForQueue();
            input.Append(b);
        }
    }
    const tStreamStatistics s = engine.GetStatistics();
    if (lossPermille == 0 && s.frameDelivered + 1 < uint64_t(state.iterations()))
        state.SkipWithError("frames not delivered complete");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(imageSize));
    state.counters["packet"] = benchmark::Counter(double(fed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["packets/frame"] = double(packets.size());
    state.counters["complete"] = double(s.frameDelivered);
    state.counters["incomplete"] = double(s.frameDropped + s.frameShoved);
    engine.Stop();
    input.UnlinkAll();
    output.UnlinkAll();
    for (cStreamBuffer* b : buffers)
        b->Release();
}
BENCHMARK(EngineFrames)
    ->ArgNames({"w", "h", "packet", "burst", "loss"})
    ->Args({512, 512, 1400, 1, 0})
    ->Args({2048, 2048, 1400, 1, 0})
    ->Args({2048, 2048, 1400, 64, 0})
    ->Args({2048, 2048, 8000, 1, 0})
    ->Args({4096, 3000, 1500, 1, 0})
    ->Args({4096, 3000, 9000, 64, 0})
    ->Args({512, 512, 1400, 1, 10})
    ->Args({2048, 2048, 1400, 1, 10})
    ->Args({2048, 2048, 1400, 64, 10})
    ->Unit(benchmark::kMillisecond);

void CopyReference(benchmark::State& state)
{
    const size_t size = size_t(state.range(0)) * size_t(state.range(1));
    std::vector<uint8_t> from(size, 1);
    std::vector<uint8_t> to(size);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(CopyReference)->ArgNames({"w", "h"})->Args({2048, 2048})->Args({4096, 3000})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
