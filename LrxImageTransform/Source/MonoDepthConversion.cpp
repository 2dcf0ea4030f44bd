/*
 * Converts mono samples held in 16-bit words of either byte order to grey pixels of one, three or
 * four channels, 8 or 16 bits each. A sample is shifted left so that its significant bits reach
 * the top of the word, then stored whole or as its upper byte. The functions generated at the end
 * fix byte order and pixel shape; Select turns the run-time shift into a template argument, and
 * Convert runs the row, letting AVX2 code write the leading samples where it applies.
 */
#include "MonoDepthConversion.h"

#include "ByteOrder.h"
#include "GreyPixelRows.h"
#include "PixelStages.h"
#include "VectorTargets.h"

#include <type_traits>

namespace lrx::imgtf {
namespace {

// Grey pixel of Channels channels (of bytes or words); a fourth channel is
// skipped, not written.
template <size_t Channels, size_t Stride, bool Words> struct GreyOut
{
    // Uses Stride, not Channels, so a four-channel pixel advances by 4 bytes although only 3 are
    // written.
    static constexpr size_t kBytes = Stride * (Words ? 2 : 1);
    static void Store(uint8_t* pixel, uint32_t n)
    {
        // n is already scaled to 16 bits, so its upper byte is the 8-bit grey: 0xABC0 gives 0xAB.
        const uint32_t value = Words ? n : n >> 8;
        for (size_t c = 0; c < Channels; ++c)
            StoreChannel<Words>(pixel, c, value);
    }
};
using Grey8 = GreyOut<1, 1, false>;
using Grey8x3 = GreyOut<3, 3, false>;
using Grey8x4 = GreyOut<3, 4, false>;
using Grey16 = GreyOut<1, 1, true>;
using Grey16x3 = GreyOut<3, 3, true>;

// The leading samples the AVX2 row writes (Mono8 targets only): the top byte
// of (w << shift) & 0xFFFF is the low byte of w >> (8 - shift).
template <bool BigEndian, class Out>
size_t VectorRow(uint8_t* d, const uint8_t* s, size_t count, uint32_t shift)
{
    // For the 12-bit sample 0xABC and shift 4, the row shifts right by 8 - 4 = 4 and gets 0xAB, as
    // the scalar path does. The shifts Select admits give 2 to 8, within the row's limit of 15.
    if constexpr (std::is_same_v<Out, Grey8>)
        return HasAvx2() ? GreyWordsToBytesAvx2(d, s, count, 8 - shift, BigEndian) : 0;
    return 0;
}

// One pass in increasing sample order; the loop body is simple enough for the
// compiler to vectorise the mono targets.
template <bool BigEndian, unsigned Shift, class Out>
void Convert(uint8_t* destination, const uint8_t* source, size_t count)
{
    // Starts where the vector row stopped: of 50 samples AVX2 writes 48 and the loop does the last
    // two; without AVX2 it starts at 0. Forward order lets the one-channel targets work in place,
    // as their output never overtakes the input.
    for (size_t i = VectorRow<BigEndian, Out>(destination, source, count, Shift); i < count; ++i) {
        const uint8_t* at = source + 2 * i;
        const uint32_t word = BigEndian ? LoadBe16(at) : LoadLe16(at);
        // The mask discards bits pushed above the word, so stray bits above the sample depth
        // vanish: 0xFABC at shift 4 becomes 0xABC0.
        Out::Store(destination + i * Out::kBytes, (word << Shift) & 0xFFFFu);
    }
}

// Only the listed shifts have an instantiation. Another one, such as 5, returns false before
// anything is written, so the caller must check the result.
template <bool BigEndian, class Out> bool Select(uint8_t* d, const uint8_t* s, size_t count, uint32_t shift)
{
    switch (shift) {
    case 0:
        Convert<BigEndian, 0, Out>(d, s, count);
        return true;
    case 1:
        Convert<BigEndian, 1, Out>(d, s, count);
        return true;
    case 2:
        Convert<BigEndian, 2, Out>(d, s, count);
        return true;
    case 3:
        Convert<BigEndian, 3, Out>(d, s, count);
        return true;
    case 4:
        Convert<BigEndian, 4, Out>(d, s, count);
        return true;
    case 6:
        Convert<BigEndian, 6, Out>(d, s, count);
        return true;
    default:
        return false;
    }
}

} // namespace

// The generated functions check neither pointers nor count; a count of 0 with a listed shift
// writes nothing and returns true.
#define IMGTF_MONO16_KERNEL(name, bigEndian, out)                                                            \
    bool name(uint8_t* d, const uint8_t* s, size_t count, uint32_t shift)                                    \
    {                                                                                                        \
        return Select<bigEndian, out>(d, s, count, shift);                                                   \
    }

// Variants differing only in channel order or luma weights share one output type, because equal
// channels look the same in either order and grey needs no weighting.
IMGTF_MONO16_KERNEL(ConvertMono16LittleEndianToMono8, false, Grey8)
IMGTF_MONO16_KERNEL(ConvertMono16BigEndianToMono8, true, Grey8)
IMGTF_MONO16_KERNEL(ConvertMono16LittleEndianToMono8Rec709, false, Grey8)
IMGTF_MONO16_KERNEL(ConvertMono16BigEndianToMono8Rec709, true, Grey8)
IMGTF_MONO16_KERNEL(ConvertMono16LittleEndianToBgr8, false, Grey8x3)
IMGTF_MONO16_KERNEL(ConvertMono16BigEndianToBgr8, true, Grey8x3)
IMGTF_MONO16_KERNEL(ConvertMono16LittleEndianToRgb8, false, Grey8x3)
IMGTF_MONO16_KERNEL(ConvertMono16BigEndianToRgb8, true, Grey8x3)
IMGTF_MONO16_KERNEL(ConvertMono16LittleEndianToBgra8, false, Grey8x4)
IMGTF_MONO16_KERNEL(ConvertMono16BigEndianToBgra8, true, Grey8x4)
IMGTF_MONO16_KERNEL(ConvertMono16LittleEndianToRgba8, false, Grey8x4)
IMGTF_MONO16_KERNEL(ConvertMono16BigEndianToRgba8, true, Grey8x4)
IMGTF_MONO16_KERNEL(ConvertMono16LittleEndianToMono16, false, Grey16)
IMGTF_MONO16_KERNEL(ConvertMono16BigEndianToMono16, true, Grey16)
IMGTF_MONO16_KERNEL(ConvertMono16LittleEndianToMono16Rec709, false, Grey16)
IMGTF_MONO16_KERNEL(ConvertMono16BigEndianToMono16Rec709, true, Grey16)
IMGTF_MONO16_KERNEL(ConvertMono16LittleEndianToBgr16, false, Grey16x3)
IMGTF_MONO16_KERNEL(ConvertMono16BigEndianToBgr16, true, Grey16x3)

#undef IMGTF_MONO16_KERNEL

} // namespace lrx::imgtf
