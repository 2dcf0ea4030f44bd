// Converters on a 4096 x 3000 image, one thread, buffers allocated once. Each
// kernel runs beside a memcpy of the same output bytes (MemcpyReference.h)
// and, where OpenCV has the conversion, beside OpenCV's, so the comparison
// holds on a noisy machine. The executable's main comes from the demosaicing
// benchmark.
#include "DestinationCode.h"
#include "MemcpyReference.h"
#include "MonoDepthConversion.h"
#include "PixelConverters.h"
#include "YuvConverters.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

#ifdef LRX_IMGTF_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace lrx::imgtf {
namespace {

// The image size shared by all benchmarks. 4096 x 3000 is 12,288,000 pixels, a multiple of 8, so
// the 10-bit and 12-bit packed sources also come to whole bytes.
constexpr int kWidth = 4096;
constexpr int kHeight = 3000;
constexpr size_t kPixels = size_t{kWidth} * kHeight;

// Builds the source before timing starts, so generating it is not measured.
std::vector<uint8_t> RandomBytes(size_t n)
{
    std::vector<uint8_t> bytes(n);
    // The fixed seed gives the same bytes on every run, which keeps data-dependent cost equal
    // between runs.
    std::mt19937 random(42);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

// A converter of the (dst, src, pixelCount, code) family, its source holding
// sourceBitsPerPixel bits per pixel.
void Converter(benchmark::State& state, LrxErrorType (*convert)(uint8_t*, const uint8_t*, size_t, uint32_t),
               size_t sourceBitsPerPixel, uint32_t code)
{
    // Multiplies before dividing: 12 / 8 on its own would truncate to 1 byte per pixel, while this
    // gives 18,432,000 bytes for a 12-bit source.
    const auto src = RandomBytes(kPixels * sourceBitsPerPixel / 8);
    // One figure sizes both the destination and the memcpy reference, so the two move the same
    // amount of output; three bytes per pixel make 36,864,000.
    const size_t outputBytes = kPixels * DestinationBytesPerPixel(code);
    std::vector<uint8_t> dst(outputBytes);
    bench::TimeBesideMemcpy(state, outputBytes,
                            [&] { benchmark::DoNotOptimize(convert(dst.data(), src.data(), kPixels, code)); });
}

// The YUV converters also take the sample order.
void YuvConverter(benchmark::State& state,
                  LrxErrorType (*convert)(uint8_t*, const uint8_t*, size_t, int32_t, uint32_t),
                  size_t sourceBitsPerPixel, int32_t order, uint32_t code)
{
    const auto src = RandomBytes(kPixels * sourceBitsPerPixel / 8);
    const size_t outputBytes = kPixels * DestinationBytesPerPixel(code);
    std::vector<uint8_t> dst(outputBytes);
    // The order goes before the destination code. Both are integers that convert into each other,
    // so swapping them would still compile.
    bench::TimeBesideMemcpy(state, outputBytes, [&] {
        benchmark::DoNotOptimize(convert(dst.data(), src.data(), kPixels, order, code));
    });
}

// Mono words of any layout (here big-endian 16-bit), shift 0.
void MonoWordsKernel(benchmark::State& state, bool (*kernel)(uint8_t*, const uint8_t*, size_t, uint32_t),
                     uint32_t code)
{
    // Two bytes per pixel whatever the byte order, which is why these registrations pass no source
    // depth.
    const auto src = RandomBytes(kPixels * 2);
    // The kernel never receives the code; it only sizes the output here. It must therefore name
    // the layout the kernel really writes, or the buffer and the memcpy reference would be the
    // wrong size.
    const size_t outputBytes = kPixels * DestinationBytesPerPixel(code);
    std::vector<uint8_t> dst(outputBytes);
    bench::TimeBesideMemcpy(state, outputBytes,
                            [&] { benchmark::DoNotOptimize(kernel(dst.data(), src.data(), kPixels, 0)); });
}

// The arguments after the case name are forwarded behind the state. The number is the source's
// bits per pixel and has to agree with the converter, because the source buffer is sized from it.
BENCHMARK_CAPTURE(Converter, Rgb8ToMono8, ConvertRgb8, 24, kDestMono8)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Converter, Rgb8ToMono8Rec709, ConvertRgb8, 24, kDestMono8Rec709)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Converter, Rgb8ToBgr8, ConvertRgb8, 24, kDestBgr8)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Converter, Rgb8ToBgra8, ConvertRgb8, 24, kDestBgra8)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Converter, Bgra8ToMono8, ConvertBgra8, 32, kDestMono8)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Converter, Bgra8ToRgb8, ConvertBgra8, 32, kDestRgb8)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Converter, Mono8ToBgr8, ConvertMono8, 8, kDestBgr8)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Converter, Mono8ToYuv422, ConvertMono8, 8, kDestYuv422)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Converter, Mono16ToMono8, ConvertMono16, 16, kDestMono8)->Apply(bench::BesideMemcpy);
// 16 bits, not 12: each unpacked Mono12 sample occupies a two-byte word, unlike in the packed
// cases below.
BENCHMARK_CAPTURE(Converter, Mono12ToBgr12, ConvertMono12, 16, kDestBgr12)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Converter, Mono12PackedToMono8, ConvertMono12Packed, 12, kDestMono8)
    ->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Converter, Mono12PackedToMono12, ConvertMono12Packed, 12, kDestMono12)
    ->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Converter, Mono12pToMono8, ConvertMono12p, 12, kDestMono8)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Converter, Mono12pToMono12, ConvertMono12p, 12, kDestMono12)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Converter, Mono12pToBgr8, ConvertMono12p, 12, kDestBgr8)->Apply(bench::BesideMemcpy);
// 10 bits per pixel make a source of 15,360,000 bytes.
BENCHMARK_CAPTURE(Converter, Mono10pToMono8, ConvertMono10p, 10, kDestMono8)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Converter, Mono10pToMono10, ConvertMono10p, 10, kDestMono10)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(MonoWordsKernel, Mono16BigEndianToMono8, ConvertMono16BigEndianToMono8, kDestMono8)
    ->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(MonoWordsKernel, Mono16BigEndianToBgr16, ConvertMono16BigEndianToBgr16, kDestBgr16)
    ->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(YuvConverter, Uyvy8ToRgb8, ConvertYuv422, 16, kYuv422Uyvy, kDestRgb8)
    ->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(YuvConverter, Yuyv8ToMono8, ConvertYuv422, 16, kYuv422Yuyv, kDestMono8)
    ->Apply(bench::BesideMemcpy);
// 4:1:1 stores four luma and two chroma bytes for every four pixels, hence 12 bits per pixel on
// average.
BENCHMARK_CAPTURE(YuvConverter, Yuv411ToBgr8, ConvertYuv411, 12, kYuv411Uyyvyy, kDestBgr8)
    ->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(YuvConverter, Yuv444ToBgr8, ConvertYuv444, 24, kYuv444Yuv, kDestBgr8)
    ->Apply(bench::BesideMemcpy);

#ifdef LRX_IMGTF_HAVE_OPENCV
// Registered under the same case names as the converters it is compared with, so the results pair
// up by name.
void OpenCvConversion(benchmark::State& state, int sourceType, int targetType, int code)
{
    const auto bytes = RandomBytes(kPixels * static_cast<size_t>(CV_ELEM_SIZE(sourceType)));
    // The Mat wraps the vector's memory without copying it, so the vector has to outlive the
    // timing. The constructor takes a non-const pointer, hence the cast; cvtColor only reads its
    // source.
    const cv::Mat src(kHeight, kWidth, sourceType, const_cast<uint8_t*>(bytes.data()));
    // Allocated with the size and type cvtColor will produce. It then reuses this buffer; a
    // targetType that did not match the conversion would cause a reallocation inside the timed
    // code.
    cv::Mat dst(kHeight, kWidth, targetType);
    // Keeps OpenCV to one thread, like the converters it stands beside. The setting is global to
    // the process, not local to this benchmark.
    cv::setNumThreads(1);
    bench::TimeBesideMemcpy(state, dst.total() * dst.elemSize(), [&] {
        cv::cvtColor(src, dst, code);
        benchmark::DoNotOptimize(dst.data);
    });
}

BENCHMARK_CAPTURE(OpenCvConversion, Rgb8ToMono8, CV_8UC3, CV_8UC1, cv::COLOR_RGB2GRAY)
    ->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(OpenCvConversion, Rgb8ToBgr8, CV_8UC3, CV_8UC3, cv::COLOR_RGB2BGR)->Apply(bench::BesideMemcpy);
// UYVY holds two bytes per pixel, so the source is a two-channel 8-bit image.
BENCHMARK_CAPTURE(OpenCvConversion, Uyvy8ToRgb8, CV_8UC2, CV_8UC3, cv::COLOR_YUV2RGB_UYVY)
    ->Apply(bench::BesideMemcpy);
#endif

} // namespace
} // namespace lrx::imgtf
