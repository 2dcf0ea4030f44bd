// The rows of the YUV-based debayer modes in 512-bit registers (call only
// when HasAvx512() is true): Bayer rows to the Y, U and V planes, 64 windows
// per step, and filtered plane rows to the grey targets, 32 pairs per step.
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

} // namespace lrx::imgtf
