// Packed mono formats: GigE Vision Mono12Packed and the LSB-first Mono12p and
// Mono10p. Packing runs over the whole image, not row by row. Every word read
// for a sample lies within the bytes that sample occupies, so reads stay
// inside ceil(pixelCount x bits / 8) bytes.
#include "ByteOrder.h"
#include "MonoSamples.h"
#include "PackedMonoRows.h"
#include "PackedSampleReader.h"
#include "PixelConverters.h"

namespace lrx::imgtf {
namespace {

LrxErrorType CheckPacked(uint8_t* dst, const uint8_t* src, size_t pixelCount, bool evenCount)
{
    if (dst == nullptr || src == nullptr || (evenCount && pixelCount % 2 != 0)) {
        return LrxErrorInvalidParameter;
    }
    return LrxErrorSuccess;
}

// Counts of the 12-bit packings are even: no group is ever partial.
uint16_t NoPartialGroup(size_t)
{
    return 0;
}

// The 8-bit grey targets keep each sample's top 8 bits: with AVX2 the leading
// samples go straight from the packed bytes, and dst, src and pixelCount move
// on to the rest (whole groups, so the packing continues unchanged).
void WriteLeadingGrey(uint8_t*& dst, const uint8_t*& src, size_t& pixelCount, uint32_t code,
                      PackedLayout layout)
{
    if ((code != kDestMono8 && code != kDestMono8Rec709) || !HasAvx2())
        return;
    const size_t done = PackedTopBytesAvx2(dst, src, pixelCount, layout);
    dst += done;
    src += done / 8 * BitsOf(layout);
    pixelCount -= done;
}

} // namespace

LrxErrorType ConvertMono12Packed(uint8_t* dst, const uint8_t* src, size_t pixelCount,
                                 uint32_t destinationCode)
{
    if (LrxErrorType e = CheckPacked(dst, src, pixelCount, true); e != LrxErrorSuccess) {
        return e;
    }
    WriteLeadingGrey(dst, src, pixelCount, destinationCode, PackedLayout::Split12);
    // Bytes 0 and 2 of each group hold bits 11..4; byte 1 the low nibbles,
    // the first pixel's in its low half.
    const auto unpack = [src](size_t group, uint16_t* out) {
        const uint8_t* g = src + 3 * group;
        out[0] = static_cast<uint16_t>((g[0] << 4) | (g[1] & 0x0F));
        out[1] = static_cast<uint16_t>((g[2] << 4) | (g[1] >> 4));
    };
    return WritePackedSamples<2>(dst, pixelCount, destinationCode, kMono12Depth, unpack, NoPartialGroup);
}

LrxErrorType ConvertMono12p(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t destinationCode)
{
    if (LrxErrorType e = CheckPacked(dst, src, pixelCount, true); e != LrxErrorSuccess) {
        return e;
    }
    WriteLeadingGrey(dst, src, pixelCount, destinationCode, PackedLayout::Lsb12);
    const auto unpack = [src](size_t group, uint16_t* out) {
        const uint8_t* g = src + 3 * group;
        out[0] = static_cast<uint16_t>(g[0] | ((g[1] & 0x0F) << 8));
        out[1] = static_cast<uint16_t>((g[1] >> 4) | (g[2] << 4));
    };
    return WritePackedSamples<2>(dst, pixelCount, destinationCode, kMono12Depth, unpack, NoPartialGroup);
}

LrxErrorType ConvertMono10p(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t destinationCode)
{
    if (LrxErrorType e = CheckPacked(dst, src, pixelCount, false); e != LrxErrorSuccess) {
        return e;
    }
    WriteLeadingGrey(dst, src, pixelCount, destinationCode, PackedLayout::Lsb10);
    // Four samples in five bytes; a partial last group reads the word holding
    // each sample, which lies within the bytes the sample occupies.
    const auto unpack = [src](size_t group, uint16_t* out) {
        const uint8_t* g = src + 5 * group;
        out[0] = static_cast<uint16_t>(g[0] | ((g[1] & 0x03) << 8));
        out[1] = static_cast<uint16_t>((g[1] >> 2) | ((g[2] & 0x0F) << 6));
        out[2] = static_cast<uint16_t>((g[2] >> 4) | ((g[3] & 0x3F) << 4));
        out[3] = static_cast<uint16_t>((g[3] >> 6) | (g[4] << 2));
    };
    const auto sampleAt = [src](size_t k) {
        const uint16_t word = LoadLe16(src + 10 * k / 8);
        return static_cast<uint16_t>((word >> (2 * (k % 4))) & 0x03FF);
    };
    const auto bulk = [src](uint16_t* out, size_t firstGroup, size_t groups) -> size_t {
        return HasSsse3() ? UnpackRaw10GroupsSsse3(out, src + 5 * firstGroup, groups, false) : 0;
    };
    return WritePackedSamples<4>(dst, pixelCount, destinationCode, kMono10Depth, unpack, sampleAt, bulk);
}

} // namespace lrx::imgtf
