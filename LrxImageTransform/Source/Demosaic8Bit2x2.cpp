/*
 * Demosaics 8-bit Bayer samples from 2x2 windows into mono, colour or YUV422 pixels. The mono and
 * colour kernels share Demosaic8, which gives the window walk a stage type and, where the
 * processor allows, a functor for vector rows. The YUV422 kernel has its own loop because two
 * neighbouring pixels share one pair of chroma values.
 */
#include "Demosaic8Bit2x2.h"

#include "Bayer2x2Walk.h"
#include "Demosaic8BitRows.h"
#include "PixelStages.h"

#include <cstring>

namespace lrx::imgtf {
namespace {

// Hands the leading part of each row to the vector row code.
template <Rgb8RowLayout Layout> struct VectorRows
{
    const uint8_t* source;
    uint32_t width;
    uint32_t pattern;
    size_t operator()(uint8_t* out, size_t y) const
    {
        return Demosaic8RowVector(Layout, out, source, width, y, pattern);
    }
};

template <class Stage>
void Demosaic8(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height, uint32_t pattern)
{
    constexpr LastColumn kRecompute = LastColumn::Recompute;
    const Bytes8Source samples{source};
    if (HasVectorRows8())
        Walk2x2<Stage, kRecompute>(destination, samples, width, height, pattern,
                                   VectorRows<RowLayoutOf<Stage>::kLayout>{source, width, pattern});
    else
        Walk2x2<Stage, kRecompute>(destination, samples, width, height, pattern);
}

// Studio-range BT.601 terms of one pixel; >> on the signed chroma terms is an
// arithmetic shift.
struct StudioYuv
{
    int32_t y, u, v;
};

// White (255, 255, 255) gives y = (56100 + 128 >> 8) + 16 = 235. The chroma weights cancel for
// grey, so u and v lie in -112..112 around zero; the caller adds the 128 offset after averaging.
inline StudioYuv StudioYuvOf(int32_t red, int32_t green, int32_t blue)
{
    return StudioYuv{((66 * red + 129 * green + 25 * blue + 128) >> 8) + 16,
                     (112 * blue - 38 * red - 74 * green + 128) >> 8,
                     (112 * red - 94 * green - 18 * blue + 128) >> 8};
}

} // namespace

void DebayerRaw8ToMono8_2x2(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t k)
{
    Demosaic8<Mono8Stage>(d, s, w, h, k);
}
void DebayerRaw8ToMono8Rec709_2x2(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t k)
{
    Demosaic8<Mono8Rec709Stage>(d, s, w, h, k);
}
void DebayerRaw8ToMono16_2x2(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t k)
{
    Demosaic8<Mono16Stage>(d, s, w, h, k);
}
void DebayerRaw8ToMono16Rec709_2x2(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t k)
{
    Demosaic8<Mono16Rec709Stage>(d, s, w, h, k);
}
void DebayerRaw8ToBgr8_2x2(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t k)
{
    Demosaic8<Bgr8Stage>(d, s, w, h, k);
}
void DebayerRaw8ToRgb8_2x2(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t k)
{
    Demosaic8<Rgb8Stage>(d, s, w, h, k);
}
void DebayerRaw8ToBgra8_2x2(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t k)
{
    Demosaic8<Bgra8Stage>(d, s, w, h, k);
}
void DebayerRaw8ToRgba8_2x2(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t k)
{
    Demosaic8<Rgba8Stage>(d, s, w, h, k);
}

void DebayerRaw8ToYuv422_2x2(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height,
                             uint32_t pattern)
{
    // Pixels are written in pairs of four bytes, so an odd width would run past the end of the
    // row.
    if (width < 2 || height < 2 || (width & 1u) != 0)
        return;
    const size_t w = width;
    const size_t rowBytes = 2 * w;
    for (size_t y = 0; y + 1 < height; ++y) {
        // The colour layout repeats every two columns, so two role sets, picked by the parity of
        // the window's column, serve the whole row. They hold sample offsets from the window's top
        // left corner.
        const WindowRoles roles[2] = {RolesOfWindow(pattern, 0, y, w), RolesOfWindow(pattern, 1, y, w)};
        const uint8_t* row = source + y * w;
        uint8_t* out = destination + y * rowBytes;
        size_t x = HasVectorRows8() ? Yuv422RowVector(out, source, width, y, pattern) : 0;
        for (; x < w; x += 2) {
            StudioYuv pair[2];
            for (size_t i = 0; i < 2; ++i) {
                // The last pixel of the row takes the window before it.
                const size_t at = x + i < w - 1 ? x + i : w - 2;
                const WindowRoles& r = roles[at & 1u];
                const uint8_t* s = row + at;
                pair[i] = StudioYuvOf(s[r.red], (s[r.green1] + s[r.green2]) >> 1, s[r.blue]);
            }
            // The shift rounds the chroma mean down, also below zero: -3 and 0 give -2, stored as
            // 126.
            out[2 * x] = static_cast<uint8_t>(((pair[0].u + pair[1].u) >> 1) + 128);
            out[2 * x + 1] = static_cast<uint8_t>(pair[0].y);
            out[2 * x + 2] = static_cast<uint8_t>(((pair[0].v + pair[1].v) >> 1) + 128);
            out[2 * x + 3] = static_cast<uint8_t>(pair[1].y);
        }
    }
    // The bottom row has no row beneath it to form windows with, so it repeats the finished row
    // above.
    std::memcpy(destination + (height - 1) * rowBytes, destination + (height - 2) * rowBytes, rowBytes);
}

} // namespace lrx::imgtf
