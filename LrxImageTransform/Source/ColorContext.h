// The library's colour context: the chroma tables that turn 8-bit YUV
// (full-range YCbCr, chroma offset by 128) into red, green and blue, the
// colour context's UYVY conversions, and the processor probe.
//
// The tables are constant-initialised data: complete before any static
// initialiser or export runs, never written afterwards, read by any thread
// without a lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

// Entry c, with v = c - 128: trunc(1.771 v) in the upper 16 bits (blue offset)
// and trunc(-0.3457 v) as a 16-bit two's-complement value in the lower 16 bits
// (green part). Products in double precision, truncated toward zero.
extern const int32_t (&ChromaTableU)[256];
// Entry c: trunc(1.4022 v) in the upper 16 bits (red offset) and
// trunc(-0.7144 v) in the lower 16 bits (green part).
extern const int32_t (&ChromaTableV)[256];

// The halves of a chroma table entry.
inline int32_t ChromaUpper(int32_t entry)
{
    return entry >> 16; // arithmetic shift keeps the sign
}

inline int32_t ChromaLower(int32_t entry)
{
    return static_cast<int16_t>(static_cast<uint16_t>(entry));
}

// Reentrant; the library's one instance (LibraryColorContext) never changes
// after loading and is shared by all threads.
class ColorContext
{
public:
    constexpr ColorContext() = default;

    // Resets hue angle 0 and saturation 1.0. The chroma tables need no
    // building: they are constant data.
    static void Init(ColorContext& context);

    float HueAngle() const { return hueAngle_; }
    float Saturation() const { return saturation_; }

    // UYVY (U, Y0, V, Y1 per pair) to the named target, rows packed.
    // pixelCount / 2 pairs are converted; an odd last pixel and a count below 2
    // write nothing. The fourth byte of BGRA8 and RGBA8 pixels is not written.
    // The 16-bit mono targets hold the 8-bit grey value in a little-endian
    // word. No argument is checked; the result is always 1.
    int Yuv422ToMono8(uint8_t* dst, const uint8_t* src, size_t pixelCount) const;
    int Yuv422ToMono8Rec709(uint8_t* dst, const uint8_t* src, size_t pixelCount) const;
    int Yuv422ToMono16(uint8_t* dst, const uint8_t* src, size_t pixelCount) const;
    int Yuv422ToMono16Rec709(uint8_t* dst, const uint8_t* src, size_t pixelCount) const;
    int Yuv422ToBgr8(uint8_t* dst, const uint8_t* src, size_t pixelCount) const;
    int Yuv422ToRgb8(uint8_t* dst, const uint8_t* src, size_t pixelCount) const;
    int Yuv422ToBgra8(uint8_t* dst, const uint8_t* src, size_t pixelCount) const;
    int Yuv422ToRgba8(uint8_t* dst, const uint8_t* src, size_t pixelCount) const;

private:
    float hueAngle_ = 0.0f;
    float saturation_ = 1.0f;
};

// The library's colour context.
const ColorContext& LibraryColorContext();

// Processor technology flags, as LrxGetTechnoInfo reads them (bits 0..4 and 8
// of each word).
struct TechnoProbe
{
    uint32_t flags[2];
};

// Probes the processor technologies the library uses: none, so both words are
// set to 0. Returns 0.
int GetTechnoInfoProbe(TechnoProbe* record);

} // namespace lrx::imgtf
