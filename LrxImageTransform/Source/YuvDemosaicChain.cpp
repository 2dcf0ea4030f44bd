#include "YuvDemosaicChain.h"

#include "Bayer2x2Walk.h"

#include <algorithm>
#include <memory>
#include <new>

namespace lrx::imgtf {

namespace {

inline void PutPair(uint8_t* out, const uint8_t* first, uint32_t u, uint32_t v)
{
    out[0] = static_cast<uint8_t>(u);
    out[1] = first[0];
    out[2] = static_cast<uint8_t>(v);
    out[3] = first[3];
}

} // namespace

void DebayerRaw8ToYuv444Buffer_2x2(uint8_t* yuv, const uint8_t* src, uint32_t width, uint32_t height,
                                   uint32_t pattern)
{
    Walk2x2With<LastColumn::Copy>(
        yuv, Bytes8Source{src}, width, height, pattern,
        StageOf<3>([](uint8_t* p, uint32_t red, uint32_t green1, uint32_t green2, uint32_t blue) {
            const auto r = static_cast<int32_t>(red), b = static_cast<int32_t>(blue);
            const auto g = static_cast<int32_t>((green1 + green2) >> 1);
            // The chroma terms lie in -128..127, so no clamping is needed.
            p[0] = static_cast<uint8_t>((77 * r + 150 * g + 29 * b) >> 8);
            p[1] = static_cast<uint8_t>(((128 * b - 43 * r - 85 * g) >> 8) + 128);
            p[2] = static_cast<uint8_t>(((128 * r - 21 * b - 107 * g) >> 8) + 128);
        }));
}

void Yuv444ToYuv422_2Tap(uint8_t* uyvy, const uint8_t* yuvImage, uint32_t width, uint32_t firstRow,
                         uint32_t rows)
{
    const uint8_t* in = yuvImage + size_t{firstRow} * width * 3;
    const size_t pairs = size_t{rows} * (width / 2);
    for (size_t p = 0; p < pairs; ++p, in += 6, uyvy += 4) {
        PutPair(uyvy, in, (in[1] + in[4]) >> 1, (in[2] + in[5]) >> 1);
    }
}

void Yuv444ToYuv422_4Tap(uint8_t* uyvy, const uint8_t* yuvImage, uint32_t width, uint32_t firstRow,
                         uint32_t rows)
{
    const uint8_t* in = yuvImage + size_t{firstRow} * width * 3;
    const size_t pairs = size_t{rows} * (width / 2);
    if (pairs == 0) {
        return;
    }
    PutPair(uyvy, in, (in[1] + in[4]) >> 1, (in[2] + in[5]) >> 1);
    // The pair before the first pair of a row is the last pair of the row above.
    for (size_t p = 1; p < pairs; ++p) {
        const uint8_t* c = in + p * 6;
        PutPair(uyvy + p * 4, c, (c[-5] + c[-2] + c[1] + c[4]) >> 2, (c[-4] + c[-1] + c[2] + c[5]) >> 2);
    }
}

void Yuv444ToYuv422_8Tap(uint8_t* uyvy, const uint8_t* yuvImage, uint32_t width, uint32_t firstRow,
                         uint32_t rows)
{
    if (rows == 0) {
        return;
    }
    const ptrdiff_t w = width;
    const ptrdiff_t origin = ptrdiff_t{firstRow} * w; // absolute index of the call's pixel 0
    const size_t pairs = size_t{rows} * (width / 2);
    const size_t pairsAboveLastRow = size_t{rows - 1} * (width / 2);
    const size_t run2Start = pairsAboveLastRow > 0 ? pairsAboveLastRow - 1 : 0;
    const size_t run2End = std::min(pairs, run2Start + width / 2 - 1);

    // Chroma channel ch (1 U, 2 V) of the pixel at index i relative to the call.
    // The column before the image's first pixel reads as the first pixel.
    auto chroma = [&](ptrdiff_t i, int ch) -> uint32_t {
        ptrdiff_t absolute = origin + i;
        if (absolute < 0) {
            absolute = 0;
        }
        return yuvImage[absolute * 3 + ch];
    };
    // Four columns from the one before pair p to the one after it, `offset` pixels away.
    auto rowSum = [&](size_t p, ptrdiff_t offset, int ch) -> uint32_t {
        const ptrdiff_t first = ptrdiff_t(2 * p) - 1;
        // The term before the call's first pixel in its own row reads as that pixel.
        const ptrdiff_t before = (offset == 0 && first < 0) ? 0 : first + offset;
        return chroma(before, ch) + chroma(first + 1 + offset, ch) + chroma(first + 2 + offset, ch) +
               chroma(first + 3 + offset, ch);
    };

    const uint8_t* in = yuvImage + origin * 3;
    size_t p = 0;
    for (; p < run2Start && p < pairs; ++p) {
        const uint32_t u = (rowSum(p, 0, 1) + rowSum(p, w, 1) + 4) >> 3;
        const uint32_t v = (rowSum(p, 0, 2) + rowSum(p, w, 2) + 4) >> 3;
        PutPair(uyvy + p * 4, in + p * 6, u, v);
    }
    for (; p < run2End; ++p) {
        // Above the image's first row there is no row: the pair's own row stands in.
        const bool inFirstImageRow = origin + ptrdiff_t(2 * p) < w;
        const ptrdiff_t above = inFirstImageRow ? 0 : -w;
        const uint32_t u = (rowSum(p, 0, 1) + rowSum(p, above, 1) + 4) >> 3;
        const uint32_t v = (rowSum(p, 0, 2) + rowSum(p, above, 2) + 4) >> 3;
        PutPair(uyvy + p * 4, in + p * 6, u, v);
    }
    for (; p < pairs; ++p) {
        const uint8_t* c = in + p * 6;
        PutPair(uyvy + p * 4, c, c[1], c[2]);
    }
}

uint8_t* AllocateWorkBuffer(size_t bytes)
{
    return new (std::nothrow) uint8_t[bytes];
}

namespace {

// At least `bytes` bytes of the calling thread's work area, or null when it
// cannot grow that far (it is then left empty).
uint8_t* ThreadWorkArea(size_t bytes)
{
    struct Area
    {
        std::unique_ptr<uint8_t[]> data;
        size_t size = 0;
    };
    thread_local Area area;
    if (area.size < bytes) {
        area.data.reset();
        area.size = 0;
        area.data.reset(AllocateWorkBuffer(bytes));
        if (!area.data) {
            return nullptr;
        }
        area.size = bytes;
    }
    return area.data.get();
}

} // namespace

bool RunYuvDemosaicChain(const ColorContext& context, uint8_t* dst, const uint8_t* src, uint32_t width,
                         uint32_t height, uint32_t pattern, ChromaFilter filter, UyvyTargetConversion convert,
                         uint32_t bytesPerPixel, WorkBufferAllocator allocate)
{
    const size_t pixels = size_t{width} * height;
    std::unique_ptr<uint8_t[]> own;
    uint8_t* work = nullptr;
    if (allocate != nullptr) {
        own.reset(allocate(4 * pixels));
        work = own.get();
    } else {
        work = ThreadWorkArea(4 * pixels);
    }
    if (work == nullptr) {
        return false;
    }
    uint8_t* yuv = work;
    uint8_t* scratch = work + 3 * pixels;
    DebayerRaw8ToYuv444Buffer_2x2(yuv, src, width, height, pattern);
    const uint32_t halfRows = height / 2;
    const size_t halfPixels = pixels / 2;
    for (uint32_t half = 0; half < 2; ++half) {
        filter(scratch, yuv, width, half * halfRows, halfRows);
        (context.*convert)(dst + half * halfPixels * bytesPerPixel, scratch, halfPixels);
    }
    return true;
}

} // namespace lrx::imgtf
