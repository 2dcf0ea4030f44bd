// The mono rows of the 2x2 Bayer kernels (8- and 16-bit samples) and of the
// 3x3 kernels against the plain loops at every vector level: odd and even
// widths around the 16- and 32-pixel steps, odd heights, all four Bayer
// layouts, and samples that give the smallest and largest sums and greens of
// either parity at full scale.
#include "Demosaic16Bit2x2.h"
#include "Demosaic16BitBigEndian2x2.h"
#include "Demosaic3x3.h"
#include "Demosaic8Bit2x2.h"
#include "VectorPathsSupport.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

using namespace lrx::imgtf;
using namespace lrx::imgtf::test;

namespace {

// 2 and 3 are narrower than a 16-pixel step, so no full step fits. 99 and 131 are three and four
// 32-pixel steps with three pixels left over.
const uint32_t kWidths[] = {2, 3, 15, 17, 31, 32, 33, 34, 35, 47, 49, 63, 64, 65, 66, 67, 97, 98, 99, 131};
// 2 is a single pair of rows; 3 and 5 leave a last row without a partner.
const uint32_t kHeights[] = {2, 3, 5};

enum class Fill { Random, Zeros, Ones, OnesOddOrEven };
const Fill kFills[] = {Fill::Random, Fill::Zeros, Fill::Ones, Fill::OnesOddOrEven};

// Source bytes one byte past an aligned address, exactly `bytes` long.
Unaligned SourceOf(size_t bytes, Fill fill, uint32_t seed)
{
    Unaligned src = RandomBytes(bytes, seed);
    // Used by the last fill alone. It is seeded like the random bytes, so a failing case gets the
    // same source in every run.
    std::mt19937 random(seed);
    for (size_t i = 0; i < bytes; ++i) {
        uint8_t& b = src.data()[i];
        switch (fill) {
        case Fill::Random:
            break;
        case Fill::Zeros:
            b = 0;
            break;
        case Fill::Ones:
            b = 0xFF;
            break;
        case Fill::OnesOddOrEven: // the largest samples, greens' sums odd or even
            // Each byte becomes 254 or 255. Two such 8-bit greens add up to 508, 509 or 510, so
            // halving meets odd sums as well as even ones. In 16-bit samples the low byte varies
            // in either byte order.
            b = static_cast<uint8_t>(0xFE | (random() & 1u));
            break;
        }
    }
    return src;
}

// The fill appears as its enumerator's number, 0 for Random up to 3 for OnesOddOrEven.
std::string Where(uint32_t width, uint32_t height, uint32_t pattern, Fill fill)
{
    return std::to_string(width) + "x" + std::to_string(height) + " pattern " + std::to_string(pattern) +
           " fill " + std::to_string(static_cast<int>(fill));
}

// Calls each (source, width, height, pattern) case of the tables above.
template <class Case> void ForEachImage(size_t sourceBytesPerPixel, const Case& check)
{
    // 20 widths, 3 heights, 4 patterns and 4 fills make 960 images per call.
    for (const uint32_t width : kWidths)
        for (const uint32_t height : kHeights)
            for (uint32_t pattern = 0; pattern < 4; ++pattern)
                for (const Fill fill : kFills) {
                    // Widened before the multiplication, so the product is formed in size_t.
                    const size_t pixels = size_t{width} * height;
                    // The seed depends only on the case: 17x3 with pattern 2 gives 119 + 3 + 2 =
                    // 124.
                    Unaligned src =
                        SourceOf(pixels * sourceBytesPerPixel, fill, width * 7 + height + pattern);
                    // The source lives for this one round, so check must not keep the pointer.
                    check(src.data(), width, height, pattern, Where(width, height, pattern, fill));
                }
}

// Generic in the kernel type because the families differ in return type and in their number of
// arguments.
template <class Kernel> struct MonoCase
{
    const char* name;
    Kernel kernel;
    // Size of a target pixel. It sets the length of the compared output and is independent of the
    // source's sample size.
    size_t bytesPerPixel;
};

// Kernels of (destination, source, width, height, pattern); what a kernel
// returns (true for every size) is not looked at.
template <class Kernel, size_t Count>
void ExpectMonoKernelsEqualPlain(const MonoCase<Kernel> (&cases)[Count], size_t sourceBytesPerPixel,
                                 const std::string& family)
{
    ForEachImage(sourceBytesPerPixel, [&](const uint8_t* src, uint32_t width, uint32_t height,
                                          uint32_t pattern, const std::string& where) {
        // All kernels of a family read the same source image, which they get as const.
        for (const auto& c : cases)
            ExpectVectorEqualsPlain(
                size_t{width} * height * c.bytesPerPixel,
                [&](uint8_t* dst) { c.kernel(dst, src, width, height, pattern); },
                family + c.name + " " + where);
    });
}

using Kernel = void (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
using CheckedKernel = bool (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);

} // namespace

TEST(BayerMonoRows, Raw8KernelsEqualThePlainWalk)
{
    const MonoCase<Kernel> cases[] = {{"Mono8", DebayerRaw8ToMono8_2x2, 1},
                                      {"Mono8Rec709", DebayerRaw8ToMono8Rec709_2x2, 1},
                                      {"Mono16", DebayerRaw8ToMono16_2x2, 2},
                                      {"Mono16Rec709", DebayerRaw8ToMono16Rec709_2x2, 2}};
    ExpectMonoKernelsEqualPlain(cases, 1, "");
}

TEST(BayerMonoRows, Raw8ThreeByThreeKernelsEqualThePlainRows)
{
    const MonoCase<CheckedKernel> cases[] = {{"Mono8", DebayerRaw8ToMono8_3x3, 1},
                                             {"Mono8Rec709", DebayerRaw8ToMono8Rec709_3x3, 1},
                                             {"Mono16", DebayerRaw8ToMono16_3x3, 2},
                                             {"Mono16Rec709", DebayerRaw8ToMono16Rec709_3x3, 2}};
    // The widths and heights of 2 are smaller than the 3x3 window, so the comparison also covers
    // images without any inner pixel.
    ExpectMonoKernelsEqualPlain(cases, 1, "3x3 ");
}

TEST(BayerMonoRows, Raw16KernelsEqualThePlainWalk)
{
    using Selector = bool (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
    // These kernels take byte order and shift as well, so they do not fit
    // ExpectMonoKernelsEqualPlain and the loop over the cases is written out below.
    const MonoCase<Selector> cases[] = {
        {"Mono8", DebayerRaw16ToMono8_2x2, 1},   {"Mono8Rec709", DebayerRaw16ToMono8Rec709_2x2, 1},
        {"Mono10", DebayerRaw16ToMono10_2x2, 2}, {"Mono12", DebayerRaw16ToMono12_2x2, 2},
        {"Mono16", DebayerRaw16ToMono16_2x2, 2}, {"Mono16Rec709", DebayerRaw16ToMono16Rec709_2x2, 2}};
    ForEachImage(2, [&](const uint8_t* src, uint32_t width, uint32_t height, uint32_t pattern,
                        const std::string& where) {
        // Six kernels, two byte orders and six shifts add 72 comparisons to each image. The source
        // words are the same full 16-bit values at each shift.
        for (const auto& c : cases)
            for (uint32_t endianness = 0; endianness < 2; ++endianness)
                for (const uint32_t shift : {0u, 1u, 2u, 3u, 4u, 6u})
                    ExpectVectorEqualsPlain(
                        size_t{width} * height * c.bytesPerPixel,
                        [&](uint8_t* dst) {
                            // A failed ASSERT leaves only this lambda, not the test, so the
                            // remaining cases still run.
                            ASSERT_TRUE(c.kernel(dst, src, width, height, pattern, endianness, shift));
                        },
                        std::string(c.name) + " " + where + " endianness " + std::to_string(endianness) +
                            " shift " + std::to_string(shift));
    });
}

TEST(BayerMonoRows, Raw16BigEndianKernelsEqualThePlainWalk)
{
    const MonoCase<Kernel> cases[] = {{"Mono8", DebayerRaw16BigEndianToMono8_2x2, 1},
                                      {"Mono8Rec709", DebayerRaw16BigEndianToMono8Rec709_2x2, 1},
                                      {"Mono16", DebayerRaw16BigEndianToMono16_2x2, 2},
                                      {"Mono16Rec709", DebayerRaw16BigEndianToMono16Rec709_2x2, 2}};
    // The byte order is fixed in these kernels and they take no shift, so the shared helper fits;
    // 2 is the size of a source sample.
    ExpectMonoKernelsEqualPlain(cases, 2, "big-endian ");
}
