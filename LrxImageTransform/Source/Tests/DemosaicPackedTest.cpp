// Demosaicing of packed Bayer images (10p, 12p, 12Packed) and the 10-bit
// sample reader. The images are made by bit packers written here, and the
// results are checked against the 16-bit word path on the same samples.
#include "BayerLayout.h"
#include "Demosaic10Packed2x2.h"
#include "Demosaic12Packed2x2.h"
#include "Demosaic12p2x2.h"
#include "Demosaic16Bit2x2.h"
#include "Demosaic8Bit2x2.h"
#include "DemosaicTestSupport.h"
#include "PackedSampleReader.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>

using namespace lrx::imgtf;
using namespace imgtf_test;

namespace {

// LSB-first bit stream: sample i in bits i * bits .. i * bits + bits - 1.
std::vector<uint8_t> PackLsbFirst(const std::vector<uint32_t>& values, unsigned bits)
{
    // Rounded up to whole bytes: one 10-bit sample takes 2 bytes, four take exactly 5.
    std::vector<uint8_t> bytes((values.size() * bits + 7) / 8, 0);
    // The position runs on from sample to sample without alignment. At 10 bits, sample 1 starts at
    // bit 10, which is bit 2 of byte 1.
    size_t bit = 0;
    for (uint32_t v : values)
        for (unsigned b = 0; b < bits; ++b, ++bit)
            if ((v >> b) & 1u)
                bytes[bit / 8] |= uint8_t(1u << (bit % 8));
    return bytes;
}

// 12Packed: per pair, byte 0 the even sample's bits 11..4, byte 1 both low
// nibbles (even in bits 3..0), byte 2 the odd sample's bits 11..4.
std::vector<uint8_t> Pack12Packed(const std::vector<uint32_t>& values)
{
    std::vector<uint8_t> bytes;
    // Samples are taken in pairs and values[i + 1] is read unchecked, so the count must be even.
    // The pair 0xABD, 0xEFC becomes AB CD EF: the middle byte has D in its low half and C in its
    // high half.
    for (size_t i = 0; i < values.size(); i += 2) {
        bytes.push_back(uint8_t(values[i] >> 4));
        bytes.push_back(uint8_t((values[i] & 0xF) | (values[i + 1] & 0xF) << 4));
        bytes.push_back(uint8_t(values[i + 1] >> 4));
    }
    return bytes;
}

std::vector<uint8_t> LittleEndianWords(const std::vector<uint32_t>& values)
{
    // Written byte by byte, so the result doesn't depend on the byte order of the host.
    std::vector<uint8_t> bytes;
    for (uint32_t v : values)
        bytes.push_back(uint8_t(v)), bytes.push_back(uint8_t(v >> 8));
    return bytes;
}

using Entry = LrxErrorType (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

struct Packing
{
    const char* name;
    Entry entry;
    unsigned bits;
    // A std::function lets the table hold both the lambdas, which bind a bit count, and the plain
    // function Pack12Packed.
    std::function<std::vector<uint8_t>(const std::vector<uint32_t>&)> pack;
};

// 10p and 12p are the same bit stream at different depths and share a packer; 12Packed orders its
// bits differently and needs its own.
const Packing kPackings[] = {
    {"10p", DebayerRaw10Packed_2x2, 10, [](const auto& v) { return PackLsbFirst(v, 10); }},
    {"12p", DebayerRaw12p_2x2, 12, [](const auto& v) { return PackLsbFirst(v, 12); }},
    {"12Packed", DebayerRaw12Packed_2x2, 12, Pack12Packed},
};

constexpr uint8_t kPrefill = 0x3C;

// What code `code` must hold, pixel by pixel, given the 16-bit path's BGR16
// image of the same samples (B, G, R words at full 16-bit scale) and, for the
// 12Packed 8-bit targets, the 8-bit path's output of the samples' top bytes.
std::vector<uint8_t> Expected(uint32_t code, const std::vector<uint8_t>& bgr16, size_t pixels)
{
    std::vector<uint8_t> out;
    // Appends the low 16 bits, low byte first, which is the layout that WordAt results are
    // compared in throughout this function.
    auto word = [&](uint32_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
    for (size_t p = 0; p < pixels; ++p) {
        const uint32_t b = WordAt(bgr16.data(), 3 * p), g = WordAt(bgr16.data(), 3 * p + 1),
                       r = WordAt(bgr16.data(), 3 * p + 2);
        // Each set of weights sums to 256, so with 16-bit inputs the sums stay within 32 bits and
        // carry 8 extra bits. That is why the 8-bit targets below shift by 16: 8 for the weights
        // and 8 for the scale.
        const uint32_t y601 = 77 * r + 150 * g + 29 * b, y709 = 54 * r + 184 * g + 18 * b + 128;
        switch (code) {
        case 0:
            out.push_back(uint8_t(y601 >> 16));
            break;
        case 5:
            out.push_back(uint8_t(y709 >> 16));
            break;
        case 1:
        case 2:
        case 3:
        case 4: {
            // Codes 1 and 2 are blue first, 3 and 4 red first. The fourth byte of codes 2 and 4 is
            // expected to keep the prefill, since the kernels leave alpha alone.
            const bool rgb = code >= 3;
            out.push_back(uint8_t((rgb ? r : b) >> 8));
            out.push_back(uint8_t(g >> 8));
            out.push_back(uint8_t((rgb ? b : r) >> 8));
            if (code == 2 || code == 4)
                out.push_back(kPrefill);
            break;
        }
        case 11:
        case 13:
            // Removes the 8 weight bits plus the left alignment of the samples, 6 bits for 10-bit
            // data and 4 for 12-bit. Full-scale 10-bit white is 65472 * 256 >> 14 = 1023.
            word(y601 >> (code == 11 ? 14 : 12));
            break;
        case 12:
        case 14:
            word(y709 >> (code == 12 ? 14 : 12));
            break;
        default: {
            // 10- or 12-bit colour: 17 20 24 27 (10), 18 21 25 28 (12).
            const unsigned s = (code == 17 || code == 20 || code == 24 || code == 27) ? 6 : 4;
            // Codes from 24 up are red first. The four alpha codes carry a fourth 16-bit word,
            // expected to be two untouched prefill bytes.
            const bool rgb = code >= 24, alpha = code == 20 || code == 21 || code == 27 || code == 28;
            word((rgb ? r : b) >> s);
            word(g >> s);
            word((rgb ? b : r) >> s);
            if (alpha)
                out.push_back(kPrefill), out.push_back(kPrefill);
        }
        }
    }
    return out;
}

size_t BytesOf(uint32_t code)
{
    // Must agree with what Expected appends per pixel, or the buffer comparison fails on length.
    // The default covers three 16-bit words, as in codes 17, 18, 24 and 25.
    switch (code) {
    case 0:
    case 5:
        return 1;
    case 1:
    case 3:
        return 3;
    case 2:
    case 4:
        return 4;
    case 11:
    case 12:
    case 13:
    case 14:
        return 2;
    case 20:
    case 21:
    case 27:
    case 28:
        return 8;
    default:
        return 6;
    }
}

std::vector<uint32_t> CodesOf(const Packing& p)
{
    // The low codes 0 to 5 are 8-bit targets common to the three packings. The rest depend on
    // depth, because a 10-bit source is refused for 12-bit colour and the reverse.
    if (p.bits == 10)
        return {0, 1, 2, 3, 4, 5, 11, 12, 17, 20, 24, 27};
    return {0, 1, 2, 3, 4, 5, 13, 14, 18, 21, 25, 28};
}

using Kernel8 = void (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);

// The 12Packed 8-bit targets take the top byte of each sample and compute
// the last column again, as the 8-bit kernels do.
Kernel8 EightBitTwin(uint32_t code)
{
    // The position is the destination code, so the order matters, and only codes 0 to 5 may be
    // passed.
    const Kernel8 kTwins[] = {DebayerRaw8ToMono8_2x2, DebayerRaw8ToBgr8_2x2,  DebayerRaw8ToBgra8_2x2,
                              DebayerRaw8ToRgb8_2x2,  DebayerRaw8ToRgba8_2x2, DebayerRaw8ToMono8Rec709_2x2};
    return kTwins[code];
}

} // namespace

TEST(DemosaicPacked, EveryTargetMatchesTheWordPathOnEveryLayoutAndSize)
{
    for (const Packing& p : kPackings)
        for (uint32_t word : kBayerWords)
            for (uint32_t size : kSizes) {
                const size_t pixels = size_t(size) * size;
                const auto values = RandomSamples(pixels, p.bits, size * 13 + word + p.bits);
                const auto packed = p.pack(values);
                // Confirms that the packer left no partial byte. With 10 bits this needs a
                // multiple of four pixels, which any even square size provides.
                ASSERT_EQ(packed.size(), pixels * p.bits / 8);
                const uint32_t k = KernelPatternFromBayerWord(word);
                std::vector<uint8_t> bgr16(pixels * 6);
                // The shift 16 - p.bits is 6 or 4 and puts the samples at the top of the 16-bit
                // scale; Expected removes the same amount for its 10- and 12-bit outputs.
                ASSERT_TRUE(DebayerRaw16ToBgr16_2x2(bgr16.data(), LittleEndianWords(values).data(), size,
                                                    size, k, 0, 16 - p.bits));
                std::vector<uint8_t> topBytes(pixels);
                // Dropping the low bits here, before any averaging, is what the 12Packed 8-bit
                // targets do. The other packings compute this too but don't use it.
                for (size_t i = 0; i < pixels; ++i)
                    topBytes[i] = uint8_t(values[i] >> (p.bits - 8));
                for (uint32_t code : CodesOf(p)) {
                    SCOPED_TRACE(std::string(p.name) + " word " + std::to_string(word) + " size " +
                                 std::to_string(size) + " code " + std::to_string(code));
                    GuardedBuffer src(packed.size());
                    std::copy(packed.begin(), packed.end(), src.data());
                    GuardedBuffer dst(pixels * BytesOf(code), kPrefill);
                    ASSERT_EQ(p.entry(dst.data(), src.data(), size, size, code, word, p.bits),
                              LrxErrorSuccess);
                    ASSERT_TRUE(src.CanariesIntact());
                    ASSERT_TRUE(dst.CanariesIntact());
                    // The word path can't serve as reference here because the low bits are lost
                    // before the greens are averaged. Greens 0x01F and 0x001 average to 0x010, top
                    // byte 1, but their top bytes 1 and 0 average to 0.
                    if (p.entry == DebayerRaw12Packed_2x2 && code <= 5) {
                        // Prefilled like dst, so alpha bytes that both kernels leave alone compare
                        // equal.
                        std::vector<uint8_t> twin(pixels * BytesOf(code), kPrefill);
                        EightBitTwin(code)(twin.data(), topBytes.data(), size, size, k);
                        ASSERT_EQ(dst.bytes(), twin);
                    } else {
                        ASSERT_EQ(dst.bytes(), Expected(code, bgr16, pixels));
                    }
                }
            }
}

TEST(DemosaicPacked, RefusesBeforeWriting)
{
    struct Case
    {
        Entry entry;
        uint32_t width, height, code, word, usedBits;
        LrxErrorType result;
    };
    // Bad sizes and words give LrxErrorInvalidParameter, unsupported destinations
    // LrxErrorNotImplemented. No row breaks both rules, so their precedence isn't fixed here. The
    // used bits matter for some targets only: 12p to code 18 is refused at 10 bits, while code 13
    // is accepted.
    const Case kCases[] = {
        {DebayerRaw12p_2x2, 6, 3, 1, 0, 12, LrxErrorInvalidParameter},
        {DebayerRaw12p_2x2, 5, 4, 1, 0, 12, LrxErrorInvalidParameter},
        {DebayerRaw12p_2x2, 6, 4, 1, 4, 12, LrxErrorInvalidParameter},
        {DebayerRaw12p_2x2, 6, 4, 1, 255, 12, LrxErrorInvalidParameter},
        {DebayerRaw12p_2x2, 0, 4, 1, 0, 12, LrxErrorInvalidParameter},
        {DebayerRaw12p_2x2, 1, 1, 1, 0, 12, LrxErrorInvalidParameter},
        {DebayerRaw12p_2x2, 6, 4, 6, 0, 12, LrxErrorNotImplemented},
        {DebayerRaw12p_2x2, 6, 4, 7, 0, 12, LrxErrorNotImplemented},
        {DebayerRaw12p_2x2, 6, 4, 17, 0, 12, LrxErrorNotImplemented},
        {DebayerRaw12p_2x2, 6, 4, 18, 0, 10, LrxErrorNotImplemented},
        {DebayerRaw12p_2x2, 6, 4, 13, 0, 10, LrxErrorSuccess},
        {DebayerRaw12Packed_2x2, 6, 4, 25, 0, 10, LrxErrorNotImplemented},
        {DebayerRaw12Packed_2x2, 6, 4, 14, 0, 10, LrxErrorSuccess},
        {DebayerRaw12Packed_2x2, 6, 4, 9, 0, 12, LrxErrorNotImplemented},
        {DebayerRaw12Packed_2x2, 2, 2, 6, 3, 12, LrxErrorNotImplemented},
        {DebayerRaw12Packed_2x2, 2, 1, 0, 3, 12, LrxErrorInvalidParameter},
        {DebayerRaw12Packed_2x2, 2, 2, 0, 5, 12, LrxErrorInvalidParameter},
        {DebayerRaw10Packed_2x2, 6, 4, 13, 0, 10, LrxErrorNotImplemented},
        {DebayerRaw10Packed_2x2, 6, 4, 6, 0, 10, LrxErrorNotImplemented},
        {DebayerRaw10Packed_2x2, 6, 4, 17, 0, 12, LrxErrorNotImplemented},
        {DebayerRaw10Packed_2x2, 6, 4, 11, 0, 12, LrxErrorSuccess},
        {DebayerRaw10Packed_2x2, 3, 4, 0, 0, 10, LrxErrorInvalidParameter},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " code " +
                     std::to_string(c.code) + " word " + std::to_string(c.word) + " used " +
                     std::to_string(c.usedBits));
        // Room for the largest accepted call: 6 * 4 samples at 12 bits take 36 source bytes, and 8
        // bytes is the widest pixel.
        GuardedBuffer src(64, 0x77), dst(6 * 4 * 8, kPrefill);
        EXPECT_EQ(c.entry(dst.data(), src.data(), c.width, c.height, c.code, c.word, c.usedBits), c.result);
        EXPECT_TRUE(dst.CanariesIntact());
        // Accepted calls do write, so the untouched prefill is required of the refused ones alone.
        if (c.result != LrxErrorSuccess) {
            EXPECT_EQ(dst.bytes(), std::vector<uint8_t>(dst.size(), kPrefill));
        }
    }
    // One byte is too small for a 2x2 image, which is fine as long as the null pointer is refused
    // before either buffer is used.
    uint8_t byte = 0;
    for (const Packing& p : kPackings) {
        EXPECT_EQ(p.entry(nullptr, &byte, 2, 2, 0, 0, p.bits), LrxErrorInvalidParameter);
        EXPECT_EQ(p.entry(&byte, nullptr, 2, 2, 0, 0, p.bits), LrxErrorInvalidParameter);
    }
}

TEST(DemosaicPacked, TwelvePackedEightBitTargetsReadOnlyTheOuterBytes)
{
    // One triple AB CD EF per row: samples 0xABD and 0xEFC; the 8-bit targets
    // see 0xAB and 0xEF whatever byte 1 holds. Width 2: row 1 starts at byte 3.
    uint8_t src[6] = {0xAB, 0xCD, 0xEF, 0x10, 0x00, 0x20}; // R G / G B
    uint8_t rgb[12], again[12];
    ASSERT_EQ(DebayerRaw12Packed_2x2(rgb, src, 2, 2, 3, 0, 12), LrxErrorSuccess);
    // Only the middle byte of each row's triple changes, that is the low nibbles of the samples,
    // so the second output must equal the first.
    src[1] = 0x00, src[4] = 0xFF;
    ASSERT_EQ(DebayerRaw12Packed_2x2(again, src, 2, 2, 3, 0, 12), LrxErrorSuccess);
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 12), std::vector<uint8_t>(again, again + 12));
    EXPECT_EQ(rgb[0], 0xAB);
    // The two greens are 0xEF and 0x10: 239 + 16 = 255, halved and truncated to 127.
    EXPECT_EQ(rgb[1], (0xEF + 0x10) >> 1);
    EXPECT_EQ(rgb[2], 0x20);
}

TEST(PackedSampleReader, ReadsEachSampleOfTheBitStream)
{
    struct Case
    {
        uint8_t bytes[5];
        uint16_t samples[4];
    };
    // Results are the 10-bit value shifted left by 6, so a lone 1 reads as 64 and all ones as 1023
    // * 64 = 65472. In the third row bit 2 of byte 1 is stream bit 10, the lowest of sample 1; in
    // the last, bit 39 is the highest of sample 3.
    const Case kCases[] = {
        {{0x01, 0, 0, 0, 0}, {64, 0, 0, 0}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {65472, 65472, 65472, 65472}},
        {{0x00, 0x04, 0, 0, 0}, {0, 64, 0, 0}},
        {{0, 0, 0, 0, 0x80}, {0, 0, 0, 512 * 64}},
    };
    for (const Case& c : kCases) {
        GuardedBuffer image(5); // the last sample is read without touching byte 5
        std::copy(c.bytes, c.bytes + 5, image.data());
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(UnpackRaw10Sample(PackedSampleRef{image.data(), i, 4}), c.samples[i]) << i;
        EXPECT_TRUE(image.CanariesIntact());
    }
    // Each group of four starts on a byte boundary: sample 4 is bits 0..9 of bytes 5 and 6.
    const auto values = RandomSamples(12, 10, 9);
    const auto packed = PackLsbFirst(values, 10);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(UnpackRaw10Sample(PackedSampleRef{packed.data(), i, values.size()}), values[i] << 6) << i;
}

TEST(PackedSampleReader, OffsetsDoNotWrapForLargeIndexes)
{
    // Index 2^32 / 10 + 4 would wrap a 32-bit byte offset. The image is a
    // lazily backed mapping, so only the page the reader touches is real.
    const size_t index = (size_t(1) << 32) / 10 + 4;
    const size_t offset = index * 10 / 8;
    // The extra 4096 bytes keep image[offset + 1] inside the mapping.
    const size_t length = offset + 4096;
    void* mapping =
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    uint8_t* image = static_cast<uint8_t*>(mapping);
    // Ten bits per sample move the start by 2 bits within a byte each time, repeating after four
    // samples. Here index & 3 is 1, so the sample starts at bit 2.
    const unsigned at = 2 * (index & 3u);
    // The sample is split as the stream stores it: its low 8 - at bits go here and the remainder
    // into the next byte. For at = 2 that gives 0xA8 and 0.
    image[offset] = uint8_t(0x2A << at);
    image[offset + 1] = uint8_t(0x2A >> (8 - at));
    EXPECT_EQ(UnpackRaw10Sample(PackedSampleRef{image, index, index + 1}), 0x2A << 6);
    // Reached even when the check above fails, because EXPECT_EQ doesn't leave the test, so the
    // mapping is released either way.
    munmap(mapping, length);
}
