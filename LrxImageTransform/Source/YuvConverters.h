// Converters of YUV 4:4:4, 4:2:2 and 4:1:1 images into the 8-bit targets
// (destination codes 0..5) through the chroma tables. Stateless and
// reentrant; the buffers are the caller's and hold pixelCount pixels.
#pragma once

#include "LrxImageTransform.h"

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

// Byte order of the source groups.
enum YuvOrder : int32_t {
    kYuv444Yuv = 0,    // Y, U, V
    kYuv444Uyv = 1,    // U, Y, V
    kYuv422Yuyv = 2,   // Y0, U, Y1, V
    kYuv422Uyvy = 3,   // U, Y0, V, Y1
    kYuv411Yyuyyv = 4, // Y0, Y1, U, Y2, Y3, V
    kYuv411Uyyvyy = 5, // U, Y0, Y1, V, Y2, Y3
};

// Each returns LrxErrorSuccess; LrxErrorInvalidParameter for a null pointer or
// (4:2:2) a count below 2 or odd, (4:1:1) below 2 or not a multiple of 4;
// LrxErrorUnexpectedFault for an order not of its subsampling;
// LrxErrorNotImplemented for a code above 5. All checks come before the first
// write. The fourth byte of BGRA8 and RGBA8 pixels is not written.
LrxErrorType ConvertYuv444(uint8_t* dst, const uint8_t* src, size_t pixelCount, int32_t order,
                           uint32_t destinationCode);
LrxErrorType ConvertYuv422(uint8_t* dst, const uint8_t* src, size_t pixelCount, int32_t order,
                           uint32_t destinationCode);
LrxErrorType ConvertYuv411(uint8_t* dst, const uint8_t* src, size_t pixelCount, int32_t order,
                           uint32_t destinationCode);

// UYVY pairs to one target each: pixelCount / 2 pairs, nothing checked,
// always true.
bool Yuv422ToMono8(uint8_t* dst, const uint8_t* src, size_t pixelCount);
bool Yuv422ToMono8Rec709(uint8_t* dst, const uint8_t* src, size_t pixelCount);
bool Yuv422ToBgr8(uint8_t* dst, const uint8_t* src, size_t pixelCount);
bool Yuv422ToRgb8(uint8_t* dst, const uint8_t* src, size_t pixelCount);
bool Yuv422ToBgra8(uint8_t* dst, const uint8_t* src, size_t pixelCount);
bool Yuv422ToRgba8(uint8_t* dst, const uint8_t* src, size_t pixelCount);

} // namespace lrx::imgtf
