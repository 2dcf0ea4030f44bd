/*
 * Turns packed YUV images into 8-bit grey or colour pixels by two routes. The checked route
 * validates pointers, count and byte order, then picks the source layout from the order and the
 * sink from the destination code. The direct route fixes UYVY and the sink at compile time and
 * goes straight to the group loop. Both end in ConvertYuvGroups, which is given a count of groups,
 * not pixels.
 */
#include "YuvConverters.h"

#include "PixelSinks.h"
#include "YuvGroups.h"

namespace lrx::imgtf {
namespace {

// Converts every whole group of a checked image into the sink of the code.
template <typename Layout>
LrxErrorType ConvertLayout(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t code)
{
    return WithPixelSink(code, [&](auto sink) {
        ConvertYuvGroups<Layout, decltype(sink)>(dst, src, pixelCount / Layout::kPixels);
        return LrxErrorSuccess;
    });
}

// Checks in their order: pointers, the count (countMultiple 0: any count is
// taken), the order; the code is judged last, by the sink choice.
template <typename LayoutA, typename LayoutB>
LrxErrorType ConvertOrdered(uint8_t* dst, const uint8_t* src, size_t pixelCount, int32_t order,
                            int32_t orderA, int32_t orderB, size_t countMultiple, uint32_t code)
{
    if (dst == nullptr || src == nullptr) {
        return LrxErrorInvalidParameter;
    }
    // The test for less than 2 is what rejects zero, because 0 % 4 is 0; a count of 6 with
    // multiple 4 fails on its remainder of 2.
    if (countMultiple != 0 && (pixelCount < 2 || pixelCount % countMultiple != 0)) {
        return LrxErrorInvalidParameter;
    }
    if (order == orderA) {
        return ConvertLayout<LayoutA>(dst, src, pixelCount, code);
    }
    if (order == orderB) {
        return ConvertLayout<LayoutB>(dst, src, pixelCount, code);
    }
    // An order of another subsampling, such as kYuv422Uyvy given to ConvertYuv444, ends here with
    // nothing written.
    return LrxErrorUnexpectedFault;
}

template <typename Sink> bool ConvertUyvyPairs(uint8_t* dst, const uint8_t* src, size_t pixelCount)
{
    // The division drops an odd last pixel: a count of 5 converts 2 pairs.
    ConvertYuvGroups<LayoutUyvy, Sink>(dst, src, pixelCount / 2);
    return true;
}

} // namespace

LrxErrorType ConvertYuv444(uint8_t* dst, const uint8_t* src, size_t pixelCount, int32_t order,
                           uint32_t destinationCode)
{
    // Multiple 0 turns the count check off, since each 4:4:4 pixel carries its own U and V.
    return ConvertOrdered<LayoutUyv, LayoutYuv>(dst, src, pixelCount, order, kYuv444Uyv, kYuv444Yuv, 0,
                                                destinationCode);
}

LrxErrorType ConvertYuv422(uint8_t* dst, const uint8_t* src, size_t pixelCount, int32_t order,
                           uint32_t destinationCode)
{
    return ConvertOrdered<LayoutUyvy, LayoutYuyv>(dst, src, pixelCount, order, kYuv422Uyvy, kYuv422Yuyv, 2,
                                                  destinationCode);
}

LrxErrorType ConvertYuv411(uint8_t* dst, const uint8_t* src, size_t pixelCount, int32_t order,
                           uint32_t destinationCode)
{
    // Four pixels share one U and one V in a six-byte group, hence the multiple of 4.
    return ConvertOrdered<LayoutUyyvyy, LayoutYyuyyv>(dst, src, pixelCount, order, kYuv411Uyyvyy,
                                                      kYuv411Yyuyyv, 4, destinationCode);
}

bool Yuv422ToMono8(uint8_t* dst, const uint8_t* src, size_t pixelCount)
{
    return ConvertUyvyPairs<SinkMono8>(dst, src, pixelCount);
}

bool Yuv422ToMono8Rec709(uint8_t* dst, const uint8_t* src, size_t pixelCount)
{
    return ConvertUyvyPairs<SinkMono8Rec709>(dst, src, pixelCount);
}

bool Yuv422ToBgr8(uint8_t* dst, const uint8_t* src, size_t pixelCount)
{
    return ConvertUyvyPairs<SinkBgr8>(dst, src, pixelCount);
}

bool Yuv422ToRgb8(uint8_t* dst, const uint8_t* src, size_t pixelCount)
{
    return ConvertUyvyPairs<SinkRgb8>(dst, src, pixelCount);
}

bool Yuv422ToBgra8(uint8_t* dst, const uint8_t* src, size_t pixelCount)
{
    return ConvertUyvyPairs<SinkBgra8>(dst, src, pixelCount);
}

bool Yuv422ToRgba8(uint8_t* dst, const uint8_t* src, size_t pixelCount)
{
    return ConvertUyvyPairs<SinkRgba8>(dst, src, pixelCount);
}

} // namespace lrx::imgtf
