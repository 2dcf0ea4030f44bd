// 8-bit Bayer rows to the Y, U and V planes of the YUV-based debayer modes in
// 256-bit registers: the same integer terms as the plain rows of
// YuvDemosaicChain.cpp, byte for byte. Reentrant; nothing is shared.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

// Windows 0 .. n - 1 of the Bayer rows `top` and `top + width` (window x
// over columns x and x + 1), n the largest even count of the width - 1
// windows (0 below 32 windows), into yRow, uRow and vRow; red at window
// position redAt (bit 0 column, bit 1 row) in even windows, at redAt ^ 1 in
// odd ones. Returns n, or 0 without AVX2.
size_t BayerRowToYuvVector(uint8_t* yRow, uint8_t* uRow, uint8_t* vRow, const uint8_t* top, size_t width,
                           uint32_t redAt);

} // namespace lrx::imgtf
