// The walk shared by every 2x2 demosaicing kernel: output pixel (x, y) for
// x <= width - 2 and y <= height - 2 comes from the 2x2 window whose top-left
// sample is (x, y); the last column repeats the column before it (computed
// again, or copied whole with its fourth channel, as the family requires), and
// the last row is a byte copy of the row before it. Where the last two columns
// are copies, both repeat column width - 3 and window width - 2 is not read.
//
// Source: a functor returning the sample of a row-major sample index (size_t).
// Stage: an output stage of PixelStages.h, or any object with a kBytes
// constant and the same call (StageOf wraps a callable that carries state).
// Prefix: a functor (output row, y) -> count of leading windows it has already
// written in that row (even, below width - 1), for vector row code; the rest
// of the row follows the plain walk.
// Images narrower or lower than 2 pixels (3 columns when the last two are
// copies) have no window; nothing is read or written for them. Reentrant;
// source and destination must not overlap.
#pragma once

#include "BayerLayout.h"
#include "PackedLayout.h"
#include "VectorTargets.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lrx::imgtf {

enum class LastColumn { Recompute, Copy, CopyLastTwo };

struct NoPrefix
{
    size_t operator()(uint8_t*, size_t) const { return 0; }
};

template <size_t Bytes, class Callable> struct CallableStage
{
    static constexpr size_t kBytes = Bytes;
    Callable call;
    void operator()(uint8_t* pixel, uint32_t red, uint32_t green1, uint32_t green2, uint32_t blue) const
    {
        call(pixel, red, green1, green2, blue);
    }
};

// A stage of Bytes bytes per pixel from a callable (pixel, red, green1, green2, blue).
template <size_t Bytes, class Callable> CallableStage<Bytes, Callable> StageOf(Callable call)
{
    return CallableStage<Bytes, Callable>{call};
}

template <LastColumn Last, class Stage, class Source, class Prefix = NoPrefix>
void Walk2x2With(uint8_t* destination, const Source& source, uint32_t width, uint32_t height,
                 uint32_t pattern, const Stage& stage, const Prefix& prefix = Prefix())
{
    constexpr size_t kCopiedColumns = Last == LastColumn::CopyLastTwo ? 2 : 1;
    if (width < kCopiedColumns + 1 || height < 2)
        return;
    constexpr size_t kBytes = Stage::kBytes;
    const size_t w = width;
    const size_t windows = w - kCopiedColumns;
    const size_t rowBytes = w * kBytes;
    for (size_t y = 0; y + 1 < height; ++y) {
        // The roles depend only on the parity of x, so they are fixed per row.
        const WindowRoles even = RolesOfWindow(pattern, 0, y, w);
        const WindowRoles odd = RolesOfWindow(pattern, 1, y, w);
        const size_t base = y * w;
        uint8_t* out = destination + y * rowBytes;
        size_t x = prefix(out, y);
        for (; x + 1 < windows; x += 2) {
            const size_t e = base + x;
            stage(out + x * kBytes, source(e + even.red), source(e + even.green1), source(e + even.green2),
                  source(e + even.blue));
            const size_t o = e + 1;
            stage(out + (x + 1) * kBytes, source(o + odd.red), source(o + odd.green1), source(o + odd.green2),
                  source(o + odd.blue));
        }
        if (x < windows) {
            const size_t e = base + x;
            stage(out + x * kBytes, source(e + even.red), source(e + even.green1), source(e + even.green2),
                  source(e + even.blue));
        }
        if constexpr (Last == LastColumn::Recompute) {
            const size_t last = w - 1;
            const WindowRoles& roles = ((last - 1) & 1u) != 0 ? odd : even;
            const size_t s = base + last - 1;
            stage(out + last * kBytes, source(s + roles.red), source(s + roles.green1),
                  source(s + roles.green2), source(s + roles.blue));
        } else {
            for (size_t c = 0; c < kCopiedColumns; ++c) {
                std::memcpy(out + (windows + c) * kBytes, out + (windows - 1) * kBytes, kBytes);
            }
        }
    }
    const size_t lastRow = height - 1;
    std::memcpy(destination + lastRow * rowBytes, destination + (lastRow - 1) * rowBytes, rowBytes);
}

// The walk with a stateless stage.
template <class Stage, LastColumn Last, class Source, class Prefix = NoPrefix>
void Walk2x2(uint8_t* destination, const Source& source, uint32_t width, uint32_t height, uint32_t pattern,
             const Prefix& prefix = Prefix())
{
    Walk2x2With<Last>(destination, source, width, height, pattern, Stage(), prefix);
}

// 8-bit samples, one byte each.
struct Bytes8Source
{
    const uint8_t* data;
    uint32_t operator()(size_t index) const { return data[index]; }
};

// Rows of two 12-bit samples in three bytes: Pair::Unpack(triple, out) writes
// the two X16 samples of one triple; samples first .. first + count - 1,
// first and count even, go to out.
template <class Pair> struct TripleRowLoop
{
    static LRX_IMGTF_ALWAYS_INLINE void Run(uint16_t* out, const uint8_t* triples, size_t pairs)
    {
        for (size_t p = 0; p < pairs; ++p)
            Pair::Unpack(triples + 3 * p, out + 2 * p);
    }
};

template <class Pair> void UnpackTripleRow(uint16_t* out, const uint8_t* data, size_t first, size_t count)
{
    RunVectorised<TripleRowLoop<Pair>>(out, data + first / 2 * 3, count / 2);
}

// 12Packed samples, two in three bytes, the middle byte holding both low nibbles.
// Byte 0 or byte 2 of the sample's triple: its top 8 bits.
struct Packed12HighByteSource
{
    const uint8_t* data;
    uint32_t operator()(size_t index) const { return data[index / 2 * 3 + (index & 1u) * 2]; }
};

// The whole 12-bit sample moved to the top of 16 bits.
struct Packed12X16Source
{
    static constexpr PackedLayout kLayout = PackedLayout::Split12;
    const uint8_t* data;
    uint32_t operator()(size_t index) const
    {
        const uint8_t* triple = data + index / 2 * 3;
        if ((index & 1u) == 0)
            return static_cast<uint32_t>(triple[0]) << 8 | static_cast<uint32_t>(triple[1] & 0x0Fu) << 4;
        return static_cast<uint32_t>(triple[2]) << 8 | (triple[1] & 0xF0u);
    }
    // Samples first .. first + count - 1, first and count even.
    void Row(uint16_t* out, size_t first, size_t count) const { UnpackTripleRow<Pair>(out, data, first, count); }
    struct Pair
    {
        static void Unpack(const uint8_t* triple, uint16_t* out)
        {
            out[0] = static_cast<uint16_t>(triple[0] << 8 | (triple[1] & 0x0Fu) << 4);
            out[1] = static_cast<uint16_t>(triple[2] << 8 | (triple[1] & 0xF0u));
        }
    };
};

} // namespace lrx::imgtf
