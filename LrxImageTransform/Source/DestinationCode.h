// Destination codes: the target format a transform writes, resolved from the
// destination record. The numbering is shared by every converter and kernel.
#pragma once

#include "LrxImageTransform.h"

#include <cstdint>

namespace lrx::imgtf {

enum DestinationCode : uint32_t {
    kDestMono8 = 0,
    kDestBgr8 = 1,
    kDestBgra8 = 2,
    kDestRgb8 = 3,
    kDestRgba8 = 4,
    kDestMono8Rec709 = 5,
    kDestYuv422 = 6, // U, Y0, V, Y1 per pixel pair
    kDestMono16 = 7,
    kDestMono16Rec709 = 8,
    kDestBgr16 = 9,
    kDestRgb16 = 10,
    kDestMono10 = 11,
    kDestMono10Rec709 = 12,
    kDestMono12 = 13,
    kDestMono12Rec709 = 14,
    kDestMono14 = 15,
    kDestMono14Rec709 = 16,
    kDestBgr10 = 17,
    kDestBgr12 = 18,
    kDestBgr14 = 19,
    kDestBgra10 = 20,
    kDestBgra12 = 21,
    kDestBgra14 = 22,
    kDestBgra16 = 23,
    kDestRgb10 = 24,
    kDestRgb12 = 25,
    kDestRgb14 = 26,
    kDestRgba10 = 27,
    kDestRgba12 = 28,
    kDestRgba14 = 29,
    kDestRgba16 = 30,
};

constexpr uint32_t kDestinationCodeCount = 31;

// Bytes one pixel of the target takes (2 for the YUV 4:2:2 target: four bytes
// per pair). The code must be below kDestinationCodeCount.
uint32_t DestinationBytesPerPixel(uint32_t code) noexcept;

// Resolves a destination record to its code. Reads only the record's
// PixelInfo; the caller has checked the pointer and Size.
// Returns LrxErrorSuccess, LrxErrorInvalidParameter for a record that names no
// target, or LrxErrorNotImplemented for a 16-bit target that is big-endian,
// aligned at the top or (mono) of an unsupported depth.
LrxErrorType ComputeDestinationCode(const LrxImage& destination, uint32_t* code) noexcept;

} // namespace lrx::imgtf
