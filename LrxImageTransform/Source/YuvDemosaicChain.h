// The chain behind the YUV-based debayer modes (2 LCAA, 3 LCAA+V, 4 YUV422):
// 8-bit Bayer -> YUV444 rows (2x2 window) -> UYVY rows through a chroma
// filter -> target, in two halves of height / 2 rows each.
//
// Reentrant: each call owns its work buffers (a thread runs one call at a
// time); nothing is shared but the read-only colour context of the target
// conversion.
#pragma once

#include "ColorContext.h"

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

// Fills w x h pixels of Y, U, V bytes (3 x w x h bytes) from an 8-bit Bayer
// image (kernel pattern code 0..3). w and h even and >= 2.
void DebayerRaw8ToYuv444Buffer_2x2(uint8_t* yuv, const uint8_t* src, uint32_t width, uint32_t height,
                                   uint32_t pattern);

// Chroma filters: turn `rows` rows of the YUV444 image `yuvImage`, starting at
// row `firstRow`, into rows x width / 2 UYVY pairs in `uyvy`. Only the eight-tap
// filter looks outside the rows it converts (the row above the first one, which
// it never reads above row 0 of the image).
void Yuv444ToYuv422_2Tap(uint8_t* uyvy, const uint8_t* yuvImage, uint32_t width, uint32_t firstRow,
                         uint32_t rows);
void Yuv444ToYuv422_4Tap(uint8_t* uyvy, const uint8_t* yuvImage, uint32_t width, uint32_t firstRow,
                         uint32_t rows);
void Yuv444ToYuv422_8Tap(uint8_t* uyvy, const uint8_t* yuvImage, uint32_t width, uint32_t firstRow,
                         uint32_t rows);

using ChromaFilter = void (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);

// A colour-context conversion of pixelCount pixels of UYVY data into a target.
using UyvyTargetConversion = int (ColorContext::*)(uint8_t* dst, const uint8_t* uyvy,
                                                   size_t pixelCount) const;

// Allocates `bytes` bytes or returns null; the chain frees them with operator delete[].
using WorkBufferAllocator = uint8_t* (*)(size_t bytes);
uint8_t* AllocateWorkBuffer(size_t bytes);

// Runs the whole chain. Returns false, without touching the destination, when
// the work buffers cannot be allocated. The caller guarantees non-null
// buffers, width and height even and >= 2, width x height < 2^32, pattern 0..3.
// The three filters above run in strips of rows: each strip's YUV444 rows
// (with the two rows on either side that the filters read) and UYVY rows are
// made in a small work buffer and converted while they are in the cache (with
// AVX2 the filtered rows go from the YUV444 rows straight into the target,
// without UYVY rows); the result is that of the whole-image passes, which any
// other filter still takes.
// With no allocator the buffers come from the calling thread's work area: it
// grows to the largest buffer the thread has needed and is kept until the
// thread ends, because fresh pages for every call cost more than the
// conversion itself. With an allocator they are allocated and freed per call.
bool RunYuvDemosaicChain(const ColorContext& context, uint8_t* dst, const uint8_t* src, uint32_t width,
                         uint32_t height, uint32_t pattern, ChromaFilter filter, UyvyTargetConversion convert,
                         uint32_t bytesPerPixel, WorkBufferAllocator allocate = nullptr);

// The chain with strips of stripRows rows (at least 1); RunYuvDemosaicChain
// takes DefaultStripRows(width), a strip whose buffers fit in about 256 KiB.
bool RunYuvDemosaicChainInStrips(const ColorContext& context, uint8_t* dst, const uint8_t* src, uint32_t width,
                                 uint32_t height, uint32_t pattern, ChromaFilter filter,
                                 UyvyTargetConversion convert, uint32_t bytesPerPixel, uint32_t stripRows,
                                 WorkBufferAllocator allocate = nullptr);
uint32_t DefaultStripRows(uint32_t width);

} // namespace lrx::imgtf
