#include "PackedColourRows.h"

#include "PackedSampleLanes.h"
#include "VectorRowOps.h"
#include "VectorTargets.h"

#include <algorithm>
#include <type_traits>

namespace lrx::imgtf {
namespace {

// The column a 2x2 window takes from one of its rows for one colour: its own
// when the window's parity is `first`, else the one after it. In the row
// holding red, red takes first = 0 when it lies on even columns and green
// the other parity; in the row holding blue, green takes red's parity and
// blue the other.
constexpr unsigned WindowColumn(unsigned window, unsigned first)
{
    return window % 2 == first ? window : window + 1;
}

// A group of 16 windows in 16-bit lanes, lane i holding window i's sample
// of one colour: windows 0..7 from the 16 bytes at the group's first byte,
// 8..15 from those at column 8 (12Packed: at byte 9, which reaches the top
// byte of column 16).
constexpr auto WindowColumns(unsigned first)
{
    struct Columns
    {
        unsigned of[16];
    } c{};
    for (unsigned i = 0; i < 16; ++i)
        c.of[i] = WindowColumn(i, first);
    return c;
}

constexpr auto kColumnsOf0 = WindowColumns(0);
constexpr auto kColumnsOf1 = WindowColumns(1);

// The second load ends with the last byte column 16 takes (for either phase
// of Lsb10), so the last step of a row reaches no further than its last column.
template <PackedLayout Layout> struct GroupLoads
{
    static constexpr unsigned kAt[2] = {
        0, Layout == PackedLayout::Split12 ? 9u : (4 + 16 * BitsOf(Layout)) / 8 - 14};
};

// 12Packed takes the top bytes as they lie; 10p and 12p whole samples, cut below.
template <PackedLayout Layout>
constexpr LaneValue kValue = Layout == PackedLayout::Split12 ? LaneValue::Top8 : LaneValue::Raw;

template <PackedLayout Layout, unsigned Phase>
constexpr SampleLaneTables kColourLanes[2] = {
    MakeSampleLanes(Layout, kValue<Layout>, Phase, kColumnsOf0.of, GroupLoads<Layout>::kAt),
    MakeSampleLanes(Layout, kValue<Layout>, Phase, kColumnsOf1.of, GroupLoads<Layout>::kAt)};

template <PackedLayout Layout> const SampleLaneTables& ColourLanesOf(unsigned phase, unsigned first)
{
    // Rows of the 12-bit layouts start at even samples, on a byte; Lsb10 rows may start at bit 4.
    if constexpr (Layout == PackedLayout::Lsb10)
        if (phase != 0)
            return kColourLanes<Layout, 4>[first];
    return kColourLanes<Layout, 0>[first];
}

// One row of a pair: `own` takes the columns red takes in its row (red in
// the red row, green2 in the blue row), `other` the others (green1, blue).
// Both load the same bytes.
struct ColourRow
{
    const uint8_t* bytes;
    SampleLanes own, other;
};

struct Colours16
{
    __m256i red, green, blue; // 0..255 in 16-bit lanes
};

template <PackedLayout Layout>
IMGTF_AVX2 inline Colours16 ColoursOfGroup(const ColourRow& red, const ColourRow& blue, size_t at)
{
    constexpr LaneValue kV = kValue<Layout>;
    const __m256i r = LoadStep(red.bytes + at, red.own), b = LoadStep(blue.bytes + at, blue.own);
    const __m256i g1 = DecodeSamples<Layout, kV>(r, red.other), g2 = DecodeSamples<Layout, kV>(b, blue.own);
    if constexpr (Layout == PackedLayout::Split12) {
        // The truncating mean of the top bytes without a carry out of the byte.
        const __m256i green =
            _mm256_add_epi16(_mm256_and_si256(g1, g2), _mm256_srli_epi16(_mm256_xor_si256(g1, g2), 1));
        return Colours16{DecodeSamples<Layout, kV>(r, red.own), green,
                         DecodeSamples<Layout, kV>(b, blue.other)};
    } else {
        // The X16 greens' sum >> 9 is the samples' sum >> (bits - 7): the shift drops no set bit.
        const __m256i green = _mm256_srli_epi16(_mm256_add_epi16(g1, g2), BitsOf(Layout) - 7);
        return Colours16{DecodeSamples<Layout, LaneValue::Top8>(r, red.own), green,
                         DecodeSamples<Layout, LaneValue::Top8>(b, blue.other)};
    }
}

// Pixels of 32 windows from byte registers holding windows 0..7, 16..23 in
// the low lane and 8..15, 24..31 in the high one (as two groups pack).
IMGTF_AVX2 inline void StorePixels(uint8_t* out, __m256i c0, __m256i c1, __m256i c2,
                                   std::integral_constant<unsigned, 3>)
{
    const __m256i s0 = _mm256_permute4x64_epi64(c0, 0xD8), s1 = _mm256_permute4x64_epi64(c1, 0xD8),
                  s2 = _mm256_permute4x64_epi64(c2, 0xD8);
    vector_rows::StorePacked3(out, _mm256_castsi256_si128(s0), _mm256_castsi256_si128(s1),
                              _mm256_castsi256_si128(s2));
    vector_rows::StorePacked3(out + 48, _mm256_extracti128_si256(s0, 1), _mm256_extracti128_si256(s1, 1),
                              _mm256_extracti128_si256(s2, 1));
}

IMGTF_AVX2 inline void StorePixels(uint8_t* out, __m256i c0, __m256i c1, __m256i c2,
                                   std::integral_constant<unsigned, 4>)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo01 = _mm256_unpacklo_epi8(c0, c1), hi01 = _mm256_unpackhi_epi8(c0, c1);
    const __m256i lo2 = _mm256_unpacklo_epi8(c2, zero), hi2 = _mm256_unpackhi_epi8(c2, zero);
    // Windows 0..3 | 8..11, 4..7 | 12..15, 16..19 | 24..27, 20..23 | 28..31.
    const __m256i p0 = _mm256_unpacklo_epi16(lo01, lo2), p1 = _mm256_unpackhi_epi16(lo01, lo2);
    const __m256i p2 = _mm256_unpacklo_epi16(hi01, hi2), p3 = _mm256_unpackhi_epi16(hi01, hi2);
    const __m256i pixels[4] = {
        _mm256_permute2x128_si256(p0, p1, 0x20), _mm256_permute2x128_si256(p0, p1, 0x31),
        _mm256_permute2x128_si256(p2, p3, 0x20), _mm256_permute2x128_si256(p2, p3, 0x31)};
    const __m256i keep = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    vector_rows::FetchDestinationAhead(out);
    vector_rows::FetchDestinationAhead(out + 64);
    for (int i = 0; i < 4; ++i) {
        auto* at = reinterpret_cast<__m256i*>(out + 32 * i);
        _mm256_storeu_si256(at, _mm256_or_si256(_mm256_and_si256(_mm256_loadu_si256(at), keep), pixels[i]));
    }
}

template <PackedLayout Layout> IMGTF_AVX2 inline ColourRow ColourRowOf(PackedSampleStart start, unsigned own)
{
    return ColourRow{start.byte, LoadSampleLanes(ColourLanesOf<Layout>(start.phase, own)),
                     LoadSampleLanes(ColourLanesOf<Layout>(start.phase, 1 - own))};
}

// Where column x of a row starts.
template <PackedLayout Layout> PackedSampleStart ColumnStart(PackedSampleStart row, size_t x)
{
    const size_t bit = row.phase + BitsOf(Layout) * x;
    return {row.byte + bit / 8, static_cast<unsigned>(bit % 8)};
}

// The pixels of the 32 windows whose samples start at byte `at` of both rows.
template <PackedLayout Layout, unsigned Channels>
IMGTF_AVX2 inline void StepPixels(uint8_t* out, const ColourRow& red, const ColourRow& blue, size_t at,
                                  bool rgb)
{
    constexpr size_t kGroupBytes = 2 * BitsOf(Layout); // sixteen columns
    const Colours16 lo = ColoursOfGroup<Layout>(red, blue, at);
    const Colours16 hi = ColoursOfGroup<Layout>(red, blue, at + kGroupBytes);
    const __m256i r = _mm256_packus_epi16(lo.red, hi.red), g = _mm256_packus_epi16(lo.green, hi.green),
                  b = _mm256_packus_epi16(lo.blue, hi.blue);
    StorePixels(out, rgb ? r : b, g, rgb ? b : r, std::integral_constant<unsigned, Channels>{});
}

template <PackedLayout Layout, unsigned Channels>
IMGTF_AVX2 size_t RowPixels(uint8_t* out, PackedSampleStart red, PackedSampleStart blue, const uint8_t* next,
                            size_t count, bool redEven, bool rgb)
{
    constexpr size_t kGroupBytes = 2 * BitsOf(Layout); // sixteen columns
    // Bytes from a step's first byte that its second group's loads reach.
    constexpr size_t kStepReads = kGroupBytes + GroupLoads<Layout>::kAt[1] + 16;
    const size_t windows = count & ~size_t{1};
    if (windows < 32)
        return 0;
    const unsigned own = redEven ? 0 : 1;
    // The bytes of columns 0 .. count + 1 (the window count - 1 reads column count).
    const uint8_t* redEnd = red.byte + BytesOfColumns(Layout, red.phase, count + 1);
    const uint8_t* blueEnd = blue.byte + BytesOfColumns(Layout, blue.phase, count + 1);
    const ColourRow redRow = ColourRowOf<Layout>(red, own), blueRow = ColourRowOf<Layout>(blue, own);
    size_t x = 0;
    for (; x + 32 <= windows; x += 32) {
        const size_t at = x / 16 * kGroupBytes;
        if (red.byte + at + kStepReads > redEnd || blue.byte + at + kStepReads > blueEnd)
            return x;
        // The row after the pair, which the next call reads (PackedLumaRows.cpp).
        _mm_prefetch(reinterpret_cast<const char*>(next + at), _MM_HINT_T0);
        StepPixels<Layout, Channels>(out + Channels * x, redRow, blueRow, at, rgb);
    }
    if (x == windows)
        return x;
    // The last step moved back to end at the last window (its first windows
    // written again, the same), from its own start and phase.
    const size_t last = windows - 32;
    const ColourRow redLast = ColourRowOf<Layout>(ColumnStart<Layout>(red, last), own);
    const ColourRow blueLast = ColourRowOf<Layout>(ColumnStart<Layout>(blue, last), own);
    if (redLast.bytes + kStepReads > redEnd || blueLast.bytes + kStepReads > blueEnd)
        return x;
    StepPixels<Layout, Channels>(out + Channels * last, redLast, blueLast, 0, rgb);
    return windows;
}

template <unsigned Channels>
IMGTF_AVX2 size_t PackedColourRow256(uint8_t* out, PackedSampleStart red, PackedSampleStart blue,
                                     const uint8_t* next, size_t count, bool redEven,
                                     const PackedColourTarget& t)
{
    // 12Packed's 8-bit targets take the top bytes, the others whole samples.
    if (t.top8 != (t.layout == PackedLayout::Split12))
        return 0;
    switch (t.layout) {
    case PackedLayout::Lsb10:
        return RowPixels<PackedLayout::Lsb10, Channels>(out, red, blue, next, count, redEven, t.rgb);
    case PackedLayout::Lsb12:
        return RowPixels<PackedLayout::Lsb12, Channels>(out, red, blue, next, count, redEven, t.rgb);
    case PackedLayout::Split12:
        return RowPixels<PackedLayout::Split12, Channels>(out, red, blue, next, count, redEven, t.rgb);
    }
    return 0;
}

} // namespace

IMGTF_AVX2 size_t PackedColourRowAvx2(uint8_t* out, PackedSampleStart red, PackedSampleStart blue,
                                      const uint8_t* next, size_t count, bool redEven,
                                      const PackedColourTarget& target)
{
    if (target.channels == 3)
        return PackedColourRow256<3>(out, red, blue, next, count, redEven, target);
    if (target.channels == 4)
        return PackedColourRow256<4>(out, red, blue, next, count, redEven, target);
    return 0;
}

} // namespace lrx::imgtf
