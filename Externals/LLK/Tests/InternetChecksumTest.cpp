#include "llk/InternetChecksum.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The checksum as it lies in memory, read as a big-endian number.
uint16_t StoredBigEndian(uint16_t checksum)
{
    uint8_t bytes[2];
    std::memcpy(bytes, &checksum, 2);
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

TEST(InternetChecksum, MatchesKnownHeaders)
{
    // The example of RFC 1071 (sum 0xDDF2, checksum 0x220D).
    const uint8_t rfc[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    EXPECT_EQ(StoredBigEndian(llk::InternetChecksum(rfc, sizeof rfc)), 0x220D);

    // An IPv4 header with its checksum field cleared, then filled: the whole header
    // sums to zero.
    uint8_t header[20] = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
                          0x00, 0x00, 0xC0, 0xA8, 0x00, 0x01, 0xC0, 0xA8, 0x00, 0xC7};
    const uint16_t checksum = llk::InternetChecksum(header, sizeof header);
    EXPECT_EQ(StoredBigEndian(checksum), 0xB861);
    std::memcpy(header + 10, &checksum, 2);
    EXPECT_EQ(llk::InternetChecksum(header, sizeof header), 0);
}

TEST(InternetChecksum, OddByteIsAddedOnceAsLowByte)
{
    const uint8_t odd[] = {0x01, 0x02, 0x03};
    uint16_t first;
    std::memcpy(&first, odd, 2);
    EXPECT_EQ(llk::InternetChecksum(odd, 3), static_cast<uint16_t>(~(first + 0x03)));
    EXPECT_EQ(llk::InternetChecksum(odd, 0), 0xFFFF);
    EXPECT_EQ(llk::InternetChecksum(nullptr, 0), 0xFFFF);
}

TEST(InternetChecksum, CarriesFoldOverTheLongestInput)
{
    const std::vector<uint8_t> ones(65535, 0xFF);
    // 32767 words of 0xFFFF and a last 0xFF: ones'-complement sum 0xFFFF + 0x00FF
    // folded is 0x00FF, inverted 0xFF00.
    EXPECT_EQ(llk::InternetChecksum(ones.data(), 65535), 0xFF00);
}

} // namespace
