// 2x2 demosaicing of 10- to 16-bit Bayer words (every selector and decoding
// variant) and of big-endian 16-bit words, against a per-pixel model, against
// each other across encodings, and against libdc1394's simple method.
#include "Demosaic16Bit2x2.h"

#include "BayerLayout.h"
#include "Demosaic16BitBigEndian2x2.h"
#include "DemosaicDispatch.h"
#include "DestinationCode.h"
#include "DemosaicTestSupport.h"

#include <gtest/gtest.h>

#if defined(LRX_IMGTF_HAVE_DC1394)
#include <dc1394/conversions.h>
#endif

#include <algorithm>
#include <string>

using namespace lrx::imgtf;
using namespace imgtf_test;

namespace {

using Selector = bool (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

// Each kind stands for one formula in ExpectedPixel. Colour8 is kept apart from Colour because it
// cuts each green to 8 bits before averaging, while Colour averages at full scale and scales
// afterwards.
enum class Kind { Mono8_601, Mono8_709, Mono10, Mono12, Mono16_601, Mono16_709, Colour8, Colour };

// One row per selector. The tests loop over all rows, so a new selector needs only a row here,
// provided its kind already has a formula in ExpectedPixel.
struct Target
{
    // Lookup key for Find and label in failure messages, so it must be unique: Find returns the
    // first match.
    const char* name;
    Selector selector;
    Kind kind;
    // The route test also reads this for the mono targets of 10 to 16 bits, to choose how many
    // bits the source words use.
    unsigned bits;   // channel depth of colour targets
    bool rgb;        // channel order R, G, B (else B, G, R)
    size_t channels; // 1, 3 or 4 (the fourth never written)
    // The tests use this as the stride for sizing destinations and locating pixels. It must count
    // the fourth channel even though the selectors do not compute it.
    size_t bytes;    // per pixel
};

// Mono10 and Mono12 have a single row each because their formulas already use the 54/184/18
// weights; only the 8- and 16-bit mono targets come with two sets of weights.
const Target kTargets[] = {
    {"Mono8", DebayerRaw16ToMono8_2x2, Kind::Mono8_601, 8, false, 1, 1},
    {"Mono8Rec709", DebayerRaw16ToMono8Rec709_2x2, Kind::Mono8_709, 8, false, 1, 1},
    {"Mono10", DebayerRaw16ToMono10_2x2, Kind::Mono10, 10, false, 1, 2},
    {"Mono12", DebayerRaw16ToMono12_2x2, Kind::Mono12, 12, false, 1, 2},
    {"Mono16", DebayerRaw16ToMono16_2x2, Kind::Mono16_601, 16, false, 1, 2},
    {"Mono16Rec709", DebayerRaw16ToMono16Rec709_2x2, Kind::Mono16_709, 16, false, 1, 2},
    {"Bgr8", DebayerRaw16ToBgr8_2x2, Kind::Colour8, 8, false, 3, 3},
    {"Bgr10", DebayerRaw16ToBgr10_2x2, Kind::Colour, 10, false, 3, 6},
    {"Bgr12", DebayerRaw16ToBgr12_2x2, Kind::Colour, 12, false, 3, 6},
    {"Bgr14", DebayerRaw16ToBgr14_2x2, Kind::Colour, 14, false, 3, 6},
    {"Bgr16", DebayerRaw16ToBgr16_2x2, Kind::Colour, 16, false, 3, 6},
    {"Rgb8", DebayerRaw16ToRgb8_2x2, Kind::Colour8, 8, true, 3, 3},
    {"Rgb10", DebayerRaw16ToRgb10_2x2, Kind::Colour, 10, true, 3, 6},
    {"Rgb12", DebayerRaw16ToRgb12_2x2, Kind::Colour, 12, true, 3, 6},
    {"Rgb14", DebayerRaw16ToRgb14_2x2, Kind::Colour, 14, true, 3, 6},
    {"Rgb16", DebayerRaw16ToRgb16_2x2, Kind::Colour, 16, true, 3, 6},
    {"Bgra8", DebayerRaw16ToBgra8_2x2, Kind::Colour8, 8, false, 4, 4},
    {"Bgra10", DebayerRaw16ToBgra10_2x2, Kind::Colour, 10, false, 4, 8},
    {"Bgra12", DebayerRaw16ToBgra12_2x2, Kind::Colour, 12, false, 4, 8},
    {"Bgra14", DebayerRaw16ToBgra14_2x2, Kind::Colour, 14, false, 4, 8},
    {"Bgra16", DebayerRaw16ToBgra16_2x2, Kind::Colour, 16, false, 4, 8},
    {"Rgba8", DebayerRaw16ToRgba8_2x2, Kind::Colour8, 8, true, 4, 4},
    {"Rgba10", DebayerRaw16ToRgba10_2x2, Kind::Colour, 10, true, 4, 8},
    {"Rgba12", DebayerRaw16ToRgba12_2x2, Kind::Colour, 12, true, 4, 8},
    {"Rgba14", DebayerRaw16ToRgba14_2x2, Kind::Colour, 14, true, 4, 8},
    {"Rgba16", DebayerRaw16ToRgba16_2x2, Kind::Colour, 16, true, 4, 8},
};

// A non-zero fill, so that bytes a kernel leaves alone can be told from bytes it cleared.
constexpr uint8_t kPrefill = 0x6B;
// The supported shift codes: a word carries 16 - shift used bits, so these give 16, 15, 14, 13, 12
// and 10. Code 5 is absent because the selectors refuse it, as the test of unknown variants
// expects.
constexpr uint32_t kShifts[] = {0, 1, 2, 3, 4, 6};

// Normalised samples of one window: red, the two greens, blue.
struct Window
{
    uint32_t r, g1, g2, b;
};

// Collects the four samples whose window determines pixel (x, y). n holds samples already scaled
// to 16 bits, row by row. Both w and h must be at least 2, because w - 2 and h - 2 are unsigned
// and would wrap.
Window ModelWindow(const std::vector<uint32_t>& n, size_t w, size_t h, uint32_t word, size_t x, size_t y)
{
    // The last column and row have no window of their own and reuse their neighbour's. With w = 6,
    // x = 5 gives wx = 4, the same window as x = 4.
    const size_t wx = std::min(x, w - 2), wy = std::min(y, h - 2);
    Window win{0, 0, 0, 0};
    bool firstGreen = true;
    for (size_t dy = 0; dy < 2; ++dy)
        for (size_t dx = 0; dx < 2; ++dx) {
            const uint32_t v = n[(wy + dy) * w + wx + dx];
            // The colour is looked up at the absolute position, not at the offset within the
            // window, because a window starting on an odd column or row begins with another
            // colour.
            const char c = BayerColour(word, wx + dx, wy + dy);
            if (c == 'R')
                win.r = v;
            else if (c == 'B')
                win.b = v;
            else if (firstGreen)
                win.g1 = v, firstGreen = false;
            else
                win.g2 = v;
        }
    return win;
}

// Bytes of one output pixel as the target's formulas give them.
std::vector<uint8_t> ExpectedPixel(const Target& t, const Window& n)
{
    // Starting from the prefill makes the model demand that a fourth channel still holds it, since
    // no formula below writes there.
    std::vector<uint8_t> out(t.bytes, kPrefill);
    // Stores the i-th 16-bit channel low byte first. The index counts words, not bytes.
    auto word = [&](size_t i, uint32_t v) {
        out[2 * i] = uint8_t(v);
        out[2 * i + 1] = uint8_t(v >> 8);
    };
    // Mean of the greens at full 16-bit scale, rounded down; the sum of two 16-bit samples needs
    // 17 bits, which uint32_t holds.
    const uint32_t g16 = (n.g1 + n.g2) >> 1;
    // For 8-bit output each green loses its low byte before the mean, which can differ from
    // cutting the mean: 0x00FF and 0x01FF give (0 + 1) >> 1 = 0, whereas their mean 383 >> 8 would
    // be 1.
    const uint32_t r8 = n.r >> 8, b8 = n.b >> 8, g8 = ((n.g1 >> 8) + (n.g2 >> 8)) >> 1;
    switch (t.kind) {
    case Kind::Mono8_601:
        // The weights add up to 256, so the shift by 8 keeps a grey unchanged. This variant has no
        // rounding term, unlike the 54/184/18 one.
        out[0] = uint8_t((77 * r8 + 150 * g8 + 29 * b8) >> 8);
        break;
    case Kind::Mono8_709:
        out[0] = uint8_t((54 * r8 + 184 * g8 + 18 * b8 + 128) >> 8);
        break;
    case Kind::Mono10:
        // Eight of the 14 bits undo the weights and six reduce 16 bits to 10. The 128 is half a
        // step at 16-bit scale only, so the 10-bit result is in effect truncated: red 1023 << 6 =
        // 65472 gives 3535616 >> 14 = 215, not 216.
        word(0, (54 * n.r + 184 * g16 + 18 * n.b + 128) >> 14);
        break;
    case Kind::Mono12:
        word(0, (54 * n.r + 184 * g16 + 18 * n.b + 128) >> 12);
        break;
    case Kind::Mono16_601:
        word(0, (77 * n.r + 150 * g16 + 29 * n.b) >> 8);
        break;
    case Kind::Mono16_709:
        // The largest sum, 256 * 65535 + 128, stays below 2^24, so the 32-bit arithmetic cannot
        // overflow and the result fits 16 bits.
        word(0, (54 * n.r + 184 * g16 + 18 * n.b + 128) >> 8);
        break;
    case Kind::Colour8:
        out[0] = uint8_t(t.rgb ? r8 : b8);
        out[1] = uint8_t(g8);
        out[2] = uint8_t(t.rgb ? b8 : r8);
        break;
    case Kind::Colour: {
        // Distance from the 16-bit scale to the target depth; 0 for 16-bit targets, where red and
        // blue pass through unchanged.
        const unsigned s = 16 - t.bits;
        word(0, (t.rgb ? n.r : n.b) >> s);
        // The extra 1 halves the sum of the greens in the same shift. For 12 bits, greens 255 and
        // 511 give 766 >> 5 = 23.
        word(1, (n.g1 + n.g2) >> (s + 1));
        word(2, (t.rgb ? n.b : n.r) >> s);
        break;
    }
    }
    return out;
}

// Words of 16 - shift used bits at the low end (the whole word for shift 0)
// with random bits above them, which the decoding must drop; big-endian
// variants store the high byte first.
std::vector<uint8_t> Encode(const std::vector<uint32_t>& values, uint32_t shift, bool bigEndian,
                            uint32_t seed)
{
    // Drawn from the seed, so two encodings of the same values can carry different unused bits.
    // With shift 0 the seed has no influence on the result.
    const auto junk = RandomSamples(values.size(), 16, seed);
    std::vector<uint8_t> bytes(2 * values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // The junk lands directly above the used bits and the mask cuts off what passes bit 15.
        // With shift 4, value 0xABC and junk ending in 0xF give 0xFABC. Values must fit in 16 -
        // shift bits, or the junk would mix into them.
        const uint32_t word = (values[i] | (shift == 0 ? 0 : junk[i] << (16 - shift))) & 0xFFFFu;
        bytes[2 * i + (bigEndian ? 1 : 0)] = uint8_t(word);
        bytes[2 * i + (bigEndian ? 0 : 1)] = uint8_t(word >> 8);
    }
    return bytes;
}

std::string Trace(const char* name, uint32_t word, uint32_t size, uint32_t endianness, uint32_t shift)
{
    return std::string(name) + " word " + std::to_string(word) + " size " + std::to_string(size) +
           " endianness " + std::to_string(endianness) + " shift " + std::to_string(shift);
}

// Runs one selector between guard areas and returns a copy of the whole destination, untouched
// bytes included, so callers can check both what was written and what was not. The argument k is
// the kernel's pattern code, not the Bayer word.
std::vector<uint8_t> RunSelector(const Target& t, const std::vector<uint8_t>& src, uint32_t w, uint32_t h,
                                 uint32_t k, uint32_t endianness, uint32_t shift, bool* result = nullptr)
{
    GuardedBuffer source(src.size());
    std::copy(src.begin(), src.end(), source.data());
    // Sized to exactly w * h pixels, so a write past the last pixel reaches the canaries. It is
    // empty when either dimension is 0.
    GuardedBuffer dst(size_t(w) * h * t.bytes, kPrefill);
    const bool ok = t.selector(dst.data(), source.data(), w, h, k, endianness, shift);
    if (result)
        *result = ok;
    // A non-fatal check, because gtest's ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(source.CanariesIntact() && dst.CanariesIntact()) << t.name;
    return dst.bytes();
}

} // namespace

// The main check against the model: random samples are encoded for each variant, run through each
// selector and compared pixel by pixel, borders included.
TEST(Demosaic16Bit2x2, EverySelectorAndVariantFollowsTheMethodOnEveryLayoutAndSize)
{
    for (uint32_t endianness : {0u, 1u})
        for (uint32_t shift : kShifts)
            for (uint32_t word : kBayerWords)
                for (uint32_t size : kSizes) {
                    const size_t w = size, h = size;
                    // The samples fill exactly the used bits, leaving the upper bits free for
                    // Encode's junk. The seed varies with size, layout and shift but not with
                    // endianness, so both byte orders see the same picture.
                    const auto values = RandomSamples(w * h, 16 - shift, size + 31 * word + 7 * shift);
                    std::vector<uint32_t> normalised(values.size());
                    // Brings the samples to the common 16-bit scale the model works on: at shift 6
                    // the 10-bit maximum 1023 becomes 65472.
                    for (size_t i = 0; i < values.size(); ++i)
                        normalised[i] = (values[i] << shift) & 0xFFFFu;
                    const auto src = Encode(values, shift, endianness == 1, size + word);
                    for (const Target& t : kTargets) {
                        SCOPED_TRACE(Trace(t.name, word, size, endianness, shift));
                        bool ok = false;
                        const auto got = RunSelector(t, src, size, size, KernelPatternFromBayerWord(word),
                                                     endianness, shift, &ok);
                        // Checked before the pixels, since a refused variant leaves only the
                        // prefill and would otherwise show up as a misleading pixel mismatch.
                        ASSERT_TRUE(ok);
                        for (size_t y = 0; y < h; ++y)
                            for (size_t x = 0; x < w; ++x) {
                                const auto expected =
                                    ExpectedPixel(t, ModelWindow(normalised, w, h, word, x, y));
                                ASSERT_TRUE(std::equal(expected.begin(), expected.end(),
                                                       got.begin() + (y * w + x) * t.bytes))
                                    << "pixel " << x << "," << y;
                            }
                    }
                }
}

// Shows that the output depends on the sample values alone, not on how they are stored: low or
// high alignment, either byte order, and different junk in the unused bits.
TEST(Demosaic16Bit2x2, OneImageInEveryEncodingGivesOneOutput)
{
    // usedBits -> shift code of the low-aligned words.
    const std::pair<unsigned, uint32_t> kDepths[] = {{10, 6}, {12, 4}, {13, 3}, {14, 2}, {15, 1}, {16, 0}};
    const uint32_t w = 36, h = 6;
    for (const auto& [bits, shift] : kDepths) {
        const auto values = RandomSamples(size_t(w) * h, bits, bits);
        std::vector<uint32_t> high(values.size());
        // The same samples aligned to the top of the word, to be read with shift code 0: the
        // 12-bit value 0xABC becomes 0xABC0, just what shift 4 makes of the low-aligned word.
        for (size_t i = 0; i < values.size(); ++i)
            high[i] = values[i] << (16 - bits);
        for (const Target& t : kTargets) {
            SCOPED_TRACE(std::string(t.name) + " bits " + std::to_string(bits));
            // The low-aligned little-endian run serves as reference for the three others. The next
            // call uses another seed, so any junk bit leaking into the result would make the two
            // differ.
            const auto reference = RunSelector(t, Encode(values, shift, false, 1), w, h, 1, 0, shift);
            EXPECT_EQ(RunSelector(t, Encode(values, shift, true, 2), w, h, 1, 1, shift), reference);
            EXPECT_EQ(RunSelector(t, Encode(high, 0, false, 3), w, h, 1, 0, 0), reference);
            EXPECT_EQ(RunSelector(t, Encode(high, 0, true, 4), w, h, 1, 1, 0), reference);
        }
    }
}

TEST(Demosaic16Bit2x2, RefusesUnknownVariantsWithoutWriting)
{
    // Every source byte differs from the prefill, so samples copied to the destination would be
    // noticed.
    const std::vector<uint8_t> src(4 * 4 * 2, 0x11);
    // Shifts of 32 and more would be undefined as shift counts.
    const std::pair<uint32_t, uint32_t> unknown[] = {{0, 5},  {1, 5},           {0, 7}, {1, 8}, {0, 16},
                                                     {0, 32}, {1, 0xFFFFFFFFu}, {2, 0}, {2, 4}};
    // Shift 5 lies between two supported codes, and the pairs with endianness 2 use supported
    // shifts, so range checks alone or a check of only one argument would not pass.
    for (const Target& t : kTargets)
        for (const auto& [endianness, shift] : unknown) {
            // Starts as true so that the false expected below must come from the selector.
            bool ok = true;
            const auto got = RunSelector(t, src, 4, 4, 0, endianness, shift, &ok);
            EXPECT_FALSE(ok) << t.name;
            EXPECT_EQ(got, std::vector<uint8_t>(got.size(), kPrefill)) << t.name;
        }
}

namespace {

// A uniform scene of 16-bit words (little-endian) in the layout of word.
std::vector<uint8_t> Scene16(uint32_t word, size_t w, size_t h, uint16_t r, uint16_t g, uint16_t b)
{
    std::vector<uint8_t> bytes(2 * w * h);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            const char c = BayerColour(word, x, y);
            // Whatever is neither red nor blue is green, so both greens of a window get the same
            // value.
            const uint16_t v = c == 'R' ? r : c == 'B' ? b : g;
            bytes[2 * (y * w + x)] = uint8_t(v);
            bytes[2 * (y * w + x) + 1] = uint8_t(v >> 8);
        }
    return bytes;
}

// Returns a reference into the static table, valid for the whole run. An unknown name throws, so a
// typo fails the test instead of silently skipping a target.
const Target& Find(const char* name)
{
    for (const Target& t : kTargets)
        if (std::string(t.name) == name)
            return t;
    throw std::runtime_error(name);
}

} // namespace

// Fixed numbers worked out from the formulas, which guard against the model and the kernels
// sharing the same mistake.
TEST(Demosaic16Bit2x2, WorkedScenes)
{
    struct Case
    {
        const char* target;
        uint16_t r, g, b;
        uint32_t shift;
        uint16_t expected; // first channel of every pixel
    };
    // Pure red at full scale shows the weights: 77 * 65535 >> 8 = 19711 and (54 * 65535 + 128) >>
    // 8 = 13824. White must reach the top of each depth. For Mono12, red 4095 << 4 = 65520 gives
    // 3538208 >> 12 = 863. Rgba14 with shift 0 takes 65532 >> 2 = 16383. In the last row the top
    // four bits of 0xFABC are junk and drop out, leaving 0xABC.
    const Case kCases[] = {
        {"Mono16", 65535, 0, 0, 0, 19711},
        {"Mono16Rec709", 65535, 0, 0, 0, 13824},
        {"Mono16", 65535, 65535, 65535, 0, 65535},
        {"Mono16Rec709", 65535, 65535, 65535, 0, 65535},
        {"Mono10", 1023, 0, 0, 6, 215},
        {"Mono10", 1023, 1023, 1023, 6, 1023},
        {"Rgba10", 1023, 1023, 1023, 6, 1023},
        {"Mono12", 4095, 0, 0, 4, 863},
        {"Mono12", 4095, 4095, 4095, 4, 4095},
        {"Bgra12", 4095, 4095, 4095, 4, 4095},
        {"Bgra14", 16383, 16383, 16383, 2, 16383},
        {"Rgba14", 65532, 65532, 65532, 0, 16383},
        {"Bgr12", 0xFABC, 0xFABC, 0xFABC, 4, 0xABC},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.target);
        const Target& t = Find(c.target);
        const auto got = RunSelector(t, Scene16(0, 4, 4, c.r, c.g, c.b), 4, 4, 0, 0, c.shift);
        // A uniform scene has the same window everywhere, so all 16 pixels, repeated borders
        // included, must agree.
        for (size_t p = 0; p < 16; ++p)
            ASSERT_EQ(t.bytes == 1 || t.kind == Kind::Colour8 ? got[p * t.bytes]
                                                              : WordAt(&got[p * t.bytes], 0),
                      c.expected);
    }
    // Greens 0x00FF and 0x01FF: cut to 8 bits before the mean, summed for 12.
    std::vector<uint8_t> src = Scene16(0, 2, 2, 0, 0, 0);
    src[2] = 0xFF, src[3] = 0x00; // (1, 0) green
    src[4] = 0xFF, src[5] = 0x01; // (0, 1) green
    // Index 1 is the green byte of the first pixel.
    EXPECT_EQ(RunSelector(Find("Bgra8"), src, 2, 2, 0, 0, 0)[1], 0);
    EXPECT_EQ(WordAt(RunSelector(Find("Bgra12"), src, 2, 2, 0, 0, 0).data(), 1), 23);
    // Big-endian bytes 0xAB, 0xC0 with alignment to the top: 12-bit 0xABC.
    const std::vector<uint8_t> abc = {0xAB, 0xC0, 0xAB, 0xC0, 0xAB, 0xC0, 0xAB, 0xC0};
    // Shift code 0 keeps the whole word 0xABC0, and the 12-bit target then shifts it right by 4.
    // All four samples are equal, so the layout plays no part.
    EXPECT_EQ(WordAt(RunSelector(Find("Bgr12"), abc, 2, 2, 0, 1, 0).data(), 0), 0xABC);
}

TEST(Demosaic16Bit2x2, BorderPixelsCarryTheirNeighboursFourthChannel)
{
    // A prefilled destination with a different fourth word in each pixel: the
    // computed pixels keep theirs, the last column and row take their
    // neighbour's.
    const uint32_t w = 6, h = 4;
    const auto src = Scene16(3, w, h, 100, 200, 300);
    // Eight bytes per pixel, four 16-bit channels.
    std::vector<uint8_t> dst(size_t(w) * h * 8);
    for (size_t p = 0; p < size_t(w) * h; ++p)
        for (size_t i = 0; i < 8; ++i)
            dst[8 * p + i] = uint8_t(p);
    // The kernel works in place on the fourth channel, so the original fill has to be kept for
    // comparison.
    const auto before = dst;
    ASSERT_TRUE(DebayerRaw16ToBgra16_2x2(dst.data(), src.data(), w, h, 3, 0, 0));
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            // The pixel whose fourth word is expected here. For the corner (5, 3) it is (4, 2),
            // index 2 * 6 + 4 = 16, so the word is 0x1010; an inner pixel maps to itself.
            const size_t from = std::min<size_t>(y, h - 2) * w + std::min<size_t>(x, w - 2);
            EXPECT_EQ(WordAt(&dst[8 * (y * w + x)], 3), WordAt(&before[8 * from], 3)) << x << "," << y;
            // Blue comes first in this target, and the uniform scene makes it 300 at the borders
            // too.
            EXPECT_EQ(WordAt(&dst[8 * (y * w + x)], 0), 300);
        }
}

namespace {

using BigEndianKernel = void (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);

// Pairs a big-endian kernel with the selector it must match. These kernels take no endianness or
// shift and return nothing: they read whole 16-bit words.
struct BigEndianTwin
{
    const char* name;
    BigEndianKernel kernel;
    const char* twin; // the selector of the same target
};

// Only 8- and 16-bit targets appear here, and Bgr16 is not among them. The entries marked
// bigEndian in the route table below name the same targets.
const BigEndianTwin kBigEndian[] = {
    {"Mono8", DebayerRaw16BigEndianToMono8_2x2, "Mono8"},
    {"Mono8Rec709", DebayerRaw16BigEndianToMono8Rec709_2x2, "Mono8Rec709"},
    {"Mono16", DebayerRaw16BigEndianToMono16_2x2, "Mono16"},
    {"Mono16Rec709", DebayerRaw16BigEndianToMono16Rec709_2x2, "Mono16Rec709"},
    {"Bgr8", DebayerRaw16BigEndianToBgr8_2x2, "Bgr8"},
    {"Rgb8", DebayerRaw16BigEndianToRgb8_2x2, "Rgb8"},
    {"Bgra8", DebayerRaw16BigEndianToBgra8_2x2, "Bgra8"},
    {"Rgba8", DebayerRaw16BigEndianToRgba8_2x2, "Rgba8"},
    {"Rgb16", DebayerRaw16BigEndianToRgb16_2x2, "Rgb16"},
    {"Bgra16", DebayerRaw16BigEndianToBgra16_2x2, "Bgra16"},
    {"Rgba16", DebayerRaw16BigEndianToRgba16_2x2, "Rgba16"},
};

} // namespace

// The selectors are held to the model above, so equality with them carries that proof over to the
// big-endian kernels.
TEST(Demosaic16BitBigEndian2x2, EqualsTheLittleEndianPathOnByteSwappedInput)
{
    for (const BigEndianTwin& be : kBigEndian)
        for (uint32_t word : kBayerWords)
            for (uint32_t size : kSizes) {
                SCOPED_TRACE(Trace(be.name, word, size, 1, 0));
                const Target& twin = Find(be.twin);
                const auto values = RandomSamples(size_t(size) * size, 16, size * 3 + word);
                const auto little = Encode(values, 0, false, 0);
                GuardedBuffer big(little.size());
                // Swaps the two bytes of each word, so both paths see identical sample values.
                for (size_t i = 0; i < values.size(); ++i)
                    big[2 * i] = little[2 * i + 1], big[2 * i + 1] = little[2 * i];
                // The same prefill as in RunSelector, needed because the whole buffers are
                // compared, including a fourth channel that is not computed.
                GuardedBuffer dst(size_t(size) * size * twin.bytes, kPrefill);
                const uint32_t k = KernelPatternFromBayerWord(word);
                be.kernel(dst.data(), big.data(), size, size, k);
                ASSERT_TRUE(big.CanariesIntact() && dst.CanariesIntact());
                ASSERT_EQ(dst.bytes(), RunSelector(twin, little, size, size, k, 0, 0));
            }
}

TEST(Demosaic16BitBigEndian2x2, WorkedSamples)
{
    // Every sample stored 0x01, 0xFF (511): Mono16 511 with both weights, RGB16
    // words 511, Mono8 1.
    std::vector<uint8_t> src(2 * 2 * 4);
    // 0x01, 0xFF is 511 only when the high byte is read first; the other order would give 65281,
    // so a missing swap cannot go unnoticed.
    for (size_t i = 0; i < 8; ++i)
        src[2 * i] = 0x01, src[2 * i + 1] = 0xFF;
    uint8_t mono16[8], mono709[8], rgb16[24], mono8[4];
    DebayerRaw16BigEndianToMono16_2x2(mono16, src.data(), 2, 2, 0);
    DebayerRaw16BigEndianToMono16Rec709_2x2(mono709, src.data(), 2, 2, 0);
    DebayerRaw16BigEndianToRgb16_2x2(rgb16, src.data(), 2, 2, 0);
    DebayerRaw16BigEndianToMono8_2x2(mono8, src.data(), 2, 2, 0);
    for (size_t p = 0; p < 4; ++p) {
        // Equal samples pass through the weights unchanged: 256 * 511 >> 8 = 511, and the added
        // 128 in the other variant is too small to raise it.
        EXPECT_EQ(WordAt(mono16, p), 511);
        EXPECT_EQ(WordAt(mono709, p), 511);
        EXPECT_EQ(WordAt(rgb16, 3 * p), 511);
        EXPECT_EQ(WordAt(rgb16, 3 * p + 1), 511);
        EXPECT_EQ(mono8[p], 1);
    }
    // Greens 0x00FF and 0x0101: 256 at 16 bits, (0 + 1) >> 1 = 0 at 8 bits.
    const uint8_t greens[8] = {0, 0, 0x00, 0xFF, 0x01, 0x01, 0, 0}; // R G / G B
    uint8_t rgb8[12];
    DebayerRaw16BigEndianToRgb16_2x2(rgb16, greens, 2, 2, 0);
    DebayerRaw16BigEndianToRgb8_2x2(rgb8, greens, 2, 2, 0);
    // (255 + 257) >> 1 = 256, read from the second word of the first pixel.
    EXPECT_EQ(WordAt(rgb16, 1), 256);
    EXPECT_EQ(rgb8[1], 0);
}

#if defined(LRX_IMGTF_HAVE_DC1394)
TEST(Demosaic16Bit2x2, AgreesWithLibdc1394SimpleMethod)
{
    // Indexed by the Bayer word, so the order of the entries must follow the numbering of
    // kBayerWords.
    const dc1394color_filter_t kFilters[] = {DC1394_COLOR_FILTER_RGGB, DC1394_COLOR_FILTER_GBRG,
                                             DC1394_COLOR_FILTER_GRBG, DC1394_COLOR_FILTER_BGGR};
    for (uint32_t word : kBayerWords)
        for (uint32_t size : kSizes) {
            SCOPED_TRACE("word " + std::to_string(word) + " size " + std::to_string(size));
            const size_t n = size_t(size) * size;
            const auto values = RandomSamples(n, 16, 11 * word + size);
            std::vector<uint16_t> bayer(values.begin(), values.end()), reference(3 * n);
            ASSERT_EQ(dc1394_bayer_decoding_16bit(bayer.data(), reference.data(), size, size, kFilters[word],
                                                  DC1394_BAYER_METHOD_SIMPLE, 16),
                      DC1394_SUCCESS);
            const auto got = RunSelector(Find("Rgb16"), Encode(values, 0, false, 0), size, size,
                                         KernelPatternFromBayerWord(word), 0, 0);
            // Stops before the last column and row, where no full window exists and the kernels
            // repeat a neighbour.
            for (size_t y = 0; y + 1 < size; ++y)
                for (size_t x = 0; x + 1 < size; ++x) {
                    const size_t i = 3 * (y * size + x);
                    // Red and blue are plain copies of a sample and must match exactly; the green
                    // mean may differ by one through rounding.
                    ASSERT_EQ(WordAt(got.data(), i), reference[i]) << x << "," << y;
                    ASSERT_NEAR(WordAt(got.data(), i + 1), reference[i + 1], 1) << x << "," << y;
                    ASSERT_EQ(WordAt(got.data(), i + 2), reference[i + 2]) << x << "," << y;
                }
        }
}
#endif

TEST(Demosaic16Bit2x2, ImagesWithoutAWindowAreLeftUntouched)
{
    // Each shape has a width or height below 2, so no 2x2 window fits, even where there are
    // pixels.
    const std::pair<uint32_t, uint32_t> kShapes[] = {{0, 0}, {0, 4}, {4, 0}, {1, 4}, {4, 1}, {1, 1}};
    for (const Target& t : kTargets)
        for (const auto& [w, h] : kShapes) {
            // At least one word, so the source is not an empty buffer for shapes without pixels.
            const std::vector<uint8_t> src(std::max<size_t>(2, 2 * size_t(w) * h), 0x42);
            const auto got = RunSelector(t, src, w, h, 0, 0, 0);
            // For shapes with a zero dimension both sides are empty, and the canary check in
            // RunSelector does the real work.
            EXPECT_EQ(got, std::vector<uint8_t>(got.size(), kPrefill)) << t.name;
        }
    for (const BigEndianTwin& be : kBigEndian) {
        // Eight bytes hold the four samples of a 1x4 or 4x1 image.
        GuardedBuffer src(8, 0x42), dst(16, kPrefill);
        be.kernel(dst.data(), src.data(), 1, 4, 0);
        be.kernel(dst.data(), src.data(), 4, 1, 0);
        EXPECT_TRUE(dst.CanariesIntact());
        EXPECT_EQ(dst.bytes(), std::vector<uint8_t>(16, kPrefill)) << be.name;
    }
}

// Targets deeper than eight bits keep the source's scale: they accept only
// sources whose used bits are their depth, and write nothing otherwise.
TEST(Demosaic16Bit2x2, DeepTargetsTakeOnlySourcesOfTheirDepth)
{
    // Lists destination codes rather than kernels, because the depth rule is enforced by the
    // dispatcher; the selectors have no parameter for it.
    const struct
    {
        const char* name;
        uint32_t code;
        uint32_t depth; // 0: any used bits
    } targets[] = {
        {"Mono8", kDestMono8, 0},         {"Rgba8", kDestRgba8, 0},          {"Mono10", kDestMono10, 10},
        {"Mono10Rec709", kDestMono10Rec709, 10}, {"Mono12", kDestMono12, 12}, {"Mono16", kDestMono16, 16},
        {"Mono16Rec709", kDestMono16Rec709, 16}, {"Bgr10", kDestBgr10, 10},   {"Bgr12", kDestBgr12, 12},
        {"Bgr14", kDestBgr14, 14},        {"Bgr16", kDestBgr16, 16},         {"Rgb10", kDestRgb10, 10},
        {"Rgb12", kDestRgb12, 12},        {"Rgb14", kDestRgb14, 14},         {"Rgb16", kDestRgb16, 16},
        {"Bgra10", kDestBgra10, 10},      {"Bgra12", kDestBgra12, 12},       {"Bgra14", kDestBgra14, 14},
        {"Bgra16", kDestBgra16, 16},      {"Rgba10", kDestRgba10, 10},       {"Rgba12", kDestRgba12, 12},
        {"Rgba14", kDestRgba14, 14},      {"Rgba16", kDestRgba16, 16},
    };
    const std::vector<uint8_t> src(4 * 4 * 2, 0x11);
    for (const auto& t : targets)
        for (uint32_t used : {10u, 12u, 14u, 16u}) {
            // Large enough for the widest pixel, eight bytes, so one size serves all targets.
            std::vector<uint8_t> dst(4 * 4 * 8, kPrefill);
            // Only the third value, the number of used bits, varies here.
            const WordLayout layout{0, 1, used, 0, 0};
            const LrxErrorType rc = DebayerRaw16_2x2(dst.data(), src.data(), 4, 4, t.code, layout);
            // A deep target passes for exactly one of the four depths, so Mono10 accepts 10 and
            // refuses 12, 14 and 16. Pixel values are left to the route test below.
            if (t.depth == 0 || used == t.depth) {
                EXPECT_EQ(rc, LrxErrorSuccess) << t.name << " from " << used << " used bits";
            } else {
                EXPECT_EQ(rc, LrxErrorNotImplemented) << t.name << " from " << used << " used bits";
                EXPECT_EQ(dst, std::vector<uint8_t>(dst.size(), kPrefill)) << t.name << " from " << used;
            }
        }
}

// Every destination code of both dispatchers runs the kernel of its own target:
// each pixel is the model's for the target named beside the code (channel order,
// channel count and depth), from a source of the depth the target takes.
TEST(Demosaic16Bit2x2, EveryRouteWritesItsTargetsModelPixels)
{
    struct Route
    {
        uint32_t code;
        const char* target;
        bool bigEndian; // also served from big-endian words at full scale
    };
    // The Rec709 codes for 10 and 12 bits name the same target as the plain ones, since both are
    // expected to give the 54/184/18 result.
    const Route routes[] = {
        {kDestMono8, "Mono8", true},    {kDestMono8Rec709, "Mono8Rec709", true},
        {kDestMono10, "Mono10", false}, {kDestMono10Rec709, "Mono10", false},
        {kDestMono12, "Mono12", false}, {kDestMono12Rec709, "Mono12", false},
        {kDestMono16, "Mono16", true},  {kDestMono16Rec709, "Mono16Rec709", true},
        {kDestBgr8, "Bgr8", true},      {kDestBgr10, "Bgr10", false},
        {kDestBgr12, "Bgr12", false},   {kDestBgr14, "Bgr14", false},
        {kDestBgr16, "Bgr16", false},   {kDestRgb8, "Rgb8", true},
        {kDestRgb10, "Rgb10", false},   {kDestRgb12, "Rgb12", false},
        {kDestRgb14, "Rgb14", false},   {kDestRgb16, "Rgb16", true},
        {kDestBgra8, "Bgra8", true},    {kDestBgra10, "Bgra10", false},
        {kDestBgra12, "Bgra12", false}, {kDestBgra14, "Bgra14", false},
        {kDestBgra16, "Bgra16", true},  {kDestRgba8, "Rgba8", true},
        {kDestRgba10, "Rgba10", false}, {kDestRgba12, "Rgba12", false},
        {kDestRgba14, "Rgba14", false}, {kDestRgba16, "Rgba16", true},
    };
    const uint32_t w = 36, h = 4, word = 1;
    // Fatal assertions leave only this lambda, which is why the loop below wraps each call in
    // ASSERT_NO_FATAL_FAILURE.
    const auto check = [&](const Route& r, bool bigEndian) {
        SCOPED_TRACE(std::string(r.target) + (bigEndian ? " from big-endian words" : ""));
        const Target& t = Find(r.target);
        // Deep targets must be given their own depth, or the dispatcher refuses them.
        const bool deep = t.kind != Kind::Mono8_601 && t.kind != Kind::Mono8_709 && t.kind != Kind::Colour8;
        // The 8-bit targets take any depth: 12 used bits show the scaling.
        const uint32_t used = bigEndian ? 16 : deep ? t.bits : 12;
        const auto values = RandomSamples(size_t(w) * h, used, r.code);
        std::vector<uint32_t> normalised(values.size());
        for (size_t i = 0; i < values.size(); ++i)
            normalised[i] = values[i] << (16 - used);
        // 16 - used is the shift code of low-aligned words: 12 used bits give 4. Big-endian
        // sources use all 16 bits, so their shift is 0 and no junk is added.
        const auto src = Encode(values, 16 - used, bigEndian, 5);
        std::vector<uint8_t> got(size_t(w) * h * t.bytes, kPrefill);
        // Both dispatchers take the Bayer word itself, unlike the kernels, which are given a
        // pattern code from KernelPatternFromBayerWord.
        const LrxErrorType rc =
            bigEndian
                ? DebayerRaw16BigEndian_2x2(got.data(), src.data(), w, h, r.code, word)
                : DebayerRaw16_2x2(got.data(), src.data(), w, h, r.code, WordLayout{0, 1, used, 0, word});
        ASSERT_EQ(rc, LrxErrorSuccess);
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) {
                const auto expected = ExpectedPixel(t, ModelWindow(normalised, w, h, word, x, y));
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), got.begin() + (y * w + x) * t.bytes))
                    << "pixel " << x << "," << y;
            }
    };
    for (const Route& r : routes) {
        ASSERT_NO_FATAL_FAILURE(check(r, false));
        if (r.bigEndian)
            ASSERT_NO_FATAL_FAILURE(check(r, true));
    }
}
