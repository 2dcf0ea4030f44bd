// Colour-corrected demosaicing and the YUV-based debayer modes on a
// 4096 x 3000 image, one thread, buffers allocated once. Each kernel runs next
// to a memcpy of the same output bytes, its reference in the same run.
#include "ColourCorrectionKernels.h"
#include "ColourCorrectionPath.h"
#include "DestinationCode.h"
#include "YuvDemosaicModes.h"

#include <benchmark/benchmark.h>

#if LRX_IMGTF_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <cstring>
#include <vector>

using namespace lrx::imgtf;

namespace {

constexpr uint32_t kWidth = 4096;
constexpr uint32_t kHeight = 3000;
constexpr size_t kPixels = size_t{kWidth} * kHeight;

const float kMatrix[9] = {1.6f, -0.4f, -0.2f, -0.3f, 1.5f, -0.2f, -0.1f, -0.5f, 1.6f};

FixedPointColorMatrix Matrix()
{
    FixedPointColorMatrix m{};
    MakeFixedPointColorMatrix(kMatrix, kColorMatrixTagOther, &m);
    return m;
}

std::vector<uint8_t> Source(size_t bytes)
{
    std::vector<uint8_t> b(bytes);
    uint32_t x = 12345;
    for (uint8_t& v : b) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(x >> 24);
    }
    return b;
}

void Report(benchmark::State& state, size_t outputBytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * outputBytes));
}

void BM_Memcpy(benchmark::State& state)
{
    const size_t bytes = kPixels * static_cast<size_t>(state.range(0));
    const std::vector<uint8_t> src = Source(bytes);
    std::vector<uint8_t> dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    Report(state, bytes);
}
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_MatrixRaw8ToRgb8(benchmark::State& state)
{
    const std::vector<uint8_t> src = Source(kPixels);
    std::vector<uint8_t> dst(kPixels * 3);
    const FixedPointColorMatrix m = Matrix();
    for (auto _ : state) {
        ApplyColorCorrectionMatrixRaw8ToRgb8(dst.data(), src.data(), kWidth, kHeight, 0, m);
        benchmark::DoNotOptimize(dst.data());
    }
    Report(state, dst.size());
}
BENCHMARK(BM_MatrixRaw8ToRgb8)->Unit(benchmark::kMillisecond);

void BM_MatrixRaw8ToMono8(benchmark::State& state)
{
    const std::vector<uint8_t> src = Source(kPixels);
    std::vector<uint8_t> dst(kPixels);
    const FixedPointColorMatrix m = Matrix();
    for (auto _ : state) {
        DebayerRaw8ToMono8Matrix_2x2(dst.data(), src.data(), kWidth, kHeight, 0, m);
        benchmark::DoNotOptimize(dst.data());
    }
    Report(state, dst.size());
}
BENCHMARK(BM_MatrixRaw8ToMono8)->Unit(benchmark::kMillisecond);

void BM_MatrixRaw12PackedToBgr8(benchmark::State& state)
{
    const std::vector<uint8_t> src = Source(kPixels * 3 / 2);
    std::vector<uint8_t> dst(kPixels * 3);
    const FixedPointColorMatrix m = Matrix();
    for (auto _ : state) {
        ApplyColorCorrectionMatrixRaw12PackedToBgr8(dst.data(), src.data(), kWidth, kHeight, 0, m);
        benchmark::DoNotOptimize(dst.data());
    }
    Report(state, dst.size());
}
BENCHMARK(BM_MatrixRaw12PackedToBgr8)->Unit(benchmark::kMillisecond);

void BM_MatrixRaw16Lsb12ToBgr12(benchmark::State& state)
{
    const std::vector<uint8_t> src = Source(kPixels * 2);
    std::vector<uint8_t> dst(kPixels * 6);
    const FixedPointColorMatrix m = Matrix();
    for (auto _ : state) {
        ApplyColorCorrectionMatrixRaw16ToBgr12(dst.data(), src.data(), kWidth, kHeight, 0, m, {false, 4});
        benchmark::DoNotOptimize(dst.data());
    }
    Report(state, dst.size());
}
BENCHMARK(BM_MatrixRaw16Lsb12ToBgr12)->Unit(benchmark::kMillisecond);

void BM_MatrixRaw16ToBgr16(benchmark::State& state)
{
    const std::vector<uint8_t> src = Source(kPixels * 2);
    std::vector<uint8_t> dst(kPixels * 6);
    const FixedPointColorMatrix m = Matrix();
    for (auto _ : state) {
        DebayerRaw16ToBgr16Matrix_2x2(dst.data(), src.data(), kWidth, kHeight, 0, m, {false, 4}, 4);
        benchmark::DoNotOptimize(dst.data());
    }
    Report(state, dst.size());
}
BENCHMARK(BM_MatrixRaw16ToBgr16)->Unit(benchmark::kMillisecond);

#if LRX_IMGTF_HAVE_OPENCV
// The same conversions with OpenCV: bilinear demosaicing, then the matrix as a
// per-pixel transform (PFNC BayerRG is OpenCV's BayerBG).
cv::Matx33f OpenCvMatrix()
{
    cv::setNumThreads(1); // compare one thread with one thread
    return cv::Matx33f(kMatrix);
}

void BM_OpenCvRaw8ToRgb8WithMatrix(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = Source(kPixels);
    const cv::Mat src(kHeight, kWidth, CV_8UC1, const_cast<uint8_t*>(bytes.data()));
    cv::Mat rgb(kHeight, kWidth, CV_8UC3), out(kHeight, kWidth, CV_8UC3);
    const cv::Matx33f m = OpenCvMatrix();
    for (auto _ : state) {
        cv::cvtColor(src, rgb, cv::COLOR_BayerBG2RGB);
        cv::transform(rgb, out, m);
        benchmark::DoNotOptimize(out.data);
    }
    Report(state, kPixels * 3);
}
BENCHMARK(BM_OpenCvRaw8ToRgb8WithMatrix)->Unit(benchmark::kMillisecond);

void BM_OpenCvRaw16ToBgr16WithMatrix(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = Source(kPixels * 2);
    const cv::Mat src(kHeight, kWidth, CV_16UC1, const_cast<uint8_t*>(bytes.data()));
    cv::Mat bgr(kHeight, kWidth, CV_16UC3), out(kHeight, kWidth, CV_16UC3);
    const cv::Matx33f m = OpenCvMatrix();
    for (auto _ : state) {
        cv::cvtColor(src, bgr, cv::COLOR_BayerBG2BGR);
        cv::transform(bgr, out, m);
        benchmark::DoNotOptimize(out.data);
    }
    Report(state, kPixels * 6);
}
BENCHMARK(BM_OpenCvRaw16ToBgr16WithMatrix)->Unit(benchmark::kMillisecond);
#endif

// The whole path from records, RGB8 source to BGR8 (the inline conversion).
void BM_MatrixPathRgb8ToBgr8(benchmark::State& state)
{
    std::vector<uint8_t> src = Source(kPixels * 3);
    std::vector<uint8_t> dst(kPixels * 3);
    LrxImage in{};
    in.Size = sizeof(LrxImage);
    LrxSetImageInfoFromString("RGB8", kWidth, kHeight, &in);
    in.Data = src.data();
    LrxImage out{};
    out.Size = sizeof(LrxImage);
    LrxSetImageInfoFromString("BGR8", kWidth, kHeight, &out);
    out.Data = dst.data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ApplyColorCorrectionMatrix(in, out, kMatrix));
    }
    Report(state, dst.size());
}
BENCHMARK(BM_MatrixPathRgb8ToBgr8)->Unit(benchmark::kMillisecond);

// Debayer modes 3 and 4 to BGR8 (mode 2 runs the same chain with the four-tap filter).
template <bool (*Kernel)(const ColorContext&, uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t)>
void BM_YuvMode(benchmark::State& state)
{
    const std::vector<uint8_t> src = Source(kPixels);
    std::vector<uint8_t> dst(kPixels * 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Kernel(LibraryColorContext(), dst.data(), src.data(), kWidth, kHeight, 0));
    }
    Report(state, dst.size());
}
BENCHMARK_TEMPLATE(BM_YuvMode, DebayerYuv422Raw8ToBgr8)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_YuvMode, DebayerLcaaVRaw8ToBgr8)->Unit(benchmark::kMillisecond);

} // namespace

// The benchmark executable gathers every *Benchmark.cpp of the library; a weak
// main lets another file of it define its own without a clash.
__attribute__((weak)) int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
