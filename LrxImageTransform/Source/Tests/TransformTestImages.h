// Image records over owned buffers for the transform tests.
#pragma once

#include "LrxImageTransform.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace transform_test {

using Bytes = std::vector<uint8_t>;

// A record plus the buffer its Data points at.
struct TestImage
{
    LrxImage record{};
    Bytes pixels;

    void Allocate(size_t bytes, uint8_t fill)
    {
        pixels.assign(bytes, fill);
        record.Data = pixels.data();
    }
    size_t ByteCount() const
    {
        return (size_t{record.ImageInfo.Width} * record.ImageInfo.Height *
                    record.ImageInfo.PixelInfo.BitsPerPixel +
                7) /
               8;
    }
};

inline TestImage FromFormat(uint32_t pixelFormat, uint32_t width, uint32_t height, uint8_t fill = 0)
{
    TestImage image;
    image.record.Size = sizeof(LrxImage);
    EXPECT_EQ(LrxSetImageInfoFromPixelFormat(pixelFormat, width, height, &image.record), LrxErrorSuccess);
    image.Allocate(image.ByteCount(), fill);
    return image;
}

inline TestImage FromName(const char* name, uint32_t width, uint32_t height, uint8_t fill = 0xAA)
{
    TestImage image;
    image.record.Size = sizeof(LrxImage);
    EXPECT_EQ(LrxSetImageInfoFromString(name, width, height, &image.record), LrxErrorSuccess) << name;
    image.Allocate(image.ByteCount(), fill);
    return image;
}

inline void PutWordLe(Bytes& b, size_t index, uint16_t value)
{
    b[2 * index] = static_cast<uint8_t>(value);
    b[2 * index + 1] = static_cast<uint8_t>(value >> 8);
}

inline uint16_t WordLe(const Bytes& b, size_t index)
{
    return static_cast<uint16_t>(b[2 * index] | (b[2 * index + 1] << 8));
}

// Deterministic pseudo-random bytes.
inline void FillPattern(Bytes& b, uint32_t seed)
{
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& v : b) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(x >> 24);
    }
}

// An 8-bit Bayer image whose red samples are 255 and all others 0, for kernel
// pattern code `kernelPattern` (red at column kernelPattern & 1, row kernelPattern >> 1).
inline Bytes RedScene(uint32_t width, uint32_t height, uint32_t kernelPattern)
{
    Bytes b(size_t{width} * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            if ((x & 1u) == (kernelPattern & 1u) && (y & 1u) == (kernelPattern >> 1)) {
                b[size_t{y} * width + x] = 255;
            }
        }
    }
    return b;
}

} // namespace transform_test
