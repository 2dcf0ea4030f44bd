/*
 * Decides which instruction sets the calling thread may use. A level passes only if it is within
 * both the processor's detected level, probed once, and the thread's own cap, which scoped objects
 * lower and then restore.
 */
#include "VectorTargets.h"

namespace lrx::imgtf {
namespace {

VectorLevel DetectedLevel()
{
    // All five features are needed together, since IMGTF_AVX512 functions are compiled for all of
    // them.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("avx512vnni"))
        return VectorLevel::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return VectorLevel::Avx2;
    if (__builtin_cpu_supports("sse4.1"))
        return VectorLevel::Sse41;
    if (__builtin_cpu_supports("ssse3"))
        return VectorLevel::Ssse3;
    return VectorLevel::Plain;
}

thread_local VectorLevel threadCap = VectorLevel::Avx512;

bool Runs(VectorLevel level)
{
    static const VectorLevel detected = DetectedLevel();
    return level <= detected && level <= threadCap;
}

} // namespace

bool HasAvx512()
{
    return Runs(VectorLevel::Avx512);
}

bool HasAvx2()
{
    return Runs(VectorLevel::Avx2);
}

bool HasSse41()
{
    return Runs(VectorLevel::Sse41);
}

bool HasSsse3()
{
    return Runs(VectorLevel::Ssse3);
}

ScopedVectorCap::ScopedVectorCap(VectorLevel cap) : previous_(threadCap)
{
    // A nested cap can only lower: Avx2 requested inside Ssse3 stays Ssse3.
    threadCap = cap < previous_ ? cap : previous_;
}

ScopedVectorCap::~ScopedVectorCap()
{
    threadCap = previous_;
}

} // namespace lrx::imgtf
