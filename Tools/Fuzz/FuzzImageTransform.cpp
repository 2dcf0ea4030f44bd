// LrxImageTransform with records filled by hand from the input, not by the library's setters,
// and both buffers allocated exactly as large as the records say: a kernel that trusts the
// layout over the bits per pixel reads or writes past them.
//
// Input: width (16 bits, below 2048), height (below 16), two pixel descriptions of seven bytes,
// up to two parameters, then the source pixels (repeated to fill the buffer).
#include "LrxImageTransform.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

class tInput
{
public:
    tInput(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    uint8_t Byte() { return mAt < mSize ? mData[mAt++] : 0; }
    const uint8_t* Rest(size_t* size) const
    {
        *size = mSize - (mAt < mSize ? mAt : mSize);
        return mData + (mSize - *size);
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mAt = 0;
};

LrxPixelInfo PixelInfo(tInput& in)
{
    LrxPixelInfo info;
    info.BitsPerPixel = in.Byte();
    info.BitsUsed = in.Byte();
    info.Alignment = in.Byte() % 3;
    info.Endianness = in.Byte() % 3;
    info.PixelLayout = in.Byte() % 20;
    const uint8_t pattern = in.Byte();
    info.BayerPattern = pattern < 250 ? pattern % 5 : pattern;
    info.ColorStandard = in.Byte() % 4;
    return info;
}

size_t ByteCount(const LrxImageInfo& info)
{
    return (uint64_t{info.Width} * info.Height * info.PixelInfo.BitsPerPixel + 7) / 8;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tInput in(data, size);
    LrxImage source{};
    LrxImage destination{};
    source.Size = destination.Size = sizeof(LrxImage);
    const uint32_t width = (in.Byte() | in.Byte() << 8) % 2048;
    const uint32_t height = in.Byte() % 16;
    source.ImageInfo.Width = destination.ImageInfo.Width = width;
    source.ImageInfo.Height = destination.ImageInfo.Height = height;
    source.ImageInfo.Stride = destination.ImageInfo.Stride = width;
    source.ImageInfo.PixelInfo = PixelInfo(in);
    destination.ImageInfo.PixelInfo = PixelInfo(in);
    LrxTransformInfo parameters[2] = {};
    const uint32_t count = in.Byte() % 3;
    for (uint32_t i = 0; i < count; ++i) {
        parameters[i].TransformType = in.Byte() % 4;
        if (parameters[i].TransformType == LrxTransformTypeColorCorrectionMatrix) {
            for (float& m : parameters[i].Parameter.Matrix)
                m = static_cast<int8_t>(in.Byte()) / 32.0f;
        } else {
            parameters[i].Parameter.DebayerMode = in.Byte() % 6;
        }
    }
    // A buffer of 0 bytes still needs an address; one byte keeps reads beyond it detectable.
    const size_t sourceBytes = ByteCount(source.ImageInfo);
    const size_t destinationBytes = ByteCount(destination.ImageInfo);
    auto sourceBuffer = std::make_unique<uint8_t[]>(sourceBytes ? sourceBytes : 1);
    auto destinationBuffer = std::make_unique<uint8_t[]>(destinationBytes ? destinationBytes : 1);
    size_t restSize = 0;
    const uint8_t* rest = in.Rest(&restSize);
    for (size_t i = 0; i < sourceBytes; ++i)
        sourceBuffer[i] = restSize ? rest[i % restSize] : static_cast<uint8_t>(i);
    source.Data = sourceBuffer.get();
    destination.Data = destinationBuffer.get();
    LrxImageTransform(&source, &destination, count ? parameters : nullptr, count);
    return 0;
}
