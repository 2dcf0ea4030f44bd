// LumaOfBytePairs of ByteLumaAvx2.h in 512-bit registers. Only for functions
// compiled for AVX-512 that run after the AVX-512 check said yes.
#pragma once

#include "ByteLumaAvx2.h"
#include "VectorTargets.h"

#include <immintrin.h>

namespace lrx::imgtf {

template <bool Rec709> IMGTF_AVX512 LRX_IMGTF_ALWAYS_INLINE __m512i LumaOfBytePairs512(__m512i rg, __m512i bg)
{
    const __m512i redGreen = _mm512_set1_epi16(Rec709 ? ByteWeightPair(54, 74) : ByteWeightPair(77, 51));
    const __m512i blueGreen = _mm512_set1_epi16(Rec709 ? ByteWeightPair(18, 110) : ByteWeightPair(29, 99));
    const __m512i sum = _mm512_add_epi16(_mm512_maddubs_epi16(rg, redGreen), _mm512_maddubs_epi16(bg, blueGreen));
    return _mm512_srli_epi16(Rec709 ? _mm512_add_epi16(sum, _mm512_set1_epi16(128)) : sum, 8);
}

} // namespace lrx::imgtf
