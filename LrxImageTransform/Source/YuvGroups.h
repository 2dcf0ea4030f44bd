// The walk over YUV groups shared by every YUV converter: one chroma lookup
// per group, one sink write per luma sample, pixels written in order.
#pragma once

#include "VectorTargets.h"
#include "YuvGroupsVector.h"
#include "YuvPixel.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace lrx::imgtf {

// Byte positions of U, V and the luma samples inside one group of kBytes.
template <uint32_t Bytes, uint32_t U, uint32_t V, uint32_t... Y> struct YuvGroupLayout
{
    static constexpr uint32_t kBytes = Bytes;
    static constexpr uint32_t kU = U;
    static constexpr uint32_t kV = V;
    static constexpr uint32_t kY[] = {Y...};
    static constexpr uint32_t kPixels = sizeof...(Y);
};

using LayoutUyv = YuvGroupLayout<3, 0, 2, 1>;
using LayoutYuv = YuvGroupLayout<3, 1, 2, 0>;
using LayoutUyvy = YuvGroupLayout<4, 0, 2, 1, 3>;
using LayoutYuyv = YuvGroupLayout<4, 1, 3, 0, 2>;
using LayoutUyyvyy = YuvGroupLayout<6, 0, 3, 1, 2, 4, 5>;
using LayoutYyuyyv = YuvGroupLayout<6, 2, 5, 0, 1, 3, 4>;

template <typename Layout, typename Sink> struct YuvGroupsLoop
{
    static LRX_IMGTF_ALWAYS_INLINE void Run(uint8_t* dst, const uint8_t* src, size_t groups)
    {
        for (size_t g = 0; g < groups; ++g) {
            const uint8_t* s = src + g * Layout::kBytes;
            uint8_t* d = dst + g * (Layout::kPixels * Sink::kBytes);
            // Grey targets vectorise with computed chroma; for colour targets
            // the compiler's vector code is slower than the lookups (measured).
            const ChromaOffsets c = Sink::kBytes <= 2 ? ComputeChroma(s[Layout::kU], s[Layout::kV])
                                                      : LookUpChroma(s[Layout::kU], s[Layout::kV]);
            for (uint32_t j = 0; j < Layout::kPixels; ++j) {
                Sink::Put(d + j * Sink::kBytes, YuvToRgb(s[Layout::kY[j]], c));
            }
        }
    }
};

// The byte order of a layout for the vector converter.
template <typename Layout> constexpr YuvVectorLayout VectorLayoutOf()
{
    if constexpr (std::is_same_v<Layout, LayoutUyvy>)
        return YuvVectorLayout::Uyvy;
    else if constexpr (std::is_same_v<Layout, LayoutYuyv>)
        return YuvVectorLayout::Yuyv;
    else if constexpr (std::is_same_v<Layout, LayoutYuv>)
        return YuvVectorLayout::Yuv;
    else if constexpr (std::is_same_v<Layout, LayoutUyv>)
        return YuvVectorLayout::Uyv;
    else if constexpr (std::is_same_v<Layout, LayoutUyyvyy>)
        return YuvVectorLayout::Uyyvyy;
    else
        return YuvVectorLayout::Yyuyyv;
}

// The form of the vector converter that writes what Sink writes.
template <typename Layout, typename Sink> constexpr YuvGroupsVectorForm VectorFormOf()
{
    if constexpr (Sink::kBytes <= 2)
        return {VectorLayoutOf<Layout>(), false, Sink::kRec709, Sink::kBytes};
    else
        return {VectorLayoutOf<Layout>(), Sink::kRedFirst, false, Sink::kBytes};
}

// Converts `groups` whole groups; the caller guarantees the buffers.
template <typename Layout, typename Sink>
void ConvertYuvGroups(uint8_t* dst, const uint8_t* src, size_t groups)
{
    // Byte shuffles for the bulk, the plain loop for the rest.
    const size_t done = ConvertYuvGroupsVector(dst, src, groups, VectorFormOf<Layout, Sink>());
    YuvGroupsLoop<Layout, Sink>::Run(dst + done * Layout::kPixels * Sink::kBytes, src + done * Layout::kBytes,
                                     groups - done);
}

} // namespace lrx::imgtf
