// Output stages of the demosaicing kernels: what one destination pixel
// receives from the red, two green and blue samples of its window. A stage
// writes the colour channels only; the fourth channel of a four-channel pixel
// is never touched. Channels wider than 8 bits are little-endian words.
//
// Stateless and reentrant.
#pragma once

#include "BayerLayout.h"
#include "ByteOrder.h"

#include <cstddef>
#include <cstdint>

namespace lrx::imgtf {

enum class ChannelOrder { Bgr, Rgb };

template <bool Words> inline void StoreChannel(uint8_t* pixel, size_t channel, uint32_t value)
{
    if constexpr (Words)
        StoreLe16(pixel + 2 * channel, static_cast<uint16_t>(value));
    else
        pixel[channel] = static_cast<uint8_t>(value);
}

// Colour channels: red and blue are the samples shifted right by ValueShift,
// green the truncating mean of the two greens at the same scale (the sum is
// formed before the shift, so nothing is lost to an early cut).
template <ChannelOrder Order, size_t Channels, unsigned ValueShift, bool Words> struct ColorStage
{
    static constexpr size_t kBytes = Channels * (Words ? 2 : 1);
    void operator()(uint8_t* pixel, uint32_t red, uint32_t green1, uint32_t green2, uint32_t blue) const
    {
        const uint32_t green = (green1 + green2) >> (ValueShift + 1);
        StoreChannel<Words>(pixel, 0, (Order == ChannelOrder::Bgr ? blue : red) >> ValueShift);
        StoreChannel<Words>(pixel, 1, green);
        StoreChannel<Words>(pixel, 2, (Order == ChannelOrder::Bgr ? red : blue) >> ValueShift);
    }
};

// Luminance of red, the truncating mean of the greens and blue, shifted right
// by Shift after weighting, stored as a byte or a word.
template <class Weights, unsigned Shift, bool Word> struct LumaStage
{
    static constexpr size_t kBytes = Word ? 2 : 1;
    void operator()(uint8_t* pixel, uint32_t red, uint32_t green1, uint32_t green2, uint32_t blue) const
    {
        StoreChannel<Word>(pixel, 0, Luminance<Weights, Shift>(red, (green1 + green2) >> 1, blue));
    }
};

// Stages over 8-bit samples (or over 16-bit samples already cut to 8 bits).
template <ChannelOrder Order, size_t Channels> using Color8 = ColorStage<Order, Channels, 0, false>;
using Bgr8Stage = Color8<ChannelOrder::Bgr, 3>;
using Rgb8Stage = Color8<ChannelOrder::Rgb, 3>;
using Bgra8Stage = Color8<ChannelOrder::Bgr, 4>;
using Rgba8Stage = Color8<ChannelOrder::Rgb, 4>;
using Mono8Stage = LumaStage<Rec601, 8, false>;
using Mono8Rec709Stage = LumaStage<Rec709, 8, false>;
using Mono16Stage = LumaStage<Rec601, 8, true>;
using Mono16Rec709Stage = LumaStage<Rec709, 8, true>;

// Stages over samples normalised to 16 bits, written with Bits per channel.
template <ChannelOrder Order, size_t Channels, unsigned Bits>
using DeepColor = ColorStage<Order, Channels, 16 - Bits, (Bits > 8)>;

} // namespace lrx::imgtf
