// Every vector path against the plain loops it stands in for: each case runs
// once as the library chooses and once under ScopedVectorCap(Plain), on the
// same random samples, with both buffers one byte past an aligned address and
// exactly as long as the call needs (so the sanitizers see any overrun), over
// sizes that leave every kind of remainder to the plain loops. The
// destination starts with the same pattern in both runs, so bytes a kernel
// must keep (the fourth byte of four-channel pixels) are compared too.
#include "ColourCorrectionKernels.h"
#include "ColourMatrixCases.h"
#include "ColourCorrectionPath.h"
#include "Demosaic16Bit2x2.h"
#include "Demosaic3x3.h"
#include "Demosaic8Bit2x2.h"
#include "Demosaic16BitBigEndian2x2.h"
#include "Demosaic10Packed2x2.h"
#include "Demosaic12Packed2x2.h"
#include "Demosaic12p2x2.h"
#include "DestinationCode.h"
#include "VectorPathsSupport.h"
#include "VectorTargets.h"
#include "YuvConverters.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace lrx::imgtf;
using namespace lrx::imgtf::test;

namespace {

// Typical, identity, clamping on both sides at the edges of the 32-bit sums
// of 16-bit samples and of the 16-bit multipliers of 8-bit samples, and one
// coefficient beyond both (the plain loops then serve).
const std::vector<std::vector<float>> kMatrices = {
    {1.6f, -0.4f, -0.2f, -0.3f, 1.5f, -0.2f, -0.1f, -0.5f, 1.6f},
    {1, 0, 0, 0, 1, 0, 0, 0, 1},
    {10.666f, -10.666f, 10.666f, -10.666f, 10.666f, -10.666f, 10.666f, 10.666f, -10.666f},
    {31.999f, -32.0f, 0.001f, -32.0f, -32.0f, -32.0f, 31.999f, 31.999f, 31.999f},
    {0.5f, 0.25f, 0.125f, -1.0f, 2.0f, 0.7f, 0.0f, -0.001f, 1.0f},
    {40.0f, -0.4f, -0.2f, -0.3f, 1.5f, -0.2f, -0.1f, -0.5f, 1.6f},
};

// Dimensions in pixels. It stays an aggregate so the tables can be written as brace lists, and the
// tests widen width to size_t before multiplying by height.
struct Size
{
    uint32_t width, height;
};

// One row of a kernel table. The function pointer type is a parameter because the tables hold
// kernels with different signatures and return types, and each table fixes its own.
template <class Kernel> struct KernelCase
{
    const char* name;
    Kernel kernel;
    // Sizes the destination as pixels times this value, so it has to equal what the kernel writes.
    // Too small and the kernel runs past the buffer; too large and the tail keeps its random fill
    // in both runs, which compares equal and tests nothing.
    size_t targetBytesPerPixel;
};

// Bayer kernels take even sizes; 8, 16 or 32 windows per vector step, and
// rows gathered in chunks of 512 columns.
const Size kBayerSizes[] = {{2, 2}, {4, 2}, {16, 2}, {18, 4}, {32, 2}, {34, 6}, {50, 4}, {130, 4}, {1060, 2}};

// Crosses every kernel of the table with every matrix, size and Bayer pattern. Each combination
// costs five kernel calls in ExpectVectorEqualsPlain, one with the plain loops and one for each of
// the four vector levels.
TEST(VectorPaths, ColourCorrectedBayer8KernelsEqualThePlainWalk)
{
    for (const Bayer8MatrixCase& c : kBayer8MatrixCases)
        for (const auto& entries : kMatrices)
            for (const Size size : kBayerSizes)
                for (uint32_t pattern = 0; pattern < 4; ++pattern) {
                    // The sizes are even in both directions, so this count is a multiple of 4, the
                    // smallest being 2 x 2 = 4.
                    const size_t pixels = size_t{size.width} * size.height;
                    // Multiplying by the bits before dividing by 8 keeps the byte count exact for
                    // packed sources too: four samples of 12 bits would be 4 * 12 / 8 = 6 bytes.
                    // The seed depends on width and pattern only, so all kernels with the same
                    // source depth and all matrices see the same samples for a given size and
                    // pattern.
                    Unaligned src = RandomBytes(pixels * c.sourceBitsPerPixel / 8, size.width * 7 + pattern);
                    // The kernels take the fixed-point form, so the m00 in a failure message is
                    // the converted coefficient and not the float of the table. It identifies the
                    // matrix because the first entries in kMatrices differ; a new matrix should
                    // keep that so.
                    const FixedPointColorMatrix m = Fixed(entries);
                    ExpectVectorEqualsPlain(
                        pixels * c.targetBytesPerPixel,
                        [&](uint8_t* dst) { c.kernel(dst, src.data(), size.width, size.height, pattern, m); },
                        std::string(c.name) + " " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                            " pattern " + std::to_string(pattern) + " m00 " + std::to_string(m.Coefficient[0]));
                }
}

// Runs three groups on one source: the kernels of the table, then the two Bgr16 functions, which
// have signatures of their own and are therefore called by name.
TEST(VectorPaths, ColourCorrectedBayer16KernelsEqualThePlainWalk)
{
    // Each byte order appears with shift 0 and with one other shift. The source seed leaves the
    // decoding out, so all four read the same bytes and differ only in how they interpret them.
    const Raw16Decoding decodings[] = {{false, 0}, {false, 4}, {true, 0}, {true, 6}};
    for (const auto& entries : kMatrices)
        for (const Size size : kBayerSizes)
            for (uint32_t pattern = 0; pattern < 4; ++pattern)
                for (const Raw16Decoding decoding : decodings) {
                    const size_t pixels = size_t{size.width} * size.height;
                    Unaligned src = RandomBytes(pixels * 2, size.width * 5 + pattern);
                    const FixedPointColorMatrix m = Fixed(entries);
                    const std::string where = std::to_string(size.width) + "x" + std::to_string(size.height) +
                                              " pattern " + std::to_string(pattern) + " big endian " +
                                              std::to_string(decoding.BigEndian) + " shift " +
                                              std::to_string(decoding.Shift) + " m00 " + std::to_string(m.Coefficient[0]);
                    // The table kernels also run at width 2, so this loop has to stay ahead of the
                    // width check below.
                    for (const Raw16MatrixCase& c : kRaw16MatrixCases)
                        ExpectVectorEqualsPlain(
                            pixels * c.targetBytesPerPixel,
                            [&](uint8_t* dst) { c.kernel(dst, src.data(), size.width, size.height, pattern, m, decoding); },
                            std::string(c.name) + " " + where);
                    // The 2 x 2 size stops here, as the two Bgr16 calls below are made only from
                    // width 4 up. The continue moves on to the next decoding, not to the next
                    // size.
                    if (size.width < 4)
                        continue;
                    // Three 16-bit channels make 6 bytes a pixel. The last argument is two more
                    // than the decoding's shift, so shifts 0, 4 and 6 are passed as 2, 6 and 8.
                    ExpectVectorEqualsPlain(
                        pixels * 6,
                        [&](uint8_t* dst) {
                            DebayerRaw16ToBgr16Matrix_2x2(dst, src.data(), size.width, size.height, pattern, m, decoding,
                                                          decoding.Shift + 2);
                        },
                        "Bgr16 " + where);
                    // This function takes the shift as a signed number ahead of the matrix and has
                    // no byte order argument, so the BigEndian flag of the decoding does not reach
                    // it.
                    ExpectVectorEqualsPlain(
                        pixels * 6,
                        [&](uint8_t* dst) {
                            DebayerRaw16BigEndianToBgr16Matrix_2x2(dst, src.data(), size.width, size.height, pattern,
                                                                   int32_t(decoding.Shift), m);
                        },
                        "big-endian Bgr16 " + where);
                }
}

TEST(VectorPaths, Bayer16KernelsEqualThePlainWalk)
{
    using Selector = bool (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
    // These kernels take byte order and shift as run-time arguments and report through a bool
    // whether they served the call.
    const KernelCase<Selector> selectors[] = {
        {"Mono8", DebayerRaw16ToMono8_2x2, 1},   {"Mono10", DebayerRaw16ToMono10_2x2, 2},
        {"Mono12", DebayerRaw16ToMono12_2x2, 2}, {"Mono16", DebayerRaw16ToMono16_2x2, 2},
        {"Mono16Rec709", DebayerRaw16ToMono16Rec709_2x2, 2}, {"Bgr12", DebayerRaw16ToBgr12_2x2, 6},
        {"Rgba16", DebayerRaw16ToRgba16_2x2, 8},  {"Bgra8", DebayerRaw16ToBgra8_2x2, 4},
    };
    using BigEndianKernel = void (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
    // These have neither a byte order nor a shift argument and return nothing, so they run once
    // per size and pattern, outside the endianness and shift loops.
    const KernelCase<BigEndianKernel> bigEndian[] = {
        {"Mono8", DebayerRaw16BigEndianToMono8_2x2, 1},   {"Mono16", DebayerRaw16BigEndianToMono16_2x2, 2},
        {"Mono16Rec709", DebayerRaw16BigEndianToMono16Rec709_2x2, 2}, {"Rgb8", DebayerRaw16BigEndianToRgb8_2x2, 3},
        {"Bgra8", DebayerRaw16BigEndianToBgra8_2x2, 4}, {"Rgb16", DebayerRaw16BigEndianToRgb16_2x2, 6},
        {"Bgra16", DebayerRaw16BigEndianToBgra16_2x2, 8},
    };
    for (const Size size : kBayerSizes)
        for (uint32_t pattern = 0; pattern < 4; ++pattern) {
            const size_t pixels = size_t{size.width} * size.height;
            // One source serves both tables. The kernels receive it as const, so the order in
            // which they run does not affect the samples.
            Unaligned src = RandomBytes(pixels * 2, size.width * 3 + pattern);
            const std::string where =
                std::to_string(size.width) + "x" + std::to_string(size.height) + " pattern " + std::to_string(pattern);
            // Eight kernels, two byte orders and six shifts give 96 comparisons for each size and
            // pattern.
            for (const KernelCase<Selector>& c : selectors)
                for (uint32_t endianness = 0; endianness < 2; ++endianness)
                    for (const uint32_t shift : {0u, 1u, 2u, 3u, 4u, 6u})
                        ExpectVectorEqualsPlain(
                            pixels * c.targetBytesPerPixel,
                            [&](uint8_t* dst) {
                                // The result has to be checked here: a kernel that refused the
                                // call and wrote nothing would leave the same random fill in every
                                // run, and the bytes would compare equal. A failed ASSERT leaves
                                // only this lambda, so the comparison still goes on.
                                ASSERT_TRUE(c.kernel(dst, src.data(), size.width, size.height, pattern, endianness, shift));
                            },
                            std::string(c.name) + " " + where + " endianness " + std::to_string(endianness) +
                                " shift " + std::to_string(shift));
            for (const KernelCase<BigEndianKernel>& c : bigEndian)
                ExpectVectorEqualsPlain(
                    pixels * c.targetBytesPerPixel,
                    [&](uint8_t* dst) { c.kernel(dst, src.data(), size.width, size.height, pattern); },
                    std::string("big-endian ") + c.name + " " + where);
        }
}

TEST(VectorPaths, PackedBayerKernelsEqualThePlainWalk)
{
    using Entry = LrxErrorType (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
    // An entry covers all destinations of one packed source and picks the destination by code, so
    // the table needs no bytes per pixel; DestinationBytesPerPixel supplies them.
    struct PackedCase
    {
        const char* name;
        Entry entry;
        // Bits per sample, used both to size the source buffer and as the last argument of the
        // entry.
        uint32_t bits;
    };
    const PackedCase cases[] = {{"10p", DebayerRaw10Packed_2x2, 10},
                                {"12p", DebayerRaw12p_2x2, 12},
                                {"12Packed", DebayerRaw12Packed_2x2, 12}};
    // Besides the Bayer sizes, every even width up to 100: rows whose windows
    // leave every remainder of the 32- and 16-window luminance steps and of
    // the columns their loads read ahead, and 10p rows starting in the middle
    // of a byte (widths 4k + 2); all-ones samples give the largest sums.
    std::vector<Size> sizes(std::begin(kBayerSizes), std::end(kBayerSizes));
    // Height 4 gives rows that start inside a byte: at width 6 and 10 bits a row takes 60 bits, so
    // the second one begins halfway through byte 7.
    for (uint32_t width = 2; width <= 100; width += 2)
        sizes.push_back({width, 4});
    for (const PackedCase& c : cases)
        for (const Size size : sizes)
            for (uint32_t run = 0; run < 5; ++run) {
                const size_t pixels = size_t{size.width} * size.height;
                // Runs 0 to 3 take the four Bayer patterns on random samples; run 4 comes back to
                // pattern 0 for the all-ones source.
                const uint32_t bayerWord = run % 4;
                // Rounds up to whole bytes. The pixel counts here are multiples of 4, so the bits
                // already fill whole bytes: 2 x 2 takes 5 bytes at 10 bits and 6 at 12 bits.
                Unaligned src = RandomBytes((pixels * c.bits + 7) / 8, size.width + run);
                if (run == 4)
                    std::fill(src.data(), src.data() + src.size(), uint8_t{0xFF});
                for (uint32_t code = 0; code < kDestinationCodeCount; ++code) {
                    // A trial call outside any cap finds out whether the entry serves this code.
                    // It writes to a buffer of its own, whose size then gives the destination
                    // length for the comparison.
                    std::vector<uint8_t> probe(pixels * DestinationBytesPerPixel(code));
                    if (c.entry(probe.data(), src.data(), size.width, size.height, code, bayerWord, c.bits) !=
                        LrxErrorSuccess)
                        continue; // a code the source does not serve
                    ExpectVectorEqualsPlain(
                        probe.size(),
                        [&](uint8_t* dst) {
                            // The trial has already accepted the code, so a refusal here means
                            // that the answer depends on the vector level.
                            ASSERT_EQ(c.entry(dst, src.data(), size.width, size.height, code, bayerWord, c.bits),
                                      LrxErrorSuccess);
                        },
                        std::string(c.name) + " code " + std::to_string(code) + " " + std::to_string(size.width) + "x" +
                            std::to_string(size.height) + " word " + std::to_string(bayerWord) +
                            (run == 4 ? " all ones" : ""));
                }
            }
}

// Kernels of (destination, 8-bit Bayer source, width, height, pattern).
template <class Kernel, size_t Cases, size_t Sizes>
void ExpectRaw8KernelsEqualPlain(const KernelCase<Kernel> (&cases)[Cases], const Size (&sizes)[Sizes])
{
    // The lambda drops whatever the kernel returns, which lets the void 2x2 kernels and the bool
    // 3x3 kernels share this loop.
    for (const KernelCase<Kernel>& c : cases)
        for (const Size size : sizes)
            for (uint32_t pattern = 0; pattern < 4; ++pattern) {
                const size_t pixels = size_t{size.width} * size.height;
                Unaligned src = RandomBytes(pixels, size.width * 13 + pattern);
                ExpectVectorEqualsPlain(
                    pixels * c.targetBytesPerPixel,
                    [&](uint8_t* dst) { c.kernel(dst, src.data(), size.width, size.height, pattern); },
                    std::string(c.name) + " " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                        " pattern " + std::to_string(pattern));
            }
}

TEST(VectorPaths, Demosaic8Bit2x2KernelsEqualThePlainWalk)
{
    using Kernel = void (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
    const KernelCase<Kernel> cases[] = {
        {"Mono8", DebayerRaw8ToMono8_2x2, 1}, {"Mono8Rec709", DebayerRaw8ToMono8Rec709_2x2, 1},
        {"Mono16", DebayerRaw8ToMono16_2x2, 2}, {"Mono16Rec709", DebayerRaw8ToMono16Rec709_2x2, 2},
        {"Bgr8", DebayerRaw8ToBgr8_2x2, 3},   {"Rgb8", DebayerRaw8ToRgb8_2x2, 3},
        {"Bgra8", DebayerRaw8ToBgra8_2x2, 4}, {"Rgba8", DebayerRaw8ToRgba8_2x2, 4},
        {"Yuv422", DebayerRaw8ToYuv422_2x2, 2},
    };
    // 32 windows per 256-bit step and 16 per 128-bit step read one column more.
    const Size sizes[] = {{2, 2}, {16, 2}, {18, 4}, {32, 2}, {34, 4}, {50, 2}, {66, 4}, {98, 2}};
    // A step of 32 windows reads 33 columns: width 32 is one column short of it, while 34 fits one
    // step and 66 two, each leaving two columns over. Widths 16 and 18 do the same for the
    // 16-window step.
    ExpectRaw8KernelsEqualPlain(cases, sizes);
}

TEST(VectorPaths, Demosaic3x3KernelsEqualThePlainRows)
{
    using Kernel = bool (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
    const KernelCase<Kernel> cases[] = {
        {"Mono8", DebayerRaw8ToMono8_3x3, 1}, {"Mono8Rec709", DebayerRaw8ToMono8Rec709_3x3, 1},
        {"Mono16", DebayerRaw8ToMono16_3x3, 2}, {"Mono16Rec709", DebayerRaw8ToMono16Rec709_3x3, 2},
        {"Bgr8", DebayerRaw8ToBgr8_3x3, 3},   {"Rgb8", DebayerRaw8ToRgb8_3x3, 3},
        {"Bgra8", DebayerRaw8ToBgra8_3x3, 4}, {"Rgba8", DebayerRaw8ToRgba8_3x3, 4},
    };
    // The interior starts at column 1; sixteen pixels per step read 18 columns.
    const Size sizes[] = {{2, 2}, {3, 3}, {17, 3}, {18, 4}, {19, 5}, {33, 3}, {35, 4}, {64, 3}};
    // Width 17 is one column short of a step, 18 fits exactly one with interior columns 1 to 16,
    // and 19 leaves one interior pixel over. The 2 x 2 image has no interior at all, only border.
    // Odd sizes are allowed here, unlike in the 2x2 tables.
    ExpectRaw8KernelsEqualPlain(cases, sizes);
}

// Goes through ApplyColorCorrectionMatrix with image records instead of calling kernels directly,
// so the choice of path for each pair of formats is exercised as well. All 16 pairs run, including
// those with equal source and target.
TEST(VectorPaths, ColourCorrectedRgbFamilyEqualsThePlainLoop)
{
    const char* sources[] = {"RGB8", "BGR8", "RGBA32", "BGRA32"};
    const char* targets[] = {"RGB8", "BGR8", "RGBA32", "BGRA32"};
    const Size sizes[] = {{1, 1}, {3, 1}, {15, 1}, {16, 1}, {17, 3}, {33, 5}};
    for (const char* from : sources)
        for (const char* to : targets)
            for (const auto& entries : kMatrices)
                for (const Size size : sizes) {
                    LrxImage in{}, out{};
                    in.Size = out.Size = sizeof(LrxImage);
                    // Outside the lambda a failed ASSERT ends the whole test, so no buffer is
                    // sized from a record that was not filled in.
                    ASSERT_EQ(LrxSetImageInfoFromString(from, size.width, size.height, &in), LrxErrorSuccess);
                    ASSERT_EQ(LrxSetImageInfoFromString(to, size.width, size.height, &out), LrxErrorSuccess);
                    const size_t pixels = size_t{size.width} * size.height;
                    Unaligned src = RandomBytes(pixels * in.ImageInfo.PixelInfo.BitsPerPixel / 8, size.width);
                    in.Data = src.data();
                    ExpectVectorEqualsPlain(
                        pixels * out.ImageInfo.PixelInfo.BitsPerPixel / 8,
                        [&](uint8_t* dst) {
                            // Each run gets a new destination buffer, so the record has to be
                            // pointed at it on every call; a pointer set once outside would miss
                            // the buffers that are compared.
                            out.Data = dst;
                            // The matrix is passed as floats here, and the m00 in the message is
                            // accordingly the float from the table.
                            ASSERT_EQ(ApplyColorCorrectionMatrix(in, out, entries.data()), LrxErrorSuccess);
                        },
                        std::string(from) + " to " + to + " " + std::to_string(size.width) + "x" +
                            std::to_string(size.height) + " m00 " + std::to_string(entries[0]));
                }
}

TEST(VectorPaths, YuvConvertersEqualThePlainLoop)
{
    using Convert = LrxErrorType (*)(uint8_t*, const uint8_t*, size_t, int32_t, uint32_t);
    // Describes a YUV layout by its smallest repeating group, since the subsampled ones share
    // chroma between pixels and have no whole number of bytes for a single pixel in the 4:1:1
    // case.
    struct Layout
    {
        const char* name;
        Convert convert;
        int32_t order;
        size_t bytesPerGroup, pixelsPerGroup;
    };
    const Layout layouts[] = {
        {"YUV", ConvertYuv444, kYuv444Yuv, 3, 1},       {"UYV", ConvertYuv444, kYuv444Uyv, 3, 1},
        {"YUYV", ConvertYuv422, kYuv422Yuyv, 4, 2},     {"UYVY", ConvertYuv422, kYuv422Uyvy, 4, 2},
        {"YYUYYV", ConvertYuv411, kYuv411Yyuyyv, 6, 4}, {"UYYVYY", ConvertYuv411, kYuv411Uyyvyy, 6, 4},
    };
    // Codes 0..5: Mono8, BGR8, BGRA8, RGB8, RGBA8, Mono8 Rec.709.
    const size_t targetBytes[] = {1, 3, 4, 3, 4, 1};
    const size_t pixelCounts[] = {1, 2, 4, 8, 12, 16, 20, 32, 36, 48, 100};
    for (const Layout& layout : layouts)
        for (uint32_t code = 0; code < 6; ++code)
            for (const size_t pixels : pixelCounts) {
                // Only whole groups are converted: a count of 1 is left to the 4:4:4 layouts, and
                // 2 goes to 4:4:4 and 4:2:2 but not to 4:1:1.
                if (pixels % layout.pixelsPerGroup != 0 || (layout.pixelsPerGroup > 1 && pixels < 2))
                    continue;
                // Dividing first is exact because partial groups were skipped above: 20 pixels of
                // YYUYYV are 5 groups of 6 bytes, 30 in all.
                Unaligned src = RandomBytes(pixels / layout.pixelsPerGroup * layout.bytesPerGroup, uint32_t(pixels));
                ExpectVectorEqualsPlain(
                    pixels * targetBytes[code],
                    [&](uint8_t* dst) {
                        // Every code has to be accepted by every layout at each level; unlike the
                        // packed Bayer test, this one makes no trial call and skips no code.
                        ASSERT_EQ(layout.convert(dst, src.data(), pixels, layout.order, code), LrxErrorSuccess);
                    },
                    std::string(layout.name) + " code " + std::to_string(code) + " pixels " + std::to_string(pixels));
            }
}

} // namespace
