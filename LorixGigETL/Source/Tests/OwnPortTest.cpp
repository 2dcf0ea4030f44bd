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

// The port most tests here query: 0x200 and 33077 are the register map's address and length, which
// the URL prints in hexadecimal as 200 and 8135.
OwnPort InterfacePort()
{
    OwnPortTexts t;
    t.id = "eth9";
    t.model = "GigE Interface";
    t.module = "TLInterface";
    t.portName = "InterfacePort";
    return OwnPort(t, 0x200, 33077);
}

TEST(OwnPort, UrlIsPaddedToTheReportedSize)
{
    const OwnPort port = InterfacePort();
    EXPECT_EQ(port.Url(), "local:InterfacePort_1.9.2.xml;     200;8135");
    size_t size = 0;
    ASSERT_EQ(port.GetPortURL(nullptr, &size), 0);
    // 13 and 5 are the lengths of "InterfacePort" and "1.9.2", which makes 49 bytes. The text
    // itself has 43 characters, so the bytes from 43 to 48 must come back as zeros.
    EXPECT_EQ(size, 22u + 13 + 5 + 9);
    // The 'x' fill makes any byte that GetPortURL leaves unwritten show up in the loop below.
    std::vector<char> url(size, 'x');
    // 48 bytes would hold the text and its terminator, yet the call insists on the full reported
    // size and answers an invalid parameter, not a small buffer.
    size_t smaller = size - 1;
    EXPECT_EQ(port.GetPortURL(url.data(), &smaller), GC_ERR_INVALID_PARAMETER);
    ASSERT_EQ(port.GetPortURL(url.data(), &size), 0);
    EXPECT_EQ(std::string(url.data()), port.Url());
    for (size_t i = port.Url().size(); i < size; ++i)
        EXPECT_EQ(url[i], '\0') << i;
    uint32_t count = 0;
    ASSERT_EQ(port.GetNumPortURLs(&count), 0);
    EXPECT_EQ(count, 1u);
}

TEST(OwnPort, UrlInformation)
{
    const OwnPort port = InterfacePort();
    INFO_DATATYPE type = 0;
    char text[128];
    size_t size = 0;
    ASSERT_EQ(port.GetPortURLInfo(0, URL_INFO_URL, &type, nullptr, &size), 0);
    // One byte less than GetPortURL reports for the same URL.
    EXPECT_EQ(size, 22u + 13 + 5 + 8);
    size = 10;
    EXPECT_EQ(port.GetPortURLInfo(0, URL_INFO_URL, &type, text, &size), GC_ERR_BUFFER_TOO_SMALL);
    // The refused call has replaced the 10 with the size it needs.
    EXPECT_EQ(size, 48u);
    size = sizeof text;
    ASSERT_EQ(port.GetPortURLInfo(0, URL_INFO_URL, &type, text, &size), 0);
    EXPECT_EQ(type, INFO_DATATYPE_STRING);
    // After a successful copy size is the text's real length with its terminator, 44, no longer
    // the 48 of the query.
    EXPECT_EQ(size, port.Url().size() + 1);
    size = sizeof text;
    ASSERT_EQ(port.GetPortURLInfo(0, URL_INFO_FILENAME, &type, text, &size), 0);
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
        EXPECT_EQ(port.GetPortURLInfo(0, c.command, &type, &value, &size), GC_ERR_BUFFER_TOO_SMALL);
        EXPECT_EQ(size, 4u);
        // A number leaves a larger size as it was, so 16 is still 16 afterwards; the flags of
        // GetPortInfo below shrink it to 1 instead.
        size = 16;
        ASSERT_EQ(port.GetPortURLInfo(0, c.command, &type, &value, &size), 0);
        EXPECT_EQ(type, INFO_DATATYPE_INT32);
        EXPECT_EQ(value, c.value) << c.command;
        EXPECT_EQ(size, 16u);
    }
    uint64_t address = 0;
    size = 8;
    // Commands 1001 and 1002 answer the map address and length given to the constructor, in
    // different types: a 64-bit integer and a size_t.
    ASSERT_EQ(port.GetPortURLInfo(0, URL_INFO_CMD(1001), &type, &address, &size), 0);
    EXPECT_EQ(type, INFO_DATATYPE_UINT64);
    EXPECT_EQ(address, 0x200u);
    size_t length = 0;
    ASSERT_EQ(port.GetPortURLInfo(0, URL_INFO_CMD(1002), &type, &length, &size), 0);
    EXPECT_EQ(type, INFO_DATATYPE_SIZET);
    EXPECT_EQ(length, 33077u);
    bool8_t flag = 9;
    size = 0;
    EXPECT_EQ(port.GetPortURLInfo(0, URL_INFO_CMD(1003), &type, &flag, &size), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 1u);
    // Relies on the refused call before it having set size to 1.
    ASSERT_EQ(port.GetPortURLInfo(0, URL_INFO_CMD(1003), &type, &flag, &size), 0);
    EXPECT_EQ(flag, 0);

    // GetNumPortURLs answers 1, so index 0 is the last valid one.
    EXPECT_EQ(port.GetPortURLInfo(1, URL_INFO_URL, &type, text, &size), GC_ERR_INVALID_INDEX);
    EXPECT_EQ(port.GetPortURLInfo(0, URL_INFO_FILE_SHA1_HASH, &type, text, &size), GC_ERR_NOT_IMPLEMENTED);
}

TEST(OwnPort, PortInformation)
{
    const OwnPort port = InterfacePort();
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
        ASSERT_EQ(port.GetPortInfo(c.command, &type, nullptr, &size), 0);
        EXPECT_EQ(size, std::strlen(c.text) + 1);
        size = 1;
        EXPECT_EQ(port.GetPortInfo(c.command, &type, text, &size), GC_ERR_BUFFER_TOO_SMALL);
        // The fourth argument replaces the error for a small buffer. size is not set again here,
        // so this also shows that a refused text query does not raise it to the size needed.
        EXPECT_EQ(port.GetPortInfo(c.command, &type, text, &size, GC_ERR_INVALID_PARAMETER),
                  GC_ERR_INVALID_PARAMETER);
        size = sizeof text;
        ASSERT_EQ(port.GetPortInfo(c.command, &type, text, &size), 0);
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
        // 7 is neither flag value, so a call that succeeds without writing is noticed.
        bool8_t value = 7;
        size_t size = 0;
        EXPECT_EQ(port.GetPortInfo(c.command, &type, &value, &size), GC_ERR_BUFFER_TOO_SMALL);
        EXPECT_EQ(size, 1u);
        size = 8;
        ASSERT_EQ(port.GetPortInfo(c.command, &type, &value, &size), 0);
        EXPECT_EQ(type, INFO_DATATYPE_BOOL8);
        EXPECT_EQ(value, c.value) << c.command;
        EXPECT_EQ(size, 1u);
    }
    INFO_DATATYPE type;
    size_t size = 0;
    EXPECT_EQ(port.GetPortInfo(PORT_INFO_CMD(13), &type, nullptr, &size), GC_ERR_NOT_IMPLEMENTED);
    // The fifth argument replaces the error for an unknown command; the fourth is passed only to
    // reach it and must not be the one returned.
    EXPECT_EQ(port.GetPortInfo(PORT_INFO_CMD(13), &type, nullptr, &size, GC_ERR_BUFFER_TOO_SMALL,
                               GC_ERR_INVALID_ID),
              GC_ERR_INVALID_ID);
}

// A register map over bytes whose value is the low byte of their address.
class AddressBytes : public llk::cRegistery::pDelegate
{
public:
    // The sum is cut to its low byte: a read at 0x200 starts with 0x00, and its sixteenth byte is
    // 0x0F.
    uint32_t ReadRange(uint64_t start, uint64_t offset, void* buffer, uint64_t length) override
    {
        for (uint64_t i = 0; i < length; ++i)
            static_cast<uint8_t*>(buffer)[i] = uint8_t(start + offset + i);
        return 0;
    }
    // Records one pair for each call, the address and the first byte, whatever the length; buffer
    // must therefore hold at least one byte.
    uint32_t WriteRange(uint64_t start, uint64_t offset, const void* buffer, uint64_t length) override
    {
        written.emplace_back(start + offset, static_cast<const uint8_t*>(buffer)[0]);
        (void)length;
        return 0;
    }
    std::vector<std::pair<uint64_t, uint8_t>> written;
};

// Gives each test an own map of 0x1000 bytes and an agent map of 0x100 bytes. Member order
// matters: the pool, the byte sources and the ranges must exist before the two maps that are
// created from them.
class RegisterSplit : public ::testing::Test
{
protected:
    llk::cAutoreleasePool pool_;
    AddressBytes ownBytes, agentBytes;
    const llk::cRegistery::tRange ownRanges[1] = {{0, 0x1000}};
    const llk::cRegistery::tRange agentRanges[1] = {{0, 0x100}};
    llk::cRegistery* own = llk::cRegistery::New(ownRanges, 1, &ownBytes);
    llk::cRegistery* agentMap = llk::cRegistery::New(agentRanges, 1, &agentBytes);
    int agentRequests = 0;
    // The agent's side, run here instead of on a thread of its own.
    AgentEntries agent = [this](PORT_REGISTER_STACK_ENTRY* entries, size_t count, size_t* served) {
        ++agentRequests;
        return ServeAgentEntries(entries, count, writing, agentMap, served);
    };
    // The agent lambda reads this when it is called, not when it is built, so a test that writes
    // sets it before its first access.
    bool writing = false;
};

TEST_F(RegisterSplit, StackedReadServesBothSides)
{
    uint8_t high[4] = {}, low[4] = {};
    // The first entry goes to the agent, the second to the own map.
    PORT_REGISTER_STACK_ENTRY entries[] = {{0xF0000010u, high, 4}, {0x0, low, 4}};
    size_t count = 2;
    ASSERT_EQ(ReadOwnPortStacked(entries, &count, own, &agent), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(agentRequests, 1);
    EXPECT_EQ(high[0], 0x10);
    EXPECT_EQ(low[3], 3);

    // Without a running agent the own map is still read.
    count = 2;
    EXPECT_EQ(ReadOwnPortStacked(entries, &count, own, nullptr), GC_ERR_NOT_AVAILABLE);
    // Only the entry at 0x0 was served; the agent's entry gives the error.
    EXPECT_EQ(count, 1u);
    count = 0;
    EXPECT_EQ(ReadOwnPortStacked(entries, &count, own, &agent), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(count, 0u);
}

TEST_F(RegisterSplit, FailingEntriesDoNotStopTheOthers)
{
    uint8_t a[4], b[4], c[4];
    // 0x2000 lies beyond the own map; 0xF0000200 beyond the agent's.
    PORT_REGISTER_STACK_ENTRY entries[] = {{0x2000, a, 4}, {0xF0000200u, b, 4}, {0x10, c, 4}};
    size_t count = 3;
    // The two bad entries come first, so the third is read only if the work goes on after a
    // failure. count tells how many entries succeeded, not which.
    EXPECT_EQ(ReadOwnPortStacked(entries, &count, own, &agent), 21);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(c[0], 0x10);
}

TEST_F(RegisterSplit, WritesReachOnlyModuleRegisters)
{
    writing = true;
    uint8_t one = 0xAA, two = 0xBB, three = 0xCC;
    // Only the first entry can succeed: 0x4 lies in the own map, which takes no writes, and the
    // third has a length of zero.
    PORT_REGISTER_STACK_ENTRY entries[] = {{0xF0000004u, &one, 1}, {0x4, &two, 1}, {0xF0000008u, &three, 0}};
    size_t count = 3;
    EXPECT_EQ(WriteOwnPortStacked(entries, &count, &agent), 21);
    EXPECT_EQ(count, 1u);
    // The agent's map sees address 4 for 0xF0000004: the 0xF0000000 base is taken off before the
    // access.
    EXPECT_EQ(agentBytes.written, (std::vector<std::pair<uint64_t, uint8_t>>{{4, 0xAA}}));
    count = 1;
    EXPECT_EQ(WriteOwnPortStacked(entries, &count, nullptr), GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(count, 0u);
}

TEST_F(RegisterSplit, SingleReadReportsTheBytesRead)
{
    uint8_t bytes[16] = {};
    size_t size = sizeof bytes;
    // SingleAccess turns one address and buffer into a stack entry and hands it to this callable,
    // so single and stacked reads share the same split.
    auto stacked = [&](PORT_REGISTER_STACK_ENTRY* e, size_t* n) {
        return ReadOwnPortStacked(e, n, own, &agent);
    };
    ASSERT_EQ(SingleAccess(stacked, 0x200, bytes, &size), 0);
    // size counts bytes here, not entries as count does in the stacked calls.
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[15], 0x0F);
}

} // namespace
