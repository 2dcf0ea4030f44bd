// The rows of the YUV-based debayer modes in 512-bit registers (call only
// when HasAvx512() is true): Bayer rows to the Y, U and V planes, 64 windows
// per step, filtered plane rows to the grey targets, 32 pairs per step, and
// the 2-tap mode's grey rows straight from the Bayer rows.
// Each writes the bytes of its 256-bit form (BayerYuvRows.h,
// YuvGroupsVector.h). Reentrant; no state.
#pragma once

#include "YuvGroupsVector.h"

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

// As BayerRowToYuvVector; 0 below 64 windows.
size_t BayerRowToYuvAvx512(uint8_t* yRow, uint8_t* uRow, uint8_t* vRow, const uint8_t* top, size_t width,
                           uint32_t redAt);

// As ConvertFilteredRowVector for the grey targets (form.pixelBytes 1 or 2);
// 0 for the colour targets and below 32 pairs.
size_t ConvertFilteredGreyRowAvx512(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                    size_t rowBytes, size_t pairs, ChromaTaps taps,
                                    const YuvGroupsVectorForm& form);

// The 2-tap mode's row of the grey targets (form.pixelBytes 1 or 2) straight
// from the Bayer rows `top` and `top + width`, red at window position redAt
// in even windows: the pixels of pairs 0 .. n - 1, n = width / 2 - 1 (the
// last pair, whose second column repeats the first, is left to the caller),
// as the chain writes them. Reads columns 0 .. width - 1 of both rows.
// Returns n, or 0 (nothing written) below 33 pairs and for other targets.
size_t BayerTwoTapGreyRowAvx512(uint8_t* dst, const uint8_t* top, size_t width, uint32_t redAt,
                                const YuvGroupsVectorForm& form);

} // namespace lrx::imgtf
