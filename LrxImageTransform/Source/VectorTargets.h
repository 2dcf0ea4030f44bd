// Plain loops compiled a second time for a wider instruction set and chosen
// at run time: the compiler vectorises the same source with byte shuffles
// (SSSE3) or 256-bit lanes (AVX2), so the results are those of the plain loop.
//
// A loop is a class with a static Run(args...) marked LRX_IMGTF_ALWAYS_INLINE;
// RunVectorised<Loop>(args...) calls the widest copy the processor runs.
// Reentrant; the feature check runs once.
#pragma once

#define LRX_IMGTF_ALWAYS_INLINE __attribute__((always_inline)) inline

namespace lrx::imgtf {

bool HasAvx2();
bool HasSsse3();

template <class Loop, class... Args> __attribute__((target("avx2"))) void RunAvx2(Args... args)
{
    Loop::Run(args...);
}

template <class Loop, class... Args> __attribute__((target("ssse3"))) void RunSsse3(Args... args)
{
    Loop::Run(args...);
}

template <class Loop, class... Args> void RunVectorised(Args... args)
{
    if (HasAvx2())
        RunAvx2<Loop>(args...);
    else if (HasSsse3())
        RunSsse3<Loop>(args...);
    else
        Loop::Run(args...);
}

} // namespace lrx::imgtf
