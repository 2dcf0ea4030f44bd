// 2x2 demosaicing of Bayer samples held in 16-bit words with 10 to 16 used
// bits, in either byte order and alignment.
//
// Every selector: (destination pixels, source words as bytes, width, height,
// kernel pattern code, endianness word, shift code) -> bool. The decoding
// variant (endianness 0 little / 1 big, shift code 0, 1, 2, 3, 4 or 6) picks
// one of twelve kernels; each sample word w becomes the normalised sample
// n = (w in its byte order << shift) & 0xFFFF. Any other endianness or shift
// gives false and writes nothing; otherwise the whole image is converted and
// the result is true. Only the two low bits of the pattern code count (the
// entry point refuses Bayer words above 3 before calling).
//
// Output stages: 8-bit channels R = n(R) >> 8, B = n(B) >> 8, G the truncating
// mean of the two greens cut to 8 bits; b-bit channels n >> (16 - b), green
// (n(G1) + n(G2)) >> (17 - b), as little-endian words; Mono10/12 the Rec.709
// luminance >> 14 / >> 12 (for both of their codes), Mono16 the Rec.601 or
// Rec.709 luminance >> 8. The last column is a copy of the whole pixel before
// it and the last row a copy of the row before it, fourth channel included;
// the fourth channel is otherwise never written.
//
// Rows are packed (source row y at 2 * width * y bytes); the caller guarantees
// the buffer sizes. Images narrower or lower than 2 pixels are left untouched.
// Reentrant; source and destination must not overlap.
#pragma once

#include <cstdint>

namespace lrx::imgtf {

#define IMGTF_RAW16_SELECTOR(name)                                                                           \
    bool name(uint8_t* destination, const uint8_t* source, uint32_t width, uint32_t height,                  \
              uint32_t pattern, uint32_t endianness, uint32_t shift)

IMGTF_RAW16_SELECTOR(DebayerRaw16ToMono8_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToMono8Rec709_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToMono10_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToMono12_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToMono16_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToMono16Rec709_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToBgr8_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToBgr10_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToBgr12_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToBgr14_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToBgr16_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToRgb8_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToRgb10_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToRgb12_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToRgb14_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToRgb16_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToBgra8_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToBgra10_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToBgra12_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToBgra14_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToBgra16_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToRgba8_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToRgba10_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToRgba12_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToRgba14_2x2);
IMGTF_RAW16_SELECTOR(DebayerRaw16ToRgba16_2x2);

#undef IMGTF_RAW16_SELECTOR

} // namespace lrx::imgtf
