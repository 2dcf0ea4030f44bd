#include "Demosaic16Bit2x2.h"

#include "Bayer2x2Walk.h"
#include "ByteOrder.h"
#include "ColourMatrixRows.h"
#include "Demosaic16BitRows.h"
#include "PixelStages.h"
#include "VectorTargets.h"

#include <type_traits>

namespace lrx::imgtf {
namespace {

// Normalised sample of a 16-bit word in the given byte order; Cut8 returns
// its top 8 bits, as the 8-bit targets take each sample. A non-zero shift is a
// run-time value: a walk per shift code cost two CPU-minutes of compiling for
// no speed measurable beside the vector rows, which do all but the row ends.
// Shift 0 (full words) keeps a walk of its own, faster without vector code.
template <bool BigEndian, bool Cut8, bool Shifted> struct MosaicWordSource
{
    const uint8_t* data;
    unsigned shift;
    uint32_t operator()(size_t index) const
    {
        const uint8_t* at = data + 2 * index;
        const uint32_t word = BigEndian ? LoadBe16(at) : LoadLe16(at);
        const uint32_t n = Shifted ? (word << shift) & 0xFFFFu : word;
        return Cut8 ? n >> 8 : n;
    }
};

// The vector row code that serves a stage, if any: the 8-bit layouts (the
// samples cut to 8 bits) and the colour targets of 16-bit channels.
template <class Stage, bool Cut8> struct VectorRows16
{
    static size_t Run(WordDecoding d, uint8_t* out, const uint8_t* s, uint32_t w, size_t y, uint32_t k)
    {
        // The 8-bit row layouts take samples cut to 8 bits; the full-scale
        // mono targets have no vector rows.
        if constexpr (Cut8 && RowLayoutOf<Stage>::kVector)
            return Demosaic16To8RowVector(RowLayoutOf<Stage>::kLayout, d, out, s, w, y, k);
        else
            return 0;
    }
};

template <ChannelOrder Order, size_t Channels, unsigned ValueShift>
struct VectorRows16<ColorStage<Order, Channels, ValueShift, true>, false>
{
    static size_t Run(WordDecoding d, uint8_t* out, const uint8_t* s, uint32_t w, size_t y, uint32_t k)
    {
        const DeepRowLayout layout{ValueShift, Order == ChannelOrder::Rgb, static_cast<unsigned>(Channels)};
        return Demosaic16DeepRowVector(layout, d, out, s, w, y, k);
    }
};

// Mono targets of the full-scale samples (SSE4.1 rows).
template <class Weights, unsigned Shift> struct VectorRows16<LumaStage<Weights, Shift, true>, false>
{
    static size_t Run(WordDecoding d, uint8_t* out, const uint8_t* s, uint32_t w, size_t y, uint32_t k)
    {
        constexpr bool kRec709 = std::is_same_v<Weights, Rec709>;
        const uint8_t* top = s + 2 * y * w;
        const uint8_t* bottom = top + 2 * size_t{w};
        // The 128-bit rows finish what the 256-bit ones leave (a multiple of 16 windows).
        const size_t done =
            HasAvx2() ? LumaWords16RowVector(kRec709, Shift, d, out, top, bottom, w - 1, y, k) : 0;
        if (!HasSse41())
            return done;
        const Words16Target target{true, kRec709, false, Shift, 2, 0};
        return done + LumaBayer16RowVector(target, out + 2 * done, top + 2 * done, bottom + 2 * done,
                                           w - 1 - done, y, k, {d.bigEndian, d.shift, 0});
    }
};

// Without vector rows the prefix writes nothing, so one walk serves both.
template <class Stage, bool Cut8> struct RowPrefix16
{
    bool vector;
    WordDecoding decoding;
    const uint8_t* source;
    uint32_t width;
    uint32_t pattern;
    size_t operator()(uint8_t* out, size_t y) const
    {
        return vector ? VectorRows16<Stage, Cut8>::Run(decoding, out, source, width, y, pattern) : 0;
    }
};

template <class Stage, bool Cut8, bool BigEndian>
void Walk(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t k, unsigned shift,
          const RowPrefix16<Stage, Cut8>& prefix)
{
    constexpr LastColumn kCopy = LastColumn::Copy;
    if (shift == 0)
        Walk2x2<Stage, kCopy>(d, MosaicWordSource<BigEndian, Cut8, false>{s, 0}, w, h, k, prefix);
    else
        Walk2x2<Stage, kCopy>(d, MosaicWordSource<BigEndian, Cut8, true>{s, shift}, w, h, k, prefix);
}

template <class Stage, bool Cut8>
bool Select(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t k, uint32_t endianness,
            uint32_t shift)
{
    if (endianness > 1 || shift > 6 || shift == 5)
        return false;
    const bool big = endianness == 1;
    const RowPrefix16<Stage, Cut8> prefix{HasVectorRows8(), WordDecoding{big, shift}, s, w, k};
    if (big)
        Walk<Stage, Cut8, true>(d, s, w, h, k, shift, prefix);
    else
        Walk<Stage, Cut8, false>(d, s, w, h, k, shift, prefix);
    return true;
}

template <ChannelOrder Order, size_t Channels, unsigned Bits> using Deep = DeepColor<Order, Channels, Bits>;
constexpr ChannelOrder kBgr = ChannelOrder::Bgr;
constexpr ChannelOrder kRgb = ChannelOrder::Rgb;

} // namespace

#define IMGTF_RAW16_SELECTOR(name, cut8, ...)                                                                \
    bool name(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t k, uint32_t e, uint32_t shift)  \
    {                                                                                                        \
        return Select<__VA_ARGS__, cut8>(d, s, w, h, k, e, shift);                                           \
    }

IMGTF_RAW16_SELECTOR(DebayerRaw16ToMono8_2x2, true, Mono8Stage)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToMono8Rec709_2x2, true, Mono8Rec709Stage)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToMono10_2x2, false, LumaStage<Rec709, 14, true>)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToMono12_2x2, false, LumaStage<Rec709, 12, true>)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToMono16_2x2, false, Mono16Stage)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToMono16Rec709_2x2, false, Mono16Rec709Stage)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToBgr8_2x2, true, Bgr8Stage)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToBgr10_2x2, false, Deep<kBgr, 3, 10>)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToBgr12_2x2, false, Deep<kBgr, 3, 12>)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToBgr14_2x2, false, Deep<kBgr, 3, 14>)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToBgr16_2x2, false, Deep<kBgr, 3, 16>)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToRgb8_2x2, true, Rgb8Stage)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToRgb10_2x2, false, Deep<kRgb, 3, 10>)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToRgb12_2x2, false, Deep<kRgb, 3, 12>)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToRgb14_2x2, false, Deep<kRgb, 3, 14>)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToRgb16_2x2, false, Deep<kRgb, 3, 16>)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToBgra8_2x2, true, Bgra8Stage)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToBgra10_2x2, false, Deep<kBgr, 4, 10>)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToBgra12_2x2, false, Deep<kBgr, 4, 12>)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToBgra14_2x2, false, Deep<kBgr, 4, 14>)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToBgra16_2x2, false, Deep<kBgr, 4, 16>)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToRgba8_2x2, true, Rgba8Stage)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToRgba10_2x2, false, Deep<kRgb, 4, 10>)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToRgba12_2x2, false, Deep<kRgb, 4, 12>)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToRgba14_2x2, false, Deep<kRgb, 4, 14>)
IMGTF_RAW16_SELECTOR(DebayerRaw16ToRgba16_2x2, false, Deep<kRgb, 4, 16>)

#undef IMGTF_RAW16_SELECTOR

} // namespace lrx::imgtf
