// Packed mono formats: GigE Vision Mono12Packed and the LSB-first Mono12p and
// Mono10p. Packing runs over the whole image, not row by row. Every word read
// for a sample lies within the bytes that sample occupies, so reads stay
// inside ceil(pixelCount x bits / 8) bytes.
#include "ByteOrder.h"
#include "MonoSamples.h"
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

} // namespace

LrxErrorType ConvertMono12Packed(uint8_t* dst, const uint8_t* src, size_t pixelCount,
                                 uint32_t destinationCode)
{
    if (LrxErrorType e = CheckPacked(dst, src, pixelCount, true); e != LrxErrorSuccess) {
        return e;
    }
    // Bytes 0 and 2 of each group hold bits 11..4; byte 1 the low nibbles,
    // the first pixel's in its low half.
    return WriteMonoSamples(dst, pixelCount, destinationCode, kMono12Depth, [src](size_t i) {
        const uint8_t* g = src + 3 * (i / 2);
        return static_cast<uint16_t>(i % 2 == 0 ? (g[0] << 4) | (g[1] & 0x0F) : (g[2] << 4) | (g[1] >> 4));
    });
}

LrxErrorType ConvertMono12p(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t destinationCode)
{
    if (LrxErrorType e = CheckPacked(dst, src, pixelCount, true); e != LrxErrorSuccess) {
        return e;
    }
    return WriteMonoSamples(dst, pixelCount, destinationCode, kMono12Depth, [src](size_t i) {
        const uint16_t word = LoadLe16(src + 3 * i / 2);
        return static_cast<uint16_t>(i % 2 == 0 ? word & 0x0FFF : word >> 4);
    });
}

LrxErrorType ConvertMono10p(uint8_t* dst, const uint8_t* src, size_t pixelCount, uint32_t destinationCode)
{
    if (LrxErrorType e = CheckPacked(dst, src, pixelCount, false); e != LrxErrorSuccess) {
        return e;
    }
    return WriteMonoSamples(dst, pixelCount, destinationCode, kMono10Depth, [src](size_t i) {
        const uint16_t word = LoadLe16(src + 10 * i / 8);
        return static_cast<uint16_t>((word >> (2 * (i % 4))) & 0x03FF);
    });
}

} // namespace lrx::imgtf
