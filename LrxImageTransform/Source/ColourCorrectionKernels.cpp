/*
 * Demosaics Bayer images with a 2x2 window and applies a fixed-point 3x3 matrix to each pixel
 * before storing it. A source functor yields samples, Walk2x2With feeds them to a stage lambda,
 * and the stage corrects the pixel and writes it in the target format. Where the processor and the
 * matrix permit, a prefix functor first fills the leading windows of a row with vector code and
 * returns how many it did; the scalar stage continues from there. Both routes must therefore yield
 * identical pixels, or a seam would show inside the row.
 */
#include "ColourCorrectionKernels.h"

#include "Bayer2x2Walk.h"
#include "ByteOrder.h"
#include "ColourMatrixRows.h"
#include "VectorTargets.h"

#include <cstddef>
#include <algorithm>
#include <cstring>

namespace lrx::imgtf {

namespace {

// The 12-bit value of a 12Packed sample.
struct Packed12Source
{
    Packed12X16Source x16;
    // The inner source delivers the sample at 16-bit scale, with its 12 bits on top; shifting by 4
    // returns it to 0..4095.
    uint32_t operator()(size_t index) const { return x16(index) >> 4; }
};

template <bool BigEndian> struct WordSource
{
    const uint8_t* data;
    uint32_t shift;
    uint32_t operator()(size_t index) const
    {
        const uint8_t* p = data + index * 2;
        const uint32_t word = BigEndian ? LoadBe16(p) : LoadLe16(p);
        // The word is widened to 32 bits before the shift, and the mask drops what passes bit 15.
        // With shift 6, 0x03FF becomes 0xFFC0, and so does 0xFFFF, whose upper six bits are
        // discarded.
        return (word << shift) & 0xFFFFu;
    }
};

inline void PutWord(uint8_t* p, int32_t value)
{
    StoreLe16(p, static_cast<uint16_t>(value));
}

enum class Order { Rgb, Bgr };

template <Order O> inline void PutBytes(uint8_t* p, const CorrectedPixel& c)
{
    // The casts do not saturate, so the pixel must come from CorrectPixel with the limit 255, as
    // it does in the 8-bit stage.
    p[0] = static_cast<uint8_t>(O == Order::Rgb ? c.Red : c.Blue);
    p[1] = static_cast<uint8_t>(c.Green);
    p[2] = static_cast<uint8_t>(O == Order::Rgb ? c.Blue : c.Red);
}

template <Order O> inline void PutWords(uint8_t* p, const CorrectedPixel& c, uint32_t shift)
{
    // Six bytes are written whatever the pixel size, which leaves the fourth word of an 8-byte
    // pixel as the caller had it.
    PutWord(p, (O == Order::Rgb ? c.Red : c.Blue) >> shift);
    PutWord(p + 2, c.Green >> shift);
    PutWord(p + 4, (O == Order::Rgb ? c.Blue : c.Red) >> shift);
}

// The vector rows write the leading windows of each row when the processor
// and the matrix allow it (ColourMatrixRows.h); the walk does the rest.
struct Bayer8MatrixRows
{
    Rgb8RowLayout layout;
    const uint8_t* src;
    uint32_t width;
    uint32_t pattern;
    const FixedPointColorMatrix* m;
    size_t operator()(uint8_t* out, size_t y) const
    {
        // A window spans two rows, and dense rows put the lower one exactly `width` bytes further
        // on. `y` goes along because the Bayer phase depends on whether the row is even or odd.
        const uint8_t* top = src + y * width;
        return CorrectBayer8RowVector(layout, out, top, top + width, width, y, pattern, *m);
    }
};

// The same from the high bytes of 12Packed rows, gathered for a chunk of
// columns at a time into buffers on the stack (the kernels allocate nothing).
struct Packed12MatrixRows
{
    // The row buffers hold two bytes more than this: n windows read n + 1 columns, and Gather
    // needs an even count.
    static constexpr size_t kChunk = 512; // windows per chunk, a multiple of 16

    Rgb8RowLayout layout;
    const uint8_t* src;
    uint32_t width;
    uint32_t pattern;
    const FixedPointColorMatrix* m;

    // The high bytes of samples first .. first + count - 1 of row y, first and count even.
    void Gather(uint8_t* out, size_t y, size_t first, size_t count) const
    {
        // Two samples share three bytes, so a row takes width / 2 * 3 bytes and an even `first`
        // lands on a triple boundary: column 512 starts 768 bytes into the row. An odd `first`
        // would be rounded down to the previous pair.
        const uint8_t* triples = src + y * (width / 2) * 3 + first / 2 * 3;
        const size_t pairs = count / 2;
        // The vector helper returns the number of pairs it finished, and the loop resumes there.
        // Bytes 0 and 2 of a triple are the high bytes of its two samples; byte 1 is skipped.
        for (size_t p = Packed12HighBytesVector(out, triples, pairs); p < pairs; ++p) {
            out[2 * p] = triples[3 * p];
            out[2 * p + 1] = triples[3 * p + 2];
        }
    }
    size_t operator()(uint8_t* out, size_t y) const
    {
        uint8_t top[kChunk + 2], bottom[kChunk + 2];
        const size_t bytes = layout == Rgb8RowLayout::Bgr8 || layout == Rgb8RowLayout::Rgb8 ? 3 : 1;
        size_t done = 0;
        // Windows done .. done + windows - 1 read columns up to done + windows,
        // and an even width leaves the column after that inside the row.
        while (done + 17 <= width) {
            // Sixteen windows need 17 columns, hence the loop condition. For a width of 640 the
            // first chunk has 512 windows and the second 127 / 16 * 16 = 112; the loop then stops
            // at 624 and the scalar walk takes over.
            const size_t windows = std::min(kChunk, (width - 1 - done) / 16 * 16);
            Gather(top, y, done, windows + 2);
            Gather(bottom, y + 1, done, windows + 2);
            // The row function is given a width, so the chunk passes its windows plus the one
            // extra column they read. Chunks start at multiples of 16, which keeps the Bayer phase
            // the same as at column 0. Progress depends on the returned count: a result of 0 would
            // repeat the same chunk without end, so build this functor only after VectorMatrix8
            // has agreed.
            done += CorrectBayer8RowVector(layout, out + done * bytes, top, bottom,
                                           static_cast<uint32_t>(windows + 1), y, pattern, *m);
        }
        return done;
    }
};

bool VectorMatrix8(const FixedPointColorMatrix& m)
{
    // Gate for the 8-bit vector rows. The matrix test matters as much as the processor test,
    // because a matrix that does not fit must go through the scalar stage entirely.
    return HasSsse3() && MatrixFitsVectorRows8(m);
}

template <Order O, typename Source, typename Prefix>
void Bayer8BitToColour8(uint8_t* dst, const Source& source, uint32_t width, uint32_t height, uint32_t pattern,
                        const FixedPointColorMatrix& m, const Prefix& prefix)
{
    Walk2x2With<LastColumn::Copy>(
        dst, source, width, height, pattern,
        StageOf<3>([&m](uint8_t* p, uint32_t r, uint32_t g1, uint32_t g2, uint32_t b) {
            // The greens are added as 32-bit values before halving, so the sum cannot wrap; 100
            // and 103 average to 101.
            PutBytes<O>(p, CorrectPixel(m, r, (g1 + g2) >> 1, b, 255));
        }),
        prefix);
}

template <Order O>
void Bayer8ToColour8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t pattern,
                     const FixedPointColorMatrix& m)
{
    const Bytes8Source source{src};
    if (!VectorMatrix8(m))
        return Bayer8BitToColour8<O>(dst, source, width, height, pattern, m, NoPrefix());
    const Rgb8RowLayout layout = O == Order::Rgb ? Rgb8RowLayout::Rgb8 : Rgb8RowLayout::Bgr8;
    Bayer8BitToColour8<O>(dst, source, width, height, pattern, m, Bayer8MatrixRows{layout, src, width, pattern, &m});
}

template <bool Rec709>
void Bayer8ToMono8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t pattern,
                   const FixedPointColorMatrix& m)
{
    const auto stage = StageOf<1>([&m](uint8_t* p, uint32_t r, uint32_t g1, uint32_t g2, uint32_t b) {
        // Grey is computed from the corrected and clamped channels, not from the raw samples. The
        // weights add up to 256, so white gives 255 * 256 = 65280 and the shift by 8 returns 255;
        // the rounding term of 128 in the Rec.709 sum does not push it past 255.
        const CorrectedPixel c = CorrectPixel(m, r, (g1 + g2) >> 1, b, 255);
        *p = static_cast<uint8_t>((Rec709 ? LumaSum709(c) : LumaSum601(c)) >> 8);
    });
    if (!VectorMatrix8(m))
        return Walk2x2With<LastColumn::Copy>(dst, Bytes8Source{src}, width, height, pattern, stage);
    const Rgb8RowLayout layout = Rec709 ? Rgb8RowLayout::Mono8Rec709 : Rgb8RowLayout::Mono8;
    Walk2x2With<LastColumn::Copy>(dst, Bytes8Source{src}, width, height, pattern, stage,
                                  Bayer8MatrixRows{layout, src, width, pattern, &m});
}

// Targets of the 16-bit family.
template <bool Rec709, uint32_t Shift, uint32_t Bytes> struct MonoTarget
{
    static constexpr size_t kPixelBytes = Bytes;
    // This descriptor and Put state the same conversion twice, once for the vector rows and once
    // for the scalar stage. Change them together, otherwise the leading and trailing columns of a
    // row differ.
    static constexpr Words16Target kVector{true, Rec709, false, Shift, Bytes, 0};
    static void Put(uint8_t* p, const CorrectedPixel& c)
    {
        // With all channels at 65535 the Rec.601 sum is 16776960, which becomes 255, 1023, 4095 or
        // 65535 for a Shift of 16, 14, 12 or 8. Each result fits its target depth without another
        // clamp.
        const uint32_t y = (Rec709 ? LumaSum709(c) : LumaSum601(c)) >> Shift;
        if (Bytes == 1) {
            *p = static_cast<uint8_t>(y);
        } else {
            PutWord(p, static_cast<int32_t>(y));
        }
    }
};

template <Order O, uint32_t Shift, uint32_t Channels> struct ColourTarget
{
    // With four channels the pixel advances by 8 bytes although PutWords fills 6.
    static constexpr size_t kPixelBytes = Channels * 2;
    static constexpr Words16Target kVector{false, false, O == Order::Rgb, Shift, 2, Channels};
    static void Put(uint8_t* p, const CorrectedPixel& c) { PutWords<O>(p, c, Shift); }
};

// The vector rows of a 16-bit Bayer source (ColourMatrixRows.h) for the
// leading windows of each row.
struct Raw16MatrixRows
{
    Words16Target target;
    const uint8_t* src;
    uint32_t width;
    uint32_t pattern;
    Bayer16RowForm form;
    size_t windows; // of a row
    const FixedPointColorMatrix* m;

    size_t operator()(uint8_t* out, size_t y) const
    {
        // `y` is a size_t, so the byte offset is computed at that width and not in 32 bits.
        const uint8_t* top = src + 2 * y * width;
        return CorrectBayer16RowVector(target, out, top, top + 2 * size_t{width}, windows, y, pattern, form, *m);
    }
};

template <typename Target, bool BigEndian, LastColumn Last>
void Raw16Correct(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t pattern,
                  const FixedPointColorMatrix& m, uint32_t upShift, uint32_t downShift)
{
    const auto stage =
        StageOf<Target::kPixelBytes>([&m, downShift](uint8_t* p, uint32_t r, uint32_t g1, uint32_t g2, uint32_t b) {
            // The greens are summed at full scale and shifted once, which loses less than shifting
            // each first: with downShift 4, greens 24 and 40 give 64 >> 5 = 2, whereas separate
            // shifts would give (1 + 2) >> 1 = 1.
            Target::Put(p, CorrectPixel(m, r >> downShift, (g1 + g2) >> (downShift + 1), b >> downShift, 65535));
        });
    const WordSource<BigEndian> source{src, upShift};
    if (!HasSse41() || !MatrixFitsVectorRows16(m))
        return Walk2x2With<Last>(dst, source, width, height, pattern, stage);
    // Columns filled by copying get no window: one at the right edge normally, two with
    // CopyLastTwo. The subtraction is unsigned, so width must be at least 2.
    const size_t windows = width - (Last == LastColumn::CopyLastTwo ? 2 : 1);
    Walk2x2With<Last>(dst, source, width, height, pattern, stage,
                      Raw16MatrixRows{Target::kVector, src, width, pattern, {BigEndian, upShift, downShift}, windows, &m});
}

template <typename Target>
void Raw16Correct(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t pattern,
                  const FixedPointColorMatrix& m, Raw16Decoding decoding)
{
    // The run-time byte order selects a template instance here, so the inner loops carry no branch
    // for it. These targets pass a downShift of 0 and correct at full 16-bit scale.
    if (decoding.BigEndian) {
        Raw16Correct<Target, true, LastColumn::Copy>(dst, src, width, height, pattern, m, decoding.Shift, 0);
    } else {
        Raw16Correct<Target, false, LastColumn::Copy>(dst, src, width, height, pattern, m, decoding.Shift, 0);
    }
}

using Bgr16Target = ColourTarget<Order::Bgr, 0, 3>;

} // namespace

void ApplyColorCorrectionMatrixRaw8ToRgb8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                                          uint32_t pattern, const FixedPointColorMatrix& matrix)
{
    Bayer8ToColour8<Order::Rgb>(dst, src, width, height, pattern, matrix);
}

void DebayerRaw8ToBgr8Matrix_2x2(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                                 uint32_t pattern, const FixedPointColorMatrix& matrix)
{
    Bayer8ToColour8<Order::Bgr>(dst, src, width, height, pattern, matrix);
}

void DebayerRaw8ToMono8Matrix_2x2(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                                  uint32_t pattern, const FixedPointColorMatrix& matrix)
{
    Bayer8ToMono8<false>(dst, src, width, height, pattern, matrix);
}

void DebayerRaw8ToMono8Rec709Matrix_2x2(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                                        uint32_t pattern, const FixedPointColorMatrix& matrix)
{
    Bayer8ToMono8<true>(dst, src, width, height, pattern, matrix);
}

void ApplyColorCorrectionMatrixRaw12PackedToBgr8(uint8_t* dst, const uint8_t* src, uint32_t width,
                                                 uint32_t height, uint32_t pattern,
                                                 const FixedPointColorMatrix& matrix)
{
    const Packed12HighByteSource source{src};
    if (!VectorMatrix8(matrix))
        return Bayer8BitToColour8<Order::Bgr>(dst, source, width, height, pattern, matrix, NoPrefix());
    Bayer8BitToColour8<Order::Bgr>(dst, source, width, height, pattern, matrix,
                                   Packed12MatrixRows{Rgb8RowLayout::Bgr8, src, width, pattern, &matrix});
}

void DebayerRaw12PackedToBgr16Matrix_2x2(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                                         uint32_t pattern, const FixedPointColorMatrix& matrix)
{
    Walk2x2With<LastColumn::Copy>(
        dst, Packed12Source{{src}}, width, height, pattern,
        StageOf<6>([&matrix](uint8_t* p, uint32_t r, uint32_t g1, uint32_t g2, uint32_t b) {
            // The limit is 65535 and not 4095, so a matrix that doubles a channel turns 3000 into
            // 6000 in the output.
            PutWords<Order::Bgr>(p, CorrectPixel(matrix, r, (g1 + g2) >> 1, b, 65535), 0);
        }));
}

void DebayerRaw16ToBgr16Matrix_2x2(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                                   uint32_t pattern, const FixedPointColorMatrix& matrix,
                                   Raw16Decoding decoding, uint32_t downShift)
{
    if (decoding.BigEndian) {
        // Shifting up and down again cancels out for bottom-aligned words: 12-bit 0x0ABC becomes
        // 0xABC0 and then 0x0ABC. Top-aligned words have a Shift of 0 and are only moved down.
        Raw16Correct<Bgr16Target, true, LastColumn::CopyLastTwo>(dst, src, width, height, pattern, matrix,
                                                                  decoding.Shift, downShift);
    } else {
        Raw16Correct<Bgr16Target, false, LastColumn::CopyLastTwo>(dst, src, width, height, pattern, matrix,
                                                                   decoding.Shift, downShift);
    }
}

void DebayerRaw16BigEndianToBgr16Matrix_2x2(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height,
                                            uint32_t pattern, int32_t shift,
                                            const FixedPointColorMatrix& matrix)
{
    // `shift` must not be negative: the cast would turn it into a huge shift count, which is
    // undefined behaviour.
    Raw16Correct<Bgr16Target, true, LastColumn::CopyLastTwo>(dst, src, width, height, pattern, matrix, 0,
                                                              static_cast<uint32_t>(shift));
}

// The target is taken as variadic arguments because the preprocessor splits at the commas inside
// MonoTarget<false, 16, 1>; __VA_ARGS__ joins the pieces again. The default for `decoding` belongs
// to the header declaration and must not be repeated here.
#define LRX_DEFINE_RAW16_MATRIX_KERNEL(name, ...)                                                            \
    void name(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t pattern,           \
              const FixedPointColorMatrix& matrix, Raw16Decoding decoding)                                   \
    {                                                                                                        \
        Raw16Correct<__VA_ARGS__>(dst, src, width, height, pattern, matrix, decoding);                       \
    }
// The second template argument is the right shift from the luminance sum (mono) or from a 16-bit
// channel (colour); the third is bytes per pixel for mono but channels per pixel for colour.
LRX_DEFINE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToMono8, MonoTarget<false, 16, 1>)
LRX_DEFINE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToMono8Rec709, MonoTarget<true, 16, 1>)
LRX_DEFINE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToMono10, MonoTarget<false, 14, 2>)
LRX_DEFINE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToMono10Rec709, MonoTarget<true, 14, 2>)
LRX_DEFINE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToMono12, MonoTarget<false, 12, 2>)
LRX_DEFINE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToMono12Rec709, MonoTarget<true, 12, 2>)
LRX_DEFINE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToMono16, MonoTarget<false, 8, 2>)
LRX_DEFINE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToMono16Rec709, MonoTarget<true, 8, 2>)
LRX_DEFINE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToRgb10, ColourTarget<Order::Rgb, 6, 3>)
LRX_DEFINE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToBgr10, ColourTarget<Order::Bgr, 6, 3>)
LRX_DEFINE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToRgb12, ColourTarget<Order::Rgb, 4, 3>)
LRX_DEFINE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToBgr12, ColourTarget<Order::Bgr, 4, 3>)
LRX_DEFINE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToRgba10, ColourTarget<Order::Rgb, 6, 4>)
LRX_DEFINE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToBgra10, ColourTarget<Order::Bgr, 6, 4>)
LRX_DEFINE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToRgba12, ColourTarget<Order::Rgb, 4, 4>)
LRX_DEFINE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToBgra12, ColourTarget<Order::Bgr, 4, 4>)
LRX_DEFINE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToRgba16, ColourTarget<Order::Rgb, 0, 4>)
LRX_DEFINE_RAW16_MATRIX_KERNEL(ApplyColorCorrectionMatrixRaw16ToBgra16, ColourTarget<Order::Bgr, 0, 4>)
#undef LRX_DEFINE_RAW16_MATRIX_KERNEL

} // namespace lrx::imgtf
