// The AVX2 grey rows of the packed mono converters (PackedMonoRows.h) against
// the plain loops, byte for byte, at every capped vector level: every count
// up to 100 (each remainder of the 32-sample step; odd ones where the format
// takes them) and one spanning several chunks of the plain loop, on sources
// one byte past an aligned address and exactly as long as the samples, random
// and all ones, for every destination code the formats serve.
#include "DestinationCode.h"
#include "PixelConverters.h"
#include "VectorPathsSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace lrx::imgtf;
using namespace lrx::imgtf::test;

namespace {

TEST(VectorPaths, PackedMonoConvertersEqualThePlainLoop)
{
    using Convert = LrxErrorType (*)(uint8_t*, const uint8_t*, size_t, uint32_t);
    const struct
    {
        const char* name;
        Convert convert;
        size_t bits;
    } cases[] = {{"Mono12Packed", ConvertMono12Packed, 12},
                 {"Mono12p", ConvertMono12p, 12},
                 {"Mono10p", ConvertMono10p, 10}};
    std::vector<size_t> counts;
    for (size_t n = 1; n <= 100; ++n)
        counts.push_back(n);
    counts.push_back(4096 * 3 + 37);
    for (const auto& c : cases)
        for (const size_t count : counts)
            for (const bool allOnes : {false, true}) {
                Unaligned src = RandomBytes((count * c.bits + 7) / 8, uint32_t(count));
                if (allOnes)
                    std::fill(src.data(), src.data() + src.size(), uint8_t{0xFF});
                for (uint32_t code = 0; code < kDestinationCodeCount; ++code) {
                    std::vector<uint8_t> probe(count * DestinationBytesPerPixel(code));
                    if (c.convert(probe.data(), src.data(), count, code) != LrxErrorSuccess)
                        continue; // a code or count the format does not take
                    ExpectVectorEqualsPlain(
                        probe.size(),
                        [&](uint8_t* dst) {
                            ASSERT_EQ(c.convert(dst, src.data(), count, code), LrxErrorSuccess);
                        },
                        std::string(c.name) + " code " + std::to_string(code) + " count " +
                            std::to_string(count) + (allOnes ? " all ones" : ""));
                }
            }
}

} // namespace
