// The hand-written rows of the 8-bit RGB family converters and of the Mono16
// depth kernels against the plain loops, byte for byte, at every capped
// vector level: pixel counts around each vector step (8, 16 and 32), sources
// at several offsets from an aligned address and ending exactly where the call
// stops reading, and sources giving the largest and smallest weighted sums.
#include "DestinationCode.h"
#include "MonoDepthConversion.h"
#include "PixelConverters.h"
#include "VectorPathsSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace lrx::imgtf;
using namespace lrx::imgtf::test;

namespace {

using Converter = LrxErrorType (*)(uint8_t*, const uint8_t*, size_t, uint32_t);

const size_t kPixelCounts[] = {1, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 39, 40, 41, 63, 64, 65, 71, 100, 257};

struct Source
{
    const char* name;
    Converter convert;
    size_t bytes;
};

const Source kRgbFamily[] = {{"RGB8", ConvertRgb8, 3},
                             {"BGR8", ConvertBgr8, 3},
                             {"RGBA8", ConvertRgba8, 4},
                             {"BGRA8", ConvertBgra8, 4}};

// Codes 0..5: Mono8, BGR8, BGRA8, RGB8, RGBA8, Mono8 Rec.709.
const size_t kTargetBytes[] = {1, 3, 4, 3, 4, 1};

// Source bytes of a case: random, or one pixel pattern repeated.
enum class Fill { Random, AllOnes, Zeros, GreenOnly, RedBlueOnly };

// `bytes` source bytes starting `offset` bytes past an aligned address, the
// buffer ending with them.
std::vector<uint8_t> SourceBytes(size_t bytes, size_t offset, Fill fill, size_t pixelBytes, uint32_t seed)
{
    std::vector<uint8_t> storage(offset + bytes);
    const std::vector<uint8_t> random = RandomBytes(bytes, seed).Bytes();
    for (size_t i = 0; i < bytes; ++i) {
        const size_t channel = i % pixelBytes;
        uint8_t b = 0;
        switch (fill) {
        case Fill::Random:
            b = random[i];
            break;
        case Fill::AllOnes:
            b = 0xFF;
            break;
        case Fill::Zeros:
            break;
        case Fill::GreenOnly:
            b = channel == 1 ? 0xFF : 0;
            break;
        case Fill::RedBlueOnly:
            b = channel == 0 || channel == 2 ? 0xFF : 0;
            break;
        }
        storage[offset + i] = b;
    }
    return storage;
}

void ExpectConverterEqualsPlain(const Source& source, uint32_t code, size_t pixels, Fill fill, size_t offset)
{
    const auto src = SourceBytes(pixels * source.bytes, offset, fill, source.bytes, uint32_t(pixels + code));
    ExpectVectorEqualsPlain(
        pixels * kTargetBytes[code],
        [&](uint8_t* dst) {
            ASSERT_EQ(source.convert(dst, src.data() + offset, pixels, code), LrxErrorSuccess);
        },
        std::string(source.name) + " code " + std::to_string(code) + " pixels " + std::to_string(pixels) +
            " fill " + std::to_string(int(fill)) + " offset " + std::to_string(offset));
}

TEST(VectorPaths, RgbFamilyConvertersEqualThePlainLoop)
{
    const Fill fills[] = {Fill::AllOnes, Fill::Zeros, Fill::GreenOnly, Fill::RedBlueOnly};
    for (const Source& source : kRgbFamily)
        for (uint32_t code = 0; code < 6; ++code)
            for (const size_t pixels : kPixelCounts) {
                for (const size_t offset : {size_t{0}, size_t{1}, size_t{3}})
                    ExpectConverterEqualsPlain(source, code, pixels, Fill::Random, offset);
                for (const Fill fill : fills)
                    ExpectConverterEqualsPlain(source, code, pixels, fill, 1);
            }
}

TEST(VectorPaths, MonoDepthGreyKernelsEqualThePlainLoop)
{
    using Kernel = bool (*)(uint8_t*, const uint8_t*, size_t, uint32_t);
    const struct
    {
        const char* name;
        Kernel kernel;
    } kernels[] = {{"little-endian", ConvertMono16LittleEndianToMono8},
                   {"big-endian", ConvertMono16BigEndianToMono8},
                   {"little-endian Rec.709", ConvertMono16LittleEndianToMono8Rec709},
                   {"big-endian Rec.709", ConvertMono16BigEndianToMono8Rec709}};
    for (const auto& k : kernels)
        for (const uint32_t shift : {0u, 1u, 2u, 3u, 4u, 6u})
            for (const size_t pixels : kPixelCounts) {
                const auto src = SourceBytes(2 * pixels, 1, Fill::Random, 2, uint32_t(pixels + shift));
                ExpectVectorEqualsPlain(
                    pixels, [&](uint8_t* dst) { ASSERT_TRUE(k.kernel(dst, src.data() + 1, pixels, shift)); },
                    std::string(k.name) + " shift " + std::to_string(shift) + " pixels " +
                        std::to_string(pixels));
            }
}

// Grey targets are smaller than their sources, so converting in place gives
// what converting into another buffer gives.
TEST(VectorPaths, GreyTargetsInPlaceEqualTheSeparateBuffer)
{
    const Source sources[] = {kRgbFamily[0], kRgbFamily[3], {"Mono16", ConvertMono16, 2}};
    for (const Source& source : sources)
        for (const uint32_t code : {kDestMono8, kDestMono8Rec709})
            for (const size_t pixels : {size_t{33}, size_t{100}, size_t{257}}) {
                const auto src =
                    SourceBytes(pixels * source.bytes, 0, Fill::Random, source.bytes, uint32_t(pixels));
                std::vector<uint8_t> separate(pixels);
                ASSERT_EQ(source.convert(separate.data(), src.data(), pixels, code), LrxErrorSuccess);
                std::vector<uint8_t> image = src;
                ASSERT_EQ(source.convert(image.data(), image.data(), pixels, code), LrxErrorSuccess);
                EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + long(pixels)), separate)
                    << source.name << " code " << code << " pixels " << pixels;
            }
}

} // namespace
