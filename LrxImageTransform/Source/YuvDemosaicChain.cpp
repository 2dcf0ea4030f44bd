#include "YuvDemosaicChain.h"

#include "Bayer2x2Walk.h"
#include "BayerYuvRows.h"
#include "PixelSinks.h"
#include "VectorTargets.h"
#include "YuvDemosaicRowsAvx512.h"
#include "YuvGroups.h"

#include <algorithm>
#include <cstring>
#include <immintrin.h>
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

// The whole-image chain, for a filter the strip path does not know.
bool RunWholeImage(const ColorContext& context, uint8_t* dst, const uint8_t* src, uint32_t width,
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

// Rows below and above a strip that the filters read besides the strip's own.
constexpr uint32_t kRowsAround = 2;

// Y, U and V planes of image rows firstRow .. firstRow + rows - 1, each row
// `width` bytes; pixels addressed by their index in the whole image.
struct YuvPlanes
{
    uint8_t* plane[3];
    size_t firstRow;
    size_t width;

    uint8_t* Row(int channel, size_t imageRow) const { return plane[channel] + (imageRow - firstRow) * width; }
    uint32_t At(ptrdiff_t pixel, int channel) const
    {
        return plane[channel][pixel - static_cast<ptrdiff_t>(firstRow * width)];
    }
};

// One row of the YUV444 image from Bayer rows `top` and `top + width`: windows
// at even columns have red at window position RedAt (bit 0 column, bit 1 row),
// odd ones at RedAt ^ 1. Columns `first` .. end - 1 (first even): windows
// up to width - 2, the last column a copy.
template <uint32_t RedAt> struct BayerRowToYuvLoop
{
    static LRX_IMGTF_ALWAYS_INLINE void Run(uint8_t* yRow, uint8_t* uRow, uint8_t* vRow, const uint8_t* top,
                                            size_t width, size_t first, size_t end)
    {
        const uint8_t* bottom = top + width;
        const size_t windows = width - 1;
        const size_t last = end < windows ? end : windows;
        // 16-bit lanes suffice: luma sums stay below 2^16 and chroma sums within +-2^15.
        for (size_t x = first; x < last; ++x) {
            const uint16_t q[4] = {top[x], top[x + 1], bottom[x], bottom[x + 1]};
            const bool odd = (x & 1u) != 0;
            const uint16_t r = odd ? q[RedAt ^ 1] : q[RedAt];
            const uint16_t b = odd ? q[RedAt ^ 2] : q[RedAt ^ 3];
            const uint16_t g = static_cast<uint16_t>(
                static_cast<uint16_t>(odd ? q[RedAt] + q[RedAt ^ 3] : q[RedAt ^ 1] + q[RedAt ^ 2]) >> 1);
            const auto luma = static_cast<uint16_t>(77 * r + 150 * g + 29 * b);
            const auto u = static_cast<int16_t>(128 * b - 43 * r - 85 * g);
            const auto v = static_cast<int16_t>(128 * r - 21 * b - 107 * g);
            yRow[x] = static_cast<uint8_t>(luma >> 8);
            uRow[x] = static_cast<uint8_t>((u >> 8) + 128);
            vRow[x] = static_cast<uint8_t>((v >> 8) + 128);
        }
        if (end <= windows)
            return;
        yRow[windows] = yRow[windows - 1];
        uRow[windows] = uRow[windows - 1];
        vRow[windows] = vRow[windows - 1];
    }
};

// The loop above for whole blocks of 32 windows in vector arithmetic (the
// compiler's vector extensions), for processors with SSSE3 but not AVX2
// (BayerYuvRows.cpp serves those with AVX2). Returns the count of windows done.
using Bytes32 = uint8_t __attribute__((vector_size(32)));
using Words32 = int16_t __attribute__((vector_size(64)));

template <uint32_t RedAt> struct BayerRowToYuvBlocks
{
    static LRX_IMGTF_ALWAYS_INLINE void Run(uint8_t* yRow, uint8_t* uRow, uint8_t* vRow, const uint8_t* top,
                                            size_t width, size_t* done)
    {
        const uint8_t* bottom = top + width;
        const size_t windows = width - 1;
        Bytes32 evenBytes;
        for (int i = 0; i < 32; ++i)
            evenBytes[i] = (i & 1) == 0 ? 0xFF : 0;
        size_t x = 0;
        for (; x + 32 <= windows; x += 32) {
            Bytes32 q[4];
            std::memcpy(&q[0], top + x, 32);
            std::memcpy(&q[1], top + x + 1, 32);
            std::memcpy(&q[2], bottom + x, 32);
            std::memcpy(&q[3], bottom + x + 1, 32);
            const Bytes32 odd = ~evenBytes;
            const Bytes32 red = (evenBytes & q[RedAt]) | (odd & q[RedAt ^ 1]);
            const Bytes32 blue = (evenBytes & q[RedAt ^ 3]) | (odd & q[RedAt ^ 2]);
            const Bytes32 green1 = (evenBytes & q[RedAt ^ 1]) | (odd & q[RedAt]);
            const Bytes32 green2 = (evenBytes & q[RedAt ^ 2]) | (odd & q[RedAt ^ 3]);
            const Words32 r = __builtin_convertvector(red, Words32);
            const Words32 b = __builtin_convertvector(blue, Words32);
            const Words32 g =
                (__builtin_convertvector(green1, Words32) + __builtin_convertvector(green2, Words32)) >> 1;
            // Luma sums below 2^16 in unsigned lanes; chroma sums within +-2^15.
            using UWords32 = uint16_t __attribute__((vector_size(64)));
            const auto ur = reinterpret_cast<UWords32>(r), ug = reinterpret_cast<UWords32>(g),
                       ub = reinterpret_cast<UWords32>(b);
            const UWords32 luma = (77 * ur + 150 * ug + 29 * ub) >> 8;
            const Words32 u = ((128 * b - 43 * r - 85 * g) >> 8) + 128;
            const Words32 v = ((128 * r - 21 * b - 107 * g) >> 8) + 128;
            const Bytes32 out[3] = {__builtin_convertvector(luma, Bytes32), __builtin_convertvector(u, Bytes32),
                                    __builtin_convertvector(v, Bytes32)};
            std::memcpy(yRow + x, &out[0], 32);
            std::memcpy(uRow + x, &out[1], 32);
            std::memcpy(vRow + x, &out[2], 32);
        }
        *done = x;
    }
};

// Columns `first` .. end - 1 (first even) as BayerRowToYuvLoop writes them.
template <uint32_t RedAt>
void BayerRowToYuv(uint8_t* yRow, uint8_t* uRow, uint8_t* vRow, const uint8_t* top, size_t width, size_t first,
                   size_t end)
{
    size_t done = first;
    if (first == 0 && end >= width) {
        done = BayerRowToYuvVector(yRow, uRow, vRow, top, width, RedAt);
        if (done == 0 && HasSsse3())
            RunSsse3<BayerRowToYuvBlocks<RedAt>>(yRow, uRow, vRow, top, width, &done);
    }
    // A few columns (the border pairs of the 512-bit rows) cost less than the dispatch.
    if (std::min(end, width) - done <= 8)
        BayerRowToYuvLoop<RedAt>::Run(yRow, uRow, vRow, top, width, done, end);
    else
        RunVectorised<BayerRowToYuvLoop<RedAt>>(yRow, uRow, vRow, top, width, done, end);
}

// Image row y of the YUV444 image (DebayerRaw8ToYuv444Buffer_2x2) into the
// planes, columns `first` (even) .. end - 1.
void FillYuvRow(const YuvPlanes& planes, const uint8_t* src, size_t height, uint32_t pattern, size_t y,
                size_t first = 0, size_t end = SIZE_MAX)
{
    // The last row repeats the row before it.
    const size_t windowRow = y + 1 < height ? y : y - 1;
    const uint8_t* top = src + windowRow * planes.width;
    uint8_t* out[3] = {planes.Row(0, y), planes.Row(1, y), planes.Row(2, y)};
    switch ((pattern ^ ((windowRow & 1u) << 1)) & 3u) {
    case 0:
        BayerRowToYuv<0>(out[0], out[1], out[2], top, planes.width, first, end);
        break;
    case 1:
        BayerRowToYuv<1>(out[0], out[1], out[2], top, planes.width, first, end);
        break;
    case 2:
        BayerRowToYuv<2>(out[0], out[1], out[2], top, planes.width, first, end);
        break;
    default:
        BayerRowToYuv<3>(out[0], out[1], out[2], top, planes.width, first, end);
        break;
    }
}

// A call of a whole-image filter over rows firstRow .. firstRow + rows - 1;
// the strip filters compute a part of its output.
struct FilterCall
{
    size_t firstRow;
    size_t rows;
    size_t width;
    size_t Origin() const { return firstRow * width; }
};

inline void PutPairFrom(uint8_t* out, const YuvPlanes& planes, ptrdiff_t pixel, uint32_t u, uint32_t v)
{
    out[0] = static_cast<uint8_t>(u);
    out[1] = static_cast<uint8_t>(planes.At(pixel, 0));
    out[2] = static_cast<uint8_t>(v);
    out[3] = static_cast<uint8_t>(planes.At(pixel + 1, 0));
}

// Pair p of a call, filtered as Yuv444ToYuv422_4Tap does.
void FourTapPair(uint8_t* out, const YuvPlanes& planes, const FilterCall& call, size_t p)
{
    const ptrdiff_t c = static_cast<ptrdiff_t>(call.Origin() + 2 * p);
    if (p == 0) {
        PutPairFrom(out, planes, c, (planes.At(c, 1) + planes.At(c + 1, 1)) >> 1,
                    (planes.At(c, 2) + planes.At(c + 1, 2)) >> 1);
        return;
    }
    auto sum = [&](int ch) {
        return planes.At(c - 2, ch) + planes.At(c - 1, ch) + planes.At(c, ch) + planes.At(c + 1, ch);
    };
    PutPairFrom(out, planes, c, sum(1) >> 2, sum(2) >> 2);
}

// Pair p of a call, filtered as Yuv444ToYuv422_8Tap does.
void EightTapPair(uint8_t* out, const YuvPlanes& planes, const FilterCall& call, size_t p)
{
    const ptrdiff_t w = static_cast<ptrdiff_t>(call.width);
    const ptrdiff_t origin = static_cast<ptrdiff_t>(call.Origin());
    const size_t pairs = call.rows * (call.width / 2);
    const size_t pairsAboveLastRow = (call.rows - 1) * (call.width / 2);
    const size_t run2Start = pairsAboveLastRow > 0 ? pairsAboveLastRow - 1 : 0;
    const size_t run2End = std::min(pairs, run2Start + call.width / 2 - 1);
    const ptrdiff_t pixel = origin + ptrdiff_t(2 * p);
    if (p >= run2End && p >= run2Start) {
        PutPairFrom(out, planes, pixel, planes.At(pixel, 1), planes.At(pixel, 2));
        return;
    }
    auto chroma = [&](ptrdiff_t i, int ch) -> uint32_t { return planes.At(std::max<ptrdiff_t>(origin + i, 0), ch); };
    auto rowSum = [&](ptrdiff_t offset, int ch) -> uint32_t {
        const ptrdiff_t first = ptrdiff_t(2 * p) - 1;
        const ptrdiff_t before = (offset == 0 && first < 0) ? 0 : first + offset;
        return chroma(before, ch) + chroma(first + 1 + offset, ch) + chroma(first + 2 + offset, ch) +
               chroma(first + 3 + offset, ch);
    };
    ptrdiff_t other = w;
    if (p >= run2Start) {
        other = pixel < w ? 0 : -w;
    }
    PutPairFrom(out, planes, pixel, (rowSum(0, 1) + rowSum(other, 1) + 4) >> 3,
                (rowSum(0, 2) + rowSum(other, 2) + 4) >> 3);
}

// UYVY pairs of one row with chroma averaged over each pair.
struct TwoTapRowLoop
{
    static LRX_IMGTF_ALWAYS_INLINE void Run(uint8_t* out, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                            size_t pairs)
    {
        for (size_t j = 0; j < pairs; ++j) {
            out[4 * j] = static_cast<uint8_t>((u[2 * j] + u[2 * j + 1]) >> 1);
            out[4 * j + 1] = y[2 * j];
            out[4 * j + 2] = static_cast<uint8_t>((v[2 * j] + v[2 * j + 1]) >> 1);
            out[4 * j + 3] = y[2 * j + 1];
        }
    }
};

// Pairs 1 .. pairs - 1 of one row, chroma over the pair and the two pixels before it.
struct FourTapRowLoop
{
    static LRX_IMGTF_ALWAYS_INLINE void Run(uint8_t* out, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                            size_t pairs)
    {
        for (size_t j = 1; j < pairs; ++j) {
            const size_t x = 2 * j;
            out[4 * j] = static_cast<uint8_t>((u[x - 2] + u[x - 1] + u[x] + u[x + 1]) >> 2);
            out[4 * j + 1] = y[x];
            out[4 * j + 2] = static_cast<uint8_t>((v[x - 2] + v[x - 1] + v[x] + v[x + 1]) >> 2);
            out[4 * j + 3] = y[x + 1];
        }
    }
};

// Pairs 1 .. pairs - 2 of one row, chroma over four columns of the row and the row below.
struct EightTapRowLoop
{
    static LRX_IMGTF_ALWAYS_INLINE void Run(uint8_t* out, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                            size_t width)
    {
        const size_t pairs = width / 2;
        const uint8_t* u2 = u + width;
        const uint8_t* v2 = v + width;
        for (size_t j = 1; j + 1 < pairs; ++j) {
            const size_t x = 2 * j;
            const uint32_t su = u[x - 1] + u[x] + u[x + 1] + u[x + 2] + u2[x - 1] + u2[x] + u2[x + 1] + u2[x + 2];
            const uint32_t sv = v[x - 1] + v[x] + v[x + 1] + v[x + 2] + v2[x - 1] + v2[x] + v2[x + 1] + v2[x + 2];
            out[4 * j] = static_cast<uint8_t>((su + 4) >> 3);
            out[4 * j + 1] = y[x];
            out[4 * j + 2] = static_cast<uint8_t>((sv + 4) >> 3);
            out[4 * j + 3] = y[x + 1];
        }
    }
};

// Rows `from` .. `to` - 1 of a filter call (relative to the call) as UYVY pairs.
void FilterRows(ChromaTaps filter, uint8_t* out, const YuvPlanes& planes, const FilterCall& call, size_t from,
                size_t to)
{
    const size_t pairs = call.width / 2;
    for (size_t r = from; r < to; ++r, out += 4 * pairs) {
        const size_t imageRow = call.firstRow + r;
        const uint8_t* y = planes.Row(0, imageRow);
        const uint8_t* u = planes.Row(1, imageRow);
        const uint8_t* v = planes.Row(2, imageRow);
        const size_t p0 = r * pairs;
        switch (filter) {
        case ChromaTaps::Two:
            RunVectorised<TwoTapRowLoop>(out, y, u, v, pairs);
            break;
        case ChromaTaps::Four:
            FourTapPair(out, planes, call, p0);
            RunVectorised<FourTapRowLoop>(out, y, u, v, pairs);
            break;
        case ChromaTaps::Eight:
            // Rows before the last two follow the plain rule; the rest are
            // done pair by pair with the call's border rules.
            if (r + 2 < call.rows && pairs >= 2) {
                EightTapPair(out, planes, call, p0);
                RunVectorised<EightTapRowLoop>(out, y, u, v, call.width);
                EightTapPair(out + 4 * (pairs - 1), planes, call, p0 + pairs - 1);
            } else {
                for (size_t j = 0; j < pairs; ++j)
                    EightTapPair(out + 4 * j, planes, call, p0 + j);
            }
            break;
        }
    }
}

// The pair of a call at p by the border rules of the call's filter (pairs
// the row rule does not cover).
void BorderPair(ChromaTaps taps, uint8_t* out, const YuvPlanes& planes, const FilterCall& call, size_t p)
{
    if (taps == ChromaTaps::Four)
        FourTapPair(out, planes, call, p);
    else
        EightTapPair(out, planes, call, p);
}

// The form of the vector rows that converts as `convert` does, or false.
bool FindVectorForm(UyvyTargetConversion convert, YuvGroupsVectorForm* form)
{
    struct Entry
    {
        UyvyTargetConversion convert;
        YuvGroupsVectorForm form;
    };
    static const Entry kEntries[] = {
        {&ColorContext::Yuv422ToMono8, VectorFormOf<LayoutUyvy, SinkMono8>()},
        {&ColorContext::Yuv422ToMono8Rec709, VectorFormOf<LayoutUyvy, SinkMono8Rec709>()},
        {&ColorContext::Yuv422ToMono16, VectorFormOf<LayoutUyvy, SinkMono16>()},
        {&ColorContext::Yuv422ToMono16Rec709, VectorFormOf<LayoutUyvy, SinkMono16Rec709>()},
        {&ColorContext::Yuv422ToBgr8, VectorFormOf<LayoutUyvy, SinkBgr8>()},
        {&ColorContext::Yuv422ToRgb8, VectorFormOf<LayoutUyvy, SinkRgb8>()},
        {&ColorContext::Yuv422ToBgra8, VectorFormOf<LayoutUyvy, SinkBgra8>()},
        {&ColorContext::Yuv422ToRgba8, VectorFormOf<LayoutUyvy, SinkRgba8>()},
    };
    for (const Entry& entry : kEntries) {
        if (entry.convert == convert) {
            *form = entry.form;
            return true;
        }
    }
    return false;
}

// The target of a strip's conversion.
struct StripTarget
{
    const ColorContext& context;
    UyvyTargetConversion convert;
    uint32_t bytesPerPixel;
    YuvGroupsVectorForm form;
};

// Row r of a filter call (relative to the call) from the planes straight into
// its destination row, without UYVY rows in between: the vector rows take the
// pairs of the row rule, the border pairs go through `scratch` (two pixels of
// UYVY). False, with the row left to FilterRows, when the vector rows do not
// take it.
bool FilterRowIntoTarget(ChromaTaps taps, const StripTarget& target, uint8_t* dstRow, uint8_t* scratch,
                         const YuvPlanes& planes, const FilterCall& call, size_t r)
{
    const size_t pairs = call.width / 2;
    const size_t imageRow = call.firstRow + r;
    // Pairs first .. end - 1 follow the row rule.
    const size_t first = taps == ChromaTaps::Two ? 0 : 1;
    size_t end = pairs;
    if (taps == ChromaTaps::Eight) {
        if (r + 2 >= call.rows || pairs < 2)
            return false;
        end = pairs - 1;
    }
    if (end <= first)
        return false;
    const size_t x = 2 * first;
    if (ConvertFilteredRowVector(dstRow + x * target.bytesPerPixel, planes.Row(0, imageRow) + x,
                                 planes.Row(1, imageRow) + x, planes.Row(2, imageRow) + x, call.width,
                                 end - first, taps, target.form) == 0)
        return false;
    const size_t p0 = r * pairs;
    if (first > 0) {
        BorderPair(taps, scratch, planes, call, p0);
        (target.context.*target.convert)(dstRow, scratch, 2);
    }
    if (end < pairs) {
        BorderPair(taps, scratch, planes, call, p0 + pairs - 1);
        (target.context.*target.convert)(dstRow + (2 * pairs - 2) * target.bytesPerPixel, scratch, 2);
    }
    return true;
}

// The 2-tap and 4-tap modes into a grey target with the 512-bit rows
// straight from the Bayer rows, without planes. False, with nothing
// written, when those rows do not take the filter, target or width.
bool GreyRowsFromBayer(ChromaTaps taps, const StripTarget& target, uint8_t* dst, const uint8_t* src,
                       size_t width, size_t height, uint32_t pattern)
{
    if (!HasAvx512())
        return false;
    const size_t halfRows = height / 2;
    for (size_t half = 0; half < 2; ++half) {
        PairChromaCarry carry;
        for (size_t y = half * halfRows; y < (half + 1) * halfRows; ++y) {
            // The last row repeats the row before it.
            const size_t windowRow = y + 1 < height ? y : y - 1;
            // Every row takes the same width and target: only the first can refuse.
            if (BayerGreyRowAvx512(dst + y * width * target.bytesPerPixel, src + windowRow * width, width,
                                   (pattern ^ ((windowRow & 1u) << 1)) & 3u, taps, target.form, &carry) == 0)
                return false;
        }
    }
    return true;
}

// Work bytes of EightTapGreyRowsFromBayer: four rows of three planes, a UYVY
// row and the carried terms on a 64-byte boundary.
size_t EightTapWorkBytes(size_t width)
{
    return 14 * width + 64 + EightTapCarryBytes(width);
}

// The 8-tap mode into a grey target with the 512-bit rows straight from the
// Bayer rows: rows above the last two of a filter call take the carried
// rows; the last two, whose pairs follow the call's border rules, take the
// planes. False, with nothing written, when those rows do not take the
// target or the width.
bool EightTapGreyRowsFromBayer(const StripTarget& target, uint8_t* dst, const uint8_t* src, size_t width,
                               size_t height, uint32_t pattern, uint8_t* work)
{
    if (!HasAvx512() || EightTapCarryBytes(width) == 0 || target.form.pixelBytes > 2)
        return false;
    uint8_t* uyvy = work + 12 * width;
    uint8_t* carry = uyvy + 2 * width + (64 - reinterpret_cast<uintptr_t>(uyvy + 2 * width) % 64) % 64;
    const size_t halfRows = height / 2;
    // The last row repeats the row before it.
    auto windowRowOf = [height](size_t y) { return y + 1 < height ? y : y - 1; };
    auto redAtOf = [pattern](size_t windowRow) { return (pattern ^ ((windowRow & 1u) << 1)) & 3u; };
    for (size_t half = 0; half < 2; ++half) {
        const FilterCall call{half * halfRows, halfRows, width};
        for (size_t r = 0; r < call.rows; ++r) {
            const size_t y = call.firstRow + r;
            uint8_t* dstRow = dst + y * width * target.bytesPerPixel;
            if (r + 2 >= call.rows) {
                // The pair before the first of the last row reads the two rows above it.
                const size_t top = y > 1 ? y - 2 : 0;
                const YuvPlanes planes{{work, work + 4 * width, work + 8 * width}, top, width};
                for (size_t row = top; row < std::min(height, y + 2); ++row)
                    FillYuvRow(planes, src, height, pattern, row);
                FilterRows(ChromaTaps::Eight, uyvy, planes, call, r, r + 1);
                (target.context.*target.convert)(dstRow, uyvy, width);
                continue;
            }
            // Rows y and y + 1 are window rows here (y + 1 < height - 1).
            if (r == 0)
                CarryEightTapRowAvx512(carry, src + y * width, src + (y + 1) * width, width, redAtOf(y),
                                       redAtOf(y + 1));
            const size_t following = windowRowOf(y + 2);
            if (EightTapGreyRowAvx512(dstRow, carry, src + (y + 1) * width, src + following * width, width,
                                      redAtOf(y + 1), redAtOf(following), target.form) == 0)
                return false;
        }
    }
    return true;
}

bool FindChromaTaps(ChromaFilter filter, ChromaTaps* strip)
{
    if (filter == &Yuv444ToYuv422_2Tap)
        *strip = ChromaTaps::Two;
    else if (filter == &Yuv444ToYuv422_4Tap)
        *strip = ChromaTaps::Four;
    else if (filter == &Yuv444ToYuv422_8Tap)
        *strip = ChromaTaps::Eight;
    else
        return false;
    return true;
}

} // namespace

uint32_t DefaultStripRows(uint32_t width)
{
    // Planes of the strip and the rows around it plus its UYVY rows in about
    // 256 KiB, so that every stage after the first reads from the cache.
    constexpr size_t kBudget = 256 * 1024;
    const size_t perRow = 5 * size_t{width};
    const size_t around = 2 * kRowsAround * 3 * size_t{width};
    return kBudget > around + perRow ? static_cast<uint32_t>((kBudget - around) / perRow) : 1;
}

bool RunYuvDemosaicChainInStrips(const ColorContext& context, uint8_t* dst, const uint8_t* src, uint32_t width,
                                 uint32_t height, uint32_t pattern, ChromaFilter filter,
                                 UyvyTargetConversion convert, uint32_t bytesPerPixel, uint32_t stripRows,
                                 WorkBufferAllocator allocate)
{
    ChromaTaps strip{};
    if (!FindChromaTaps(filter, &strip)) {
        return RunWholeImage(context, dst, src, width, height, pattern, filter, convert, bytesPerPixel, allocate);
    }
    const size_t w = width;
    const uint32_t halfRows = height / 2;
    const size_t rowsPerStrip = std::max<uint32_t>(1, std::min(stripRows, halfRows));
    const size_t planeRows = rowsPerStrip + 2 * kRowsAround;
    const size_t bytes = std::max(3 * planeRows * w + 2 * rowsPerStrip * w, EightTapWorkBytes(w));
    std::unique_ptr<uint8_t[]> own;
    uint8_t* work = nullptr;
    if (allocate != nullptr) {
        own.reset(allocate(bytes));
        work = own.get();
    } else {
        work = ThreadWorkArea(bytes);
    }
    if (work == nullptr) {
        return false;
    }
    uint8_t* uyvy = work + 3 * planeRows * w;
    // With AVX2 the rows go from the planes straight into the destination.
    StripTarget target{context, convert, bytesPerPixel, {}};
    const bool direct = HasAvx2() && FindVectorForm(convert, &target.form);
    if (direct && strip != ChromaTaps::Eight && GreyRowsFromBayer(strip, target, dst, src, w, height, pattern))
        return true;
    if (direct && strip == ChromaTaps::Eight && EightTapGreyRowsFromBayer(target, dst, src, w, height, pattern, work))
        return true;
    // Image rows [filledFirst, filledEnd) are in the planes from the strip before.
    size_t filledFirst = 0, filledEnd = 0;
    for (uint32_t half = 0; half < 2; ++half) {
        const FilterCall call{size_t{half} * halfRows, halfRows, w};
        for (size_t from = 0; from < call.rows; from += rowsPerStrip) {
            const size_t to = std::min(call.rows, from + rowsPerStrip);
            const size_t first = call.firstRow + from;
            const size_t planeFirst = first >= kRowsAround ? first - kRowsAround : 0;
            const size_t planeEnd = std::min<size_t>(height, call.firstRow + to + kRowsAround);
            const YuvPlanes planes{{work, work + planeRows * w, work + 2 * planeRows * w}, planeFirst, w};
            size_t y = planeFirst;
            if (planeFirst >= filledFirst && planeFirst < filledEnd) {
                // The rows this strip shares with the one before move to the top.
                for (int channel = 0; channel < 3; ++channel) {
                    std::memmove(planes.plane[channel], planes.plane[channel] + (planeFirst - filledFirst) * w,
                                 (filledEnd - planeFirst) * w);
                }
                y = filledEnd;
            }
            for (; y < planeEnd; ++y)
                FillYuvRow(planes, src, height, pattern, y);
            filledFirst = planeFirst;
            filledEnd = planeEnd;
            if (!direct) {
                FilterRows(strip, uyvy, planes, call, from, to);
                (context.*convert)(dst + first * w * bytesPerPixel, uyvy, (to - from) * w);
                continue;
            }
            for (size_t r = from; r < to; ++r) {
                uint8_t* dstRow = dst + (call.firstRow + r) * w * bytesPerPixel;
                if (!FilterRowIntoTarget(strip, target, dstRow, uyvy, planes, call, r)) {
                    FilterRows(strip, uyvy, planes, call, r, r + 1);
                    (context.*convert)(dstRow, uyvy, w);
                }
            }
        }
    }
    return true;
}

bool RunYuvDemosaicChain(const ColorContext& context, uint8_t* dst, const uint8_t* src, uint32_t width,
                         uint32_t height, uint32_t pattern, ChromaFilter filter, UyvyTargetConversion convert,
                         uint32_t bytesPerPixel, WorkBufferAllocator allocate)
{
    return RunYuvDemosaicChainInStrips(context, dst, src, width, height, pattern, filter, convert, bytesPerPixel,
                                       DefaultStripRows(width), allocate);
}

} // namespace lrx::imgtf
