// The byte layouts of the packed sample formats, as the vector rows name them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

enum class PackedLayout {
    Lsb10,   // 10p: sample k holds bits 10k .. 10k + 9 of a little-endian bit stream
    Lsb12,   // 12p: the same with 12 bits
    Split12, // 12Packed: bytes 0 and 2 of a triple hold bits 11..4, byte 1 the low nibbles (even sample's
             // low)
};

constexpr unsigned BitsOf(PackedLayout layout)
{
    return layout == PackedLayout::Lsb10 ? 10 : 12;
}

// The bytes holding columns 0 .. count of a row starting at bit `phase`.
constexpr size_t BytesOfColumns(PackedLayout layout, unsigned phase, size_t count)
{
    return (phase + BitsOf(layout) * (count + 1) + 7) / 8;
}

// Where a sample starts: its first byte and the bit of that byte (0 for
// the 12-bit layouts at even samples, 0 or 4 for Lsb10 at even samples).
struct PackedSampleStart
{
    const uint8_t* byte;
    unsigned phase;
};

inline PackedSampleStart SampleStart(PackedLayout layout, const uint8_t* data, size_t sample)
{
    const size_t bit = sample * BitsOf(layout);
    return {data + bit / 8, static_cast<unsigned>(bit % 8)};
}

} // namespace lrx::imgtf
