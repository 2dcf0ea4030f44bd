// The grey targets (Mono8, Mono16, each with either weight set) of the
// YUV-based debayer modes in 512-bit registers (call only when HasAvx512()
// is true): 64 pixels per step straight from the Bayer rows, without Y, U
// and V planes: each step computes the terms of 32 even and 32 odd windows,
// so that the two windows of a pair share a lane. The pixels are those the
// chain writes through the planes. Reentrant; no state.
#pragma once

#include "YuvGroupsVector.h"

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

// The chroma of a row's last pair, which the 4-tap rule of the next row's
// first pair reads (`valid` false before a filter call's first row, whose
// first pair takes the 2-tap rule), as the 512-bit rows keep it.
struct PairChromaCarry
{
    bool valid = false;
    int16_t u = 0, v = 0;
};

// A row of the 2-tap or 4-tap mode (taps Two or Four) into a grey target
// (form.pixelBytes 1 or 2) straight from the Bayer rows `top` and
// `top + width`, red at window position redAt in even windows: every pixel
// as the chain writes it (the last column repeats the one before it), the
// rows of a filter call one after the other with the same `carry`. Reads
// columns 0 .. width - 1 of both rows. Returns the count of pairs written,
// or 0 (nothing written) below 32 pairs and for other filters and targets.
size_t BayerGreyRowAvx512(uint8_t* dst, const uint8_t* top, size_t width, uint32_t redAt, ChromaTaps taps,
                          const YuvGroupsVectorForm& form, PairChromaCarry* carry);

// The 8-tap mode's rows into a grey target straight from the Bayer rows,
// every pixel of the rows of a filter call above its last two: each row's
// window terms are carried to the next in `carry` (EightTapCarryBytes(width)
// bytes, 64-byte aligned; 0 below 32 pairs). CarryEightTapRowAvx512 puts
// those of a call's first window row `top` (red at window position redAt in
// even windows) there; EightTapGreyRowAvx512 writes the pixels of the row
// carried, with the window row `below` (its own redAt) as the row below,
// and leaves the terms of `below` in carry. `following` is the window row
// of the image row after the one of `top` or `below` (its last pair reads
// that row's first column). All read columns 0 .. width - 1 of both Bayer
// rows. EightTapGreyRowAvx512 returns the count of pairs written, or 0
// (nothing written) for other targets.
size_t EightTapCarryBytes(size_t width);
void CarryEightTapRowAvx512(uint8_t* carry, const uint8_t* top, const uint8_t* following, size_t width,
                            uint32_t redAt, uint32_t followingRedAt);
size_t EightTapGreyRowAvx512(uint8_t* dst, uint8_t* carry, const uint8_t* below, const uint8_t* following,
                             size_t width, uint32_t redAt, uint32_t followingRedAt, const YuvGroupsVectorForm& form);

} // namespace lrx::imgtf
