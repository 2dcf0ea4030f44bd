// What the 512-bit packed Bayer rows share: byte masks of the loads and
// stores that stop at a row's end, and the bytes a row of packed columns
// takes. Include only from files whose functions carry IMGTF_AVX512 and run
// after HasAvx512() said yes.
#pragma once

#include "PackedLayout.h"
#include "VectorTargets.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <immintrin.h>

namespace lrx::imgtf::packed512 {

// The first n bytes of 64 (none for n <= 0).
IMGTF_AVX512 inline __mmask64 FirstBytes(ptrdiff_t n)
{
    return _cvtu64_mask64(n <= 0 ? 0 : n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1);
}

// The bytes holding columns 0 .. count of a row starting at bit `phase`.
constexpr size_t BytesOfColumns(PackedLayout layout, unsigned phase, size_t count)
{
    return (phase + BitsOf(layout) * (count + 1) + 7) / 8;
}

// The 98 bytes of a 12Packed step (columns x .. x + 64) in two registers,
// cut at `size` bytes from the step (zeros beyond).
struct Split12Step
{
    __m512i low, high;
};

IMGTF_AVX512 inline Split12Step LoadSplit12Step(const uint8_t* step, ptrdiff_t size)
{
    return Split12Step{_mm512_maskz_loadu_epi8(FirstBytes(size), step),
                       _mm512_maskz_loadu_epi8(FirstBytes(std::min<ptrdiff_t>(size - 64, 34)), step + 64)};
}

} // namespace lrx::imgtf::packed512
