#include "Demosaic16BitBigEndian2x2.h"

#include "Bayer2x2Walk.h"
#include "ByteOrder.h"
#include "PixelStages.h"

namespace lrx::imgtf {
namespace {

// The first, more significant byte of each sample; the second is never read.
struct BigEndianHighByteSource
{
    const uint8_t* data;
    uint32_t operator()(size_t index) const { return data[2 * index]; }
};

struct BigEndianWordSource
{
    const uint8_t* data;
    uint32_t operator()(size_t index) const { return LoadBe16(data + 2 * index); }
};

using Rgb16 = DeepColor<ChannelOrder::Rgb, 3, 16>;
using Bgra16 = DeepColor<ChannelOrder::Bgr, 4, 16>;
using Rgba16 = DeepColor<ChannelOrder::Rgb, 4, 16>;

template <class Stage, class Source>
void Run(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t k)
{
    Walk2x2<Stage, LastColumn::Copy>(d, Source{s}, w, h, k);
}

} // namespace

#define IMGTF_BE16_KERNEL(name, stage, source)                                                               \
    void name(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t k)                              \
    {                                                                                                        \
        Run<stage, source>(d, s, w, h, k);                                                                   \
    }

IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToMono8_2x2, Mono8Stage, BigEndianHighByteSource)
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToMono8Rec709_2x2, Mono8Rec709Stage, BigEndianHighByteSource)
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToMono16_2x2, Mono16Stage, BigEndianWordSource)
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToMono16Rec709_2x2, Mono16Rec709Stage, BigEndianWordSource)
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToBgr8_2x2, Bgr8Stage, BigEndianHighByteSource)
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToRgb8_2x2, Rgb8Stage, BigEndianHighByteSource)
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToBgra8_2x2, Bgra8Stage, BigEndianHighByteSource)
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToRgba8_2x2, Rgba8Stage, BigEndianHighByteSource)
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToRgb16_2x2, Rgb16, BigEndianWordSource)
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToBgra16_2x2, Bgra16, BigEndianWordSource)
IMGTF_BE16_KERNEL(DebayerRaw16BigEndianToRgba16_2x2, Rgba16, BigEndianWordSource)

#undef IMGTF_BE16_KERNEL

} // namespace lrx::imgtf
