// 8-bit colour pixels of 2x2 windows straight from packed Bayer rows, the
// samples decoded from the packed bytes into vector lanes, so no row is
// unpacked to words first (call only when HasAvx2() is true). The same
// with 512-bit registers and byte-masked stores measured no faster: these
// rows wait on memory, not on instructions. Reentrant; no state.
#pragma once

#include "PackedLayout.h"

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

// What a row writes: pixels of `channels` bytes (3, or 4 with the fourth
// byte kept), red first when rgb, else blue first. top8 (Split12): red and
// blue are the samples' top 8 bits and green the truncating mean of the
// greens' top 8 bits; else (Lsb10, Lsb12) the channels are the top 8 bits of
// the X16 samples, green those of the truncating mean of the X16 greens.
struct PackedColourTarget
{
    PackedLayout layout;
    bool top8;
    bool rgb;
    unsigned channels;
};

// Windows 0 .. n - 1 of a row pair as the 2x2 walk writes them (red in the
// row `red` at even columns when redEven, else at odd ones; window x reads
// columns x and x + 1), n (returned) even and not above count, the same for
// every row of a width and layout. Reads only the bytes of columns
// 0 .. count + 1 of both rows; `next`, the row after the pair, is only
// prefetched. Targets without a row here return 0.
size_t PackedColourRowAvx2(uint8_t* out, PackedSampleStart red, PackedSampleStart blue, const uint8_t* next,
                           size_t count, bool redEven, const PackedColourTarget& target);

} // namespace lrx::imgtf
