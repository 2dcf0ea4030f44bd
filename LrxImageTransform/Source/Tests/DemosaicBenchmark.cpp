// Demosaicing kernels on a 4096x3000 image, one thread, output allocated once,
// each beside a memcpy of the same output bytes (MemcpyReference.h) and, for
// the bilinear kernels, beside OpenCV's conversion of the same image (when
// installed), so that one run gives the ratios.
#include "Demosaic10Packed2x2.h"
#include "Demosaic12Packed2x2.h"
#include "Demosaic12p2x2.h"
#include "DemosaicDispatch.h"
#include "DestinationCode.h"
#include "MemcpyReference.h"
#include "VectorTargets.h"

#include <benchmark/benchmark.h>

#if defined(LRX_IMGTF_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <functional>
#include <random>
#include <vector>

using namespace lrx::imgtf;

namespace {

constexpr uint32_t kWidth = 4096, kHeight = 3000;
// 12,288,000 pixels. The cast makes this product, and later ones such as kPixels * bitsPerPixel,
// size_t arithmetic.
constexpr size_t kPixels = size_t(kWidth) * kHeight;

// Random bytes for a source of bitsPerPixel bits per pixel.
const std::vector<uint8_t>& Source(size_t bitsPerPixel)
{
    // Indexed by depth, so bitsPerPixel must not exceed 32. An image is made on first request and
    // kept until the program ends, so benchmarks of one depth share it and the returned reference
    // stays valid.
    static std::vector<uint8_t> images[33];
    std::vector<uint8_t>& image = images[bitsPerPixel];
    if (image.empty()) {
        // Seeding with the depth gives the same bytes on each run, whichever benchmark asks first.
        std::mt19937 engine{static_cast<uint32_t>(bitsPerPixel)};
        // At 10 bits per pixel this is 12,288,000 * 10 / 8 = 15,360,000 bytes.
        image.resize(kPixels * bitsPerPixel / 8);
        for (auto& b : image)
            b = uint8_t(engine());
    }
    return image;
}

using Raw8Entry = LrxErrorType (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);
using PackedEntry = LrxErrorType (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

void Run(benchmark::State& state, uint32_t code, size_t sourceBits,
         const std::function<LrxErrorType(uint8_t*, const uint8_t*)>& kernel)
{
    // Fetched before the timed part, so making the random image is never measured.
    const std::vector<uint8_t>& src = Source(sourceBits);
    // The size follows from code, so the kernel passed in has to write that same destination
    // format; a wider one would run past the end.
    std::vector<uint8_t> out(kPixels * DestinationBytesPerPixel(code));
    bench::TimeBesideMemcpy(state, out.size(), [&] {
        // A refused call does no demosaicing and would look very fast, so the run is marked as an
        // error instead.
        if (kernel(out.data(), src.data()) != LrxErrorSuccess)
            state.SkipWithError("kernel refused the call");
        // Makes the output count as used, so the compiler can't drop the writes.
        benchmark::DoNotOptimize(out.data());
    });
}

// 8-bit Bayer sources, by debayer mode.
void Raw8(benchmark::State& state, Raw8Entry entry, uint32_t code)
{
    // The final 0 is the Bayer word, RGGB. The same code goes to Run for the buffer size and to
    // entry for the format.
    Run(state, code, 8, [&](uint8_t* d, const uint8_t* s) { return entry(d, s, kWidth, kHeight, code, 0); });
}

// 16-bit Bayer words holding bitsUsed bits at the low end, or big-endian 16-bit words.
void Raw16(benchmark::State& state, uint32_t code, bool bigEndian, uint32_t bitsUsed = 12)
{
    // Only the DebayerRaw16_2x2 branch receives layout, so bitsUsed has no effect on a big-endian
    // run.
    const WordLayout layout{0, 1, bigEndian ? 16u : bitsUsed, bigEndian ? 1u : 0u, 0};
    Run(state, code, 16, [&](uint8_t* d, const uint8_t* s) {
        return bigEndian ? DebayerRaw16BigEndian_2x2(d, s, kWidth, kHeight, code, 0)
                         : DebayerRaw16_2x2(d, s, kWidth, kHeight, code, layout);
    });
}

// The same without vector code: the per-pixel walk whole, as on a processor
// without SSSE3 (and as the row ends always run).
void Raw16Plain(benchmark::State& state, uint32_t code, bool bigEndian, uint32_t bitsUsed = 12)
{
    // The cap needs a name: an unnamed temporary would end at the semicolon, before Raw16 ran.
    const ScopedVectorCap plain(VectorLevel::Plain);
    Raw16(state, code, bigEndian, bitsUsed);
}

// Packed Bayer sources of usedBits bits per pixel.
void Packed(benchmark::State& state, PackedEntry entry, uint32_t usedBits, uint32_t code)
{
    // Here usedBits also serves as the stored bits per pixel. That fits packings without padding;
    // a padded source would need its size passed separately.
    Run(state, code, usedBits,
        [&](uint8_t* d, const uint8_t* s) { return entry(d, s, kWidth, kHeight, code, 0, usedBits); });
}

// The rows that have a 512-bit form, capped at AVX2: what the Avx512 level gains.
void Raw16At256Bits(benchmark::State& state, uint32_t code)
{
    const ScopedVectorCap cap(VectorLevel::Avx2);
    Raw16(state, code, false);
}

void Raw8At256Bits(benchmark::State& state, Raw8Entry entry, uint32_t code)
{
    const ScopedVectorCap cap(VectorLevel::Avx2);
    Raw8(state, entry, code);
}

void PackedAt256Bits(benchmark::State& state, PackedEntry entry, uint32_t usedBits, uint32_t code)
{
    const ScopedVectorCap cap(VectorLevel::Avx2);
    Packed(state, entry, usedBits, code);
}

// The tokens are pasted before kDest names are expanded, so the first row below is reported as
// Raw8/2x2_kDestBgr8.
#define RAW8(mode, entry, code) BENCHMARK_CAPTURE(Raw8, mode##_##code, entry, code)->Apply(bench::BesideMemcpy)
RAW8(2x2, DebayerRaw8_2x2, kDestBgr8);
RAW8(2x2, DebayerRaw8_2x2, kDestMono8);
RAW8(2x2, DebayerRaw8_2x2, kDestRgba8);
RAW8(2x2, DebayerRaw8_2x2, kDestYuv422);
RAW8(3x3, DebayerRaw8_3x3, kDestBgr8);
RAW8(3x3, DebayerRaw8_3x3, kDestMono8);
RAW8(Lcaa, DebayerRaw8_Lcaa, kDestBgr8);
RAW8(Lcaa, DebayerRaw8_Lcaa, kDestMono8);
RAW8(LcaaV, DebayerRaw8_LcaaV, kDestBgr8);
RAW8(LcaaV, DebayerRaw8_LcaaV, kDestMono8);
// Yuv422 is a debayer mode in these rows, whereas kDestYuv422 above is a destination format.
RAW8(Yuv422, DebayerRaw8_Yuv422, kDestBgr8);
RAW8(Yuv422, DebayerRaw8_Yuv422, kDestRgba8);
RAW8(Yuv422, DebayerRaw8_Yuv422, kDestMono8);
#undef RAW8
// The capped rows repeat the names of their uncapped twins, such as 3x3_kDestMono8, so that the
// two results can be paired.
BENCHMARK_CAPTURE(Raw8At256Bits, 3x3_kDestMono8, DebayerRaw8_3x3, kDestMono8)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Raw8At256Bits, Lcaa_kDestMono8, DebayerRaw8_Lcaa, kDestMono8)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Raw8At256Bits, LcaaV_kDestMono8, DebayerRaw8_LcaaV, kDestMono8)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Raw8At256Bits, Yuv422_kDestMono8, DebayerRaw8_Yuv422, kDestMono8)->Apply(bench::BesideMemcpy);

// The explicit 16 replaces the default of 12 used bits, on which the other little-endian rows
// rely.
BENCHMARK_CAPTURE(Raw16, 16Bit_kDestBgr16, kDestBgr16, false, 16)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Raw16, 12Bit_kDestBgr12, kDestBgr12, false)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Raw16, 12Bit_kDestBgr8, kDestBgr8, false)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Raw16, 12Bit_kDestMono8, kDestMono8, false)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Raw16, BigEndian_kDestBgr8, kDestBgr8, true)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Raw16, BigEndian_kDestMono16, kDestMono16, true)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Raw16At256Bits, 12Bit_kDestMono8, kDestMono8)->Apply(bench::BesideMemcpy);
// Each Raw16Plain row has the name and arguments of a Raw16 row above, so the ratio of the two is
// the gain from vector code.
BENCHMARK_CAPTURE(Raw16Plain, 12Bit_kDestBgr12, kDestBgr12, false)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Raw16Plain, 12Bit_kDestBgr8, kDestBgr8, false)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(Raw16Plain, BigEndian_kDestMono16, kDestMono16, true)->Apply(bench::BesideMemcpy);

// The value of bits sizes the source as well as reaching the entry, so it must be the packing's
// stored depth: 12 for 12Packed and 12p, 10 for 10p.
#define PACKED(name, entry, bits, code)                                                                      \
    BENCHMARK_CAPTURE(Packed, name##_##code, entry, bits, code)->Apply(bench::BesideMemcpy)
PACKED(12Packed, DebayerRaw12Packed_2x2, 12, kDestBgr8);
PACKED(12Packed, DebayerRaw12Packed_2x2, 12, kDestMono8);
PACKED(12Packed, DebayerRaw12Packed_2x2, 12, kDestBgr12);
PACKED(12p, DebayerRaw12p_2x2, 12, kDestBgr8);
PACKED(12p, DebayerRaw12p_2x2, 12, kDestMono8);
PACKED(12p, DebayerRaw12p_2x2, 12, kDestBgr12);
PACKED(12p, DebayerRaw12p_2x2, 12, kDestMono12);
PACKED(10p, DebayerRaw10Packed_2x2, 10, kDestBgr8);
PACKED(10p, DebayerRaw10Packed_2x2, 10, kDestMono8);
PACKED(10p, DebayerRaw10Packed_2x2, 10, kDestRgba10);
PACKED(12Packed, DebayerRaw12Packed_2x2, 12, kDestRgba8);
PACKED(12p, DebayerRaw12p_2x2, 12, kDestRgba8);
PACKED(10p, DebayerRaw10Packed_2x2, 10, kDestRgba8);
BENCHMARK_CAPTURE(PackedAt256Bits, 12Packed_kDestMono8, DebayerRaw12Packed_2x2, 12, kDestMono8)
    ->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(PackedAt256Bits, 12p_kDestMono8, DebayerRaw12p_2x2, 12, kDestMono8)
    ->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(PackedAt256Bits, 10p_kDestMono8, DebayerRaw10Packed_2x2, 10, kDestMono8)
    ->Apply(bench::BesideMemcpy);
#undef PACKED

#if defined(LRX_IMGTF_HAVE_OPENCV)
// PFNC BayerRG is OpenCV's BayerBG; the default Bayer method is bilinear.
void OpenCvBayer(benchmark::State& state, int sourceType, int targetType, int code)
{
    // Zero makes OpenCV run its loops in the calling thread, in keeping with the single-threaded
    // kernels.
    cv::setNumThreads(0);
    // CV_8UC1 asks for 8 bits and CV_16UC1 for 16, so OpenCV converts the very images that Raw8
    // and Raw16 use.
    const std::vector<uint8_t>& bytes = Source(size_t(CV_ELEM_SIZE(sourceType)) * 8);
    // This Mat constructor wraps the shared image without copying and takes a non-const pointer,
    // hence the cast; cvtColor only reads its source.
    const cv::Mat src(int(kHeight), int(kWidth), sourceType, const_cast<uint8_t*>(bytes.data()));
    // It already has the size and type that cvtColor produces, so the conversion reuses this
    // buffer and no allocation enters the timing.
    cv::Mat out(int(kHeight), int(kWidth), targetType);
    bench::TimeBesideMemcpy(state, out.total() * out.elemSize(), [&] {
        cv::cvtColor(src, out, code);
        benchmark::DoNotOptimize(out.data);
    });
}

BENCHMARK_CAPTURE(OpenCvBayer, Rg8ToBgr8, CV_8UC1, CV_8UC3, cv::COLOR_BayerBG2BGR)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(OpenCvBayer, Rg8ToGray, CV_8UC1, CV_8UC1, cv::COLOR_BayerBG2GRAY)->Apply(bench::BesideMemcpy);
BENCHMARK_CAPTURE(OpenCvBayer, Rg16ToBgr16, CV_16UC1, CV_16UC3, cv::COLOR_BayerBG2BGR)
    ->Apply(bench::BesideMemcpy);
#endif

} // namespace

// Stands outside the unnamed namespace because it defines main.
BENCHMARK_MAIN();
