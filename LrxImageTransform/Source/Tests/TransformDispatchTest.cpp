// LrxImageTransform from end to end: which kernel each pair of source and
// destination formats reaches (its output must equal the kernel's own), every
// refusal code with nothing written, and transforms on several threads at once.
#include "ColourCorrectionKernels.h"
#include "Demosaic10Packed2x2.h"
#include "Demosaic12Packed2x2.h"
#include "Demosaic16Bit2x2.h"
#include "Demosaic16BitBigEndian2x2.h"
#include "Demosaic3x3.h"
#include "Demosaic8Bit2x2.h"
#include "DestinationCode.h"
#include "MonoDepthConversion.h"
#include "PixelConverters.h"
#include "PixelFormats.h"
#include "TransformTestImages.h"
#include "YuvConverters.h"
#include "YuvDemosaicChain.h"
#include "YuvDemosaicModes.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using namespace lrx::imgtf;
using namespace transform_test;

namespace {

// Both sides are even, as the 2x2 Bayer kernels need, and the width is a multiple of 4, as Yuv411
// needs; the refusal rows show width 3 and width 6 being turned away. The frame holds 8 x 6 = 48
// pixels, the count handed to the point converters.
constexpr uint32_t kW = 8;
constexpr uint32_t kH = 6;

// Builds the debayer parameter through the public setter. The setter has to accept numbers that no
// kernel serves, such as 5 and 9, because the refusal rows rely on the transform itself to reject
// them. A failed EXPECT is recorded but does not return early, so the caller still gets a record.
LrxTransformInfo Mode(uint32_t mode)
{
    LrxTransformInfo info{};
    EXPECT_EQ(LrxSetDebayerMode(mode, &info), LrxErrorSuccess);
    return info;
}

// The setter receives a bare pointer without a length, so callers have to list all nine
// coefficients; the count is not checked here.
LrxTransformInfo Matrix(std::initializer_list<float> m)
{
    std::vector<float> v(m);
    LrxTransformInfo info{};
    EXPECT_EQ(LrxSetColorCorrectionMatrix3x3(v.data(), &info), LrxErrorSuccess);
    return info;
}

// Builds a gamma parameter, which the route table uses to show that gamma on its own leaves the
// plain 2x2 result unchanged.
LrxTransformInfo Gamma(float g)
{
    LrxTransformInfo info{};
    EXPECT_EQ(LrxSetGammaCorrection(g, &info), LrxErrorSuccess);
    return info;
}

// Built during static initialisation, before the tests run. The same record is passed to the
// transform and, through IdentityFixed, to the kernel called directly, so both sides start from
// identical coefficients.
const LrxTransformInfo kIdentity = Matrix({1, 0, 0, 0, 1, 0, 0, 0, 1});

using Edit = void (*)(LrxImage&);
using Reference = std::function<void(uint8_t* dst, const uint8_t* src, uint32_t w, uint32_t h)>;

// One successful conversion: a source of sourceFormat, adjusted by editSource, is transformed into
// the named destination with the given parameters, and the result has to match what reference
// writes.
struct Route
{
    const char* what;
    uint32_t sourceFormat;
    // Null leaves the record as FromFormat made it. The type is a plain function pointer, so a
    // lambda placed here cannot capture anything.
    Edit editSource;
    const char* destination;
    std::vector<LrxTransformInfo> parameters;
    // Receives just the pixels and the size. Pattern, byte order and shift are written out as
    // constants in each lambda, so a transform that reads one of them wrongly from the record
    // gives different pixels.
    Reference reference;
};

// An empty list is passed as a null pointer with count 0, whatever data() of an empty vector
// returns.
LrxErrorType Transform(TestImage& src, TestImage& dst, const std::vector<LrxTransformInfo>& parameters)
{
    return LrxImageTransform(&src.record, &dst.record, parameters.empty() ? nullptr : parameters.data(),
                             static_cast<uint32_t>(parameters.size()));
}

// Gives the matrix kernel its fixed-point coefficients by the library's own conversion, so that
// the matrix route compares the choice of kernel and not two ways of rounding.
FixedPointColorMatrix IdentityFixed()
{
    FixedPointColorMatrix m{};
    MakeFixedPointColorMatrix(kIdentity.Parameter.Matrix, kColorMatrixTagOther, &m);
    return m;
}

// Reference for debayer mode 2: demosaics to YUV and lets the converter found for the destination
// code write the final pixels. It returns void because ASSERT_TRUE needs that, and a fatal failure
// leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
void Lcaa(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h, uint32_t pattern, uint32_t code)
{
    // Filled by the lookup with the converter and its bytes per pixel. The lookup has to succeed
    // before the chain runs, since both fields are passed on to it.
    UyvyTarget t{};
    ASSERT_TRUE(FindUyvyTarget(code, &t));
    ASSERT_TRUE(RunYuvDemosaicChain(LibraryColorContext(), d, s, w, h, pattern, Yuv444ToYuv422_4Tap,
                                    t.convert, t.bytesPerPixel));
}

// For each row the transform and the expected kernel run on the same source bytes and the whole
// output buffers are compared. The test shows which kernel was chosen; whether a kernel computes
// the right colours is outside it, since the kernel is its own reference.
TEST(TransformDispatchTest, EachPairReachesItsKernel)
{
    // In the 8-bit and 16-bit Bayer rows the pattern argument is 0 for RG, 1 for GR, 2 for GB and
    // 3 for BG. The general 16-bit kernels take byte order and shift after it. A new row has to
    // spell these values out instead of reading them from the record, or a decoding error would
    // cancel out.
    const std::vector<Route> routes = {
        {"BayerRG8 to BGR8, no parameters",
         pfnc::BayerRG8,
         nullptr,
         "BGR8",
         {},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) { DebayerRaw8ToBgr8_2x2(d, s, w, h, 0); }},
        {"BayerGB8 to RGB8, mode 0",
         pfnc::BayerGB8,
         nullptr,
         "RGB8",
         {Mode(0)},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) { DebayerRaw8ToRgb8_2x2(d, s, w, h, 2); }},
        {"BayerRG8 to UYVY",
         pfnc::BayerRG8,
         nullptr,
         "UYVY",
         {},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             // Without a parameter the 2x2 kernel serves UYVY too. The same pair with mode 1 is
             // refused as not implemented in EveryRefusalWritesNothing.
             DebayerRaw8ToYuv422_2x2(d, s, w, h, 0);
         }},
        {"BayerGR8 to Mono8, mode 1",
         pfnc::BayerGR8,
         nullptr,
         "MONO8",
         {Mode(1)},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) { DebayerRaw8ToMono8_3x3(d, s, w, h, 1); }},
        {"BayerRG8 to BGRA8, mode 2",
         pfnc::BayerRG8,
         nullptr,
         "BGRA32",
         {Mode(2)},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             // The wrapper ends this lambda if a lookup or chain step in Lcaa fails; the wrapper
             // around r.reference in the loop below then ends the test, so a half-made expected
             // image is not compared.
             ASSERT_NO_FATAL_FAILURE(Lcaa(d, s, w, h, 0, kDestBgra8));
         }},
        {"BayerBG8 to Mono16, mode 3",
         pfnc::BayerBG8,
         nullptr,
         "MONO16",
         {Mode(3)},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             // The final 3 is the BG pattern and not the mode, although both are 3 in this row.
             // The two-mode row below also runs mode 3 and passes 0, because its source is RG.
             DebayerLcaaVRaw8ToMono16(LibraryColorContext(), d, s, w, h, 3);
         }},
        {"BayerGB8 to RGB8, mode 4",
         pfnc::BayerGB8,
         nullptr,
         "RGB8",
         {Mode(4)},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             // Mode 4 has a demosaic of its own for 8-bit samples. For 12-bit samples in 16-bit
             // words the same mode ends in the plain 2x2 kernel, as the BayerGB12 row shows.
             DebayerYuv422Raw8ToRgb8(LibraryColorContext(), d, s, w, h, 2);
         }},
        {"first of two debayer modes wins",
         pfnc::BayerRG8,
         nullptr,
         "BGR8",
         {Mode(3), Mode(1)},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             // The list is mode 3 and then mode 1. If the last entry won, the 3x3 kernel would
             // have produced the output and the comparison would fail.
             DebayerLcaaVRaw8ToBgr8(LibraryColorContext(), d, s, w, h, 0);
         }},
        {"gamma alone changes nothing",
         pfnc::BayerRG8,
         nullptr,
         "RGB8",
         {Gamma(2.2f)},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) { DebayerRaw8ToRgb8_2x2(d, s, w, h, 0); }},
        {"matrix wins over a debayer mode",
         pfnc::BayerGR8,
         nullptr,
         "RGB8",
         {Mode(1), kIdentity},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             // The debayer mode stands first in the list and the matrix still decides, so this
             // precedence goes by the kind of parameter, unlike the choice between two debayer
             // modes, where position counts.
             ApplyColorCorrectionMatrixRaw8ToRgb8(d, s, w, h, 1, IdentityFixed());
         }},
        {"big-endian BayerRG16 to RGB16",
         pfnc::BayerRG16,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.Endianness = 1; },
         "RGB48",
         {},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             // Big-endian input to RGB16 has a dedicated kernel, which therefore takes the pattern
             // alone, without byte order or shift.
             DebayerRaw16BigEndianToRgb16_2x2(d, s, w, h, 0);
         }},
        {"big-endian BayerGR16 to BGR16",
         pfnc::BayerGR16,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.Endianness = 1; },
         "BGR48",
         {},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             // The BGR16 counterpart uses the general 16-bit kernel instead: pattern 1 for GR,
             // byte order 1 for big-endian, and shift 0 because all 16 bits are used.
             DebayerRaw16ToBgr16_2x2(d, s, w, h, 1, 1, 0);
         }},
        {"BayerRG12 to BGR8",
         pfnc::BayerRG12,
         nullptr,
         "BGR8",
         {},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             // The last argument is the distance from the used bits to the top of the word: 12
             // bits at the bottom of 16 leave 16 - 12 = 4.
             DebayerRaw16ToBgr8_2x2(d, s, w, h, 0, 0, 4);
         }},
        {"BayerGB12 to Mono12",
         pfnc::BayerGB12,
         nullptr,
         "MONO12_REC709",
         {Mode(4)},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             // Mode 4 is requested and the 2x2 kernel is still the expected one, so for this
             // source the mode changes nothing and raises no error. The shift is again 16 - 12 =
             // 4.
             DebayerRaw16ToMono12_2x2(d, s, w, h, 2, 0, 4);
         }},
        {"BayerRG10 at the top, to RGBA8",
         pfnc::BayerRG10,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.Alignment = 0; },
         "RGBA32",
         {},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             // Alignment 0 puts the 10 used bits at the top of the word, so the shift is 0, where
             // bottom-aligned samples would need 16 - 10 = 6.
             DebayerRaw16ToRgba8_2x2(d, s, w, h, 0, 0, 0);
         }},
        {"BayerRG12Packed to Mono8",
         pfnc::BayerRG12Packed,
         nullptr,
         "MONO8",
         {Mode(2)},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             // Mode 2 is accepted here and answered with the 2x2 kernel, while the 12p layout with
             // mode 2 is refused as not implemented. The two 12-bit packings must not be merged
             // into one branch without keeping that difference.
             DebayerRaw12PackedToMono8_2x2(d, s, w, h, 0);
         }},
        {"BayerGR10p to BGR8",
         pfnc::BayerGR10p,
         nullptr,
         "BGR8",
         {Mode(0)},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             DebayerRaw10Packed_2x2(d, s, w, h, kDestBgr8, 2, 10);
         }},
        {"Mono8 to BGR8",
         pfnc::Mono8,
         nullptr,
         "BGR8",
         {},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             // The point converters have no notion of rows and take one pixel count, here 48.
             // Widening w to size_t first keeps the product out of 32-bit arithmetic.
             ConvertMono8(d, s, size_t{w} * h, kDestBgr8);
         }},
        {"Mono12 to Mono8",
         pfnc::Mono12,
         nullptr,
         "MONO8",
         {},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             ConvertMono12(d, s, size_t{w} * h, kDestMono8);
         }},
        {"Mono16 to Mono16",
         pfnc::Mono16,
         nullptr,
         "MONO16",
         {},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             ConvertMono16(d, s, size_t{w} * h, kDestMono16);
         }},
        {"big-endian mono with 13 used bits to RGB8",
         pfnc::Mono16,
         [](LrxImage& s) {
             // With 13 used bits the source leaves the Mono12 and Mono16 routes above and reaches
             // a kernel that takes a shift. The big-endian flag then selects the variant for
             // swapped words.
             s.ImageInfo.PixelInfo.BitsUsed = 13;
             s.ImageInfo.PixelInfo.Endianness = 1;
         },
         "RGB8",
         {},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             // The shift is 16 - 13 = 3, which lifts bottom-aligned samples to the top of the
             // word: a full-scale 0x1FFF becomes 0xFFF8.
             ConvertMono16BigEndianToRgb8(d, s, size_t{w} * h, 3);
         }},
        {"mono with 13 used bits at the top to BGR16",
         pfnc::Mono16,
         [](LrxImage& s) {
             // The samples already fill the top 13 bits, so the expected shift is 0 and not 3.
             // Alignment and used bits have to be read together to get this right.
             s.ImageInfo.PixelInfo.BitsUsed = 13;
             s.ImageInfo.PixelInfo.Alignment = 0;
         },
         "BGR48",
         {},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             ConvertMono16LittleEndianToBgr16(d, s, size_t{w} * h, 0);
         }},
        {"Mono12Packed to Mono8",
         pfnc::Mono12Packed,
         nullptr,
         "MONO8",
         {},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             // The count is in pixels, not bytes: 48 pixels of 12 bits take 72 bytes of source.
             ConvertMono12Packed(d, s, size_t{w} * h, kDestMono8);
         }},
        {"Mono10p to RGB8",
         pfnc::Mono10p,
         nullptr,
         "RGB8",
         {},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             ConvertMono10p(d, s, size_t{w} * h, kDestRgb8);
         }},
        {"Rgb8 to BGR8",
         pfnc::Rgb8,
         nullptr,
         "BGR8",
         {},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             ConvertRgb8(d, s, size_t{w} * h, kDestBgr8);
         }},
        {"Bgra8 to Mono8",
         pfnc::Bgra8,
         nullptr,
         "MONO8",
         {},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             ConvertBgra8(d, s, size_t{w} * h, kDestMono8);
         }},
        {"Yuv422 to RGB8",
         pfnc::Yuv422,
         nullptr,
         "RGB8",
         {},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             // Yuv422 stands for UYVY byte order, while the Yuv422_8 row below stands for YUYV.
             // Swapping the two constants would make the kernel take chroma for luma.
             ConvertYuv422(d, s, size_t{w} * h, kYuv422Uyvy, kDestRgb8);
         }},
        {"Yuv422_8 to BGR8",
         pfnc::Yuv422_8,
         nullptr,
         "BGR8",
         {},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             ConvertYuv422(d, s, size_t{w} * h, kYuv422Yuyv, kDestBgr8);
         }},
        {"Yuv411 to Mono8",
         pfnc::Yuv411,
         nullptr,
         "MONO8",
         {},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             // Four pixels share six bytes in the order U Y Y V Y Y, so the 48 pixels take 72
             // bytes, and a width that is not a multiple of 4 would split a group.
             ConvertYuv411(d, s, size_t{w} * h, kYuv411Uyyvyy, kDestMono8);
         }},
        {"YCbCr8 to RGB8",
         pfnc::YCbCr8,
         nullptr,
         "RGB8",
         {},
         [](uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
             ConvertYuv444(d, s, size_t{w} * h, kYuv444Yuv, kDestRgb8);
         }},
    };
    for (const Route& r : routes) {
        TestImage src = FromFormat(r.sourceFormat, kW, kH);
        FillPattern(src.pixels, r.sourceFormat);
        // The edit comes after the fill and changes just the record. The bytes stay the same and
        // only their interpretation differs, which is what the big-endian and alignment rows
        // depend on.
        if (r.editSource != nullptr) {
            r.editSource(src.record);
        }
        // Both destinations are created the same way, so a byte that neither side writes compares
        // equal and any difference comes from the conversion.
        TestImage dst = FromName(r.destination, kW, kH);
        TestImage expected = FromName(r.destination, kW, kH);
        // A fatal check: the first route that is refused ends the test, and the rows after it are
        // not tried. A pixel mismatch further down lets the loop go on.
        ASSERT_EQ(Transform(src, dst, r.parameters), LrxErrorSuccess) << r.what;
        // The reference reads the source after the transform has run, straight from src.pixels, so
        // it sees the same bytes.
        ASSERT_NO_FATAL_FAILURE(r.reference(expected.pixels.data(), src.pixels.data(), kW, kH));
        EXPECT_EQ(dst.pixels, expected.pixels) << r.what;
    }
}

// Sends the same source through the plain path and through the colour matrix path with an identity
// matrix. The matrix path works in fixed point, so the test also shows that a coefficient of 1
// brings no rounding error, except for the grey outputs treated separately below.
TEST(TransformDispatchTest, IdentityMatrixEqualsThePlainTwoByTwo)
{
    // The rows mix 8-bit, 12-bit and 16-bit Bayer samples with colour and grey destinations,
    // because the comparison below is exact for some combinations and has a tolerance for others.
    const struct
    {
        uint32_t format;
        const char* destination;
    } pairs[] = {{pfnc::BayerRG8, "RGB8"},
                 {pfnc::BayerGB8, "RGB8"},
                 {pfnc::BayerGR8, "BGR8"},
                 {pfnc::BayerBG8, "MONO8"},
                 {pfnc::BayerGB8, "MONO8_REC709"},
                 {pfnc::BayerRG16, "MONO16"},
                 {pfnc::BayerGR16, "PixelFormatBgra16"},
                 {pfnc::BayerBG12, "MONO8"}};
    for (const auto& p : pairs) {
        TestImage src = FromFormat(p.format, kW, kH);
        FillPattern(src.pixels, p.format + 7);
        if (src.record.ImageInfo.PixelInfo.BitsPerPixel == 16) {
            // Keep every sample inside its used bits, as a camera delivers it.
            const uint32_t used = src.record.ImageInfo.PixelInfo.BitsUsed;
            // The buffer is counted in bytes and a sample takes two, so half the byte count is the
            // number of words.
            for (size_t i = 0; i < src.pixels.size() / 2; ++i) {
                // For BayerBG12 the mask is (1 << 12) - 1 = 0x0FFF, so 0xF123 becomes 0x0123. For
                // 16 used bits it is 0xFFFF and changes nothing; 1u is 32 bits wide on this
                // platform, so shifting by 16 stays in range.
                PutWordLe(src.pixels, i, static_cast<uint16_t>(WordLe(src.pixels, i) & ((1u << used) - 1)));
            }
        }
        TestImage plain = FromName(p.destination, kW, kH);
        TestImage corrected = FromName(p.destination, kW, kH);
        ASSERT_EQ(Transform(src, plain, {}), LrxErrorSuccess) << p.destination;
        ASSERT_EQ(Transform(src, corrected, {kIdentity}), LrxErrorSuccess) << p.destination;
        // Searching backwards from position 0 can match just at the start, so this is a prefix
        // test: MONO8 and MONO16 pass, PixelFormatBgra16 does not. Grey made from 8-bit Bayer
        // fails the second condition and has to match exactly.
        if (std::string(p.destination).rfind("MONO", 0) == 0 &&
            src.record.ImageInfo.PixelInfo.BitsPerPixel == 16) {
            // Grey from 16-bit words: the corrected path takes the luminance of the
            // 16-bit channels, the plain one of their mean green; both agree within 1.
            for (size_t i = 0; i < plain.pixels.size(); ++i) {
                // The index runs over bytes, so for MONO16 the two halves of a word are compared
                // separately.
                EXPECT_NEAR(plain.pixels[i], corrected.pixels[i], 1) << p.destination << " " << i;
            }
        } else {
            // The format code is printed in hexadecimal, the way such codes are usually written.
            EXPECT_EQ(plain.pixels, corrected.pixels) << std::hex << p.format << " " << p.destination;
        }
    }
}

// One call that has to fail: images of the given size are built first, then the edits spoil a
// record, and the transform has to return exactly the expected code. Width and height belong to
// the row because several refusals depend on odd, zero or very small sizes.
struct Refusal
{
    const char* what;
    uint32_t sourceFormat;
    uint32_t width, height;
    Edit editSource;
    const char* destination;
    // Applied to the destination record after its buffer exists. Null leaves the record as the
    // name made it.
    Edit editDestination;
    std::vector<LrxTransformInfo> parameters;
    // The precise code matters, since callers can tell an unsupported pair from a bad argument by
    // it. A row that fails with another code is a failure of the test.
    LrxErrorType expected;
};

// Runs each row against a destination filled with a known byte and checks both the code and the
// untouched pixels. A conversion that begins to write before its last check would return the right
// code and still fail here.
TEST(TransformDispatchTest, EveryRefusalWritesNothing)
{
    auto pattern = [](uint32_t word) {
        return [word](LrxImage& s) { s.ImageInfo.PixelInfo.BayerPattern = word; };
    };
    (void)pattern;
    // The edits change the records and not the buffers. The row with 65536 x 65536 pixels
    // therefore has memory for 4 x 4, and has to be refused before any access. That product is
    // exactly 2^32, which is 0 in 32-bit arithmetic, so a count kept in 32 bits would look like an
    // empty image.
    const std::vector<Refusal> refusals = {
        {"destination Size 48",
         pfnc::BayerRG8,
         4,
         4,
         nullptr,
         "BGR8",
         [](LrxImage& d) { d.Size = 48; },
         {},
         LrxErrorInvalidStructSize},
        {"source Size 48",
         pfnc::Rgb8,
         4,
         4,
         [](LrxImage& s) { s.Size = 48; },
         "BGR8",
         nullptr,
         {},
         LrxErrorInvalidStructSize},
        {"Size 48 with null Data",
         pfnc::Rgb8,
         4,
         4,
         [](LrxImage& s) {
             // Two defects in one record: the expected code is the one for the size, so Size has
             // to be checked before Data. The row above with null Data and a correct Size expects
             // invalid parameter.
             s.Size = 48;
             s.Data = nullptr;
         },
         "BGR8",
         nullptr,
         {},
         LrxErrorInvalidStructSize},
        {"null destination Data",
         pfnc::Rgb8,
         4,
         4,
         nullptr,
         "BGR8",
         [](LrxImage& d) { d.Data = nullptr; },
         {},
         LrxErrorInvalidParameter},
        {"widths differ",
         pfnc::Rgb8,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.Width = 2; },
         "BGR8",
         nullptr,
         {},
         LrxErrorInvalidParameter},
        {"heights differ",
         pfnc::Rgb8,
         4,
         4,
         nullptr,
         "BGR8",
         [](LrxImage& d) { d.ImageInfo.Height = 2; },
         {},
         LrxErrorInvalidParameter},
        {"more than 2^32 pixels",
         pfnc::Mono8,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.Width = s.ImageInfo.Height = 65536; },
         "MONO8",
         [](LrxImage& d) { d.ImageInfo.Width = d.ImageInfo.Height = 65536; },
         {},
         LrxErrorInvalidParameter},
        {"unresolvable destination",
         pfnc::Rgb8,
         4,
         4,
         nullptr,
         "BGR8",
         [](LrxImage& d) { d.ImageInfo.PixelInfo.PixelLayout = LrxPixelLayoutRaw; },
         {},
         LrxErrorInvalidParameter},
        {"big-endian 16-bit destination",
         pfnc::Mono16,
         4,
         4,
         nullptr,
         "MONO16",
         [](LrxImage& d) { d.ImageInfo.PixelInfo.Endianness = 1; },
         {},
         LrxErrorNotImplemented},
        {"UYVY of odd width", pfnc::Rgb8, 641, 2, nullptr, "UYVY", nullptr, {}, LrxErrorInvalidParameter},
        {"debayer mode 5",
         pfnc::BayerRG8,
         4,
         4,
         nullptr,
         "MONO8",
         nullptr,
         {Mode(5)},
         LrxErrorInvalidParameter},
        {"mode 4 with pattern 7",
         pfnc::BayerRG8,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.BayerPattern = 7; },
         "MONO8",
         nullptr,
         {Mode(4)},
         LrxErrorNotImplemented},
        {"mode 3 with pattern 7",
         pfnc::BayerRG8,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.BayerPattern = 7; },
         "MONO8",
         nullptr,
         {Mode(3)},
         LrxErrorInvalidParameter},
        {"mode 0 with pattern 255",
         pfnc::BayerRG8,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.BayerPattern = 255; },
         "MONO8",
         nullptr,
         {},
         LrxErrorInvalidParameter},
        {"8-bit Bayer of odd width",
         pfnc::BayerRG8,
         3,
         4,
         nullptr,
         "BGR8",
         nullptr,
         {},
         LrxErrorInvalidParameter},
        {"8-bit Bayer of zero height",
         pfnc::BayerRG8,
         4,
         0,
         nullptr,
         "BGR8",
         nullptr,
         {Mode(1)},
         LrxErrorInvalidParameter},
        {"8-bit Bayer to BGR16", pfnc::BayerRG8, 4, 4, nullptr, "BGR48", nullptr, {}, LrxErrorNotImplemented},
        {"3x3 to UYVY", pfnc::BayerRG8, 4, 4, nullptr, "UYVY", nullptr, {Mode(1)}, LrxErrorNotImplemented},
        {"LCAA to RGB16", pfnc::BayerRG8, 4, 4, nullptr, "RGB48", nullptr, {Mode(2)}, LrxErrorNotImplemented},
        {"8-bit Bayer with 10 bits per pixel",
         pfnc::BayerRG8,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.BitsPerPixel = 10; },
         "BGR8",
         nullptr,
         {},
         LrxErrorInvalidParameter},
        {"12p with mode 2",
         pfnc::BayerRG12p,
         4,
         4,
         nullptr,
         "BGR8",
         nullptr,
         {Mode(2)},
         LrxErrorNotImplemented},
        {"12p with mode 9",
         pfnc::BayerRG12p,
         4,
         4,
         nullptr,
         "BGR8",
         nullptr,
         {Mode(9)},
         LrxErrorInvalidParameter},
        {"10p with 8 bits per pixel",
         pfnc::BayerRG10p,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.BitsPerPixel = 8; },
         "BGR8",
         nullptr,
         {},
         LrxErrorInvalidParameter},
        {"BayerGB10 to BGR12",
         pfnc::BayerGB10,
         4,
         4,
         nullptr,
         "BGR8",
         [](LrxImage& d) { LrxSetImageInfoFromPixelFormat(pfnc::Bgr12, 4, 4, &d); },
         {},
         LrxErrorNotImplemented},
        {"16-bit Bayer to UYVY", pfnc::BayerRG16, 4, 4, nullptr, "UYVY", nullptr, {}, LrxErrorNotImplemented},
        {"16-bit Bayer to Mono14",
         pfnc::BayerRG16,
         4,
         4,
         nullptr,
         "MONO14_REC601",
         nullptr,
         {},
         LrxErrorNotImplemented},
        {"16-bit Bayer alignment 2",
         pfnc::BayerRG12,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.Alignment = 2; },
         "BGR8",
         nullptr,
         {},
         LrxErrorNotImplemented},
        {"16-bit Bayer byte order 2",
         pfnc::BayerRG12,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.Endianness = 2; },
         "BGR8",
         nullptr,
         {},
         LrxErrorUnexpectedFault},
        {"16-bit Bayer with 11 used bits",
         pfnc::BayerRG12,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.BitsUsed = 11; },
         "MONO8",
         nullptr,
         {},
         LrxErrorUnexpectedFault},
        {"16-bit Bayer odd height",
         pfnc::BayerRG16,
         4,
         3,
         nullptr,
         "MONO8",
         nullptr,
         {},
         LrxErrorInvalidParameter},
        {"big-endian 16-bit Bayer to Mono12",
         pfnc::BayerRG16,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.Endianness = 1; },
         "MONO12_REC601",
         nullptr,
         {},
         LrxErrorNotImplemented},
        {"big-endian 16-bit Bayer, pattern 255",
         pfnc::BayerRG16,
         4,
         4,
         [](LrxImage& s) {
             // Big-endian order selects the branch under test, and the pattern is then one that
             // does not exist. The row before it keeps a valid pattern and gets not implemented
             // for its Mono12 destination, so the two answers have to stay distinct.
             s.ImageInfo.PixelInfo.Endianness = 1;
             s.ImageInfo.PixelInfo.BayerPattern = 255;
         },
         "MONO8",
         nullptr,
         {},
         LrxErrorInvalidParameter},
        {"12Packed with 16 bits per pixel",
         pfnc::BayerRG12Packed,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.BitsPerPixel = 16; },
         "BGR8",
         nullptr,
         {},
         LrxErrorInvalidParameter},
        {"12Packed to UYVY",
         pfnc::BayerRG12Packed,
         4,
         4,
         nullptr,
         "UYVY",
         nullptr,
         {},
         LrxErrorNotImplemented},
        {"Mono12 with used bits at the top",
         pfnc::Mono12,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.Alignment = 0; },
         "MONO8",
         nullptr,
         {},
         LrxErrorNotImplemented},
        {"big-endian Mono16",
         pfnc::Mono16,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.Endianness = 1; },
         "MONO8",
         nullptr,
         {},
         LrxErrorNotImplemented},
        {"16-bit mono to a top-aligned Mono8 record",
         pfnc::Mono16,
         4,
         4,
         nullptr,
         "MONO8",
         [](LrxImage& d) { d.ImageInfo.PixelInfo.Alignment = 0; },
         {},
         LrxErrorNotImplemented},
        {"mono with 11 used bits at the bottom",
         pfnc::Mono16,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.BitsUsed = 11; },
         "MONO8",
         nullptr,
         {},
         LrxErrorUnexpectedFault},
        {"mono with 13 used bits to UYVY",
         pfnc::Mono16,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.BitsUsed = 13; },
         "UYVY",
         nullptr,
         {},
         LrxErrorNotImplemented},
        {"mono with 13 used bits, alignment 3",
         pfnc::Mono16,
         4,
         4,
         [](LrxImage& s) {
             // An unknown alignment is answered with not implemented, while an unknown byte order
             // in the next row is an unexpected fault. The 16-bit Bayer rows make the same
             // distinction.
             s.ImageInfo.PixelInfo.BitsUsed = 13;
             s.ImageInfo.PixelInfo.Alignment = 3;
         },
         "MONO8",
         nullptr,
         {},
         LrxErrorNotImplemented},
        {"mono with 13 used bits, byte order 2",
         pfnc::Mono16,
         4,
         4,
         [](LrxImage& s) {
             // The 13 used bits steer the source to the shifting mono kernels, so this row covers
             // their byte order check and not that of Mono12 or Mono16.
             s.ImageInfo.PixelInfo.BitsUsed = 13;
             s.ImageInfo.PixelInfo.Endianness = 2;
         },
         "MONO8",
         nullptr,
         {},
         LrxErrorUnexpectedFault},
        {"mono with 12 bits per pixel",
         pfnc::Mono8,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.BitsPerPixel = 12; },
         "MONO8",
         nullptr,
         {},
         LrxErrorInvalidParameter},
        {"big-endian Mono12Packed",
         pfnc::Mono12Packed,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.Endianness = 1; },
         "MONO8",
         nullptr,
         {},
         LrxErrorNotImplemented},
        {"Mono12Packed with 16 bits per pixel",
         pfnc::Mono12Packed,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.BitsPerPixel = 16; },
         "MONO8",
         nullptr,
         {},
         LrxErrorInvalidParameter},
        {"big-endian Mono10p",
         pfnc::Mono10p,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.Endianness = 1; },
         "MONO8",
         nullptr,
         {},
         LrxErrorNotImplemented},
        {"Mono10p with 8 bits per pixel",
         pfnc::Mono10p,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.BitsPerPixel = 8; },
         "MONO8",
         nullptr,
         {},
         LrxErrorInvalidParameter},
        {"Rgb8 with 32 bits per pixel",
         pfnc::Rgb8,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.BitsPerPixel = 32; },
         "BGR8",
         nullptr,
         {},
         LrxErrorInvalidParameter},
        {"Bgra8 with 24 bits per pixel",
         pfnc::Bgra8,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.BitsPerPixel = 24; },
         "BGR8",
         nullptr,
         {},
         LrxErrorInvalidParameter},
        {"Bgr8 with 32 bits per pixel",
         pfnc::Bgr8,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.BitsPerPixel = 32; },
         "RGB8",
         nullptr,
         {},
         LrxErrorInvalidParameter},
        {"Rgba8 with 24 bits per pixel",
         pfnc::Rgba8,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.BitsPerPixel = 24; },
         "BGR8",
         nullptr,
         {},
         LrxErrorInvalidParameter},
        {"mono with 13 used bits and no pixels",
         pfnc::Mono16,
         4,
         4,
         [](LrxImage& s) {
             // Width is set to 0 in both records. If just one were changed, the rule that widths
             // must agree would give the same code and the row would pass without testing the
             // empty image.
             s.ImageInfo.PixelInfo.BitsUsed = 13;
             s.ImageInfo.Width = 0;
         },
         "MONO8",
         [](LrxImage& d) { d.ImageInfo.Width = 0; },
         {},
         LrxErrorInvalidParameter},
        {"Yuv411 width 6", pfnc::Yuv411, 6, 2, nullptr, "BGR8", nullptr, {}, LrxErrorInvalidParameter},
        {"Yuv422 width 5", pfnc::Yuv422, 5, 2, nullptr, "BGR8", nullptr, {}, LrxErrorInvalidParameter},
        {"layout 15",
         pfnc::Mono8,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.PixelLayout = 15; },
         "MONO8",
         nullptr,
         {},
         LrxErrorInvalidParameter},
        {"layout 17",
         pfnc::Mono8,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.PixelLayout = 17; },
         "MONO8",
         nullptr,
         {},
         LrxErrorInvalidParameter},
        {"matrix on a mono source",
         pfnc::Mono8,
         4,
         4,
         nullptr,
         "BGR8",
         nullptr,
         {kIdentity},
         LrxErrorInvalidParameter},
        {"matrix, BayerRG8 to RGBA8",
         pfnc::BayerRG8,
         4,
         4,
         nullptr,
         "RGBA32",
         nullptr,
         {kIdentity},
         LrxErrorInvalidParameter},
        {"matrix, BayerRG12 to BGR10",
         pfnc::BayerRG12,
         4,
         4,
         nullptr,
         "BGR8",
         [](LrxImage& d) { LrxSetImageInfoFromPixelFormat(pfnc::Bgr10, 4, 4, &d); },
         {kIdentity},
         LrxErrorNotImplemented},
        {"matrix, odd width",
         pfnc::BayerRG8,
         3,
         4,
         nullptr,
         "BGR8",
         nullptr,
         {Mode(1), kIdentity},
         LrxErrorInvalidParameter},
        {"matrix, null source Data",
         pfnc::BayerRG8,
         4,
         4,
         [](LrxImage& s) { s.Data = nullptr; },
         "BGR8",
         nullptr,
         {kIdentity},
         LrxErrorInvalidParameter},
        {"matrix, null destination Data",
         pfnc::BayerRG8,
         4,
         4,
         nullptr,
         "BGR8",
         [](LrxImage& d) { d.Data = nullptr; },
         {kIdentity},
         LrxErrorInvalidParameter},
        {"matrix, zero height",
         pfnc::BayerRG8,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.Height = 0; },
         "BGR8",
         [](LrxImage& d) { d.ImageInfo.Height = 0; },
         {kIdentity},
         LrxErrorInvalidParameter},
        {"matrix, zero width",
         pfnc::BayerRG16,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.Width = 0; },
         "BGR48",
         [](LrxImage& d) { d.ImageInfo.Width = 0; },
         {kIdentity},
         LrxErrorInvalidParameter},
        {"matrix, Bayer with 10 bits per pixel",
         pfnc::BayerRG8,
         4,
         4,
         [](LrxImage& s) { s.ImageInfo.PixelInfo.BitsPerPixel = 10; },
         "BGR8",
         nullptr,
         {kIdentity},
         LrxErrorInvalidParameter},
        {"matrix, BGR16 from 6 used bits at the top of the word",
         pfnc::BayerRG16,
         4,
         4,
         [](LrxImage& s) {
             // Both fields are needed to describe the case: 6 used bits, and alignment 0 to place
             // them at the top of the word.
             s.ImageInfo.PixelInfo.BitsUsed = 6;
             s.ImageInfo.PixelInfo.Alignment = 0;
         },
         "BGR48",
         nullptr,
         {kIdentity},
         LrxErrorInvalidParameter},
        {"matrix, BGR16 two pixels wide",
         pfnc::BayerRG12,
         2,
         4,
         nullptr,
         "BGR48",
         nullptr,
         {kIdentity},
         LrxErrorInvalidParameter},
    };
    for (const Refusal& r : refusals) {
        // The images are built from the row's own width and height before the edits. The two fill
        // values differ, so source bytes copied into the destination would show.
        TestImage src = FromFormat(r.sourceFormat, r.width, r.height, 0x21);
        TestImage dst = FromName(r.destination, r.width, r.height, 0xAB);
        // A copy of the pixels and not of the record, so the destination edit below cannot affect
        // it, even when that edit sets Data to null.
        const Bytes before = dst.pixels;
        if (r.editSource != nullptr) {
            r.editSource(src.record);
        }
        // Some edits replace the whole image description, as with Bgr12 and Bgr10, while the
        // buffer keeps the size it got for BGR8.
        if (r.editDestination != nullptr) {
            r.editDestination(dst.record);
        }
        // Not fatal, so one wrong code does not hide the results of the remaining rows.
        EXPECT_EQ(Transform(src, dst, r.parameters), r.expected) << r.what;
        EXPECT_EQ(dst.pixels, before) << r.what;
    }
    // A plain valid pair for the null-record calls. The last call succeeds with the same two
    // records, which shows that the refusals before it come from the null pointer alone.
    TestImage src = FromFormat(pfnc::Rgb8, 2, 2);
    TestImage dst = FromName("BGR8", 2, 2);
    EXPECT_EQ(LrxImageTransform(nullptr, &dst.record, nullptr, 0), LrxErrorInvalidParameter);
    EXPECT_EQ(LrxImageTransform(&src.record, nullptr, nullptr, 0), LrxErrorInvalidParameter);
    // A parameter count with no array means no parameters.
    EXPECT_EQ(LrxImageTransform(&src.record, &dst.record, nullptr, 3), LrxErrorSuccess);
}

// The pixel layout says how many bytes a kernel touches, and BitsPerPixel says how many the caller
// has allocated. The transform has to notice that the two disagree and refuse before a kernel
// starts.
TEST(TransformDispatchTest, LayoutAndBitsThatDisagreeAreRefused)
{
    // Buffers sized exactly from the edited records, as a caller trusting them
    // would allocate: a kernel reading or writing by the layout alone runs off
    // the end under the address sanitizer.
    struct Case
    {
        const char* what;
        uint32_t sourceFormat;
        uint32_t sourceBits; // 0: as the format says
        const char* destination;
        // Zero is a real value here and one row uses it, so unlike sourceBits this field has no
        // setting for keeping the format's own depth.
        uint32_t destinationBits;
        uint32_t width, height;
        std::vector<LrxTransformInfo> parameters;
    };
    // The first row describes 75 x 3 = 225 pixels at 19 bits, less than 540 bytes, while a 4:4:4
    // layout reads 3 bytes per pixel, 675 in all. Likewise 14 pixels of 4:2:2 need 28 bytes, but
    // at 7 bits each the record describes 98 bits, about 12 bytes.
    const std::vector<Case> cases = {
        {"YUV 4:4:4 source at 19 bits", pfnc::Yuv444, 19, "BGR8", 24, 75, 3, {}},
        {"YUV 4:2:2 source at 8 bits", pfnc::Yuv422, 8, "BGR8", 24, 64, 3, {}},
        {"YUV 4:1:1 source at 8 bits", pfnc::Yuv411, 8, "RGB8", 24, 64, 3, {}},
        {"Mono8 into YUV 4:2:2 at 7 bits", pfnc::Mono8, 0, "UYVY", 7, 14, 1, {}},
        {"BayerRG8 into YUV 4:2:2 at 0 bits", pfnc::BayerRG8, 0, "UYVY", 0, 974, 6, {}},
        {"packed Bayer at 1 bit with a matrix", pfnc::BayerRG12Packed, 1, "BGR8", 24, 64, 4, {kIdentity}},
    };
    for (const Case& c : cases) {
        TestImage src = FromFormat(c.sourceFormat, c.width, c.height, 0x21);
        TestImage dst = FromName(c.destination, c.width, c.height, 0xAB);
        if (c.sourceBits != 0) {
            src.record.ImageInfo.PixelInfo.BitsPerPixel = c.sourceBits;
        }
        // Set without a condition, because the row with 0 bits has to reach the record as it is.
        // The depth also has to change before Allocate, which takes its size from the edited
        // record.
        dst.record.ImageInfo.PixelInfo.BitsPerPixel = c.destinationBits;
        // A null Data pointer is refused for its own reason: keep one byte at least.
        src.Allocate(std::max<size_t>(src.ByteCount(), 1), 0x21);
        // For the row with 0 bits the byte count would be 0, and the lower limit of 1 keeps a real
        // pointer in the record.
        dst.Allocate(std::max<size_t>(dst.ByteCount(), 1), 0xAB);
        // Taken after the second Allocate, since that call replaces the contents made by FromName.
        const Bytes before = dst.pixels;
        EXPECT_EQ(Transform(src, dst, c.parameters), LrxErrorInvalidParameter) << c.what;
        EXPECT_EQ(dst.pixels, before) << c.what;
    }
}

// The check for emptiness has to come before the choice of a kernel. BayerRG16 to UYVY, for
// example, is not implemented at 4 x 4, but with no pixels it has to answer invalid parameter like
// the other pairs.
TEST(TransformDispatchTest, EmptyImagesAreRefusedForEverySourceFormat)
{
    // An image without pixels is refused alike whatever its format, the
    // destination, the debayer mode or a colour matrix, and nothing is written.
    const std::vector<std::vector<LrxTransformInfo>> parameterSets = {{}, {Mode(1)}, {Mode(4)}, {kIdentity}};
    // Zero width, zero height and both. The other side is 4, which satisfies the even-size and
    // multiple-of-4 rules, so it adds no reason of its own to refuse.
    const uint32_t shapes[][2] = {{0, 4}, {4, 0}, {0, 0}};
    // Walks the library's own table, so a format added there is tested without a change here.
    for (const PixelFormatEntry* format = PixelFormatTableBegin(); format != PixelFormatTableEnd(); ++format) {
        for (const char* destination : {"BGR8", "MONO8", "MONO16", "UYVY"}) {
            for (const auto& shape : shapes) {
                for (const auto& parameters : parameterSets) {
                    TestImage src = FromFormat(format->code, shape[0], shape[1], 0x21);
                    TestImage dst = FromName(destination, shape[0], shape[1], 0xAB);
                    // A null Data pointer is refused for its own reason.
                    src.Allocate(8, 0x21);
                    dst.Allocate(8, 0xAB);
                    // Copied after Allocate for the same reason as above: the buffer made by
                    // FromName is no longer the one in use.
                    const Bytes before = dst.pixels;
                    EXPECT_EQ(Transform(src, dst, parameters), LrxErrorInvalidParameter)
                        << "format 0x" << std::hex << format->code << std::dec << " to " << destination << ", "
                        << shape[0] << "x" << shape[1] << ", " << parameters.size() << " parameters";
                    EXPECT_EQ(dst.pixels, before) << "format 0x" << std::hex << format->code << " to " << destination;
                }
            }
        }
    }
}

// Puts each malformed record once in the source place and once in the destination place, with a
// valid partner, and calls with and without a matrix. The code for the structure size has to come
// back in all of these cases, and none of the records may change.
TEST(TransformDispatchTest, WrongSizeIsRefusedBeforeAnyOtherFieldIsRead)
{
    // Garbage everywhere but Size: a wild Data pointer and geometry that differs
    // from the other record. Reading any of it would fault or give -7.
    LrxImage garbage;
    // Fill first and set Size afterwards, or the fill would overwrite the 48.
    std::memset(&garbage, 0xA5, sizeof(garbage));
    garbage.Size = 48;
    // Only the size word exists: reading past it trips the address sanitizer.
    auto shortRecord = std::make_unique<uint32_t>(8u);
    // The allocation is 4 bytes long, and its one word, 8, is read as Size. It differs from the 56
    // bytes of a full record, so the transform has to stop there.
    LrxImage* const shortImage = reinterpret_cast<LrxImage*>(shortRecord.get());
    for (const bool wrongSource : {true, false}) {
        // Source and destination are built anew on each pass, so a change made in one pass cannot
        // carry over to the next comparison.
        for (LrxImage* wrong : {&garbage, shortImage}) {
            TestImage src = FromFormat(pfnc::BayerRG8, 4, 4, 0x21);
            TestImage dst = FromName("BGR8", 4, 4, 0xAB);
            const Bytes pixelsBefore = dst.pixels;
            const LrxImage recordBefore = dst.record;
            const LrxImage garbageBefore = garbage;
            // Just one of the two places gets the malformed record, so the refusal can be traced
            // to it. This also shows that both sizes are checked.
            LrxImage* source = wrongSource ? wrong : &src.record;
            LrxImage* destination = wrongSource ? &dst.record : wrong;
            EXPECT_EQ(LrxImageTransform(source, destination, nullptr, 0), LrxErrorInvalidStructSize);
            // A matrix leads to another branch of the transform, and the size check has to come
            // ahead of that branch as well.
            const LrxTransformInfo matrix = kIdentity;
            EXPECT_EQ(LrxImageTransform(source, destination, &matrix, 1), LrxErrorInvalidStructSize);
            EXPECT_EQ(dst.pixels, pixelsBefore);
            EXPECT_EQ(std::memcmp(&dst.record, &recordBefore, sizeof(LrxImage)), 0);
            // Matters most when the garbage record is the destination: a refusal must not fill in
            // or correct any of its fields.
            EXPECT_EQ(std::memcmp(&garbage, &garbageBefore, sizeof(LrxImage)), 0);
            EXPECT_EQ(*shortRecord, 8u);
        }
    }
}

// Computes each result once on the main thread, then lets 4 threads repeat the 6 jobs for 5
// rounds, 120 transforms in all, and counts the differing results. State that calls share and
// change would show up as mismatches, or as a report under a thread sanitizer.
TEST(TransformDispatchTest, ConcurrentTransformsAgreeWithOneThread)
{
    struct Job
    {
        uint32_t format;
        const char* destination;
        std::vector<LrxTransformInfo> parameters;
    };
    // Modes 2, 3 and 4 use the colour context that LibraryColorContext returns, as the reference
    // calls above do, so these jobs meet on the same library data. The 3x3 mode, a real matrix and
    // a plain YUV conversion run between them.
    const std::vector<Job> jobs = {
        {pfnc::BayerRG8, "BGR8", {Mode(2)}},
        {pfnc::BayerGB8, "RGBA32", {Mode(3)}},
        {pfnc::BayerGR8, "MONO16", {Mode(4)}},
        {pfnc::BayerBG8, "RGB8", {Mode(1)}},
        {pfnc::BayerRG12, "MONO8", {Matrix({1.2f, -0.1f, -0.1f, 0, 1, 0, -0.2f, 0, 1.3f})}},
        {pfnc::Yuv422, "BGR8", {}},
    };
    // The frame has 3072 pixels, 64 times those of the routing test, which gives the calls more
    // time to overlap.
    constexpr uint32_t w = 64, h = 48;
    // One shared source per job, read by every thread at once.
    std::vector<TestImage> sources;
    std::vector<Bytes> expected;
    for (const Job& job : jobs) {
        sources.push_back(FromFormat(job.format, w, h));
        FillPattern(sources.back().pixels, job.format);
        // The image now lives in the vector, so its record is pointed at the pixel buffer held
        // there and not at that of the temporary.
        sources.back().record.Data = sources.back().pixels.data();
        TestImage dst = FromName(job.destination, w, h);
        // Runs before any thread exists, so the expected pixels cannot suffer from the
        // interference the test looks for.
        ASSERT_EQ(Transform(sources.back(), dst, job.parameters), LrxErrorSuccess);
        expected.push_back(dst.pixels);
    }
    constexpr int kThreads = 4;
    constexpr int kRounds = 5;
    std::vector<std::thread> threads;
    // One counter per thread, all allocated beforehand. Each thread writes its own element and the
    // main thread reads them after the joins, so no lock or atomic is needed.
    std::vector<int> mismatches(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop variable moves on while the thread runs.
        // Everything else is captured by reference and has to outlive the threads, which the joins
        // below ensure.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                for (size_t j = 0; j < jobs.size(); ++j) {
                    // Each transform writes to an image of its own. A shared destination would
                    // make the threads disturb one another whatever the library does.
                    TestImage dst = FromName(jobs[j].destination, w, h);
                    TestImage& src = sources[j];
                    // The Yuv422 job has an empty list, so its count is 0 and there is no
                    // parameter to read behind the pointer.
                    const LrxErrorType rc =
                        LrxImageTransform(&src.record, &dst.record, jobs[j].parameters.data(),
                                          static_cast<uint32_t>(jobs[j].parameters.size()));
                    // A failed call and differing pixels count alike. The total is checked on the
                    // main thread, so the threads themselves make no test assertions.
                    if (rc != LrxErrorSuccess || dst.pixels != expected[j]) {
                        ++mismatches[t];
                    }
                }
            }
        });
    }
    // All threads have to be joined before the counters are read and before the vector goes out of
    // scope, since destroying a thread that is still joinable ends the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    }
}

// Loads the built library at run time and compares its results with the copy of the code linked
// into this test. EachPairReachesItsKernel ties that copy to the kernels, so the two tests
// together cover the exported function.
TEST(TransformDispatchTest, SharedLibraryExportConvertsLikeTheKernels)
{
    // RTLD_NOW resolves undefined functions at once, so a missing one fails here and not in the
    // middle of a conversion. RTLD_LOCAL keeps the library's symbols out of the lookup for objects
    // loaded later.
    void* library = dlopen(LRX_IMGTF_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using TransformFunction = LrxErrorType (*)(const LrxImage*, LrxImage*, const LrxTransformInfo*, uint32_t);
    // The lookup uses the plain name, so the export has to keep C linkage. The compiler cannot
    // check the cast: if the signature of LrxImageTransform changes, the alias above has to change
    // with it.
    const auto transform = reinterpret_cast<TransformFunction>(dlsym(library, "LrxImageTransform"));
    ASSERT_NE(transform, nullptr);
    TestImage src = FromFormat(pfnc::BayerGB8, kW, kH);
    FillPattern(src.pixels, 99);
    const LrxTransformInfo matrix = Matrix({1.5f, -0.25f, -0.25f, 0, 1, 0, -0.5f, 0, 1.5f});
    // No parameter, a debayer mode and a matrix take three different ways through the dispatch, so
    // each is exercised across the library boundary.
    for (const std::vector<LrxTransformInfo>& parameters :
         {std::vector<LrxTransformInfo>{}, std::vector<LrxTransformInfo>{Mode(3)},
          std::vector<LrxTransformInfo>{matrix}}) {
        TestImage viaLibrary = FromName("BGR8", kW, kH);
        TestImage inProcess = FromName("BGR8", kW, kH);
        // The records are built by this program and read by the loaded library, so a difference in
        // structure layout between the two would already show as a refused size or wrong pixels.
        ASSERT_EQ(transform(&src.record, &viaLibrary.record, parameters.empty() ? nullptr : parameters.data(),
                            static_cast<uint32_t>(parameters.size())),
                  LrxErrorSuccess);
        ASSERT_EQ(Transform(src, inProcess, parameters), LrxErrorSuccess);
        EXPECT_EQ(viaLibrary.pixels, inProcess.pixels);
    }
    // Comes after the last use of the function pointer, which may no longer be called once the
    // library is closed.
    dlclose(library);
}

} // namespace
