// A module's own port: texts, the "local:" URL with its information, and the
// split of register accesses between the own map and the agent.
#include "OwnPort.h"

#include <cstring>
#include <gtest/gtest.h>
#include <llk/AutoreleasePool.h>
#include <llk/Registery.h>
#include <string>
#include <vector>

namespace {

using namespace gige;

const OwnPortDescription kInterface{"InterfacePort", "1.9.2", 0x200, 33077, 0};
const OwnPortTexts kTexts{"eth9",        "Norvane", "GigE Interface", "GEV",
                          "TLInterface", "1.9.2",   "InterfacePort"};

TEST(OwnPort, UrlIsPaddedToTheReportedSize)
{
    EXPECT_EQ(OwnPortURL(kInterface), "local:InterfacePort_1.9.2.xml;     200;8135");
    size_t size = 0;
    ASSERT_EQ(GetOwnPortURL(kInterface, nullptr, &size), 0);
    EXPECT_EQ(size, 22u + 13 + 5 + 9);
    std::vector<char> url(size, 'x');
    size_t smaller = size - 1;
    EXPECT_EQ(GetOwnPortURL(kInterface, url.data(), &smaller), GC_ERR_INVALID_PARAMETER);
    ASSERT_EQ(GetOwnPortURL(kInterface, url.data(), &size), 0);
    const std::string expected = OwnPortURL(kInterface);
    EXPECT_EQ(std::string(url.data()), expected);
    for (size_t i = expected.size(); i < size; ++i)
        EXPECT_EQ(url[i], '\0') << i;
}

TEST(OwnPort, UrlInformation)
{
    INFO_DATATYPE type = 0;
    char text[128];
    size_t size = 10;
    EXPECT_EQ(GetOwnPortURLInfo(kInterface, 0, URL_INFO_URL, &type, text, &size), GC_ERR_BUFFER_TOO_SMALL);
    size = sizeof text;
    ASSERT_EQ(GetOwnPortURLInfo(kInterface, 0, URL_INFO_URL, &type, text, &size), 0);
    EXPECT_EQ(type, INFO_DATATYPE_STRING);
    EXPECT_STREQ(text, OwnPortURL(kInterface).c_str());
    EXPECT_EQ(size, OwnPortURL(kInterface).size() + 1);
    size = sizeof text;
    ASSERT_EQ(GetOwnPortURLInfo(kInterface, 0, URL_INFO_FILENAME, &type, text, &size), 0);
    EXPECT_STREQ(text, "InterfacePort_1.9.2.xml");

    struct IntCase
    {
        URL_INFO_CMD command;
        int32_t value;
    } ints[] = {{URL_INFO_SCHEMA_VER_MAJOR, 1},
                {URL_INFO_SCHEMA_VER_MINOR, 0},
                {URL_INFO_FILE_VER_MAJOR, 1},
                {URL_INFO_FILE_VER_MINOR, 9},
                {URL_INFO_FILE_VER_SUBMINOR, 0}};
    for (const IntCase& c : ints) {
        int32_t value = -1;
        size = 2;
        EXPECT_EQ(GetOwnPortURLInfo(kInterface, 0, c.command, &type, &value, &size), GC_ERR_BUFFER_TOO_SMALL);
        EXPECT_EQ(size, 4u);
        size = 16;
        ASSERT_EQ(GetOwnPortURLInfo(kInterface, 0, c.command, &type, &value, &size), 0);
        EXPECT_EQ(type, INFO_DATATYPE_INT32);
        EXPECT_EQ(value, c.value) << c.command;
        EXPECT_EQ(size, 16u);
    }
    uint64_t address = 0;
    size = 8;
    ASSERT_EQ(GetOwnPortURLInfo(kInterface, 0, URL_INFO_CMD(1001), &type, &address, &size), 0);
    EXPECT_EQ(type, INFO_DATATYPE_UINT64);
    EXPECT_EQ(address, 0x200u);
    size_t length = 0;
    ASSERT_EQ(GetOwnPortURLInfo(kInterface, 0, URL_INFO_CMD(1002), &type, &length, &size), 0);
    EXPECT_EQ(type, INFO_DATATYPE_SIZET);
    EXPECT_EQ(length, 33077u);
    bool8_t flag = 9;
    size = 0;
    EXPECT_EQ(GetOwnPortURLInfo(kInterface, 0, URL_INFO_CMD(1003), &type, &flag, &size),
              GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 1u);
    ASSERT_EQ(GetOwnPortURLInfo(kInterface, 0, URL_INFO_CMD(1003), &type, &flag, &size), 0);
    EXPECT_EQ(flag, 0);

    EXPECT_EQ(GetOwnPortURLInfo(kInterface, 1, URL_INFO_URL, &type, text, &size), GC_ERR_INVALID_INDEX);
    EXPECT_EQ(GetOwnPortURLInfo(kInterface, 0, URL_INFO_FILE_SHA1_HASH, &type, text, &size),
              GC_ERR_NOT_IMPLEMENTED);
}

TEST(OwnPort, PortInformation)
{
    struct TextCase
    {
        PORT_INFO_CMD command;
        const char* text;
    } texts[] = {{PORT_INFO_ID, "eth9"},
                 {PORT_INFO_VENDOR, "Norvane"},
                 {PORT_INFO_MODEL, "GigE Interface"},
                 {PORT_INFO_TLTYPE, "GEV"},
                 {PORT_INFO_MODULE, "TLInterface"},
                 {PORT_INFO_VERSION, "1.9.2"},
                 {PORT_INFO_PORTNAME, "InterfacePort"}};
    for (const TextCase& c : texts) {
        INFO_DATATYPE type = 0;
        char text[64];
        size_t size = 0;
        ASSERT_EQ(GetOwnPortInfo(kTexts, c.command, &type, nullptr, &size, GC_ERR_NOT_IMPLEMENTED), 0);
        EXPECT_EQ(size, std::strlen(c.text) + 1);
        size = 1;
        EXPECT_EQ(GetOwnPortInfo(kTexts, c.command, &type, text, &size, GC_ERR_NOT_IMPLEMENTED),
                  GC_ERR_BUFFER_TOO_SMALL);
        size = sizeof text;
        ASSERT_EQ(GetOwnPortInfo(kTexts, c.command, &type, text, &size, GC_ERR_NOT_IMPLEMENTED), 0);
        EXPECT_EQ(type, INFO_DATATYPE_STRING);
        EXPECT_STREQ(text, c.text);
    }
    struct FlagCase
    {
        PORT_INFO_CMD command;
        bool8_t value;
    } flags[] = {{PORT_INFO_LITTLE_ENDIAN, 1}, {PORT_INFO_BIG_ENDIAN, 0}, {PORT_INFO_ACCESS_READ, 1},
                 {PORT_INFO_ACCESS_WRITE, 1},  {PORT_INFO_ACCESS_NA, 0},  {PORT_INFO_ACCESS_NI, 0}};
    for (const FlagCase& c : flags) {
        INFO_DATATYPE type = 0;
        bool8_t value = 7;
        size_t size = 0;
        EXPECT_EQ(GetOwnPortInfo(kTexts, c.command, &type, &value, &size, GC_ERR_NOT_IMPLEMENTED),
                  GC_ERR_BUFFER_TOO_SMALL);
        size = 8;
        ASSERT_EQ(GetOwnPortInfo(kTexts, c.command, &type, &value, &size, GC_ERR_NOT_IMPLEMENTED), 0);
        EXPECT_EQ(type, INFO_DATATYPE_BOOL8);
        EXPECT_EQ(value, c.value) << c.command;
        EXPECT_EQ(size, 1u);
    }
    INFO_DATATYPE type;
    size_t size = 0;
    EXPECT_EQ(GetOwnPortInfo(kTexts, PORT_INFO_CMD(13), &type, nullptr, &size, GC_ERR_INVALID_ID),
              GC_ERR_INVALID_ID);
}

// A register map over bytes whose value is the low byte of their address.
class AddressBytes : public llk::cRegistery::pDelegate
{
public:
    uint32_t ReadRange(uint64_t start, uint64_t offset, void* buffer, uint64_t length) override
    {
        for (uint64_t i = 0; i < length; ++i)
            static_cast<uint8_t*>(buffer)[i] = uint8_t(start + offset + i);
        return 0;
    }
    uint32_t WriteRange(uint64_t start, uint64_t offset, const void* buffer, uint64_t length) override
    {
        written.emplace_back(start + offset, static_cast<const uint8_t*>(buffer)[0]);
        (void)length;
        return 0;
    }
    std::vector<std::pair<uint64_t, uint8_t>> written;
};

class RegisterSplit : public ::testing::Test
{
protected:
    llk::cAutoreleasePool pool_;
    AddressBytes ownBytes;
    const llk::cRegistery::tRange ownRanges[1] = {{0, 0x1000}};
    llk::cRegistery* own = llk::cRegistery::New(ownRanges, 1, &ownBytes);
};

TEST_F(RegisterSplit, WithoutAnAgentTheOwnMapIsStillRead)
{
    uint8_t high[4] = {}, low[4] = {}, outside[4] = {};
    PORT_REGISTER_STACK_ENTRY entries[] = {{0xF0000010u, high, 4}, {0x10, low, 4}, {0x2000, outside, 4}};
    size_t count = 3;
    // The failure met last is answered; every entry is still attempted.
    EXPECT_EQ(ReadOwnPortStacked(own, nullptr, entries, &count), 21);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(low[0], 0x10);
    EXPECT_EQ(low[3], 0x13);
    count = 1;
    EXPECT_EQ(ReadOwnPortStacked(own, nullptr, entries, &count), GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(count, 0u);
    count = 0;
    EXPECT_EQ(ReadOwnPortStacked(own, nullptr, entries, &count), GC_ERR_INVALID_PARAMETER);
    count = 1;
    EXPECT_EQ(WriteOwnPortStacked(nullptr, entries, &count), GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(count, 0u);
}

} // namespace
