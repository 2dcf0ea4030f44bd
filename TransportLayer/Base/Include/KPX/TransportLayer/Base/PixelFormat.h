// Pixel size of a pixel-format code of the Pixel Format Naming Convention.
#pragma once

#include <cstdint>

namespace KPX {
namespace TransportLayer {
namespace Base {

// Bits 16 to 23 of the code: the bits one pixel occupies. Never fails; the
// code is not checked against known formats.
inline std::uint32_t PixelFormatBitsPerPixel(std::uint32_t pixelFormat)
{
    return (pixelFormat >> 16) & 0xFFu;
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
