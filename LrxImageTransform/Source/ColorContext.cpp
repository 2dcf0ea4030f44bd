/*
 * Builds both chroma tables at compile time, checks them against the per-pixel chroma terms and
 * exposes them through references. The UYVY conversions of the context forward to the free
 * converters or, for 16-bit mono, instantiate the group converter here. None of them reads the hue
 * angle or saturation, so those two settings have no effect on converted pixels.
 */
#include "ColorContext.h"

#include "PixelSinks.h"
#include "YuvConverters.h"
#include "YuvGroups.h"
#include "YuvPixel.h"

namespace lrx::imgtf {
namespace {

struct ChromaTable
{
    int32_t entries[256];
};

// Upper half `high`, lower half `low` as 16-bit two's complement. Built on
// unsigned values: shifting a negative value left is undefined.
constexpr int32_t PackChroma(int32_t high, int32_t low)
{
    // The mask keeps the sign extension of a negative `low` out of the upper half: PackChroma(224,
    // -43) gives 0x00E0FFD5.
    const uint32_t bits = (static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xFFFFu);
    return static_cast<int32_t>(bits);
}

// static_cast truncates toward zero, as the tables require.
constexpr ChromaTable BuildChromaTable(double upperFactor, double lowerFactor)
{
    ChromaTable table{};
    for (int c = 0; c < 256; ++c) {
        const double v = c - 128;
        // For c = 255, v is 127: the U table gets trunc(224.917) = 224 above and trunc(-43.9039) =
        // -43 below.
        table.entries[c] =
            PackChroma(static_cast<int32_t>(upperFactor * v), static_cast<int32_t>(lowerFactor * v));
    }
    return table;
}

// Computed by the compiler: the tables exist before any code of the library
// runs, so no load order can observe them half built.
constexpr ChromaTable kChromaU = BuildChromaTable(1.771, -0.3457);
constexpr ChromaTable kChromaV = BuildChromaTable(1.4022, -0.7144);

// ComputeChroma (YuvPixel.h) must agree with every entry.
constexpr bool TablesMatchChromaTerms()
{
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<uint8_t>(c);
        if (kChromaU.entries[c] != PackChroma(ChromaTerm(byte, kUToBlue), ChromaTerm(byte, kUToGreen)) ||
            kChromaV.entries[c] != PackChroma(ChromaTerm(byte, kVToRed), ChromaTerm(byte, kVToGreen))) {
            return false;
        }
    }
    return true;
}
// A changed factor in either place stops the build here, so table users and ChromaTerm users
// cannot drift apart.
static_assert(TablesMatchChromaTerms(), "chroma terms differ from the chroma tables");

constexpr ColorContext kLibraryColorContext{};

} // namespace

// Binding to constant data is itself constant initialisation, so the references are usable as
// early as the tables.
const int32_t (&ChromaTableU)[256] = kChromaU.entries;
const int32_t (&ChromaTableV)[256] = kChromaV.entries;

void ColorContext::Init(ColorContext& context)
{
    context.hueAngle_ = 0.0f;
    context.saturation_ = 1.0f;
}

const ColorContext& LibraryColorContext()
{
    return kLibraryColorContext;
}

int ColorContext::Yuv422ToMono8(uint8_t* dst, const uint8_t* src, size_t pixelCount) const
{
    // The namespace qualification is required: an unqualified name would find this member first
    // and the call would recurse.
    return lrx::imgtf::Yuv422ToMono8(dst, src, pixelCount) ? 1 : 0;
}

int ColorContext::Yuv422ToMono8Rec709(uint8_t* dst, const uint8_t* src, size_t pixelCount) const
{
    return lrx::imgtf::Yuv422ToMono8Rec709(dst, src, pixelCount) ? 1 : 0;
}

int ColorContext::Yuv422ToMono16(uint8_t* dst, const uint8_t* src, size_t pixelCount) const
{
    // A group is one U, Y0, V, Y1 quadruple covering two pixels, so a pixelCount of 5 converts two
    // groups.
    ConvertYuvGroups<LayoutUyvy, SinkMono16>(dst, src, pixelCount / 2);
    return 1;
}

int ColorContext::Yuv422ToMono16Rec709(uint8_t* dst, const uint8_t* src, size_t pixelCount) const
{
    ConvertYuvGroups<LayoutUyvy, SinkMono16Rec709>(dst, src, pixelCount / 2);
    return 1;
}

int ColorContext::Yuv422ToBgr8(uint8_t* dst, const uint8_t* src, size_t pixelCount) const
{
    return lrx::imgtf::Yuv422ToBgr8(dst, src, pixelCount) ? 1 : 0;
}

int ColorContext::Yuv422ToRgb8(uint8_t* dst, const uint8_t* src, size_t pixelCount) const
{
    return lrx::imgtf::Yuv422ToRgb8(dst, src, pixelCount) ? 1 : 0;
}

int ColorContext::Yuv422ToBgra8(uint8_t* dst, const uint8_t* src, size_t pixelCount) const
{
    return lrx::imgtf::Yuv422ToBgra8(dst, src, pixelCount) ? 1 : 0;
}

int ColorContext::Yuv422ToRgba8(uint8_t* dst, const uint8_t* src, size_t pixelCount) const
{
    return lrx::imgtf::Yuv422ToRgba8(dst, src, pixelCount) ? 1 : 0;
}

int GetTechnoInfoProbe(TechnoProbe* record)
{
    record->flags[0] = 0;
    record->flags[1] = 0;
    return 0;
}

} // namespace lrx::imgtf
