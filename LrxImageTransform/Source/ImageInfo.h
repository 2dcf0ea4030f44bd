// Filling image records from pixel formats, names and input images, and the
// choice of an output format. Stateless apart from the name tables
// (FormatNames.h); reentrant.
#pragma once

#include "LrxImageTransform.h"

#include <cstdint>

namespace lrx::imgtf {

// Size every record must carry.
constexpr uint32_t kImageRecordSize = sizeof(LrxImage);

// Checks the record pointer and then its Size: LrxErrorInvalidParameter,
// LrxErrorInvalidStructSize or LrxErrorSuccess. Nothing else is read.
LrxErrorType CheckImageRecord(const LrxImage* image) noexcept;

// The bodies of the exports of the same names without the "Lrx" prefix.
LrxErrorType SetImageInfoFromPixelFormat(uint32_t pixelFormat, uint32_t width, uint32_t height,
                                         LrxImage* image) noexcept;
// May throw std::bad_alloc while the name tables are built or the name copied.
LrxErrorType SetImageInfoFromString(const char* imageFormat, uint32_t width, uint32_t height,
                                    LrxImage* image);
LrxErrorType SetImageInfoFromInputParameters(uint32_t inputPixelFormat, uint32_t width, uint32_t height,
                                             uint32_t outputPixelLayout, uint32_t bitsPerPixel,
                                             LrxImage* outputImage) noexcept;
LrxErrorType SetImageInfoFromInputImage(const LrxImage* inputImage, uint32_t outputPixelLayout,
                                        uint32_t bitsPerPixel, LrxImage* outputImage) noexcept;

// The output format for converting inputPixelFormat into outputPixelLayout
// (0, 4, 5, 6, 7) at bitsPerPixel 8 or 16 bits per channel.
// LrxErrorSuccess or LrxErrorNotImplemented.
LrxErrorType ChooseOutputPixelFormat(uint32_t inputPixelFormat, uint32_t outputPixelLayout,
                                     uint32_t bitsPerPixel, uint32_t* outputPixelFormat) noexcept;

// The pixel format an image description stands for.
// LrxErrorSuccess or LrxErrorInvalidParameter.
LrxErrorType PixelFormatFromPixelInfo(const LrxPixelInfo& pixelInfo, uint32_t* pixelFormat) noexcept;

} // namespace lrx::imgtf
