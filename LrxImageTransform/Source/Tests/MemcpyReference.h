// A kernel timed beside a memcpy of the bytes it writes: each iteration runs
// the kernel, then copies that many bytes between two other buffers, and each
// is timed on its own, so both see the same machine load. The iteration time
// is the kernel's; counters give the memcpy time ("memcpy_ms") and the ratio
// ("x_memcpy", kernel time over memcpy time). Register with
// ->Apply(BesideMemcpy).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace lrx::imgtf::bench {

inline void BesideMemcpy(benchmark::internal::Benchmark* b)
{
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

template <class Kernel> void TimeBesideMemcpy(benchmark::State& state, size_t outputBytes, Kernel&& kernel)
{
    using Clock = std::chrono::steady_clock;
    std::vector<uint8_t> from(outputBytes, 0x5A), to(outputBytes, 0);
    double kernelSeconds = 0, memcpySeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        kernel();
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        std::memcpy(to.data(), from.data(), outputBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        const double k = std::chrono::duration<double>(t1 - t0).count();
        kernelSeconds += k;
        memcpySeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(k);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * outputBytes));
    state.counters["memcpy_ms"] = benchmark::Counter(memcpySeconds * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["x_memcpy"] = memcpySeconds > 0 ? kernelSeconds / memcpySeconds : 0.0;
}

} // namespace lrx::imgtf::bench
