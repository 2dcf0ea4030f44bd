// The byte layouts of the packed sample formats, as the vector rows name them.
#pragma once

namespace lrx::imgtf {

enum class PackedLayout {
    Lsb10,   // 10p: sample k holds bits 10k .. 10k + 9 of a little-endian bit stream
    Lsb12,   // 12p: the same with 12 bits
    Split12, // 12Packed: bytes 0 and 2 of a triple hold bits 11..4, byte 1 the low nibbles (even sample's low)
};

constexpr unsigned BitsOf(PackedLayout layout)
{
    return layout == PackedLayout::Lsb10 ? 10 : 12;
}

} // namespace lrx::imgtf
