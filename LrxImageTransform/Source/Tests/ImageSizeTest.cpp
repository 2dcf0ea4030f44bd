#include "ImageSize.h"

#include <gtest/gtest.h>
#include <limits>

namespace lrx::imgtf {
namespace {

TEST(ImageSize, ByteCountsRoundPackedFormatsUp)
{
    size_t bytes = 0;
    ASSERT_TRUE(ImageByteCount(4096u, 3000u, 24u, &bytes));
    EXPECT_EQ(bytes, 4096u * 3000u * 3u);
    ASSERT_TRUE(ImageByteCount(3u, 1u, 10u, &bytes));
    EXPECT_EQ(bytes, 4u); // 30 bits
    ASSERT_TRUE(ImageByteCount(2u, 1u, 12u, &bytes));
    EXPECT_EQ(bytes, 3u);
    ASSERT_TRUE(ImageByteCount(0u, 7u, 64u, &bytes));
    EXPECT_EQ(bytes, 0u);
}

TEST(ImageSize, LargestGeometryDoesNotWrap)
{
    // 32-bit width x height overflows 32 bits but not size_t; a product in
    // UInt32 would wrap to a small size.
    size_t pixels = 0;
    ASSERT_TRUE(PixelCountOf(0x10000u, 0x10001u, &pixels));
    EXPECT_EQ(pixels, size_t{0x10000} * 0x10001);
    size_t bytes = 0;
    ASSERT_TRUE(ImageByteCount(0xFFFFFFFFu, 0xFFFFFFFFu, 8u, &bytes));
    EXPECT_EQ(bytes, size_t{0xFFFFFFFF} * 0xFFFFFFFF);
    EXPECT_FALSE(ImageByteCount(0xFFFFFFFFu, 0xFFFFFFFFu, 64u, &bytes));
    EXPECT_FALSE(ImageByteCount(std::numeric_limits<size_t>::max() / 2, 24u, &bytes));
}

} // namespace
} // namespace lrx::imgtf
