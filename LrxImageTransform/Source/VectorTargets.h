// Plain loops compiled a second time for a wider instruction set and chosen
// at run time: the compiler vectorises the same source with byte shuffles
// (SSSE3) or 256-bit lanes (AVX2), so the results are those of the plain loop.
//
// A loop is a class with a static Run(args...) marked LRX_IMGTF_ALWAYS_INLINE;
// RunVectorised<Loop>(args...) calls the widest copy the processor runs.
// Reentrant; the feature check runs once.
//
// Every vector path of the library asks HasSsse3(), HasSse41(), HasAvx2() or
// HasAvx512() before it runs, so a ScopedVectorCap lowers what the calling
// thread uses: the tests compare each vector path with the plain loops that way.
// Avx512 stands for 512-bit registers with byte and word lanes (BW), the
// 128/256-bit forms of those instructions (VL), byte permutes (VBMI) and the
// fused multiply-add sums (VNNI); functions using them carry IMGTF_AVX512. It
// serves only the rows measured clearly faster than their AVX2 form. GCC 12's
// unmasked forms of some 512-bit intrinsics warn of an uninitialised operand,
// so those rows take the masked forms with every lane selected.
#pragma once

#define LRX_IMGTF_ALWAYS_INLINE __attribute__((always_inline)) inline
#define IMGTF_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vnni")))

namespace lrx::imgtf {

enum class VectorLevel { Plain, Ssse3, Sse41, Avx2, Avx512 };

bool HasAvx512();
bool HasAvx2();
bool HasSse41();
bool HasSsse3();

// Caps the vector level of the calling thread until destroyed (nestable).
class ScopedVectorCap
{
public:
    explicit ScopedVectorCap(VectorLevel cap);
    ~ScopedVectorCap();
    ScopedVectorCap(const ScopedVectorCap&) = delete;
    ScopedVectorCap& operator=(const ScopedVectorCap&) = delete;

private:
    VectorLevel previous_;
};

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
