// Converters on a 4096 x 3000 image, one thread, buffers allocated once. Each
// kernel runs beside OpenCV's conversion of the same pixels (where OpenCV has
// one) and a memcpy of the same output bytes, so the comparison holds on a
// noisy machine. The executable's main comes from the demosaicing benchmark.
#include "DestinationCode.h"
#include "PixelConverters.h"
#include "YuvConverters.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <vector>

#ifdef LRX_IMGTF_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace lrx::imgtf {
namespace {

constexpr int kWidth = 4096;
constexpr int kHeight = 3000;
constexpr size_t kPixels = size_t{kWidth} * kHeight;

std::vector<uint8_t> RandomBytes(size_t n)
{
    std::vector<uint8_t> bytes(n);
    std::mt19937 random(42);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

void Report(benchmark::State& state, size_t outputBytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * outputBytes));
}

void MemcpyOf(benchmark::State& state, size_t bytes)
{
    const auto src = RandomBytes(bytes);
    std::vector<uint8_t> dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
    }
    Report(state, bytes);
}

void Converter(benchmark::State& state, LrxErrorType (*convert)(uint8_t*, const uint8_t*, size_t, uint32_t),
               size_t sourceBytes, uint32_t code)
{
    const auto src = RandomBytes(sourceBytes);
    const size_t outputBytes = kPixels * DestinationBytesPerPixel(code);
    std::vector<uint8_t> dst(outputBytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(convert(dst.data(), src.data(), kPixels, code));
    }
    Report(state, outputBytes);
}

void BM_Rgb8ToMono8(benchmark::State& state)
{
    Converter(state, ConvertRgb8, kPixels * 3, kDestMono8);
}
void BM_Rgb8ToBgr8(benchmark::State& state)
{
    Converter(state, ConvertRgb8, kPixels * 3, kDestBgr8);
}
void BM_Mono12pToMono12(benchmark::State& state)
{
    Converter(state, ConvertMono12p, kPixels * 3 / 2, kDestMono12);
}
void BM_Mono10pToMono8(benchmark::State& state)
{
    Converter(state, ConvertMono10p, kPixels * 10 / 8, kDestMono8);
}
void BM_Mono16ToMono8(benchmark::State& state)
{
    Converter(state, ConvertMono16, kPixels * 2, kDestMono8);
}

void BM_Uyvy8ToRgb8(benchmark::State& state)
{
    const auto src = RandomBytes(kPixels * 2);
    std::vector<uint8_t> dst(kPixels * 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ConvertYuv422(dst.data(), src.data(), kPixels, kYuv422Uyvy, kDestRgb8));
    }
    Report(state, dst.size());
}

void BM_MemcpyMono8(benchmark::State& state)
{
    MemcpyOf(state, kPixels);
}
void BM_MemcpyMono16(benchmark::State& state)
{
    MemcpyOf(state, kPixels * 2);
}
void BM_MemcpyRgb8(benchmark::State& state)
{
    MemcpyOf(state, kPixels * 3);
}

BENCHMARK(BM_Rgb8ToMono8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rgb8ToBgr8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uyvy8ToRgb8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mono12pToMono12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mono10pToMono8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mono16ToMono8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyMono8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyMono16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyRgb8)->Unit(benchmark::kMillisecond);

#ifdef LRX_IMGTF_HAVE_OPENCV
void OpenCvConversion(benchmark::State& state, int sourceType, int targetType, int code)
{
    const auto bytes = RandomBytes(kPixels * static_cast<size_t>(CV_ELEM_SIZE(sourceType)));
    const cv::Mat src(kHeight, kWidth, sourceType, const_cast<uint8_t*>(bytes.data()));
    cv::Mat dst(kHeight, kWidth, targetType);
    cv::setNumThreads(1);
    for (auto _ : state) {
        cv::cvtColor(src, dst, code);
        benchmark::DoNotOptimize(dst.data);
    }
    Report(state, dst.total() * dst.elemSize());
}

void BM_OpenCvRgb8ToMono8(benchmark::State& state)
{
    OpenCvConversion(state, CV_8UC3, CV_8UC1, cv::COLOR_RGB2GRAY);
}
void BM_OpenCvRgb8ToBgr8(benchmark::State& state)
{
    OpenCvConversion(state, CV_8UC3, CV_8UC3, cv::COLOR_RGB2BGR);
}
void BM_OpenCvUyvy8ToRgb8(benchmark::State& state)
{
    OpenCvConversion(state, CV_8UC2, CV_8UC3, cv::COLOR_YUV2RGB_UYVY);
}

BENCHMARK(BM_OpenCvRgb8ToMono8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvRgb8ToBgr8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvUyvy8ToRgb8)->Unit(benchmark::kMillisecond);
#endif

} // namespace
} // namespace lrx::imgtf
