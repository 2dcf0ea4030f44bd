// 2x2 demosaicing of 8-bit Bayer data: every kernel against a per-pixel model
// of the 2x2 method and against libdc1394's simple method, on exactly sized
// buffers for the four layouts and a table of sizes.
#include "Demosaic8Bit2x2.h"

#include "BayerLayout.h"
#include "DemosaicDispatch.h"
#include "DemosaicTestSupport.h"

#include <gtest/gtest.h>

#if defined(LRX_IMGTF_HAVE_DC1394)
#include <dc1394/conversions.h>
#endif

#include <algorithm>
#include <array>
#include <string>

using namespace lrx::imgtf;
using namespace imgtf_test;

namespace {

using Kernel = void (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);

// The 2x2 method as stated: the window at (x, y), clamped to the last full
// window, its red and blue samples and the truncating mean of its greens.
Rgb ModelPixel(const uint8_t* src, size_t w, size_t h, uint32_t bayerWord, size_t x, size_t y)
{
    // Both subtractions are unsigned, so w and h must be at least 2. In a 36-wide image x = 35
    // gives wx = 34, so the last column repeats the window of the one before it; the last row does
    // the same.
    const size_t wx = std::min(x, w - 2), wy = std::min(y, h - 2);
    Rgb c{0, 0, 0};
    for (size_t dy = 0; dy < 2; ++dy)
        for (size_t dx = 0; dx < 2; ++dx) {
            const int v = src[(wy + dy) * w + wx + dx];
            // The colour is looked up at the sample's position in the image, not its place in the
            // window, so a window that starts at an odd x or y still sorts its samples correctly.
            switch (BayerColour(bayerWord, wx + dx, wy + dy)) {
            case 'R':
                c.r = v;
                break;
            case 'B':
                c.b = v;
                break;
            // A window holds two greens but one red and one blue, so green is summed while the
            // others are simply stored.
            default:
                c.g += v;
            }
        }
    c.g >>= 1;
    return c;
}

using Target = Target8<Kernel>;

// A kernel added here is covered by the direct, dispatcher and no-window tests alike. The last
// column, bytes per pixel, sizes the destination buffers and has to match the form. The YUV 4:2:2
// kernel is left out because its chroma belongs to pixel pairs, which a per-pixel comparison can't
// express.
const Target kTargets[] = {
    {"Mono8", DebayerRaw8ToMono8_2x2, Form8::Mono8, 1},
    {"Mono8Rec709", DebayerRaw8ToMono8Rec709_2x2, Form8::Mono8Rec709, 1},
    {"Mono16", DebayerRaw8ToMono16_2x2, Form8::Mono16, 2},
    {"Mono16Rec709", DebayerRaw8ToMono16Rec709_2x2, Form8::Mono16Rec709, 2},
    {"Bgr8", DebayerRaw8ToBgr8_2x2, Form8::Bgr, 3},
    {"Rgb8", DebayerRaw8ToRgb8_2x2, Form8::Rgb, 3},
    {"Bgra8", DebayerRaw8ToBgra8_2x2, Form8::Bgra, 4},
    {"Rgba8", DebayerRaw8ToRgba8_2x2, Form8::Rgba, 4},
};

// PixelOf receives the same value, so an expected pixel can account for bytes that a kernel
// doesn't write.
constexpr uint8_t kPrefill = 0x5C;

// Studio-range UYVY of the model pixels, pairs formed along each row.
std::vector<uint8_t> ExpectedUyvyRow(const uint8_t* src, size_t w, size_t h, uint32_t word, size_t y)
{
    std::vector<uint8_t> row;
    // The width must be even: an odd one would form a last pair reaching past the row, and the
    // result would be longer than the 2 * w bytes it is compared with.
    for (size_t x = 0; x < w; x += 2) {
        int u[2], v[2], luma[2];
        for (size_t i = 0; i < 2; ++i) {
            const Rgb c = ModelPixel(src, w, h, word, x + i, y);
            // The weights sum to 220, so white gives (220 * 255 + 128) >> 8 = 219, stored as 235.
            // Pure red gives (66 * 255 + 128) >> 8 = 66, stored as 82.
            luma[i] = ((66 * c.r + 129 * c.g + 25 * c.b + 128) >> 8) + 16;
            // Chroma is signed at this point and the shift rounds down: pure red gives (-9690 +
            // 128) >> 8 = -38. The weights of each chroma formula sum to zero, so any grey gives 0
            // and is stored as 128.
            u[i] = (112 * c.b - 38 * c.r - 74 * c.g + 128) >> 8;
            v[i] = (112 * c.r - 94 * c.g - 18 * c.b + 128) >> 8;
        }
        // The pair is averaged before the offset is added, again rounding down: -38 and -37 give
        // -75 >> 1 = -38, stored as 90. The bytes go out in the order U, Y0, V, Y1.
        row.push_back(uint8_t(((u[0] + u[1]) >> 1) + 128));
        row.push_back(uint8_t(luma[0]));
        row.push_back(uint8_t(((v[0] + v[1]) >> 1) + 128));
        row.push_back(uint8_t(luma[1]));
    }
    return row;
}

struct Shape
{
    uint32_t width, height;
};

std::vector<Shape> Shapes()
{
    std::vector<Shape> shapes;
    for (uint32_t s : kSizes)
        shapes.push_back({s, s});
    // Squares can't reveal a swapped width and height, so oblong shapes follow: 100x2 has a single
    // row of windows and 2x36 a single column. The added widths are even, as ExpectedUyvyRow
    // needs.
    shapes.push_back({100, 2});
    shapes.push_back({2, 36});
    shapes.push_back({38, 4});
    return shapes;
}

} // namespace

TEST(Demosaic8Bit2x2, EveryKernelFollowsTheMethodOnEveryLayoutAndSize)
{
    for (const Target& t : kTargets)
        for (uint32_t word : kBayerWords)
            for (const Shape& s : Shapes()) {
                SCOPED_TRACE(std::string(t.name) + " word " + std::to_string(word) + " " +
                             std::to_string(s.width) + "x" + std::to_string(s.height));
                const size_t w = s.width, h = s.height;
                GuardedBuffer src(w * h);
                // The target is not part of the seed, so for one layout and shape each kernel is
                // given the same seed.
                const auto samples = RandomSamples(w * h, 8, word * 1000 + s.width + 7 * s.height);
                std::copy(samples.begin(), samples.end(), src.data());
                GuardedBuffer dst(w * h * t.bytes, kPrefill);
                // The kernels take a pattern code, while the model works on the Bayer word; the
                // two numberings differ for words 1 and 2.
                t.kernel(dst.data(), src.data(), s.width, s.height, KernelPatternFromBayerWord(word));
                // Checked ahead of the pixels because an ASSERT ends the test: a write outside a
                // buffer is then reported as such and not as some wrong pixel.
                ASSERT_TRUE(src.CanariesIntact());
                ASSERT_TRUE(dst.CanariesIntact());
                for (size_t y = 0; y < h; ++y)
                    for (size_t x = 0; x < w; ++x) {
                        const auto expected =
                            PixelOf(t.form, ModelPixel(src.data(), w, h, word, x, y), kPrefill);
                        // The slice covers the whole pixel, so a four-byte form has its fourth
                        // byte compared along with its colours.
                        const std::vector<uint8_t> got(dst.data() + (y * w + x) * t.bytes,
                                                       dst.data() + (y * w + x + 1) * t.bytes);
                        ASSERT_EQ(got, expected) << "pixel " << x << "," << y;
                    }
            }
}

// Every destination code of the 2x2 dispatcher runs the kernel of its own form.
TEST(Demosaic8Bit2x2, EveryRouteWritesItsTargetsModelPixels)
{
    // Word 1 is one of the two whose pattern code differs, so a dispatcher that passed the word on
    // unconverted would fail here; words 0 and 3 would not show it.
    const uint32_t w = 36, h = 4, word = 1;
    const auto samples = RandomSamples(size_t(w) * h, 8, 8);
    const std::vector<uint8_t> src(samples.begin(), samples.end());
    for (const Target& t : kTargets) {
        SCOPED_TRACE(t.name);
        std::vector<uint8_t> dst(size_t(w) * h * t.bytes, kPrefill);
        // Unlike the kernels, the dispatcher is given the Bayer word itself and has to convert it.
        ASSERT_EQ(DebayerRaw8_2x2(dst.data(), src.data(), w, h, DestinationOf(t.form), word),
                  LrxErrorSuccess);
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) {
                const auto expected = PixelOf(t.form, ModelPixel(src.data(), w, h, word, x, y), kPrefill);
                // The comparison runs for the length of expected, so PixelOf must return t.bytes
                // bytes for the whole pixel to be covered.
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), dst.begin() + (y * w + x) * t.bytes))
                    << "pixel " << x << "," << y;
            }
    }
}

TEST(Demosaic8Bit2x2, Yuv422FollowsTheStudioRangeFormulasOnEveryLayoutAndSize)
{
    for (uint32_t word : kBayerWords)
        for (const Shape& s : Shapes()) {
            SCOPED_TRACE("word " + std::to_string(word) + " " + std::to_string(s.width) + "x" +
                         std::to_string(s.height));
            const size_t w = s.width, h = s.height;
            GuardedBuffer src(w * h);
            const auto samples = RandomSamples(w * h, 8, 77 + word + s.width);
            std::copy(samples.begin(), samples.end(), src.data());
            GuardedBuffer dst(w * h * 2);
            DebayerRaw8ToYuv422_2x2(dst.data(), src.data(), s.width, s.height,
                                    KernelPatternFromBayerWord(word));
            ASSERT_TRUE(src.CanariesIntact());
            ASSERT_TRUE(dst.CanariesIntact());
            for (size_t y = 0; y < h; ++y) {
                // Rows are compared whole because one U and one V serve two pixels; w pixels take
                // 2 * w bytes.
                const std::vector<uint8_t> got(dst.data() + y * 2 * w, dst.data() + (y + 1) * 2 * w);
                ASSERT_EQ(got, ExpectedUyvyRow(src.data(), w, h, word, y)) << "row " << y;
            }
        }
}

#if defined(LRX_IMGTF_HAVE_DC1394)
// libdc1394's simple method takes the same windows: red and blue agree
// exactly, its green may round the other way; it leaves the last row and
// column at 0, so only the windows inside the image are compared.
TEST(Demosaic8Bit2x2, AgreesWithLibdc1394SimpleMethod)
{
    // Indexed by the Bayer word, so the order has to stay RGGB, GBRG, GRBG, BGGR for words 0 to 3.
    const dc1394color_filter_t kFilters[] = {DC1394_COLOR_FILTER_RGGB, DC1394_COLOR_FILTER_GBRG,
                                             DC1394_COLOR_FILTER_GRBG, DC1394_COLOR_FILTER_BGGR};
    for (uint32_t word : kBayerWords)
        for (uint32_t size : kSizes) {
            SCOPED_TRACE("word " + std::to_string(word) + " size " + std::to_string(size));
            const size_t w = size, h = size;
            GuardedBuffer src(w * h);
            const auto samples = RandomSamples(w * h, 8, 5 * word + size);
            std::copy(samples.begin(), samples.end(), src.data());
            std::vector<uint8_t> reference(w * h * 3);
            ASSERT_EQ(dc1394_bayer_decoding_8bit(src.data(), reference.data(), size, size, kFilters[word],
                                                 DC1394_BAYER_METHOD_SIMPLE),
                      DC1394_SUCCESS);
            GuardedBuffer dst(w * h * 3);
            DebayerRaw8ToRgb8_2x2(dst.data(), src.data(), size, size, KernelPatternFromBayerWord(word));
            for (size_t y = 0; y + 1 < h; ++y)
                for (size_t x = 0; x + 1 < w; ++x) {
                    const size_t i = (y * w + x) * 3;
                    ASSERT_EQ(dst[i], reference[i]) << "red at " << x << "," << y;
                    // Greens with an odd sum cause the difference: 10 and 15 average to 12 or 13
                    // depending on the rounding, so one step is allowed.
                    ASSERT_NEAR(dst[i + 1], reference[i + 1], 1) << "green at " << x << "," << y;
                    ASSERT_EQ(dst[i + 2], reference[i + 2]) << "blue at " << x << "," << y;
                }
        }
}
#endif

namespace {

// A uniform scene: every red sample r, green g, blue b, in the layout of word.
std::vector<uint8_t> Scene(uint32_t word, size_t w, size_t h, uint8_t r, uint8_t g, uint8_t b)
{
    // Each 2x2 window of such an image holds the same colours, so one expected value fits the
    // whole output, including the repeated last row and column, whatever the layout.
    std::vector<uint8_t> image(w * h);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            const char c = BayerColour(word, x, y);
            image[y * w + x] = c == 'R' ? r : c == 'B' ? b : g;
        }
    return image;
}

} // namespace

TEST(Demosaic8Bit2x2, WorkedScenes)
{
    struct Case
    {
        uint8_t r, g, b;
        uint8_t mono8, mono709;
        uint8_t y, u, v;
    };
    // Pure red gives 77 * 255 >> 8 = 76 for mono8 and (54 * 255 + 128) >> 8 = 54 for mono709. Grey
    // 100 stays 100 in both, while its studio-range luma is ((220 * 100 + 128) >> 8) + 16 = 102.
    const Case kCases[] = {
        {255, 0, 0, 76, 54, 82, 90, 240},
        {255, 255, 255, 255, 255, 235, 128, 128},
        {0, 0, 0, 0, 0, 16, 128, 128},
        {100, 100, 100, 100, 100, 102, 128, 128},
    };
    for (const Case& c : kCases)
        for (uint32_t word : kBayerWords) {
            const size_t w = 36, h = 4;
            const auto src = Scene(word, w, h, c.r, c.g, c.b);
            const uint32_t k = KernelPatternFromBayerWord(word);
            std::vector<uint8_t> mono(w * h), mono709(w * h), mono16(w * h * 2), yuv(w * h * 2);
            DebayerRaw8ToMono8_2x2(mono.data(), src.data(), w, h, k);
            DebayerRaw8ToMono8Rec709_2x2(mono709.data(), src.data(), w, h, k);
            DebayerRaw8ToMono16_2x2(mono16.data(), src.data(), w, h, k);
            DebayerRaw8ToYuv422_2x2(yuv.data(), src.data(), w, h, k);
            for (size_t i = 0; i < w * h; ++i) {
                ASSERT_EQ(mono[i], c.mono8);
                ASSERT_EQ(mono709[i], c.mono709);
                ASSERT_EQ(WordAt(mono16.data(), i), c.mono8); // not rescaled to 16 bits
            }
            // Here i steps over pixel pairs, whose four bytes start at 2 * i. In a uniform scene
            // both lumas of a pair are equal, hence c.y twice.
            for (size_t i = 0; i < w * h; i += 2)
                ASSERT_EQ(
                    (std::array<uint8_t, 4>{yuv[2 * i], yuv[2 * i + 1], yuv[2 * i + 2], yuv[2 * i + 3]}),
                    (std::array<uint8_t, 4>{c.u, c.y, c.v, c.y}));
        }
}

TEST(Demosaic8Bit2x2, BayerGbTakesRedFromRowOneColumnZero)
{
    // BayerGB (word 1) becomes kernel pattern code 2: red at column 0 of row 1.
    const uint8_t src[4] = {10, 20, 200, 40}; // G B / R G
    uint8_t rgb[12];
    // A 2x2 image has one window, so its four pixels are equal: red 200, green (10 + 40) >> 1 =
    // 25, blue 20. Passing the word unconverted, as code 1, would exchange red and blue.
    DebayerRaw8ToRgb8_2x2(rgb, src, 2, 2, KernelPatternFromBayerWord(1));
    for (size_t p = 0; p < 4; ++p) {
        EXPECT_EQ(rgb[3 * p], 200);
        EXPECT_EQ(rgb[3 * p + 1], 25);
        EXPECT_EQ(rgb[3 * p + 2], 20);
    }
}

TEST(Demosaic8Bit2x2, ImagesWithoutAWindowAreLeftUntouched)
{
    // With a side of 0 or 1 there is no full window, and a kernel that subtracted 2 from it in
    // unsigned arithmetic would get a huge count.
    const Shape kShapes[] = {{0, 0}, {0, 4}, {4, 0}, {1, 4}, {4, 1}, {1, 1}};
    for (const Target& t : kTargets)
        for (const Shape& s : kShapes) {
            // At least one byte is allocated so that dst[0] exists to be checked even for an empty
            // image.
            GuardedBuffer src(std::max<size_t>(1, size_t(s.width) * s.height));
            GuardedBuffer dst(std::max<size_t>(1, size_t(s.width) * s.height * t.bytes), 0x33);
            t.kernel(dst.data(), src.data(), s.width, s.height, 0);
            EXPECT_TRUE(dst.CanariesIntact());
            EXPECT_EQ(dst[0], 0x33) << t.name;
        }
    // Width 3 does hold full windows, but UYVY stores pixels in pairs, so this kernel must write
    // nothing at all.
    GuardedBuffer src(3 * 4), dst(3 * 4 * 2, 0x33);
    DebayerRaw8ToYuv422_2x2(dst.data(), src.data(), 3, 4, 0); // odd width has no whole pairs
    EXPECT_TRUE(dst.CanariesIntact());
    EXPECT_EQ(dst.bytes(), std::vector<uint8_t>(24, 0x33));
}

TEST(DemosaicCall, RefusesWhatNoKernelCanTake)
{
    uint8_t a = 0, b = 0;
    struct Case
    {
        const void* dst;
        const void* src;
        uint32_t width, height, word;
        int32_t result;
    };
    // The pointers lead to single bytes, yet 4x4 is accepted: the check judges the arguments alone
    // and must not touch the image. Each refused row has one bad argument: a null pointer, a side
    // of 0 or 1, an odd side, or a word above 3.
    const Case kCases[] = {
        {&a, &b, 4, 4, 0, 0},  {&a, &b, 2, 2, 3, 0},  {nullptr, &b, 4, 4, 0, -7}, {&a, nullptr, 4, 4, 0, -7},
        {&a, &b, 0, 4, 0, -7}, {&a, &b, 4, 0, 0, -7}, {&a, &b, 1, 4, 0, -7},      {&a, &b, 4, 1, 0, -7},
        {&a, &b, 3, 4, 0, -7}, {&a, &b, 4, 5, 0, -7}, {&a, &b, 4, 4, 4, -7},      {&a, &b, 4, 4, 255, -7},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(CheckDemosaicCall(c.dst, c.src, c.width, c.height, c.word), c.result)
            << c.width << "x" << c.height << " word " << c.word;
    // Words 1 and 2 trade places while 0 and 3 stay. Converting twice would undo the exchange, so
    // a call path must convert exactly once.
    EXPECT_EQ(KernelPatternFromBayerWord(0), 0u);
    EXPECT_EQ(KernelPatternFromBayerWord(1), 2u);
    EXPECT_EQ(KernelPatternFromBayerWord(2), 1u);
    EXPECT_EQ(KernelPatternFromBayerWord(3), 3u);
}
