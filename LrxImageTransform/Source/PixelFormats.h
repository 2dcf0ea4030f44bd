// The pixel formats the library knows: codes of the GenICam pixel format
// naming convention with the image description each one gives. Constant data,
// safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

namespace pfnc {
constexpr uint32_t Mono8 = 0x01080001;
constexpr uint32_t Mono10 = 0x01100003;
constexpr uint32_t Mono12 = 0x01100005;
constexpr uint32_t Mono14 = 0x01100025;
constexpr uint32_t Mono16 = 0x01100007;
constexpr uint32_t Mono12Packed = 0x010C0006;
constexpr uint32_t Mono10p = 0x010A0046;
constexpr uint32_t Mono12p = 0x010C0047;
constexpr uint32_t BayerGR8 = 0x01080008;
constexpr uint32_t BayerRG8 = 0x01080009;
constexpr uint32_t BayerGB8 = 0x0108000A;
constexpr uint32_t BayerBG8 = 0x0108000B;
constexpr uint32_t BayerGR10 = 0x0110000C;
constexpr uint32_t BayerRG10 = 0x0110000D;
constexpr uint32_t BayerGB10 = 0x0110000E;
constexpr uint32_t BayerBG10 = 0x0110000F;
constexpr uint32_t BayerGR12 = 0x01100010;
constexpr uint32_t BayerRG12 = 0x01100011;
constexpr uint32_t BayerGB12 = 0x01100012;
constexpr uint32_t BayerBG12 = 0x01100013;
constexpr uint32_t BayerGR16 = 0x0110002E;
constexpr uint32_t BayerRG16 = 0x0110002F;
constexpr uint32_t BayerGB16 = 0x01100030;
constexpr uint32_t BayerBG16 = 0x01100031;
constexpr uint32_t BayerGR12Packed = 0x010C002A;
constexpr uint32_t BayerRG12Packed = 0x010C002B;
constexpr uint32_t BayerGB12Packed = 0x010C002C;
constexpr uint32_t BayerBG12Packed = 0x010C002D;
constexpr uint32_t BayerGR10p = 0x010A0056;
constexpr uint32_t BayerRG10p = 0x010A0058;
constexpr uint32_t BayerGB10p = 0x010A0054;
constexpr uint32_t BayerBG10p = 0x010A0052;
constexpr uint32_t BayerGR12p = 0x010C0057;
constexpr uint32_t BayerRG12p = 0x010C0059;
constexpr uint32_t BayerGB12p = 0x010C0055;
constexpr uint32_t BayerBG12p = 0x010C0053;
constexpr uint32_t Rgb8 = 0x02180014;
constexpr uint32_t Rgb10 = 0x02300018;
constexpr uint32_t Rgb12 = 0x0230001A;
constexpr uint32_t Rgb14 = 0x0230005E;
constexpr uint32_t Rgb16 = 0x02300033;
constexpr uint32_t Bgr8 = 0x02180015;
constexpr uint32_t Bgr10 = 0x02300019;
constexpr uint32_t Bgr12 = 0x0230001B;
constexpr uint32_t Bgr14 = 0x0230004A;
constexpr uint32_t Bgr16 = 0x0230004B;
constexpr uint32_t Rgba8 = 0x02200016;
constexpr uint32_t Rgba10 = 0x0240005F;
constexpr uint32_t Rgba12 = 0x02400061;
constexpr uint32_t Rgba14 = 0x02400063;
constexpr uint32_t Rgba16 = 0x02400064;
constexpr uint32_t Bgra8 = 0x02200017;
constexpr uint32_t Bgra10 = 0x0240004C;
constexpr uint32_t Bgra12 = 0x0240004E;
constexpr uint32_t Bgra14 = 0x02400050;
constexpr uint32_t Bgra16 = 0x02400051;
constexpr uint32_t Yuv411 = 0x020C001E;
constexpr uint32_t YCbCr411_8_CbYYCrYY = 0x020C003C;
constexpr uint32_t YCbCr601_411_8_CbYYCrYY = 0x020C003F;
constexpr uint32_t YCbCr709_411_8_CbYYCrYY = 0x020C0042;
constexpr uint32_t YCbCr411_8 = 0x020C005A;
constexpr uint32_t Yuv422 = 0x0210001F;
constexpr uint32_t YCbCr422_8_CbYCrY = 0x02100043;
constexpr uint32_t YCbCr601_422_8_CbYCrY = 0x02100044;
constexpr uint32_t YCbCr709_422_8_CbYCrY = 0x02100045;
constexpr uint32_t Yuv422_8 = 0x02100032;
constexpr uint32_t YCbCr422_8 = 0x0210003B;
constexpr uint32_t YCbCr601_422_8 = 0x0210003E;
constexpr uint32_t YCbCr709_422_8 = 0x02100041;
constexpr uint32_t Yuv444 = 0x02180020;
constexpr uint32_t YCbCr8_CbYCr = 0x0218003A;
constexpr uint32_t YCbCr601_8_CbYCr = 0x0218003D;
constexpr uint32_t YCbCr709_8_CbYCr = 0x02180040;
constexpr uint32_t YCbCr8 = 0x0218005B;
} // namespace pfnc

// What a pixel format code gives an image record. BitsPerPixel is bits 16..23
// of the code; Alignment is always 1 and Endianness always 0.
struct PixelFormatEntry
{
    uint32_t code;
    const char* name; // without the prefix "PixelFormat"; nullptr when the code has no name
    uint32_t bitsUsed;
    uint32_t layout;       // LrxPixelLayout
    uint32_t bayerPattern; // LrxBayerPattern
    uint32_t colorStandard;
};

// The entry of code, or nullptr for a code the library does not know.
const PixelFormatEntry* FindPixelFormat(uint32_t code) noexcept;

// All entries (74), in no particular order.
const PixelFormatEntry* PixelFormatTableBegin() noexcept;
const PixelFormatEntry* PixelFormatTableEnd() noexcept;

// Names beyond the entries' own: {name without prefix, code}.
struct PixelFormatAlias
{
    const char* name;
    uint32_t code;
};
const PixelFormatAlias* PixelFormatAliasesBegin() noexcept;
const PixelFormatAlias* PixelFormatAliasesEnd() noexcept;

// Bits per pixel from bits 16..23 of a code: 8, 10, 12, 14, 16, 24, 32, 48 or
// 64; 0 for any other value.
uint32_t BitsPerPixelOfCode(uint32_t code) noexcept;

} // namespace lrx::imgtf
