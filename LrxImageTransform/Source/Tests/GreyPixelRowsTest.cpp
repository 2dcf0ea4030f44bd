// Mono samples of every depth and packing to grey bytes and grey four-byte
// pixels: the vector rows against the plain sinks, fourth bytes kept included.
#include "DestinationCode.h"
#include "PixelConverters.h"
#include "VectorPathsSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace lrx::imgtf;
using namespace lrx::imgtf::test;

namespace {

struct MonoSource
{
    const char* name;
    LrxErrorType (*convert)(uint8_t*, const uint8_t*, size_t, uint32_t);
    size_t bitsPerPixel;
    bool evenCounts; // two 12-bit samples share a byte: whole groups only
};

TEST(VectorPaths, MonoSamplesToGreyPixelsEqualThePlainSinks)
{
    const MonoSource sources[] = {
        {"Mono10", ConvertMono10, 16, false},
        {"Mono12", ConvertMono12, 16, false},
        {"Mono14", ConvertMono14, 16, false},
        {"Mono16", ConvertMono16, 16, false},
        {"Mono12Packed", ConvertMono12Packed, 12, true},
        {"Mono12p", ConvertMono12p, 12, true},
        {"Mono10p", ConvertMono10p, 10, false},
    };
    // Remainders of the 8-, 16- and 32-pixel steps, a packed group cut short,
    // and more than one chunk of the packed formats' unpacking.
    const size_t counts[] = {1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 49, 1001, 8192 + 13};
    for (const MonoSource& source : sources) {
        for (const uint32_t code : {kDestMono8, kDestMono8Rec709, kDestBgra8, kDestRgba8}) {
            for (size_t count : counts) {
                count += source.evenCounts ? count % 2 : 0;
                const size_t srcBytes = (count * source.bitsPerPixel + 7) / 8;
                Unaligned src = RandomBytes(srcBytes, static_cast<uint32_t>(count));
                ExpectVectorEqualsPlain(
                    DestinationBytesPerPixel(code) * count,
                    [&](uint8_t* dst) { ASSERT_EQ(LrxErrorSuccess, source.convert(dst, src.data(), count, code)); },
                    std::string(source.name) + " to code " + std::to_string(code) + ", " + std::to_string(count) +
                        " pixels");
            }
        }
    }
}

} // namespace
