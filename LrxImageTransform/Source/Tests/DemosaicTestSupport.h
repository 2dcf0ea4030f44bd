// Helpers of the demosaicing tests: guarded buffers, test images and the
// tables of patterns and sizes every kernel runs over.
#pragma once

#include "DestinationCode.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#if defined(LORIX_SANITIZE_address)
#include <sanitizer/asan_interface.h>
#define IMGTF_TEST_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define IMGTF_TEST_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define IMGTF_TEST_POISON(p, n) ((void)(p), (void)(n))
#define IMGTF_TEST_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace imgtf_test {

// Bayer words of the image record (0 RG, 1 GB, 2 GR, 3 BG) and the sizes
// every kernel is run at.
constexpr uint32_t kBayerWords[] = {0, 1, 2, 3};
constexpr uint32_t kSizes[] = {2, 4, 34, 36, 38, 100};

// A buffer of exactly `size` bytes between two canary zones. Under the
// address sanitizer the zones are poisoned, so any access to them stops the
// test; in every build a write into them is found by CanariesIntact().
class GuardedBuffer
{
public:
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kCanary = 0xA5;

    explicit GuardedBuffer(size_t size, uint8_t fill = 0) : size_(size), storage_(size + 2 * kGuard, kCanary)
    {
        std::memset(data(), fill, size_);
        Poison();
    }
    ~GuardedBuffer() { Unpoison(); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() { return storage_.data() + kGuard; }
    const uint8_t* data() const { return storage_.data() + kGuard; }
    size_t size() const { return size_; }
    uint8_t& operator[](size_t i) { return data()[i]; }
    uint8_t operator[](size_t i) const { return data()[i]; }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data(), data() + size_); }

    bool CanariesIntact()
    {
        Unpoison();
        bool intact = true;
        for (size_t i = 0; i < kGuard; ++i)
            intact = intact && storage_[i] == kCanary && storage_[kGuard + size_ + i] == kCanary;
        Poison();
        return intact;
    }

private:
    void Poison()
    {
        IMGTF_TEST_POISON(storage_.data(), kGuard);
        IMGTF_TEST_POISON(storage_.data() + kGuard + size_, kGuard);
    }
    void Unpoison() { IMGTF_TEST_UNPOISON(storage_.data(), storage_.size()); }

    size_t size_;
    std::vector<uint8_t> storage_;
};

// Random samples of `bits` bits, reproducible from the seed.
inline std::vector<uint32_t> RandomSamples(size_t count, unsigned bits, uint32_t seed)
{
    std::mt19937 engine(seed);
    std::uniform_int_distribution<uint32_t> value(0, (1u << bits) - 1);
    std::vector<uint32_t> samples(count);
    for (auto& s : samples)
        s = value(engine);
    return samples;
}

// Colour of the sample at (x, y) for a Bayer word of the image record, read
// off the layout's origin tile: 'R', 'G' or 'B'.
inline char BayerColour(uint32_t bayerWord, size_t x, size_t y)
{
    static const char* const kTiles[] = {"RGGB", "GBRG", "GRBG", "BGGR"};
    return kTiles[bayerWord][(y & 1u) * 2 + (x & 1u)];
}

// Red, green and blue of one pixel of 8-bit channels, and the targets of
// 8-bit channels: their bytes per pixel and what one pixel holds.
struct Rgb
{
    int r, g, b;
};

enum class Form8 { Mono8, Mono8Rec709, Mono16, Mono16Rec709, Bgr, Rgb, Bgra, Rgba };

template <class Kernel> struct Target8
{
    const char* name;
    Kernel kernel;
    Form8 form;
    size_t bytes;
};

// Expected bytes of one pixel: Rec.601 or Rec.709 luminance (the 16-bit mono
// forms hold the same 0..255 value in a little-endian word), or the channels
// in the target's order with `alpha` as the fourth byte.
inline std::vector<uint8_t> PixelOf(Form8 form, const Rgb& c, uint8_t alpha)
{
    const auto y601 = uint8_t((77 * c.r + 150 * c.g + 29 * c.b) >> 8);
    const auto y709 = uint8_t((54 * c.r + 184 * c.g + 18 * c.b + 128) >> 8);
    const auto r = uint8_t(c.r), g = uint8_t(c.g), b = uint8_t(c.b);
    switch (form) {
    case Form8::Mono8:
        return {y601};
    case Form8::Mono8Rec709:
        return {y709};
    case Form8::Mono16:
        return {y601, 0};
    case Form8::Mono16Rec709:
        return {y709, 0};
    case Form8::Bgr:
        return {b, g, r};
    case Form8::Rgb:
        return {r, g, b};
    case Form8::Bgra:
        return {b, g, r, alpha};
    case Form8::Rgba:
        return {r, g, b, alpha};
    }
    return {};
}

// The destination code whose route must write the form: the dispatchers' routes
// are checked against the form's model through this table.
inline uint32_t DestinationOf(Form8 form)
{
    switch (form) {
    case Form8::Mono8:
        return lrx::imgtf::kDestMono8;
    case Form8::Mono8Rec709:
        return lrx::imgtf::kDestMono8Rec709;
    case Form8::Mono16:
        return lrx::imgtf::kDestMono16;
    case Form8::Mono16Rec709:
        return lrx::imgtf::kDestMono16Rec709;
    case Form8::Bgr:
        return lrx::imgtf::kDestBgr8;
    case Form8::Rgb:
        return lrx::imgtf::kDestRgb8;
    case Form8::Bgra:
        return lrx::imgtf::kDestBgra8;
    case Form8::Rgba:
        return lrx::imgtf::kDestRgba8;
    }
    return lrx::imgtf::kDestinationCodeCount;
}

inline uint16_t WordAt(const uint8_t* bytes, size_t index)
{
    return static_cast<uint16_t>(bytes[2 * index] | bytes[2 * index + 1] << 8);
}

} // namespace imgtf_test
