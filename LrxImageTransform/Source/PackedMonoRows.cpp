#include "PackedMonoRows.h"

#include "PackedSampleLanes.h"

namespace lrx::imgtf {
namespace {

// Lane i takes sample i.
constexpr unsigned kConsecutive[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// The second half's load ends with the last byte of sample 15.
template <PackedLayout Layout>
constexpr SampleLaneTables kTopBytes = MakeSampleLanes(Layout, LaneValue::Top8, 0, kConsecutive,
                                                       {0, 2 * BitsOf(Layout) - 16});

template <PackedLayout Layout> IMGTF_AVX2 size_t TopBytes(uint8_t* out, const uint8_t* packed, size_t count)
{
    // Sixteen samples take 20 or 24 bytes, a whole number: every step starts at bit 0.
    constexpr size_t kStepBytes = 2 * BitsOf(Layout);
    const SampleLanes lanes = LoadSampleLanes(kTopBytes<Layout>);
    size_t i = 0;
    for (const uint8_t* at = packed; i + 32 <= count; i += 32, at += 2 * kStepBytes) {
        const __m256i low = DecodeSamples<Layout, LaneValue::Top8>(LoadStep(at, lanes), lanes);
        const __m256i high = DecodeSamples<Layout, LaneValue::Top8>(LoadStep(at + kStepBytes, lanes), lanes);
        // packus interleaves the 128-bit halves; the permute puts them back in order.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
    }
    return i;
}

} // namespace

IMGTF_AVX2 size_t PackedTopBytesAvx2(uint8_t* out, const uint8_t* packed, size_t count, PackedLayout layout)
{
    switch (layout) {
    case PackedLayout::Lsb10:
        return TopBytes<PackedLayout::Lsb10>(out, packed, count);
    case PackedLayout::Lsb12:
        return TopBytes<PackedLayout::Lsb12>(out, packed, count);
    case PackedLayout::Split12:
        return TopBytes<PackedLayout::Split12>(out, packed, count);
    }
    return 0;
}

} // namespace lrx::imgtf
