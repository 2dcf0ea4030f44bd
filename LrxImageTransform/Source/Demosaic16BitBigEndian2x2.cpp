#include "Demosaic16BitBigEndian2x2.h"

#include "Demosaic16Bit2x2.h"

namespace lrx::imgtf {

// The kernels of big-endian words with 16 used bits are those of any byte
// order and shift (Demosaic16Bit2x2.h) at byte order 1 and shift 0: the top
// 8 bits of a big-endian word are its first byte, so the 8-bit targets read
// the same bytes, and the vector rows serve both.
#define IMGTF_BE16_KERNEL(name, selector)                                                                    \
    void name(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t k)                              \
    {                                                                                                        \
        selector(d, s, w, h, k, 1, 0);                                                                       \
    }

IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToMono8_2x2, DebayerRaw16ToMono8_2x2)
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToMono8Rec709_2x2, DebayerRaw16ToMono8Rec709_2x2)
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToMono16_2x2, DebayerRaw16ToMono16_2x2)
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToMono16Rec709_2x2, DebayerRaw16ToMono16Rec709_2x2)
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToBgr8_2x2, DebayerRaw16ToBgr8_2x2)
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToRgb8_2x2, DebayerRaw16ToRgb8_2x2)
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToBgra8_2x2, DebayerRaw16ToBgra8_2x2)
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToRgba8_2x2, DebayerRaw16ToRgba8_2x2)
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToRgb16_2x2, DebayerRaw16ToRgb16_2x2)
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToBgra16_2x2, DebayerRaw16ToBgra16_2x2)
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToRgba16_2x2, DebayerRaw16ToRgba16_2x2)

#undef IMGTF_BE16_KERNEL

} // namespace lrx::imgtf
