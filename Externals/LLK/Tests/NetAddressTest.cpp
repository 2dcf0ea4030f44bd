/*
 * Checks conversion between address text and numbers, the building of socket addresses, the host
 * name query and the packed endpoint layout. Addresses are passed as host-order numbers with the
 * first part of the dotted text in the top byte; the socket address structures hold them in
 * network order. Buffers are filled beforehand with values that betray a missing or unwanted
 * write.
 */
#include "llk/NetAddress.h"

#include "llk/Memory.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(NetAddress, ParseAcceptsDottedQuadsOnly)
{
    struct Case
    {
        const char* text;
        uint32_t code;
        uint32_t address;
    };
    const Case cases[] = {
        {"192.168.1.17", 0, 0xC0A80111},
        {"0.0.0.0", 0, 0},
        {"255.255.255.255", 0, 0xFFFFFFFF},
        {"10.205.5.1", 0, 0x0ACD0501},
        {"", 12, 0},
        {"1.2.3", 12, 0},
        {"256.1.1.1", 12, 0},
        {"1.2.3.4.5", 12, 0},
        {"1.2.3.4 ", 12, 0},
        {"example", 12, 0},
        {"0x7f.0.0.1", 12, 0},
        {nullptr, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        // No row expects this pattern, so it shows that a refused text leaves the output
        // untouched.
        uint32_t address = 0x5A5A5A5A;
        EXPECT_EQ(llk::ParseAddress(c.text, &address), c.code);
        EXPECT_EQ(address, c.code == 0 ? c.address : 0x5A5A5A5Au);
    }
}

TEST(NetAddress, FormatWritesIntoTheCallersBuffer)
{
    char first[llk::kAddressTextSize];
    char second[llk::kAddressTextSize];
    EXPECT_EQ(llk::FormatAddress(0xC0A80111, first, sizeof first), first);
    EXPECT_EQ(llk::FormatAddress(0xFFFFFFFF, second, sizeof second), second);
    EXPECT_STREQ(first, "192.168.1.17");
    EXPECT_STREQ(second, "255.255.255.255");
    char small[llk::kAddressTextSize - 1];
    EXPECT_EQ(llk::FormatAddress(0x01020304, small, sizeof small), nullptr);
    EXPECT_EQ(llk::FormatAddress(0x01020304, nullptr, 64), nullptr);
}

TEST(NetAddress, BroadcastAndSocketAddresses)
{
    // The host bits are all set: 0xC0A80111 with the inverted mask 0x000000FF gives 0xC0A801FF.
    EXPECT_EQ(llk::BroadcastAddress(0xC0A80111, 0xFFFFFF00), 0xC0A801FFu);

    sockaddr_in address;
    // The fill makes a field that is left unset differ from the expected values.
    std::memset(&address, 0xAA, sizeof address);
    EXPECT_EQ(llk::FillSocketAddress(3956, 0x0ACD0502, &address), 0u);
    EXPECT_EQ(address.sin_family, AF_INET);
    EXPECT_EQ(address.sin_port, htons(3956));
    EXPECT_EQ(address.sin_addr.s_addr, htonl(0x0ACD0502));
    EXPECT_EQ(llk::SetPort(80, &address), 0u);
    EXPECT_EQ(address.sin_port, htons(80));

    // An address of 0 gives no object, whatever the port.
    EXPECT_EQ(llk::NewSocketAddress(1, 0), nullptr);
    sockaddr_in* made = llk::NewSocketAddress(3956, 0x7F000001);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->sin_family, AF_INET);
    EXPECT_EQ(made->sin_port, htons(3956));
    EXPECT_EQ(made->sin_addr.s_addr, htonl(0x7F000001));
    // The caller owns the new structure and hands it back to Free with its size.
    llk::Free(made, sizeof *made);

    EXPECT_EQ(llk::NewSocketAddressForHost(1, nullptr), nullptr);
    sockaddr_in* resolved = llk::NewSocketAddressForHost(4000, "127.0.0.1");
    ASSERT_NE(resolved, nullptr);
    EXPECT_EQ(resolved->sin_port, htons(4000));
    EXPECT_EQ(resolved->sin_addr.s_addr, htonl(0x7F000001));
    llk::Free(resolved, sizeof *resolved);
}

TEST(NetAddress, HostNameIsTerminatedOrRefused)
{
    char name[256];
    ASSERT_EQ(llk::HostName(name, sizeof name), 0u);
    EXPECT_GT(std::string(name).size(), 0u);
    char tiny[1] = {'x'};
    // A single byte has room only for the terminator. The call fails with code 8 but still ends
    // the string, so the old 'x' cannot be read as a name.
    EXPECT_EQ(llk::HostName(tiny, sizeof tiny), 8u);
    EXPECT_EQ(tiny[0], '\0');
    EXPECT_EQ(llk::HostName(nullptr, 16), 8u);
}

TEST(NetAddress, EndpointIsPortThenAddressWithoutPadding)
{
    // The extra byte leaves room for shifting the endpoint to an odd offset.
    uint8_t raw[sizeof(llk::tEndpoint) + 1] = {};
    auto* endpoint = reinterpret_cast<llk::tEndpoint*>(raw + 1); // unaligned on purpose
    llk::SetEndpoint(endpoint, 0x1234, 0x0A0B0C0D);
    uint16_t port = 0;
    uint32_t address = 0;
    llk::GetEndpoint(endpoint, &port, &address);
    EXPECT_EQ(port, 0x1234);
    EXPECT_EQ(address, 0x0A0B0C0Du);
    uint16_t rawPort;
    uint32_t rawAddress;
    std::memcpy(&rawPort, raw + 1, 2);
    // The port takes two bytes from raw + 1, so the address starts at raw + 3; aligned padding
    // would move it to raw + 5. Both are stored in host order, as the plain copies show.
    std::memcpy(&rawAddress, raw + 3, 4);
    EXPECT_EQ(rawPort, 0x1234);
    EXPECT_EQ(rawAddress, 0x0A0B0C0Du);
}

} // namespace
