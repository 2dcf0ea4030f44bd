/*
 * Converts integers and floating-point values between host and big-endian order and checks the
 * result in memory. A number is typically converted in place, its bytes are compared with a
 * literal list, and it is then converted back. The lists hold for any host byte order, because
 * they describe memory and not numeric values.
 */
#include "llk/ByteOrder.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// The size check must come first, since memcmp reads sizeof value bytes from the list. A fatal
// failure leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
template <typename T> void ExpectBytes(const T& value, std::initializer_list<uint8_t> bytes)
{
    ASSERT_EQ(sizeof value, bytes.size());
    EXPECT_EQ(0, std::memcmp(&value, bytes.begin(), sizeof value));
}

TEST(ByteOrder, IntegersBecomeBigEndianAndBack)
{
    uint16_t u16 = 0x1234;
    // EXPECT_EQ binds u16 by reference, so it is read after the call: the returned value must
    // equal the converted variable.
    EXPECT_EQ(llk::HostToNetworkUInt16(&u16), u16);
    ASSERT_NO_FATAL_FAILURE(ExpectBytes(u16, {0x12, 0x34}));
    llk::NetworkToHostUInt16(&u16);
    EXPECT_EQ(u16, 0x1234);

    int32_t i32 = -2; // 0xFFFFFFFE
    llk::HostToNetworkInt32(&i32);
    ASSERT_NO_FATAL_FAILURE(ExpectBytes(i32, {0xFF, 0xFF, 0xFF, 0xFE}));
    EXPECT_EQ(llk::NetworkToHostInt32(&i32), -2);

    uint64_t u64 = 0x0102030405060708ULL;
    llk::HostToNetworkUInt64(&u64);
    ASSERT_NO_FATAL_FAILURE(ExpectBytes(u64, {1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(llk::NetworkToHostUInt64(&u64), 0x0102030405060708ULL);

    int16_t i16 = -0x1235; // 0xEDCB
    llk::HostToNetworkInt16(&i16);
    ASSERT_NO_FATAL_FAILURE(ExpectBytes(i16, {0xED, 0xCB}));
    int64_t i64 = -1;
    llk::HostToNetworkInt64(&i64);
    EXPECT_EQ(llk::NetworkToHostInt64(&i64), -1);
    uint32_t u32 = 0xA1B2C3D4;
    llk::HostToNetworkUInt32(&u32);
    ASSERT_NO_FATAL_FAILURE(ExpectBytes(u32, {0xA1, 0xB2, 0xC3, 0xD4}));
    EXPECT_EQ(llk::NetworkToHostUInt32(&u32), 0xA1B2C3D4u);
}

TEST(ByteOrder, FloatsSwapTheirBitPatterns)
{
    float f = 1.0f; // 0x3F800000
    llk::HostToNetworkFloat(&f);
    ASSERT_NO_FATAL_FAILURE(ExpectBytes(f, {0x3F, 0x80, 0x00, 0x00}));
    EXPECT_EQ(llk::NetworkToHostFloat(&f), 1.0f);

    double d = -2.0; // 0xC000000000000000
    llk::HostToNetworkDouble(&d);
    ASSERT_NO_FATAL_FAILURE(ExpectBytes(d, {0xC0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(llk::NetworkToHostDouble(&d), -2.0);
}

TEST(ByteOrder, ValueForms)
{
    const uint8_t wire[6] = {0xAB, 0xCD, 0x01, 0x02, 0x03, 0x04};
    uint16_t u16;
    uint32_t u32;
    // Copying keeps the wire order in the integers and avoids an unaligned read at wire + 2.
    std::memcpy(&u16, wire, 2);
    std::memcpy(&u32, wire + 2, 4);
    EXPECT_EQ(llk::NetworkToHost16(u16), 0xABCD);
    EXPECT_EQ(llk::NetworkToHost32(u32), 0x01020304u);
}

} // namespace
