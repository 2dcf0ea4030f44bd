#include "ColourMatrixRows.h"

#include "VectorRowOps.h"

namespace lrx::imgtf {

bool MatrixFitsVectorRows8(const FixedPointColorMatrix& matrix)
{
    for (const int32_t c : matrix.Coefficient)
        if (c < -32768 || c > 32767)
            return false;
    return true;
}

namespace {

using namespace vector_rows;

// Each row of the matrix as 16-bit multipliers: (red, green) pairs for
// _mm_madd_epi16 over (r, g) lanes and (blue, 0) over (b, 0) lanes.
struct MatrixLanes
{
    __m128i redGreen[3];
    __m128i blue[3];
};

IMGTF_SSSE3 inline MatrixLanes LanesOf(const FixedPointColorMatrix& m)
{
    MatrixLanes lanes;
    for (int k = 0; k < 3; ++k) {
        const auto low = static_cast<uint16_t>(m.Coefficient[3 * k]);
        const auto high = static_cast<uint16_t>(m.Coefficient[3 * k + 1]);
        lanes.redGreen[k] = _mm_set1_epi32(static_cast<int32_t>(uint32_t{high} << 16 | low));
        lanes.blue[k] = _mm_set1_epi32(static_cast<uint16_t>(m.Coefficient[3 * k + 2]));
    }
    return lanes;
}

// Products below 2^15 x 2^8 and their sums of three below 2^25: the 32-bit
// lanes hold the 64-bit sums exactly, and their arithmetic shift is the floor.
// After the shift every value fits in 16 bits, so the two saturating packs
// clamp to 0..255 as ClampShifted does.
IMGTF_SSSE3 inline __m128i Channel8(const __m128i redGreen[4], const __m128i blue[4], __m128i mRedGreen,
                                    __m128i mBlue)
{
    __m128i sums[4];
    for (int i = 0; i < 4; ++i)
        sums[i] = _mm_srai_epi32(
            _mm_add_epi32(_mm_madd_epi16(redGreen[i], mRedGreen), _mm_madd_epi16(blue[i], mBlue)), 10);
    return _mm_packus_epi16(_mm_packs_epi32(sums[0], sums[1]), _mm_packs_epi32(sums[2], sums[3]));
}

IMGTF_SSSE3 inline Rgb16Pixels Correct16(const Rgb16Pixels& in, const MatrixLanes& m)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i rgLow = _mm_unpacklo_epi8(in.red, in.green);
    const __m128i rgHigh = _mm_unpackhi_epi8(in.red, in.green);
    const __m128i redGreen[4] = {_mm_unpacklo_epi8(rgLow, zero), _mm_unpackhi_epi8(rgLow, zero),
                                 _mm_unpacklo_epi8(rgHigh, zero), _mm_unpackhi_epi8(rgHigh, zero)};
    const __m128i bLow = _mm_unpacklo_epi8(in.blue, zero);
    const __m128i bHigh = _mm_unpackhi_epi8(in.blue, zero);
    const __m128i blue[4] = {_mm_unpacklo_epi16(bLow, zero), _mm_unpackhi_epi16(bLow, zero),
                             _mm_unpacklo_epi16(bHigh, zero), _mm_unpackhi_epi16(bHigh, zero)};
    return Rgb16Pixels{Channel8(redGreen, blue, m.redGreen[0], m.blue[0]),
                       Channel8(redGreen, blue, m.redGreen[1], m.blue[1]),
                       Channel8(redGreen, blue, m.redGreen[2], m.blue[2])};
}

template <Rgb8RowLayout Layout>
IMGTF_SSSE3 size_t CorrectRowOf(uint8_t* outRow, const uint8_t* top, const uint8_t* bottom, size_t width, size_t y,
                                uint32_t pattern, const FixedPointColorMatrix& matrix)
{
    const RowPair rows = RowPairOf(top, bottom, y, pattern);
    const MatrixLanes m = LanesOf(matrix);
    const size_t bytes = BytesPerPixel(Layout);
    size_t x = 0;
    // Windows x .. x + 15 read columns up to x + 16, the last column at most.
    for (; x + 17 <= width; x += 16)
        StoreLayout(Layout, outRow + x * bytes, Correct16(Windows16(rows, x), m));
    return x;
}

// Shuffle masks gathering byte `offset` of every 3-byte pixel of 16 pixels
// from three 16-byte blocks: kGather[offset][block].
struct GatherMasks
{
    alignas(16) int8_t mask[3][3][16];
};

constexpr GatherMasks BuildGatherMasks()
{
    GatherMasks g{};
    for (int offset = 0; offset < 3; ++offset)
        for (int block = 0; block < 3; ++block)
            for (int j = 0; j < 16; ++j) {
                const int byte = 3 * j + offset;
                g.mask[offset][block][j] = static_cast<int8_t>(byte / 16 == block ? byte % 16 : -128);
            }
    return g;
}

constexpr GatherMasks kGather = BuildGatherMasks();

IMGTF_SSSE3 inline __m128i Load(const uint8_t* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

IMGTF_SSSE3 inline __m128i Gather3(const __m128i blocks[3], uint32_t offset)
{
    __m128i out = _mm_setzero_si128();
    for (int block = 0; block < 3; ++block)
        out = _mm_or_si128(out, _mm_shuffle_epi8(blocks[block], _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                                    kGather.mask[offset][block]))));
    return out;
}

// Byte `offset` of each of the four 4-byte pixels of every block, in order.
IMGTF_SSSE3 inline __m128i Gather4(const __m128i blocks[4], uint32_t offset)
{
    const auto o = static_cast<int8_t>(offset);
    const __m128i pick = _mm_setr_epi8(o, static_cast<int8_t>(o + 4), static_cast<int8_t>(o + 8),
                                       static_cast<int8_t>(o + 12), -128, -128, -128, -128, -128, -128, -128,
                                       -128, -128, -128, -128, -128);
    const __m128i p0 = _mm_shuffle_epi8(blocks[0], pick), p1 = _mm_shuffle_epi8(blocks[1], pick);
    const __m128i p2 = _mm_shuffle_epi8(blocks[2], pick), p3 = _mm_shuffle_epi8(blocks[3], pick);
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(p0, p1), _mm_unpacklo_epi32(p2, p3));
}

IMGTF_SSSE3 inline Rgb16Pixels LoadRgb16(const uint8_t* src, RgbBytes in)
{
    if (in.step == 3) {
        const __m128i blocks[3] = {Load(src), Load(src + 16), Load(src + 32)};
        return {Gather3(blocks, in.red), Gather3(blocks, in.green), Gather3(blocks, in.blue)};
    }
    const __m128i blocks[4] = {Load(src), Load(src + 16), Load(src + 32), Load(src + 48)};
    return {Gather4(blocks, in.red), Gather4(blocks, in.green), Gather4(blocks, in.blue)};
}

} // namespace

IMGTF_SSSE3 size_t CorrectBayer8RowVector(Rgb8RowLayout layout, uint8_t* outRow, const uint8_t* top,
                                          const uint8_t* bottom, uint32_t width, size_t y, uint32_t pattern,
                                          const FixedPointColorMatrix& matrix)
{
    switch (layout) {
    case Rgb8RowLayout::Mono8:
        return CorrectRowOf<Rgb8RowLayout::Mono8>(outRow, top, bottom, width, y, pattern, matrix);
    case Rgb8RowLayout::Mono8Rec709:
        return CorrectRowOf<Rgb8RowLayout::Mono8Rec709>(outRow, top, bottom, width, y, pattern, matrix);
    case Rgb8RowLayout::Bgr8:
        return CorrectRowOf<Rgb8RowLayout::Bgr8>(outRow, top, bottom, width, y, pattern, matrix);
    case Rgb8RowLayout::Rgb8:
        return CorrectRowOf<Rgb8RowLayout::Rgb8>(outRow, top, bottom, width, y, pattern, matrix);
    default:
        return 0; // the kernels write no other layout
    }
}

IMGTF_SSSE3 size_t CorrectRgb8PixelsVector(uint8_t* dst, const uint8_t* src, size_t pixels, RgbBytes in,
                                           RgbBytes out, const FixedPointColorMatrix& matrix)
{
    const MatrixLanes m = LanesOf(matrix);
    const bool redFirst = out.red == 0;
    size_t done = 0;
    for (; done + 16 <= pixels; done += 16, src += 16 * in.step, dst += 16 * out.step) {
        const Rgb16Pixels c = Correct16(LoadRgb16(src, in), m);
        const __m128i first = redFirst ? c.red : c.blue, last = redFirst ? c.blue : c.red;
        if (out.step == 3)
            StorePacked3(dst, first, c.green, last);
        else
            StorePacked4(dst, first, c.green, last);
    }
    return done;
}

IMGTF_SSSE3 size_t Packed12HighBytesVector(uint8_t* out, const uint8_t* triples, size_t pairs)
{
    // Eight triples (24 bytes) give sixteen samples: ten from the first 16
    // bytes, six from the 16 bytes at offset 8.
    const __m128i first = _mm_setr_epi8(0, 2, 3, 5, 6, 8, 9, 11, 12, 14, -128, -128, -128, -128, -128, -128);
    const __m128i second =
        _mm_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, -128, -128, 7, 9, 10, 12, 13, 15);
    size_t p = 0;
    for (; p + 8 <= pairs; p += 8, triples += 24, out += 16)
        Store(out, _mm_or_si128(_mm_shuffle_epi8(Load(triples), first), _mm_shuffle_epi8(Load(triples + 8), second)));
    return p;
}

} // namespace lrx::imgtf
