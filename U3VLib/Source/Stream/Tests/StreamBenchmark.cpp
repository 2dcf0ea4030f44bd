// Block assembly throughput of the stream channel against one plain copy of
// the same payload. The fake endpoint copies each message into its transfer,
// standing in for the device's writes.
#include "StreamTestBed.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <limits>

namespace StreamTest {
namespace {

constexpr uint64_t kPayload = 1000000;

// The payload pieces of the plan for 1000000 bytes, P 1024, T 262144.
std::vector<size_t> PayloadLengths(bool driverBuffers)
{
    if (driverBuffers)
        return {262144, 262144, 262144, 213568};
    return {262144, 262144, 262144, 212992, 576};
}

void BM_BlockAssembly(benchmark::State& state)
{
    const bool driverBuffers = state.range(0) != 0;
    StreamTestBed bed(kPayload);
    const auto buffer = bed.AddBuffer(kPayload);
    bed.Start(std::numeric_limits<uint64_t>::max(), driverBuffers, 2);
    const std::vector<uint8_t> image = Pattern(kPayload);
    const std::vector<size_t> lengths = PayloadLengths(driverBuffers);
    uint64_t blockId = 0;
    for (auto _ : state) {
        bed.SendImage(blockId++, image, lengths);
        bed.stream->Drain();
        SharedMutexGuard guard(bed.queue->GetMutex());
        if (bed.queue->GetNumAwaitDelivery() != 1) {
            state.SkipWithError("block not delivered");
            break;
        }
        bed.queue->Flush();
        bed.queue->QueueBuffer(buffer);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayload));
}
BENCHMARK(BM_BlockAssembly)->Arg(0)->Arg(1)->ArgName("driverBuffers")->UseRealTime();

void BM_PlainCopy(benchmark::State& state)
{
    const std::vector<uint8_t> source = Pattern(kPayload);
    std::vector<uint8_t> target(kPayload);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kPayload);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayload));
}
BENCHMARK(BM_PlainCopy);

} // namespace
} // namespace StreamTest

BENCHMARK_MAIN();
