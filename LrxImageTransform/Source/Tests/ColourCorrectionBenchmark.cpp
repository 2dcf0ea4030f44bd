// Colour-corrected demosaicing on a 4096 x 3000 image, one thread, buffers
// allocated once. Each kernel runs beside a memcpy of the same output bytes
// (MemcpyReference.h), its reference in the same run.
#include "ColourCorrectionKernels.h"
#include "ColourCorrectionPath.h"
#include "DestinationCode.h"
#include "MemcpyReference.h"
#include "VectorTargets.h"

#include <benchmark/benchmark.h>

#if LRX_IMGTF_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <vector>

using namespace lrx::imgtf;

namespace {

constexpr uint32_t kWidth = 4096;
constexpr uint32_t kHeight = 3000;
// One factor is widened to size_t before the multiplication, so the buffer sizes derived from it
// are computed in size_t too: 12288000 pixels, hence 36864000 bytes for three 8-bit channels.
constexpr size_t kPixels = size_t{kWidth} * kHeight;

// Each row sums to 1, so grey input stays close to grey, while the negative entries drive strong
// colours into both clamps: red 255 with green and blue 0 gives 408 for red, cut to 255, and a
// negative green, cut to 0.
const float kMatrix[9] = {1.6f, -0.4f, -0.2f, -0.3f, 1.5f, -0.2f, -0.1f, -0.5f, 1.6f};

// Called outside the timed lambdas, so converting the float entries to fixed point does not count
// towards the kernels' figures.
FixedPointColorMatrix Matrix()
{
    FixedPointColorMatrix m{};
    MakeFixedPointColorMatrix(kMatrix, kColorMatrixTagOther, &m);
    return m;
}

// A linear congruential generator with a fixed seed, so each run sees the same bytes. The state
// wraps modulo 2^32, which is well defined for uint32_t. The top byte is taken because the low
// bits of such a generator repeat quickly: multiplier and increment are both odd, so the lowest
// bit merely alternates. The first state after the seed is 87628868, whose top byte is 5.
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

// The pattern the other kernel benchmarks repeat: source, destination and matrix are made first,
// and only the lambda's body is handed over for timing. The byte count passed along must be the
// size of the output, since the memcpy reference is measured on that amount.
void BM_MatrixRaw8ToRgb8(benchmark::State& state)
{
    const std::vector<uint8_t> src = Source(kPixels);
    std::vector<uint8_t> dst(kPixels * 3);
    const FixedPointColorMatrix m = Matrix();
    bench::TimeBesideMemcpy(state, dst.size(), [&] {
        ApplyColorCorrectionMatrixRaw8ToRgb8(dst.data(), src.data(), kWidth, kHeight, 0, m);
        benchmark::DoNotOptimize(dst.data());
    });
}
BENCHMARK(BM_MatrixRaw8ToRgb8)->Apply(bench::BesideMemcpy);

void BM_MatrixRaw8ToMono8(benchmark::State& state)
{
    const std::vector<uint8_t> src = Source(kPixels);
    std::vector<uint8_t> dst(kPixels);
    const FixedPointColorMatrix m = Matrix();
    bench::TimeBesideMemcpy(state, dst.size(), [&] {
        DebayerRaw8ToMono8Matrix_2x2(dst.data(), src.data(), kWidth, kHeight, 0, m);
        benchmark::DoNotOptimize(dst.data());
    });
}
BENCHMARK(BM_MatrixRaw8ToMono8)->Apply(bench::BesideMemcpy);

// The two above with the 128-bit rows only, beside the wider ones.
void BM_MatrixRaw8ToRgb8At128Bits(benchmark::State& state)
{
    // The cap has to be a named object: it must last through the nested benchmark call, and an
    // unnamed temporary would be gone at the end of its own statement.
    const ScopedVectorCap cap(VectorLevel::Sse41);
    BM_MatrixRaw8ToRgb8(state);
}
BENCHMARK(BM_MatrixRaw8ToRgb8At128Bits)->Apply(bench::BesideMemcpy);

void BM_MatrixRaw8ToMono8At128Bits(benchmark::State& state)
{
    const ScopedVectorCap cap(VectorLevel::Sse41);
    BM_MatrixRaw8ToMono8(state);
}
BENCHMARK(BM_MatrixRaw8ToMono8At128Bits)->Apply(bench::BesideMemcpy);

// The grey target also has 512-bit rows; here the 256-bit ones alone.
void BM_MatrixRaw8ToMono8At256Bits(benchmark::State& state)
{
    const ScopedVectorCap cap(VectorLevel::Avx2);
    BM_MatrixRaw8ToMono8(state);
}
BENCHMARK(BM_MatrixRaw8ToMono8At256Bits)->Apply(bench::BesideMemcpy);

void BM_MatrixRaw12PackedToBgr8(benchmark::State& state)
{
    // Packed 12-bit data holds two samples in three bytes, so the 12288000 pixels take 18432000
    // bytes.
    const std::vector<uint8_t> src = Source(kPixels * 3 / 2);
    std::vector<uint8_t> dst(kPixels * 3);
    const FixedPointColorMatrix m = Matrix();
    bench::TimeBesideMemcpy(state, dst.size(), [&] {
        ApplyColorCorrectionMatrixRaw12PackedToBgr8(dst.data(), src.data(), kWidth, kHeight, 0, m);
        benchmark::DoNotOptimize(dst.data());
    });
}
BENCHMARK(BM_MatrixRaw12PackedToBgr8)->Apply(bench::BesideMemcpy);

void BM_MatrixRaw16Lsb12ToBgr12(benchmark::State& state)
{
    const std::vector<uint8_t> src = Source(kPixels * 2);
    std::vector<uint8_t> dst(kPixels * 6);
    const FixedPointColorMatrix m = Matrix();
    bench::TimeBesideMemcpy(state, dst.size(), [&] {
        // The braces say little-endian words with a shift of 4, which moves a 12-bit sample at the
        // low end of its word up to 16-bit scale (4095 becomes 65520).
        ApplyColorCorrectionMatrixRaw16ToBgr12(dst.data(), src.data(), kWidth, kHeight, 0, m, {false, 4});
        benchmark::DoNotOptimize(dst.data());
    });
}
BENCHMARK(BM_MatrixRaw16Lsb12ToBgr12)->Apply(bench::BesideMemcpy);

void BM_MatrixRaw16ToBgr16(benchmark::State& state)
{
    const std::vector<uint8_t> src = Source(kPixels * 2);
    std::vector<uint8_t> dst(kPixels * 6);
    const FixedPointColorMatrix m = Matrix();
    bench::TimeBesideMemcpy(state, dst.size(), [&] {
        DebayerRaw16ToBgr16Matrix_2x2(dst.data(), src.data(), kWidth, kHeight, 0, m, {false, 4}, 4);
        benchmark::DoNotOptimize(dst.data());
    });
}
BENCHMARK(BM_MatrixRaw16ToBgr16)->Apply(bench::BesideMemcpy);

#if LRX_IMGTF_HAVE_OPENCV
// The same conversions with OpenCV: bilinear demosaicing, then the matrix as a
// per-pixel transform (PFNC BayerRG is OpenCV's BayerBG).
cv::Matx33f OpenCvMatrix()
{
    // The setting belongs to the whole process, so it has to be made before the timed calls; both
    // OpenCV benchmarks fetch their matrix through here first.
    cv::setNumThreads(1); // compare one thread with one thread
    return cv::Matx33f(kMatrix);
}

void BM_OpenCvRaw8ToRgb8WithMatrix(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = Source(kPixels);
    // cv::Mat wraps the vector's memory without copying or owning it, so bytes must outlive src.
    // The cast is needed because the constructor takes a non-const pointer; src is only read.
    const cv::Mat src(kHeight, kWidth, CV_8UC1, const_cast<uint8_t*>(bytes.data()));
    // Both destinations already have the size and type that cvtColor and transform ask for, so
    // OpenCV reuses their memory and the timed loop does not allocate.
    cv::Mat rgb(kHeight, kWidth, CV_8UC3), out(kHeight, kWidth, CV_8UC3);
    const cv::Matx33f m = OpenCvMatrix();
    bench::TimeBesideMemcpy(state, kPixels * 3, [&] {
        cv::cvtColor(src, rgb, cv::COLOR_BayerBG2RGB);
        cv::transform(rgb, out, m);
        benchmark::DoNotOptimize(out.data);
    });
}
BENCHMARK(BM_OpenCvRaw8ToRgb8WithMatrix)->Apply(bench::BesideMemcpy);

void BM_OpenCvRaw16ToBgr16WithMatrix(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = Source(kPixels * 2);
    const cv::Mat src(kHeight, kWidth, CV_16UC1, const_cast<uint8_t*>(bytes.data()));
    cv::Mat bgr(kHeight, kWidth, CV_16UC3), out(kHeight, kWidth, CV_16UC3);
    const cv::Matx33f m = OpenCvMatrix();
    bench::TimeBesideMemcpy(state, kPixels * 6, [&] {
        cv::cvtColor(src, bgr, cv::COLOR_BayerBG2BGR);
        cv::transform(bgr, out, m);
        benchmark::DoNotOptimize(out.data);
    });
}
BENCHMARK(BM_OpenCvRaw16ToBgr16WithMatrix)->Apply(bench::BesideMemcpy);
#endif

// The whole path from records, RGB8 source to BGR8 (the inline conversion).
void BM_MatrixPathRgb8ToBgr8(benchmark::State& state)
{
    std::vector<uint8_t> src = Source(kPixels * 3);
    std::vector<uint8_t> dst(kPixels * 3);
    LrxImage in{};
    in.Size = sizeof(LrxImage);
    LrxSetImageInfoFromString("RGB8", kWidth, kHeight, &in);
    // The record only points at the vector, which therefore has to stay alive and must not be
    // resized while the record is in use.
    in.Data = src.data();
    LrxImage out{};
    out.Size = sizeof(LrxImage);
    LrxSetImageInfoFromString("BGR8", kWidth, kHeight, &out);
    out.Data = dst.data();
    bench::TimeBesideMemcpy(state, dst.size(), [&] {
        // Unlike the kernel benchmarks, this passes the float matrix and the two image records, so
        // whatever the path does on each call before it reaches the pixels is timed as well.
        benchmark::DoNotOptimize(ApplyColorCorrectionMatrix(in, out, kMatrix));
    });
}
BENCHMARK(BM_MatrixPathRgb8ToBgr8)->Apply(bench::BesideMemcpy);

void BM_MatrixPathRgb8ToBgr8At128Bits(benchmark::State& state)
{
    const ScopedVectorCap cap(VectorLevel::Sse41);
    BM_MatrixPathRgb8ToBgr8(state);
}
BENCHMARK(BM_MatrixPathRgb8ToBgr8At128Bits)->Apply(bench::BesideMemcpy);

} // namespace

// The benchmark executable gathers every *Benchmark.cpp of the library; a weak
// main lets another file of it define its own without a clash.
__attribute__((weak)) int main(int argc, char** argv)
{
    // Initialize removes the flags it recognises from argv. Whatever is left is unknown, and the
    // check that follows ends the program with 1 before any benchmark has run.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
