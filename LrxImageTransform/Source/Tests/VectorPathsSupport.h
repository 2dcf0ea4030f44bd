// What the VectorPaths.* tests share: buffers one byte past an aligned
// address and exactly as long as a call needs (so the sanitizers see any
// overrun), and the comparison of a call's destination bytes with the vector
// code at each capped level against the plain loops.
#pragma once

#include "VectorTargets.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace lrx::imgtf::test {

// A buffer whose data starts one byte past the allocation.
class Unaligned
{
public:
    explicit Unaligned(size_t bytes) : storage_(bytes + 1) {}
    uint8_t* data() { return storage_.data() + 1; }
    size_t size() const { return storage_.size() - 1; }
    std::vector<uint8_t> Bytes() const { return {storage_.begin() + 1, storage_.end()}; }

private:
    std::vector<uint8_t> storage_;
};

inline Unaligned RandomBytes(size_t bytes, uint32_t seed)
{
    Unaligned b(bytes);
    std::mt19937 random(seed);
    for (size_t i = 0; i < bytes; ++i)
        b.data()[i] = static_cast<uint8_t>(random());
    return b;
}

using Run = std::function<void(uint8_t* dst)>;

// The destination bytes of `run` with the plain loops and with the vector
// code capped at each level in turn (128-bit rows only, then 256-bit, then
// everything the processor has), so that no wider path hides a narrower one from the test.
inline void ExpectVectorEqualsPlain(size_t dstBytes, const Run& run, const std::string& what)
{
    // Random bytes, the same for every run: a fill with a pattern leaves some
    // bit of every n-th byte constant, and a row that clears or keeps that
    // bit of a byte it should not write would go unseen.
    const auto fresh = [dstBytes] { return RandomBytes(dstBytes, 0xA5A5A5A5u); };
    Unaligned plain = fresh();
    {
        const ScopedVectorCap cap(VectorLevel::Plain);
        run(plain.data());
    }
    const std::vector<uint8_t> a = plain.Bytes();
    for (const VectorLevel level :
         {VectorLevel::Ssse3, VectorLevel::Sse41, VectorLevel::Avx2, VectorLevel::Avx512}) {
        Unaligned vector = fresh();
        {
            const ScopedVectorCap cap(level);
            run(vector.data());
        }
        const std::vector<uint8_t> b = vector.Bytes();
        for (size_t i = 0; i < dstBytes; ++i)
            if (a[i] != b[i]) {
                ADD_FAILURE() << what << " level " << static_cast<int>(level) << ": byte " << i << " plain "
                              << int(a[i]) << " vector " << int(b[i]);
                return;
            }
    }
}

} // namespace lrx::imgtf::test
