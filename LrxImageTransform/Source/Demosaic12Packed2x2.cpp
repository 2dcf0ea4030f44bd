/*
 * Demosaics 12-bit Bayer images, two samples to three bytes, along two paths. The entry point
 * checks the call, turns the Bayer word into a pattern code and looks the destination code up
 * among the 8-bit kernels, which are thin wrappers choosing an output stage for Run. Codes not
 * found there go on to DemosaicX16ToDeep, whose result is returned unchanged.
 */
#include "Demosaic12Packed2x2.h"

#include "PackedBayerTargets.h"

namespace lrx::imgtf {
namespace {

// Checks nothing itself, so whoever calls a kernel directly must pass arguments that the entry
// point would have accepted.
template <class Stage> void Run(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t k)
{
    // The 8-bit targets take each sample's top 8 bits.
    WalkPackedRows<Stage, LastColumn::Recompute, true>(d, Packed12X16Source{s}, w, h, k);
}

} // namespace

void DebayerRaw12PackedToMono8_2x2(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t k)
{
    Run<Mono8Stage>(d, s, w, h, k);
}
void DebayerRaw12PackedToMono8Rec709_2x2(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t k)
{
    Run<Mono8Rec709Stage>(d, s, w, h, k);
}
void DebayerRaw12PackedToBgr8_2x2(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t k)
{
    Run<Bgr8Stage>(d, s, w, h, k);
}
void DebayerRaw12PackedToRgb8_2x2(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t k)
{
    Run<Rgb8Stage>(d, s, w, h, k);
}
void DebayerRaw12PackedToBgra8_2x2(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t k)
{
    Run<Bgra8Stage>(d, s, w, h, k);
}
void DebayerRaw12PackedToRgba8_2x2(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t k)
{
    Run<Rgba8Stage>(d, s, w, h, k);
}

LrxErrorType DebayerRaw12Packed_2x2(uint8_t* destination, const uint8_t* source, uint32_t width,
                                    uint32_t height, uint32_t destinationCode, uint32_t bayerWord,
                                    uint32_t usedBits)
{
    // The kernels return void and cannot report a bad call, so this has to come first.
    const LrxErrorType checked = CheckDemosaicCall(destination, source, width, height, bayerWord);
    if (checked != 0)
        return checked;
    const uint32_t k = KernelPatternFromBayerWord(bayerWord);
    using Kernel = void (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
    // An 8-bit target needs an entry here, or its code falls through to the deep path.
    const struct
    {
        uint32_t code;
        Kernel kernel;
    } kEightBit[] = {
        {kDestMono8, DebayerRaw12PackedToMono8_2x2}, {kDestMono8Rec709, DebayerRaw12PackedToMono8Rec709_2x2},
        {kDestBgr8, DebayerRaw12PackedToBgr8_2x2},   {kDestRgb8, DebayerRaw12PackedToRgb8_2x2},
        {kDestBgra8, DebayerRaw12PackedToBgra8_2x2}, {kDestRgba8, DebayerRaw12PackedToRgba8_2x2},
    };
    // usedBits plays no part for these targets; it reaches the deep path alone.
    for (const auto& target : kEightBit)
        if (target.code == destinationCode) {
            target.kernel(destination, source, width, height, k);
            return LrxErrorSuccess;
        }
    return DemosaicX16ToDeep<12>(destination, Packed12X16Source{source}, width, height, k, destinationCode,
                                 usedBits);
}

} // namespace lrx::imgtf
