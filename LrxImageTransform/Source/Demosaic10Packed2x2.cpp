/*
 * Demosaics Bayer images of 10-bit samples, four to five bytes, by handing a sample source to the
 * shared DemosaicPackedX16 template. The source gives samples singly through its call operator or
 * in runs through Row, and both must yield the same values.
 */
#include "Demosaic10Packed2x2.h"

#include "PackedBayerTargets.h"
#include "PackedSampleReader.h"
#include "VectorTargets.h"

namespace lrx::imgtf {
namespace {

struct Packed10X16Source
{
    static constexpr PackedLayout kLayout = PackedLayout::Lsb10;
    const uint8_t* data;
    uint32_t operator()(size_t index) const { return UnpackRaw10Sample(PackedSampleRef{data, index, 0}); }
    // Samples first .. first + count - 1: whole groups of four from their five
    // bytes, the samples before and after them one by one.
    void Row(uint16_t* out, size_t first, size_t count) const
    {
        const size_t end = first + count;
        size_t i = first;
        // Groups start at indices divisible by 4, but a run may not: first = 6 takes samples 6 and
        // 7 singly, then reads groups from byte 8 / 4 * 5 = 10.
        for (; i < end && i % 4 != 0; ++i)
            *out++ = static_cast<uint16_t>((*this)(i));
        if (HasSsse3()) {
            // May convert fewer groups than asked; the scalar loop resumes after those counted.
            const size_t groups = UnpackRaw10GroupsSsse3(out, data + i / 4 * 5, (end - i) / 4, true);
            i += 4 * groups;
            out += 4 * groups;
        }
        for (const uint8_t* g = data + i / 4 * 5; i + 4 <= end; i += 4, g += 5, out += 4) {
            out[0] = static_cast<uint16_t>((g[0] | (g[1] & 0x03u) << 8) << 6);
            // The final << 6 brings 10 bits to 16-bit scale: 1023 becomes 65472.
            out[1] = static_cast<uint16_t>((g[1] >> 2 | (g[2] & 0x0Fu) << 6) << 6);
            out[2] = static_cast<uint16_t>((g[2] >> 4 | (g[3] & 0x3Fu) << 4) << 6);
            out[3] = static_cast<uint16_t>((g[3] >> 6 | g[4] << 2) << 6);
        }
        for (; i < end; ++i)
            *out++ = static_cast<uint16_t>((*this)(i));
    }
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
