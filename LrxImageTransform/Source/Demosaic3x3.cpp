/*
 * Interpolates red, green and blue at every interior pixel of an 8-bit Bayer image from its 3x3
 * neighbourhood and passes them to a stage type that writes the output pixel. Demosaic3x3 walks
 * the rows, offers the start of a row to vector code where the stage supports it, and lets
 * InteriorRow finish with scalar code. Borders are filled by copying finished pixels, so they
 * depend on the interior being written first.
 */
#include "Demosaic3x3.h"

#include "BayerLayout.h"
#include "Demosaic8BitRows.h"
#include "PixelStages.h"

#include <cstring>

namespace lrx::imgtf {
namespace {

// The two green kinds differ in where red lies: beside the sample in a red row, above and below it
// in a blue row.
enum class Site { Red, Blue, GreenInRedRow, GreenInBlueRow };

// Channels of the interior sample at column x; up, mid and down are rows
// y - 1, y and y + 1. Every mean truncates.
template <Site Kind>
inline void Channels(const uint8_t* up, const uint8_t* mid, const uint8_t* down, size_t x, uint32_t& red,
                     uint32_t& green, uint32_t& blue)
{
    const uint32_t c = mid[x];
    if constexpr (Kind == Site::Red || Kind == Site::Blue) {
        const uint32_t cross = (up[x] + down[x] + mid[x - 1] + mid[x + 1]) >> 2;
        const uint32_t diagonal = (up[x - 1] + up[x + 1] + down[x - 1] + down[x + 1]) >> 2;
        green = cross;
        red = Kind == Site::Red ? c : diagonal;
        blue = Kind == Site::Red ? diagonal : c;
    } else {
        const uint32_t horizontal = (mid[x - 1] + mid[x + 1]) >> 1;
        const uint32_t vertical = (up[x] + down[x]) >> 1;
        // The weights 1, 2, 1 add up to 4, so the result stays within 0..255: 10, 20 and 31 give
        // (10 + 40 + 31) >> 2 = 20.
        green = (up[x + 1] + 2 * c + down[x - 1]) >> 2;
        red = Kind == Site::GreenInRedRow ? horizontal : vertical;
        blue = Kind == Site::GreenInRedRow ? vertical : horizontal;
    }
}

// Interior of one row in pixel pairs (x odd, x + 1), the site kinds fixed per
// row so the loop tests nothing per pixel.
template <class Stage, Site OddSite, Site EvenSite>
void InteriorRow(uint8_t* out, const uint8_t* up, const uint8_t* mid, const uint8_t* down, size_t w, size_t x)
{
    const Stage stage;
    uint32_t r, g, b;
    // x must be odd on entry, because OddSite is applied to it. The bound keeps x + 1 at or below
    // w - 2, so the reads at x + 2 stay inside the row. The single green is passed for both green
    // arguments of the stage.
    for (; x + 2 < w; x += 2) {
        Channels<OddSite>(up, mid, down, x, r, g, b);
        stage(out + x * Stage::kBytes, r, g, g, b);
        Channels<EvenSite>(up, mid, down, x + 1, r, g, b);
        stage(out + (x + 1) * Stage::kBytes, r, g, g, b);
    }
    // One interior pixel remains when w is odd: with w = 5 the loop does columns 1 and 2, and this
    // does column 3.
    if (x + 1 < w) {
        Channels<OddSite>(up, mid, down, x, r, g, b);
        stage(out + x * Stage::kBytes, r, g, g, b);
    }
}

template <class Stage>
bool Demosaic3x3(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height,
                 uint32_t pattern)
{
    constexpr size_t kBytes = Stage::kBytes;
    const size_t w = width;
    const size_t rowBytes = w * kBytes;
    // This also protects the w - 2 and height - 2 offsets below, which need at least one interior
    // row and column.
    if (width < 3 || height < 3) {
        // No interior pixel to repeat.
        std::memset(destination, 0, rowBytes * height);
        return true;
    }
    // Bit 0 of pattern is the parity of the red columns and bit 1 that of the red rows. Pattern 0
    // puts red at even x and even y, so row 2 starts its interior at x = 1 with a green in a red
    // row.
    const bool redColumnOdd = (pattern & 1u) != 0;
    const bool vector = HasVectorRows8();
    for (size_t y = 1; y + 1 < height; ++y) {
        const uint8_t* mid = source + y * w;
        uint8_t* out = destination + y * rowBytes;
        const bool redRow = (y & 1u) == ((pattern >> 1) & 1u);
        size_t x = 1;
        if constexpr (RowLayoutOf<Stage>::kVector) {
            if (vector)
                x = Demosaic3x3RowVector(RowLayoutOf<Stage>::kLayout, out, source, width, y, pattern);
        }
        if (redRow && redColumnOdd)
            InteriorRow<Stage, Site::Red, Site::GreenInRedRow>(out, mid - w, mid, mid + w, w, x);
        else if (redRow)
            InteriorRow<Stage, Site::GreenInRedRow, Site::Red>(out, mid - w, mid, mid + w, w, x);
        else if (redColumnOdd)
            InteriorRow<Stage, Site::GreenInBlueRow, Site::Blue>(out, mid - w, mid, mid + w, w, x);
        else
            InteriorRow<Stage, Site::Blue, Site::GreenInBlueRow>(out, mid - w, mid, mid + w, w, x);
        // Columns come before the top and bottom rows, so that the row copies below also fill the
        // four corners.
        std::memcpy(out + (w - 1) * kBytes, out + (w - 2) * kBytes, kBytes);
        std::memcpy(out, out + kBytes, kBytes);
    }
    std::memcpy(destination + (height - 1) * rowBytes, destination + (height - 2) * rowBytes, rowBytes);
    std::memcpy(destination, destination + rowBytes, rowBytes);
    return true;
}

} // namespace

#define IMGTF_RAW8_3X3_KERNEL(name, stage)                                                                   \
    bool name(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t k)                              \
    {                                                                                                        \
        return Demosaic3x3<stage>(d, s, w, h, k);                                                            \
    }

IMGTF_RAW8_3X3_KERNEL(DebayerRaw8ToMono8_3x3, Mono8Stage)
IMGTF_RAW8_3X3_KERNEL(DebayerRaw8ToMono8Rec709_3x3, Mono8Rec709Stage)
IMGTF_RAW8_3X3_KERNEL(DebayerRaw8ToMono16_3x3, Mono16Stage)
IMGTF_RAW8_3X3_KERNEL(DebayerRaw8ToMono16Rec709_3x3, Mono16Rec709Stage)
IMGTF_RAW8_3X3_KERNEL(DebayerRaw8ToBgr8_3x3, Bgr8Stage)
IMGTF_RAW8_3X3_KERNEL(DebayerRaw8ToRgb8_3x3, Rgb8Stage)
IMGTF_RAW8_3X3_KERNEL(DebayerRaw8ToBgra8_3x3, Bgra8Stage)
IMGTF_RAW8_3X3_KERNEL(DebayerRaw8ToRgba8_3x3, Rgba8Stage)

#undef IMGTF_RAW8_3X3_KERNEL

} // namespace lrx::imgtf
