// Demosaicing kernels on a 2448x2048 image, one thread, output allocated once,
// each next to OpenCV's conversion of the same image (when installed) and to
// memcpy of the same output bytes, so that one run gives the ratios.
#include "Demosaic16Bit2x2.h"
#include "Demosaic3x3.h"
#include "Demosaic8Bit2x2.h"

#include <benchmark/benchmark.h>

#if defined(LRX_IMGTF_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cstring>
#include <random>
#include <vector>

using namespace lrx::imgtf;

namespace {

constexpr uint32_t kWidth = 2448, kHeight = 2048;
constexpr size_t kPixels = size_t(kWidth) * kHeight;

const std::vector<uint8_t>& Bayer8()
{
    static const std::vector<uint8_t> image = [] {
        std::mt19937 engine(1);
        std::vector<uint8_t> bytes(kPixels);
        for (auto& b : bytes)
            b = uint8_t(engine());
        return bytes;
    }();
    return image;
}

const std::vector<uint16_t>& Bayer16()
{
    static const std::vector<uint16_t> image = [] {
        std::mt19937 engine(2);
        std::vector<uint16_t> words(kPixels);
        for (auto& w : words)
            w = uint16_t(engine());
        return words;
    }();
    return image;
}

void Account(benchmark::State& state, size_t outputBytes)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(outputBytes));
}

void Raw8ToBgr8_2x2(benchmark::State& state)
{
    std::vector<uint8_t> out(kPixels * 3);
    for (auto _ : state) {
        DebayerRaw8ToBgr8_2x2(out.data(), Bayer8().data(), kWidth, kHeight, 0);
        benchmark::DoNotOptimize(out.data());
    }
    Account(state, out.size());
}

void Raw8ToBgr8_3x3(benchmark::State& state)
{
    std::vector<uint8_t> out(kPixels * 3);
    for (auto _ : state) {
        DebayerRaw8ToBgr8_3x3(out.data(), Bayer8().data(), kWidth, kHeight, 0);
        benchmark::DoNotOptimize(out.data());
    }
    Account(state, out.size());
}

void Raw8ToMono8_3x3(benchmark::State& state)
{
    std::vector<uint8_t> out(kPixels);
    for (auto _ : state) {
        DebayerRaw8ToMono8_3x3(out.data(), Bayer8().data(), kWidth, kHeight, 0);
        benchmark::DoNotOptimize(out.data());
    }
    Account(state, out.size());
}

void Raw16ToBgr16_2x2(benchmark::State& state)
{
    std::vector<uint8_t> out(kPixels * 6);
    const auto* src = reinterpret_cast<const uint8_t*>(Bayer16().data());
    for (auto _ : state) {
        DebayerRaw16ToBgr16_2x2(out.data(), src, kWidth, kHeight, 0, 0, 0);
        benchmark::DoNotOptimize(out.data());
    }
    Account(state, out.size());
}

void Memcpy(benchmark::State& state)
{
    const size_t bytes = size_t(state.range(0));
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    }
    Account(state, bytes);
}

#if defined(LRX_IMGTF_HAVE_OPENCV)
// PFNC BayerRG is OpenCV's BayerBG; the default Bayer method is bilinear.
void OpenCvBayerRg8ToBgr8(benchmark::State& state)
{
    cv::setNumThreads(0);
    cv::Mat src(int(kHeight), int(kWidth), CV_8UC1, const_cast<uint8_t*>(Bayer8().data()));
    cv::Mat out(int(kHeight), int(kWidth), CV_8UC3);
    for (auto _ : state) {
        cv::cvtColor(src, out, cv::COLOR_BayerBG2BGR);
        benchmark::DoNotOptimize(out.data);
    }
    Account(state, kPixels * 3);
}

void OpenCvBayerRg8ToGray(benchmark::State& state)
{
    cv::setNumThreads(0);
    cv::Mat src(int(kHeight), int(kWidth), CV_8UC1, const_cast<uint8_t*>(Bayer8().data()));
    cv::Mat out(int(kHeight), int(kWidth), CV_8UC1);
    for (auto _ : state) {
        cv::cvtColor(src, out, cv::COLOR_BayerBG2GRAY);
        benchmark::DoNotOptimize(out.data);
    }
    Account(state, kPixels);
}

void OpenCvBayerRg16ToBgr16(benchmark::State& state)
{
    cv::setNumThreads(0);
    cv::Mat src(int(kHeight), int(kWidth), CV_16UC1, const_cast<uint16_t*>(Bayer16().data()));
    cv::Mat out(int(kHeight), int(kWidth), CV_16UC3);
    for (auto _ : state) {
        cv::cvtColor(src, out, cv::COLOR_BayerBG2BGR);
        benchmark::DoNotOptimize(out.data);
    }
    Account(state, kPixels * 6);
}
#endif

} // namespace

BENCHMARK(Raw8ToBgr8_2x2)->Unit(benchmark::kMillisecond);
BENCHMARK(Raw8ToBgr8_3x3)->Unit(benchmark::kMillisecond);
BENCHMARK(Raw8ToMono8_3x3)->Unit(benchmark::kMillisecond);
BENCHMARK(Raw16ToBgr16_2x2)->Unit(benchmark::kMillisecond);
BENCHMARK(Memcpy)
    ->Arg(int64_t(kPixels))
    ->Arg(int64_t(kPixels * 3))
    ->Arg(int64_t(kPixels * 6))
    ->Unit(benchmark::kMillisecond);
#if defined(LRX_IMGTF_HAVE_OPENCV)
BENCHMARK(OpenCvBayerRg8ToBgr8)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCvBayerRg8ToGray)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCvBayerRg16ToBgr16)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();
