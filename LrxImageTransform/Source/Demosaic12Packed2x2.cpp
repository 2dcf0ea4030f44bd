#include "Demosaic12Packed2x2.h"

#include "PackedBayerTargets.h"

namespace lrx::imgtf {
namespace {

// Byte 0 or byte 2 of the sample's triple: its top 8 bits.
struct Packed12HighByteSource
{
    const uint8_t* data;
    uint32_t operator()(size_t index) const { return data[index / 2 * 3 + (index & 1u) * 2]; }
};

// The whole 12-bit sample moved to the top of 16 bits.
struct Packed12X16Source
{
    const uint8_t* data;
    uint32_t operator()(size_t index) const
    {
        const uint8_t* triple = data + index / 2 * 3;
        if ((index & 1u) == 0)
            return static_cast<uint32_t>(triple[0]) << 8 | static_cast<uint32_t>(triple[1] & 0x0Fu) << 4;
        return static_cast<uint32_t>(triple[2]) << 8 | (triple[1] & 0xF0u);
    }
};

template <class Stage> void Run(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t k)
{
    Walk2x2<Stage, LastColumn::Recompute>(d, Packed12HighByteSource{s}, w, h, k);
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
    const LrxErrorType checked = CheckDemosaicCall(destination, source, width, height, bayerWord);
    if (checked != 0)
        return checked;
    const uint32_t k = KernelPatternFromBayerWord(bayerWord);
    using Kernel = void (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
    const struct
    {
        uint32_t code;
        Kernel kernel;
    } kEightBit[] = {
        {kDestMono8, DebayerRaw12PackedToMono8_2x2}, {kDestMono8Rec709, DebayerRaw12PackedToMono8Rec709_2x2},
        {kDestBgr8, DebayerRaw12PackedToBgr8_2x2},   {kDestRgb8, DebayerRaw12PackedToRgb8_2x2},
        {kDestBgra8, DebayerRaw12PackedToBgra8_2x2}, {kDestRgba8, DebayerRaw12PackedToRgba8_2x2},
    };
    for (const auto& target : kEightBit)
        if (target.code == destinationCode) {
            target.kernel(destination, source, width, height, k);
            return LrxErrorSuccess;
        }
    return DemosaicX16ToDeep<12>(destination, Packed12X16Source{source}, width, height, k, destinationCode,
                                 usedBits);
}

} // namespace lrx::imgtf
