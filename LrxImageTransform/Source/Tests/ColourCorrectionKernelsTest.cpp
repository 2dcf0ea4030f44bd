// Colour-corrected 2x2 demosaicing kernels: worked examples, clamps, edges and
// a numpy integer reference (testdata/make_colour_matrix_golden.py).
#include "ColourCorrectionKernels.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace lrx::imgtf;

namespace {

using Bytes = std::vector<uint8_t>;

// The list must have nine entries, row by row, because the conversion reads nine floats from the
// vector. A refused matrix is reported with EXPECT_TRUE, as gtest's ASSERT macros can only be used
// in functions that return void.
FixedPointColorMatrix Fixed(std::initializer_list<float> entries)
{
    std::vector<float> m(entries);
    FixedPointColorMatrix fixed{};
    EXPECT_TRUE(MakeFixedPointColorMatrix(m.data(), kColorMatrixTagOther, &fixed));
    return fixed;
}

// Each 1 becomes the coefficient 1024 and the kernels' final shift by 10 takes it out again, so
// samples pass through unchanged and the tests see the demosaicing alone.
const FixedPointColorMatrix kIdentity = Fixed({1, 0, 0, 0, 1, 0, 0, 0, 1});

// Splits each value by shifts, so the bytes do not depend on the host's byte order: 0xABC0 becomes
// C0 AB, or AB C0 with bigEndian set.
Bytes Words(std::initializer_list<uint16_t> values, bool bigEndian = false)
{
    Bytes out;
    for (uint16_t v : values) {
        const uint8_t lo = static_cast<uint8_t>(v), hi = static_cast<uint8_t>(v >> 8);
        out.push_back(bigEndian ? hi : lo);
        out.push_back(bigEndian ? lo : hi);
    }
    return out;
}

// The index counts 16-bit words, not bytes, and the low byte comes first, whatever byte order the
// source of the kernel under test had.
uint16_t WordAt(const Bytes& b, size_t index)
{
    return static_cast<uint16_t>(b[2 * index] | b[2 * index + 1] << 8);
}

TEST(ColourMatrixTest, CoefficientsTruncateTowardZeroInSinglePrecision)
{
    const FixedPointColorMatrix m =
        Fixed({0.9999f, -0.5f, -0.0009f, 0.0009f, -0.3f, -0.001f, 1.0f, 1e12f, -1e12f});
    // Entries are multiplied by 1024 and cut toward zero: 0.9999 gives 1023.9 and so 1023, -0.3
    // gives -307.2 and so -307, and -0.0009 gives -0.92 and so 0. Rounding down instead would
    // yield -308 and -1 for the last two. Products beyond the int32_t range stop at its ends.
    const int32_t expected[9] = {1023, -512, 0, 0, -307, -1, 1024, INT32_MAX, INT32_MIN};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(m.Coefficient[i], expected[i]) << i;
    }
}

TEST(ColourMatrixTest, NonFiniteEntriesAreRefused)
{
    FixedPointColorMatrix m{};
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        const float entries[9] = {1, 0, 0, 0, bad, 0, 0, 0, 1};
        EXPECT_FALSE(MakeFixedPointColorMatrix(entries, kColorMatrixTagOther, &m));
    }
}

TEST(ColourMatrixTest, ClampCases)
{
    struct Case
    {
        // The arrays behind these lists live as long as the cases array that is initialised with
        // them; a Case copied out of it would not extend their life.
        std::initializer_list<float> matrix;
        uint8_t in[3];
        uint8_t out[3];
    } cases[] = {
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {200, 75, 10}, {200, 75, 10}},
        {{0.9999f, 0, 0, 0, 0.9999f, 0, 0, 0, 0.9999f}, {255, 255, 255}, {254, 254, 254}},
        {{-0.001f, 0, 0, 0, 1, 0, 0, 0, 1}, {200, 1, 1}, {0, 1, 1}}, // -1 >> 10 stays -1, clamps to 0
        {{2, 0, 0, 0, 1, 0, 0, 0, 1}, {200, 0, 0}, {255, 0, 0}},
        {{200, 0, 0, 0, 1, 0, 0, 0, 1}, {200, 0, 0}, {255, 0, 0}}, // 40000 saturates, never wraps
        {{255, 0, 0, 0, 1, 0, 0, 0, 1}, {200, 0, 0}, {255, 0, 0}}, // 51000 saturates, never wraps
        {{1, 1, 1, 1, 1, 1, 1, 1, 1}, {255, 255, 255}, {255, 255, 255}},
        {{-1, 0, 0, 0, 1, 0, 0, 0, 1}, {200, 3, 4}, {0, 3, 4}},
        {{1.5f, 0, 0, 0, 1, 0, 0, 0, 1}, {200, 0, 0}, {255, 0, 0}},
    };
    for (const Case& c : cases) {
        const FixedPointColorMatrix m = Fixed(c.matrix);
        // The kernel function overwrites its three arguments, so it works on copies. For the
        // second case each channel is 255 * 1023 = 260865, which shifted right by 10 gives 254,
        // one below white.
        uint8_t r = c.in[0], g = c.in[1], b = c.in[2];
        ApplyColorMatrix8(m, r, g, b);
        EXPECT_EQ(r, c.out[0]);
        EXPECT_EQ(g, c.out[1]);
        EXPECT_EQ(b, c.out[2]);
    }
    // 16-bit: a huge coefficient must saturate, not overflow a 32-bit sum.
    const FixedPointColorMatrix huge = Fixed({40, 0, 0, -40, 0, 0, 0, 0, 1});
    // 40 becomes 40960, and 40960 * 65535 = 2684313600 lies above INT32_MAX. In 32 bits the red
    // sum would wrap to a negative number and clamp to 0, and the green one would wrap to a
    // positive number and clamp to 65535, the exact opposite of what is expected here.
    uint16_t r = 65535, g = 0, b = 7;
    ApplyColorMatrix16(huge, r, g, b);
    EXPECT_EQ(r, 65535);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 7);
}

TEST(ColourCorrectionKernelsTest, WorkedTwoByTwoExample)
{
    const Bytes src = {200, 100, 50, 10};
    Bytes bgr(12), rgb(12);
    DebayerRaw8ToBgr8Matrix_2x2(bgr.data(), src.data(), 2, 2, 0, kIdentity);
    ApplyColorCorrectionMatrixRaw8ToRgb8(rgb.data(), src.data(), 2, 2, 0, kIdentity);
    // A 2x2 image has a single window, with red 200, green (100 + 50) / 2 = 75 and blue 10, so all
    // four pixels must carry the same colour; the two buffers differ only in channel order.
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(bgr[3 * p], 10);
        EXPECT_EQ(bgr[3 * p + 1], 75);
        EXPECT_EQ(bgr[3 * p + 2], 200);
        EXPECT_EQ(rgb[3 * p], 200);
        EXPECT_EQ(rgb[3 * p + 2], 10);
    }
}

TEST(ColourCorrectionKernelsTest, PatternCodesPickTheirSamples)
{
    // Samples a b / c d; expected R, G, B per kernel pattern code.
    const Bytes src = {10, 60, 100, 250};
    // Codes 0 and 3 take red and blue from a and d and average b and c to 80; codes 1 and 2 take
    // them from b and c and average a and d to 130. Within each pair, red and blue trade places.
    const uint8_t expected[4][3] = {{10, 80, 250}, {60, 130, 100}, {100, 130, 60}, {250, 80, 10}};
    for (uint32_t pattern = 0; pattern < 4; ++pattern) {
        Bytes rgb(12);
        ApplyColorCorrectionMatrixRaw8ToRgb8(rgb.data(), src.data(), 2, 2, pattern, kIdentity);
        EXPECT_EQ(rgb[0], expected[pattern][0]) << pattern;
        EXPECT_EQ(rgb[1], expected[pattern][1]) << pattern;
        EXPECT_EQ(rgb[2], expected[pattern][2]) << pattern;
    }
}

TEST(ColourCorrectionKernelsTest, PackedSourceKeepsItsScaleAndIgnoresLowNibblesFor8Bit)
{
    // 4000 = 0xFA0 in every sample.
    const Bytes packed = {0xFA, 0x00, 0xFA, 0xFA, 0x00, 0xFA};
    // Each three-byte group holds the high byte of the first sample, both low nibbles, then the
    // high byte of the second, so six bytes make up the four samples; the output needs three
    // 16-bit words per pixel.
    Bytes bgr16(2 * 2 * 6);
    DebayerRaw12PackedToBgr16Matrix_2x2(bgr16.data(), packed.data(), 2, 2, 0,
                                        Fixed({2, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(WordAt(bgr16, 2), 8000); // red word of pixel 0: not limited to 4095
    EXPECT_EQ(WordAt(bgr16, 1), 4000);

    // The high bytes are the same but all low nibbles are set, so every sample is 0xFAF instead of
    // 0xFA0. An 8-bit target must not show the difference.
    const Bytes other = {0xFA, 0xFF, 0xFA, 0xFA, 0xFF, 0xFA};
    Bytes a(12), b(12);
    ApplyColorCorrectionMatrixRaw12PackedToBgr8(a.data(), packed.data(), 2, 2, 0, kIdentity);
    ApplyColorCorrectionMatrixRaw12PackedToBgr8(b.data(), other.data(), 2, 2, 0, kIdentity);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[0], 0xFA);
}

TEST(ColourCorrectionKernelsTest, BigEndianBgr16TakesTheSampleFromTheUpperBits)
{
    // 4x2 image, every word 0xABC0 (12 bits at the top), shift 4.
    Bytes src;
    for (int i = 0; i < 8; ++i) {
        src.push_back(0xAB);
        src.push_back(0xC0);
    }
    Bytes dst(8 * 6);
    DebayerRaw16BigEndianToBgr16Matrix_2x2(dst.data(), src.data(), 4, 2, 0, 4, kIdentity);
    // 0xABC0 shifted right by 4 is 0xABC, or 2748, in every channel of every pixel.
    for (size_t w = 0; w < 8 * 3; ++w) {
        EXPECT_EQ(WordAt(dst, w), 2748) << w;
    }
    // Only the four bits below the sample are set, so the shift must leave 0. Read in the wrong
    // byte order the word would be 0x0F00 and give 240.
    const Bytes low = Words({0x000F, 0x000F, 0x000F, 0x000F, 0x000F, 0x000F, 0x000F, 0x000F}, true);
    DebayerRaw16BigEndianToBgr16Matrix_2x2(dst.data(), low.data(), 4, 2, 0, 4, kIdentity);
    EXPECT_EQ(WordAt(dst, 0), 0);
}

TEST(ColourCorrectionKernelsTest, TwelveBitWhiteStaysWhiteWhenNormalised)
{
    // BayerRG12 as the setters describe it: little-endian, 12 bits at the low end.
    const Bytes white = Words({4095, 4095, 4095, 4095});
    // The shift of 4 lifts 4095 to 65520, the scale on which the matrix and the luma weights then
    // work; dropping four bits again for a 12-bit target brings back exactly 4095.
    const Raw16Decoding lsb12{false, 4};
    Bytes mono8(4), mono12(8), bgr12(24), rgba16(32, 0xAA);
    ApplyColorCorrectionMatrixRaw16ToMono8(mono8.data(), white.data(), 2, 2, 0, kIdentity, lsb12);
    ApplyColorCorrectionMatrixRaw16ToMono12(mono12.data(), white.data(), 2, 2, 0, kIdentity, lsb12);
    ApplyColorCorrectionMatrixRaw16ToBgr12(bgr12.data(), white.data(), 2, 2, 0, kIdentity, lsb12);
    EXPECT_EQ(mono8[3], 255); // 65520 over all three channels still reaches the top byte
    EXPECT_EQ(WordAt(mono12, 3), 4095);
    EXPECT_EQ(WordAt(bgr12, 0), 4095);

    const Bytes full = Words({65535, 65535, 65535, 65535});
    Bytes mono10(8), mono16(8), mono8709(4);
    // No decoding is passed here, and full words use the whole 16-bit range already: 65535 shifted
    // right by 6 is 1023 for the 10-bit target.
    ApplyColorCorrectionMatrixRaw16ToMono10(mono10.data(), full.data(), 2, 2, 0, kIdentity);
    ApplyColorCorrectionMatrixRaw16ToMono16(mono16.data(), full.data(), 2, 2, 0, kIdentity);
    ApplyColorCorrectionMatrixRaw16ToMono8Rec709(mono8709.data(), full.data(), 2, 2, 0, kIdentity);
    EXPECT_EQ(WordAt(mono10, 0), 1023);
    EXPECT_EQ(WordAt(mono16, 0), 65535);
    EXPECT_EQ(mono8709[0], 255);
    ApplyColorCorrectionMatrixRaw16ToRgba16(rgba16.data(), full.data(), 2, 2, 0, kIdentity);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(WordAt(rgba16, 4 * p), 65535);
        EXPECT_EQ(WordAt(rgba16, 4 * p + 3), 0xAAAA) << "alpha word must keep the caller's value";
    }
}

TEST(ColourCorrectionKernelsTest, EdgesRepeatTheLastComputedColumnAndRow)
{
    const uint32_t w = 6, h = 4;
    Bytes src(w * h);
    for (size_t i = 0; i < src.size(); ++i) {
        // Neighbouring samples differ by 17 modulo 256, so columns and rows hold different values;
        // on a flat image the comparisons below would pass whatever the edges contained.
        src[i] = static_cast<uint8_t>(17 * i + 3);
    }
    Bytes rgb(w * h * 3);
    ApplyColorCorrectionMatrixRaw8ToRgb8(rgb.data(), src.data(), w, h, 0, kIdentity);
    for (uint32_t y = 0; y < h; ++y) {
        EXPECT_EQ(0, std::memcmp(&rgb[(y * w + w - 1) * 3], &rgb[(y * w + w - 2) * 3], 3)) << y;
    }
    EXPECT_EQ(0, std::memcmp(&rgb[(h - 1) * w * 3], &rgb[(h - 2) * w * 3], w * 3));

    // 16-bit words to BGR16: the last two columns repeat column w - 3.
    Bytes src16(w * h * 2);
    for (size_t i = 0; i < src16.size(); ++i) {
        src16[i] = static_cast<uint8_t>(31 * i + 5);
    }
    Bytes bgr16(w * h * 6);
    // With a width of 6, columns 4 and 5 must equal column 3. The EXPECT_NE in the loop shows that
    // column 3 is computed itself and not one more copy of its left neighbour.
    DebayerRaw16ToBgr16Matrix_2x2(bgr16.data(), src16.data(), w, h, 1, kIdentity, {}, 0);
    for (uint32_t y = 0; y < h; ++y) {
        EXPECT_EQ(0, std::memcmp(&bgr16[(y * w + w - 1) * 6], &bgr16[(y * w + w - 3) * 6], 6));
        EXPECT_EQ(0, std::memcmp(&bgr16[(y * w + w - 2) * 6], &bgr16[(y * w + w - 3) * 6], 6));
        EXPECT_NE(0, std::memcmp(&bgr16[(y * w + w - 3) * 6], &bgr16[(y * w + w - 4) * 6], 6));
    }
}

// --- numpy reference ---

using Kernel = std::function<void(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t,
                                  const FixedPointColorMatrix&, Raw16Decoding, uint32_t)>;

// Takes a kernel as a template argument and wraps it in the common signature, leaving out the
// decoding and the down shift that such a kernel has no parameters for.
template <auto F> Kernel Plain()
{
    return [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t p,
              const FixedPointColorMatrix& m, Raw16Decoding, uint32_t) { F(d, s, w, h, p, m); };
}

// As Plain, but for kernels that take the word decoding too; the down shift is still dropped.
template <auto F> Kernel Decoded()
{
    return [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t p,
              const FixedPointColorMatrix& m, Raw16Decoding dec, uint32_t) { F(d, s, w, h, p, m, dec); };
}

// Built once, on the first call. The keys are the kernel names used in the reference file, so
// renaming one here means renaming it there. Because a reference to the one table is returned, an
// iterator from find() may be compared with end() from a second call.
const std::map<std::string, Kernel>& Kernels()
{
    static const std::map<std::string, Kernel> table = {
        {"Raw8ToRgb8", Plain<ApplyColorCorrectionMatrixRaw8ToRgb8>()},
        {"Raw8ToBgr8", Plain<DebayerRaw8ToBgr8Matrix_2x2>()},
        {"Raw8ToMono8", Plain<DebayerRaw8ToMono8Matrix_2x2>()},
        {"Raw8ToMono8Rec709", Plain<DebayerRaw8ToMono8Rec709Matrix_2x2>()},
        {"Raw12PackedToBgr8", Plain<ApplyColorCorrectionMatrixRaw12PackedToBgr8>()},
        {"Raw12PackedToBgr16", Plain<DebayerRaw12PackedToBgr16Matrix_2x2>()},
        {"Raw16ToMono8", Decoded<ApplyColorCorrectionMatrixRaw16ToMono8>()},
        {"Raw16ToMono12Rec709", Decoded<ApplyColorCorrectionMatrixRaw16ToMono12Rec709>()},
        {"Raw16ToMono16Rec709", Decoded<ApplyColorCorrectionMatrixRaw16ToMono16Rec709>()},
        {"Raw16ToBgr12", Decoded<ApplyColorCorrectionMatrixRaw16ToBgr12>()},
        {"Raw16ToRgba12", Decoded<ApplyColorCorrectionMatrixRaw16ToRgba12>()},
        {"Raw16ToBgra16", Decoded<ApplyColorCorrectionMatrixRaw16ToBgra16>()},
        {"Raw16ToBgr16", [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t p,
                            const FixedPointColorMatrix& m, Raw16Decoding dec,
                            uint32_t down) { DebayerRaw16ToBgr16Matrix_2x2(d, s, w, h, p, m, dec, down); }},
        {"Raw16BigEndianToBgr16",
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t p, const FixedPointColorMatrix& m,
            Raw16Decoding, uint32_t down) {
             // This kernel has its byte order built in, so the decoding goes unused, and it takes
             // its shift as a signed number placed before the matrix.
             DebayerRaw16BigEndianToBgr16Matrix_2x2(d, s, w, h, p, static_cast<int32_t>(down), m);
         }},
    };
    return table;
}

// Reads two digits per byte; an odd digit at the end is ignored and an empty string gives no
// bytes. A pair that does not begin with a hexadecimal number makes std::stoul throw.
Bytes FromHex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

TEST(ColourCorrectionKernelsTest, MatchesNumpyIntegerReference)
{
    std::ifstream in(std::string(LRX_IMGTF_TEST_DATA) + "/colour_matrix_golden.txt");
    ASSERT_TRUE(in.is_open());
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        // Lines that do not start a case are skipped, so the file may hold other text between
        // cases, but not within the four lines of one.
        if (line.rfind("case ", 0) != 0) {
            continue;
        }
        std::istringstream head(line.substr(5));
        std::string name, kernel;
        uint32_t w, h, pattern, bigEndian, shift, down;
        head >> name >> kernel >> w >> h >> pattern >> bigEndian >> shift >> down;
        std::string matrixLine, srcLine, expectLine;
        // Matrix, source and expected output follow the case line in this order. Each begins with
        // a label of fixed length (7, 4 and 7 characters) that substr cuts off below, so the
        // labels cannot change length without changing the offsets.
        std::getline(in, matrixLine);
        std::getline(in, srcLine);
        std::getline(in, expectLine);
        std::istringstream ms(matrixLine.substr(7));
        float matrix[9];
        for (float& f : matrix) {
            std::string bits;
            ms >> bits;
            // Entries are stored as the hexadecimal bits of a float, for instance 3f800000 for 1,
            // so no decimal conversion can alter a value that is about to be truncated to a
            // coefficient.
            const uint32_t u = static_cast<uint32_t>(std::stoul(bits, nullptr, 16));
            std::memcpy(&f, &u, 4);
        }
        FixedPointColorMatrix fixed{};
        ASSERT_TRUE(MakeFixedPointColorMatrix(matrix, kColorMatrixTagOther, &fixed));
        const Bytes src = FromHex(srcLine.substr(4));
        const Bytes expect = FromHex(expectLine.substr(7));
        // Sized by the expectation and filled with 0xAA: in bytes a kernel leaves alone, such as
        // the alpha words of Raw16ToRgba12, the reference has to hold 0xAA as well.
        Bytes dst(expect.size(), 0xAA);
        const auto it = Kernels().find(kernel);
        // Has to be an ASSERT, since an unknown kernel name would otherwise lead to using the end
        // iterator.
        ASSERT_NE(it, Kernels().end()) << kernel;
        it->second(dst.data(), src.data(), w, h, pattern, fixed, Raw16Decoding{bigEndian != 0, shift}, down);
        EXPECT_EQ(dst, expect) << name;
        ++cases;
    }
    // A file without any case line would otherwise pass without testing anything.
    EXPECT_GT(cases, 0);
}

} // namespace
