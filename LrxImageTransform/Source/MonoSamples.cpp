/*
 * Widens grey 16-bit words into three equal colour words by byte shuffles, eight words a step, and
 * leaves a remainder of fewer than eight to WriteMonoSamples, whose own loop goes on from the
 * returned count.
 */
#include "MonoSamples.h"

#include <tmmintrin.h>

namespace lrx::imgtf {

__attribute__((target("ssse3"))) size_t TripleWordsSsse3(uint8_t* dst, const uint8_t* words, size_t count,
                                                          bool fourWords)
{
    const auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    const auto store = [](uint8_t* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); };
    size_t i = 0;
    if (!fourWords) {
        // Words 0 0 0 1 1 1 2 2 | 2 3 3 3 4 4 4 5 | 5 5 6 6 6 7 7 7
        const __m128i first = _mm_setr_epi8(0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5);
        const __m128i second = _mm_setr_epi8(4, 5, 6, 7, 6, 7, 6, 7, 8, 9, 8, 9, 8, 9, 10, 11);
        const __m128i third = _mm_setr_epi8(10, 11, 10, 11, 12, 13, 12, 13, 12, 13, 14, 15, 14, 15, 14, 15);
        // A step reads 16 bytes and writes exactly 48, so neither side is passed; a count of 21
        // returns 16 and leaves 5.
        for (; i + 8 <= count; i += 8) {
            const __m128i w = load(words + 2 * i);
            uint8_t* out = dst + 6 * i;
            store(out, _mm_shuffle_epi8(w, first));
            store(out + 16, _mm_shuffle_epi8(w, second));
            store(out + 32, _mm_shuffle_epi8(w, third));
        }
        return i;
    }
    // Two pixels per store: words a a a x b b b x, the x words kept.
    const __m128i keep = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    for (; i + 8 <= count; i += 8) {
        const __m128i w = load(words + 2 * i);
        uint8_t* out = dst + 8 * i;
        for (int pair = 0; pair < 4; ++pair) {
            // Adding 4 * pair moves the indices on by two words: for pair 3, bytes 0 to 3 become
            // 12 to 15, words 6 and 7.
            const __m128i pixels = _mm_shuffle_epi8(
                w, _mm_add_epi8(_mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3),
                                _mm_set1_epi8(static_cast<char>(4 * pair))));
            uint8_t* at = out + 16 * pair;
            // The store covers all 16 bytes, so the fourth words are read first and written back
            // unchanged; nothing else may change them meanwhile.
            store(at, _mm_or_si128(_mm_and_si128(load(at), keep), _mm_andnot_si128(keep, pixels)));
        }
    }
    return i;
}

} // namespace lrx::imgtf
