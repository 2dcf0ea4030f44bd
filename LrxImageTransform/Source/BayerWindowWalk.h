// The 2x2 window walk shared by the demosaicing kernels of this library that
// correct or re-encode every pixel (colour matrix, YUV-based modes).
//
// Reentrant: works on its arguments only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lrx::imgtf {

// Walks rows 0..height-2 and columns 0..computedColumns-1, handing every
// window's red, two green and blue samples to `store`, then fills the columns
// right of the computed ones with whole-pixel copies of the last computed one
// and copies row height-2 into row height-1.
// `read(row, x)` returns sample x of a source row; `store(pixel, R, Gr, Gb, B)` gets
// the red sample, the green of the red row, the green of the blue row and the blue
// sample of the window (kernel pattern code 0 RG, 1 GR, 2 GB, 3 BG).
// Requires height >= 2 and 1 <= computedColumns <= width - 1.
template <typename Read, typename Store>
inline void DemosaicWithCopies(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                               uint32_t pattern, size_t srcRowBytes, size_t pixelBytes,
                               uint32_t computedColumns, Read read, Store store)
{
    const size_t dstRowBytes = size_t{width} * pixelBytes;
    const uint32_t redRow = (pattern >> 1) & 1u;
    const uint32_t redColumn = pattern & 1u;
    for (uint32_t y = 0; y + 1 < height; ++y) {
        const uint8_t* top = src + size_t{y} * srcRowBytes;
        const uint8_t* bottom = top + srcRowBytes;
        const bool redOnTop = (y & 1u) == redRow;
        const uint8_t* rowR = redOnTop ? top : bottom;
        const uint8_t* rowB = redOnTop ? bottom : top;
        uint8_t* out = dst + size_t{y} * dstRowBytes;
        uint32_t x = 0;
        // Two windows per step: one with red in its left column, one with red in its right column.
        if (redColumn == 1 && computedColumns > 0) {
            store(out, read(rowR, 1), read(rowR, 0), read(rowB, 1), read(rowB, 0));
            x = 1;
        }
        for (; x + 1 < computedColumns; x += 2) {
            store(out + size_t{x} * pixelBytes, read(rowR, x), read(rowR, x + 1), read(rowB, x),
                  read(rowB, x + 1));
            store(out + size_t{x + 1} * pixelBytes, read(rowR, x + 2), read(rowR, x + 1), read(rowB, x + 2),
                  read(rowB, x + 1));
        }
        if (x < computedColumns) {
            if ((x & 1u) == redColumn) {
                store(out + size_t{x} * pixelBytes, read(rowR, x), read(rowR, x + 1), read(rowB, x),
                      read(rowB, x + 1));
            } else {
                store(out + size_t{x} * pixelBytes, read(rowR, x + 1), read(rowR, x), read(rowB, x + 1),
                      read(rowB, x));
            }
        }
        const uint8_t* last = out + size_t{computedColumns - 1} * pixelBytes;
        for (uint32_t c = computedColumns; c < width; ++c) {
            std::memcpy(out + size_t{c} * pixelBytes, last, pixelBytes);
        }
    }
    std::memcpy(dst + size_t{height - 1} * dstRowBytes, dst + size_t{height - 2} * dstRowBytes, dstRowBytes);
}

} // namespace lrx::imgtf
