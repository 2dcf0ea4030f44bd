// Packed samples decoded straight into the 16-bit lanes of an AVX2 register:
// one 16-byte load per 128-bit lane, a byte shuffle that gathers the bytes of
// each sample into its lane, and a multiply that moves the sample's bits to
// the top of the lane. The tables are built at compile time from the layout,
// the samples each lane takes and where the lanes load, so the same code
// serves rows of consecutive samples and the columns of 2x2 windows; a table
// whose samples lie outside its loads does not compile.
//
// Include only from files whose functions carry IMGTF_AVX2 and run after
// HasAvx2() said yes.
#pragma once

#include "PackedLayout.h"

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

#ifndef IMGTF_AVX2
#define IMGTF_AVX2 __attribute__((target("avx2")))
#endif

namespace lrx::imgtf {

// What each lane holds: the sample's top 8 bits, or its whole value (Raw).
enum class LaneValue { Top8, Raw };

struct SampleLaneTables
{
    int8_t pick[32];       // shuffle: each sample's word, low byte first; -128 gives a zero byte
    int8_t high[32];       // Split12 Raw: bits 11..4 of even samples into the high byte
    uint16_t multiply[16]; // moves the word's sample bits to the top of the lane
    uint16_t keep[16];     // clears the bits of neighbouring samples
    unsigned loadAt[2];    // byte offsets of the two lanes' 16-byte loads from the step's first byte
};

namespace sample_lanes {

constexpr int8_t LaneByte(unsigned byte, unsigned loadAt)
{
    return byte < loadAt || byte - loadAt > 15 ? throw "sample outside the lane's load"
                                               : static_cast<int8_t>(byte - loadAt);
}

} // namespace sample_lanes

// Tables for lanes 0..15 taking samples[i] (counted from the step's first
// sample, which starts at bit `phase` of the step's first byte; Split12 steps
// start at an even sample, phase 0), lanes 0..7 from the 16 bytes at
// loadAt[0], lanes 8..15 from those at loadAt[1].
constexpr SampleLaneTables MakeSampleLanes(PackedLayout layout, LaneValue value, unsigned phase,
                                           const unsigned (&samples)[16], const unsigned (&loadAt)[2])
{
    using sample_lanes::LaneByte;
    SampleLaneTables t{};
    t.loadAt[0] = loadAt[0];
    t.loadAt[1] = loadAt[1];
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned s = samples[i];
        const unsigned at = loadAt[i / 8];
        int8_t* pick = t.pick + 2 * i;
        int8_t* high = t.high + 2 * i;
        high[0] = high[1] = -128;
        if (layout != PackedLayout::Split12) {
            const unsigned bit = phase + BitsOf(layout) * s;
            pick[0] = LaneByte(bit / 8, at);
            pick[1] = LaneByte(bit / 8 + 1, at);
            t.multiply[i] = static_cast<uint16_t>(1u << (16 - BitsOf(layout) - bit % 8));
            t.keep[i] = static_cast<uint16_t>(0xFFFFu << (16 - BitsOf(layout)));
            continue;
        }
        const unsigned triple = 3 * (s / 2);
        const bool even = s % 2 == 0;
        t.multiply[i] = even ? 16 : 1;
        t.keep[i] = even ? 0x00F0 : 0xFFF0;
        if (value == LaneValue::Top8) {
            pick[0] = LaneByte(even ? triple : triple + 2, at);
            pick[1] = -128;
        } else {
            pick[0] = LaneByte(triple + 1, at);
            pick[1] = even ? int8_t{-128} : LaneByte(triple + 2, at);
            if (even)
                high[1] = LaneByte(triple, at);
        }
    }
    return t;
}

// The tables in registers.
struct SampleLanes
{
    __m256i pick, high, multiply, keep;
    unsigned loadAt[2];
};

IMGTF_AVX2 inline SampleLanes LoadSampleLanes(const SampleLaneTables& t)
{
    return SampleLanes{_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.pick)),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.high)),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.multiply)),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.keep)),
                       {t.loadAt[0], t.loadAt[1]}};
}

// The bytes of a step as the two lanes see them.
IMGTF_AVX2 inline __m256i LoadStep(const uint8_t* step, const SampleLanes& lanes)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(step + lanes.loadAt[0]));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(step + lanes.loadAt[1]));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// The same 16 bytes in both lanes (tables whose loadAt are both 0): a load
// with no shuffle.
IMGTF_AVX2 inline __m256i LoadStepTwice(const uint8_t* step)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(step)));
}

// The sixteen samples of loaded step bytes.
template <PackedLayout Layout, LaneValue Value>
IMGTF_AVX2 inline __m256i DecodeSamples(__m256i bytes, const SampleLanes& lanes)
{
    constexpr bool kSplit = Layout == PackedLayout::Split12;
    const __m256i words = _mm256_shuffle_epi8(bytes, lanes.pick);
    if constexpr (kSplit && Value == LaneValue::Top8)
        return words;
    const __m256i top = _mm256_mullo_epi16(words, lanes.multiply);
    if constexpr (Value == LaneValue::Top8)
        return _mm256_srli_epi16(top, 8);
    // The multiply shifted out the bits above the sample; a shift right drops those below.
    if constexpr (!kSplit)
        return _mm256_srli_epi16(top, 16 - BitsOf(Layout));
    const __m256i x16 =
        _mm256_or_si256(_mm256_and_si256(top, lanes.keep), _mm256_shuffle_epi8(bytes, lanes.high));
    return _mm256_srli_epi16(x16, 4);
}

} // namespace lrx::imgtf
