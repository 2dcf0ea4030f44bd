#include "PackedSampleReader.h"

#include <tmmintrin.h>

namespace lrx::imgtf {

__attribute__((target("ssse3"))) size_t UnpackRaw10GroupsSsse3(uint16_t* out, const uint8_t* groups,
                                                                size_t groupCount, bool x16)
{
    // Sample j of two groups starts at bit 10j: in byte 5j / 4 at bit 2 (j % 4).
    const __m128i pick = _mm_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 6, 7, 7, 8, 8, 9);
    // Moves each sample's ten bits to the top of its lane.
    const __m128i toTop = _mm_setr_epi16(64, 16, 4, 1, 64, 16, 4, 1);
    const __m128i tenBits = _mm_set1_epi16(static_cast<short>(0xFFC0));
    size_t g = 0;
    // A 16-byte load from group g ends inside group g + 3.
    for (; g + 4 <= groupCount; g += 2) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(groups + 5 * g));
        const __m128i top = _mm_and_si128(_mm_mullo_epi16(_mm_shuffle_epi8(bytes, pick), toTop), tenBits);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * g), x16 ? top : _mm_srli_epi16(top, 6));
    }
    return g;
}

} // namespace lrx::imgtf
