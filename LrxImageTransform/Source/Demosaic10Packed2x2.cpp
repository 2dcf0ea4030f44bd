#include "Demosaic10Packed2x2.h"

#include "PackedBayerTargets.h"
#include "PackedSampleReader.h"

namespace lrx::imgtf {
namespace {

struct Packed10X16Source
{
    const uint8_t* data;
    uint32_t operator()(size_t index) const { return UnpackRaw10Sample(PackedSampleRef{data, index, 0}); }
};

} // namespace

LrxErrorType DebayerRaw10Packed_2x2(uint8_t* destination, const uint8_t* source, uint32_t width,
                                    uint32_t height, uint32_t destinationCode, uint32_t bayerWord,
                                    uint32_t usedBits)
{
    return DemosaicPackedX16<10, Packed10X16Source>(destination, source, width, height, destinationCode,
                                                    bayerWord, usedBits);
}

} // namespace lrx::imgtf
