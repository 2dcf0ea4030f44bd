// YUV 4:4:4 to Mono8 at every vector level from AVX2 up, run one after the
// other: on a 4096 x 3000 image beside a memcpy of its output, and on a
// 2048 x 128 block that stays in the level-2 cache, where the rows' own
// instructions set the time ("ns_per_pixel"). Levels the processor lacks
// skip.
#include "DestinationCode.h"
#include "MemcpyReference.h"
#include "VectorTargets.h"
#include "YuvConverters.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace lrx::imgtf {
namespace {

bool Runs(VectorLevel level)
{
    return level == VectorLevel::Avx512 ? HasAvx512() : HasAvx2();
}

std::vector<uint8_t> RandomPixels(size_t pixels)
{
    std::vector<uint8_t> bytes(3 * pixels);
    std::mt19937 random(42);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// Hands `time` the conversion of a random image of `pixels` at `level`.
template <class Time> void AtLevel(benchmark::State& state, VectorLevel level, size_t pixels, Time&& time)
{
    if (!Runs(level)) {
        state.SkipWithError("level not available");
        return;
    }
    const ScopedVectorCap cap(level);
    const auto src = RandomPixels(pixels);
    std::vector<uint8_t> dst(pixels);
    time([&] {
        benchmark::DoNotOptimize(ConvertYuv444(dst.data(), src.data(), pixels, kYuv444Uyv, kDestMono8));
    });
}

void Yuv444ToMono8Image(benchmark::State& state, VectorLevel level)
{
    constexpr size_t kPixels = size_t{4096} * 3000;
    AtLevel(state, level, kPixels, [&](auto convert) { bench::TimeBesideMemcpy(state, kPixels, convert); });
}

void Yuv444ToMono8Cached(benchmark::State& state, VectorLevel level)
{
    constexpr size_t kPixels = size_t{2048} * 128;
    AtLevel(state, level, kPixels, [&](auto convert) {
        for (auto _ : state) {
            convert();
            benchmark::ClobberMemory();
        }
    });
    state.counters["ns_per_pixel"] =
        benchmark::Counter(static_cast<double>(kPixels) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(Yuv444ToMono8Image, Avx2, VectorLevel::Avx2)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Yuv444ToMono8Image, Avx512, VectorLevel::Avx512)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Yuv444ToMono8Cached, Avx2, VectorLevel::Avx2);
BENCHMARK_CAPTURE(Yuv444ToMono8Cached, Avx512, VectorLevel::Avx512);

} // namespace
} // namespace lrx::imgtf
