#include "Demosaic12p2x2.h"

#include "ByteOrder.h"
#include "PackedBayerTargets.h"
#include "VectorTargets.h"

namespace lrx::imgtf {
namespace {

// The little-endian word at byte 3k / 2 holds sample k in its low 12 bits
// (even k) or its high 12 bits (odd k); returned at 16-bit scale.
struct Packed12pX16Source
{
    const uint8_t* data;
    uint32_t operator()(size_t index) const
    {
        const uint8_t* at = data + index * 3 / 2;
        const uint32_t word = LoadLe16(at);
        return (index & 1u) == 0 ? (word & 0x0FFFu) << 4 : word & 0xFFF0u;
    }
    // Samples first .. first + count - 1, first and count even.
    void Row(uint16_t* out, size_t first, size_t count) const
    {
        RunVectorised<RowLoop>(out, data + first / 2 * 3, count / 2);
    }
    struct RowLoop
    {
        static LRX_IMGTF_ALWAYS_INLINE void Run(uint16_t* out, const uint8_t* triples, size_t pairs)
        {
            for (size_t p = 0; p < pairs; ++p) {
                const uint8_t* triple = triples + 3 * p;
                out[2 * p] = static_cast<uint16_t>((triple[0] | (triple[1] & 0x0Fu) << 8) << 4);
                out[2 * p + 1] = static_cast<uint16_t>((triple[1] & 0xF0u) | triple[2] << 8);
            }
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
