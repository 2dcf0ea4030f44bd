// Every conversion LrxImageTransform accepts without parameters, source format
// by destination format, on a 4096 x 3000 image beside a memcpy of the bytes
// it writes (MemcpyReference.h): the kernels the hand-picked benchmarks leave
// out show up here too. One Bayer pattern (RG) stands for all four, and one
// format per layout and depth for its other names. Registered at start-up;
// run with --benchmark_filter=Sweep/ (a few minutes for the whole table).
#include "MemcpyReference.h"
#include "PixelFormats.h"

#include <LrxImageTransform.h>

#include <benchmark/benchmark.h>

#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace lrx::imgtf {
namespace {

constexpr uint32_t kWidth = 4096;
constexpr uint32_t kHeight = 3000;

bool IsBayer(uint32_t layout)
{
    return layout == LrxPixelLayoutRaw || layout == LrxPixelLayoutRawPacked || layout == LrxPixelLayoutRawLsbPacked;
}

bool IsDestinationLayout(uint32_t layout)
{
    switch (layout) {
    case LrxPixelLayoutMono:
    case LrxPixelLayoutRgb:
    case LrxPixelLayoutBgr:
    case LrxPixelLayoutRgba:
    case LrxPixelLayoutBgra:
    case LrxPixelLayoutYuv422:
        return true;
    default:
        return false;
    }
}

std::string NameOf(const PixelFormatEntry& entry)
{
    if (entry.name != nullptr)
        return entry.name;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", entry.code);
    return hex;
}

// The formats of the table less the other names of one layout and depth.
std::vector<const PixelFormatEntry*> DistinctFormats(bool destinations)
{
    std::vector<const PixelFormatEntry*> formats;
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> seen;
    for (const PixelFormatEntry* e = PixelFormatTableBegin(); e != PixelFormatTableEnd(); ++e) {
        if (IsBayer(e->layout) && e->bayerPattern != LrxBayerPatternRG)
            continue;
        if (destinations && !IsDestinationLayout(e->layout))
            continue;
        if (seen.insert({e->layout, BitsPerPixelOfCode(e->code), e->bitsUsed}).second)
            formats.push_back(e);
    }
    return formats;
}

size_t ImageBytes(const LrxImage& image)
{
    const LrxImageInfo& info = image.ImageInfo;
    return size_t{info.Stride} * info.Height * info.PixelInfo.BitsPerPixel / 8;
}

bool Describe(uint32_t code, uint32_t width, uint32_t height, LrxImage* image)
{
    *image = LrxImage{};
    image->Size = sizeof(LrxImage);
    return LrxSetImageInfoFromPixelFormat(code, width, height, image) == LrxErrorSuccess;
}

// Whether the library converts source to destination, tried on a small image.
bool Converts(uint32_t source, uint32_t destination)
{
    LrxImage in, out;
    if (!Describe(source, 16, 8, &in) || !Describe(destination, 16, 8, &out))
        return false;
    std::vector<uint8_t> from(ImageBytes(in)), to(ImageBytes(out));
    in.Data = from.data();
    out.Data = to.data();
    return LrxImageTransform(&in, &out, nullptr, 0) == LrxErrorSuccess;
}

void Sweep(benchmark::State& state, uint32_t source, uint32_t destination)
{
    LrxImage in, out;
    if (!Describe(source, kWidth, kHeight, &in) || !Describe(destination, kWidth, kHeight, &out)) {
        state.SkipWithError("format not described");
        return;
    }
    std::vector<uint8_t> from(ImageBytes(in)), to(ImageBytes(out));
    std::mt19937 random(42);
    for (uint8_t& b : from)
        b = static_cast<uint8_t>(random());
    in.Data = from.data();
    out.Data = to.data();
    LrxErrorType result = LrxErrorSuccess;
    bench::TimeBesideMemcpy(state, to.size(), [&] {
        result = LrxImageTransform(&in, &out, nullptr, 0);
        benchmark::DoNotOptimize(to.data());
    });
    if (result != LrxErrorSuccess)
        state.SkipWithError("conversion failed");
}

bool RegisterSweep()
{
    const auto destinations = DistinctFormats(true);
    for (const PixelFormatEntry* source : DistinctFormats(false)) {
        for (const PixelFormatEntry* destination : destinations) {
            if (!Converts(source->code, destination->code))
                continue;
            const std::string name = "Sweep/" + NameOf(*source) + "/" + NameOf(*destination);
            benchmark::RegisterBenchmark(name.c_str(), Sweep, source->code, destination->code)
                ->Apply(bench::BesideMemcpy)
                ->MinTime(0.2);
        }
    }
    return true;
}

const bool registered = RegisterSweep();

} // namespace
} // namespace lrx::imgtf
