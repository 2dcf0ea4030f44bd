// Hand-written AVX2 rows of the 8-bit RGB family converters (call only when
// HasAvx2() is true). Source pixels are 3 or 4 bytes with green at byte 1 and
// red at byte 0 (redFirst) or byte 2. Each row writes what the plain pixel
// loop writes for the pixels it covers, reads and writes nothing past them,
// and returns how many pixels it wrote (a multiple of 8 not above count); the
// caller finishes the rest. Reentrant; no state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

// One luminance byte per pixel, exactly LumaRec601 (rec709 false) or
// LumaRec709 of Luminance.h. Also works in place (out == source).
size_t Luma8RowAvx2(uint8_t* out, const uint8_t* source, size_t count, size_t sourceBytes, bool redFirst,
                    bool rec709);

// Three-byte pixels into four-byte pixels, red and blue exchanged when
// swapRedBlue; the fourth byte of every target pixel is kept.
size_t ThreeToFourBytesRowAvx2(uint8_t* out, const uint8_t* source, size_t count, bool swapRedBlue);

} // namespace lrx::imgtf
