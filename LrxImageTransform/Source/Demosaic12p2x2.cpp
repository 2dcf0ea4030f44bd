#include "Demosaic12p2x2.h"

#include "ByteOrder.h"
#include "PackedBayerTargets.h"

namespace lrx::imgtf {
namespace {

// The little-endian word at byte 3k / 2 holds sample k in its low 12 bits
// (even k) or its high 12 bits (odd k); returned at 16-bit scale.
struct Packed12pX16Source
{
    static constexpr PackedLayout kLayout = PackedLayout::Lsb12;
    const uint8_t* data;
    uint32_t operator()(size_t index) const
    {
        const uint8_t* at = data + index * 3 / 2;
        const uint32_t word = LoadLe16(at);
        return (index & 1u) == 0 ? (word & 0x0FFFu) << 4 : word & 0xFFF0u;
    }
    // Samples first .. first + count - 1, first and count even.
    void Row(uint16_t* out, size_t first, size_t count) const { UnpackTripleRow<Pair>(out, data, first, count); }
    struct Pair
    {
        static void Unpack(const uint8_t* triple, uint16_t* out)
        {
            out[0] = static_cast<uint16_t>((triple[0] | (triple[1] & 0x0Fu) << 8) << 4);
            out[1] = static_cast<uint16_t>((triple[1] & 0xF0u) | triple[2] << 8);
        }
    };
};

} // namespace

LrxErrorType DebayerRaw12p_2x2(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height,
                               uint32_t destinationCode, uint32_t bayerWord, uint32_t usedBits)
{
    return DemosaicPackedX16<12, Packed12pX16Source>(destination, source, width, height, destinationCode,
                                                     bayerWord, usedBits);
}

} // namespace lrx::imgtf
