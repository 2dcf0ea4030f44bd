// The memory floor under the conversions that read more bytes than they
// write: a loop that reads k bytes per byte written and only averages them,
// timed beside the same memcpy as the kernels (MemcpyReference.h). RGB8 to
// Mono8 moves the traffic of k = 3, BGRa8 to Mono8 that of k = 4; no kernel
// with that traffic can beat its floor's x_memcpy. Run with
// --benchmark_filter=TrafficFloor/.
#include "MemcpyReference.h"
#include "VectorTargets.h"

#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <cstdint>
#include <vector>

namespace lrx::imgtf {
namespace {

constexpr size_t kOutputBytes = size_t{4096} * 3000;

// Reads readFactor x 32 bytes per 32 bytes written, as the rows do: unaligned
// 256-bit loads, the source asked for 2 kB ahead.
__attribute__((target("avx2"))) void ReadAndAverage(uint8_t* dst, const uint8_t* src, size_t outputBytes,
                                                    unsigned readFactor)
{
    for (size_t i = 0; i + 32 <= outputBytes; i += 32) {
        const uint8_t* block = src + i * readFactor;
        _mm_prefetch(reinterpret_cast<const char*>(block) + 2048, _MM_HINT_T0);
        __m256i sum = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
        for (unsigned k = 1; k < readFactor; ++k)
            sum = _mm256_avg_epu8(sum, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * k)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), sum);
    }
}

void TrafficFloor(benchmark::State& state)
{
    if (!HasAvx2()) {
        state.SkipWithError("needs AVX2");
        return;
    }
    const auto readFactor = static_cast<unsigned>(state.range(0));
    std::vector<uint8_t> source(kOutputBytes * readFactor, 0x3C), output(kOutputBytes, 0);
    bench::TimeBesideMemcpy(state, kOutputBytes,
                            [&] { ReadAndAverage(output.data(), source.data(), kOutputBytes, readFactor); });
}

BENCHMARK(TrafficFloor)->ArgName("read_per_written")->DenseRange(1, 4)->Apply(bench::BesideMemcpy);

} // namespace
} // namespace lrx::imgtf
