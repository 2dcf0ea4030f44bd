/*
 * Checks the helpers for six-byte MAC addresses: byte access, copying, clearing and the six
 * comparisons, which must agree with each other on every pair in a table.
 */
#include "llk/MacAddress.h"

#include <gtest/gtest.h>

namespace {

TEST(MacAddress, ByteClearCopyAndZero)
{
    const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(llk::MacByte(mac, 0), 0x02);
    EXPECT_EQ(llk::MacByte(mac, 5), 0x55);
    // An index past the end gives the last byte instead of reading beyond the array.
    EXPECT_EQ(llk::MacByte(mac, 9), 0x55);

    // The seventh byte is a guard that shows a copy or clear running past six.
    uint8_t copy[7] = {0, 0, 0, 0, 0, 0, 0xEE};
    EXPECT_TRUE(llk::IsZeroMac(copy));
    llk::MacCopy(copy, mac);
    EXPECT_TRUE(llk::MacEqual(copy, mac));
    EXPECT_FALSE(llk::IsZeroMac(copy));
    llk::MacClear(copy);
    EXPECT_TRUE(llk::IsZeroMac(copy));
    EXPECT_EQ(copy[6], 0xEE); // six bytes only
}

TEST(MacAddress, ComparisonsAreUnsignedFromTheFirstByte)
{
    struct Case
    {
        uint8_t a[6];
        uint8_t b[6];
        int order; // sign of a - b
    };
    // In the third pair, signed bytes would make 0x80 the smaller. In the fourth, the fifth byte
    // decides before the larger last one is reached.
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, 0},
        {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 7}, -1},
        {{0x80, 0, 0, 0, 0, 0}, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1},
        {{0, 0, 0, 0, 0, 0xFF}, {0, 0, 0, 0, 1, 0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        EXPECT_EQ(llk::MacEqual(c.a, c.b), c.order == 0);
        EXPECT_EQ(llk::MacNotEqual(c.a, c.b), c.order != 0);
        EXPECT_EQ(llk::MacLess(c.a, c.b), c.order < 0);
        EXPECT_EQ(llk::MacLessOrEqual(c.a, c.b), c.order <= 0);
        EXPECT_EQ(llk::MacGreater(c.a, c.b), c.order > 0);
        EXPECT_EQ(llk::MacGreaterOrEqual(c.a, c.b), c.order >= 0);
    }
}

} // namespace
