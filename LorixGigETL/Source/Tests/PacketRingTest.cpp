// The receive ring shared with the kernel, inside a private network
// namespace (root only): it hands over exactly the datagrams sent to its
// address and port, once each with their sender, and nothing else: no
// datagram the host's UDP would drop, whatever its checksum or headers say.
#include "NetNsBed.h"
#include "PacketRing.h"
#include "UdpPort.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <llk/AutoreleasePool.h>
#include <net/if.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace llk::gige;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

sockaddr_in To(const cUDPPort& port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(kLoopback);
    to.sin_port = htons(port.LocalPort());
    return to;
}

// In a namespace of its own; the number of failed checks.
int RingInNamespace()
{
    if (std::system("ip link set lo up") != 0)
        return 100;
    llk::cAutoreleasePool pool;
    int bad = 0;
    cUDPPort* receiver = cUDPPort::New(0, kLoopback, 0, false);
    cUDPPort* other = cUDPPort::New(0, kLoopback, 0, false);
    cUDPPort* sender = cUDPPort::New(0, kLoopback, 0, false);
    if (!receiver || !other || !sender)
        return 101;
    int32_t code = 0;
    cPacketRing* ring = cPacketRing::New(1, kLoopback, receiver->LocalPort(), 1 << 20, &code);
    if (!ring)
        return 102;
    const std::vector<std::string> sent = {"first", "", std::string(3000, 'x')};
    for (const std::string& text : sent)
        bad += sender->Send(To(*receiver), text.data(), text.size(), nullptr) != 0;
    bad += sender->Send(To(*other), "elsewhere", 9, nullptr) != 0;
    std::vector<std::string> got;
    for (int i = 0; i < 100 && got.size() < sent.size(); ++i) {
        pollfd fd{ring->Descriptor(), POLLIN, 0};
        ::poll(&fd, 1, 20);
        const uint8_t* payload = nullptr;
        size_t length = 0;
        uint32_t address = 0;
        uint16_t port = 0;
        while (ring->Next(&payload, &length, &address, &port)) {
            got.emplace_back(reinterpret_cast<const char*>(payload), length);
            bad += address != kLoopback;
            bad += port != sender->LocalPort();
        }
    }
    bad += got != sent;
    // Nothing more comes: no copy of what the host sent, nothing for the
    // other port.
    ::usleep(20000);
    const uint8_t* payload = nullptr;
    size_t length = 0;
    uint32_t address = 0;
    uint16_t port = 0;
    bad += ring->Next(&payload, &length, &address, &port);
    return bad;
}

// Sets the IP header checksum over the header length the packet states.
void SumIpHeader(std::vector<uint8_t>& p)
{
    const size_t length = size_t(p[0] & 0x0F) * 4;
    p[10] = p[11] = 0;
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += uint32_t(p[i] << 8 | p[i + 1]);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    p[10] = uint8_t(~sum >> 8);
    p[11] = uint8_t(~sum);
}

// An IPv4 packet carrying a UDP datagram with text from 127.0.0.1:4000 to
// 127.0.0.1:port, without a UDP checksum, its header fields as a sender on
// the network may set them: the version and header length byte, and what
// the IP total length and the UDP length add to the true lengths.
std::vector<uint8_t> CraftedDatagram(uint16_t port, const std::string& text, uint8_t versionAndLength = 0x45,
                                     int totalExtra = 0, int udpExtra = 0)
{
    std::vector<uint8_t> p(28 + text.size(), 0);
    const size_t total = p.size() + totalExtra;
    const size_t udpLength = p.size() - 20 + udpExtra;
    p[0] = versionAndLength;
    p[2] = uint8_t(total >> 8);
    p[3] = uint8_t(total);
    p[8] = 64;
    p[9] = IPPROTO_UDP;
    for (int i : {12, 16}) {
        p[i] = 127;
        p[i + 3] = 1;
    }
    p[20] = 4000 >> 8;
    p[21] = 4000 & 0xFF;
    p[22] = uint8_t(port >> 8);
    p[23] = uint8_t(port);
    p[24] = uint8_t(udpLength >> 8);
    p[25] = uint8_t(udpLength);
    std::copy(text.begin(), text.end(), p.begin() + 28);
    SumIpHeader(p);
    return p;
}

// A UDP datagram to 127.0.0.1:port from 127.0.0.1:4000, with the checksum
// computed, or the given value instead.
std::vector<uint8_t> RawDatagram(uint16_t port, const std::string& text, int checksum)
{
    std::vector<uint8_t> p = CraftedDatagram(port, text);
    const size_t total = p.size();
    const size_t udpLength = total - 20;
    uint32_t sum = 0x7F00 + 0x0001 + 0x7F00 + 0x0001 + IPPROTO_UDP + uint32_t(udpLength);
    for (size_t i = 20; i < total; i += 2)
        sum += uint32_t(p[i] << 8) + (i + 1 < total ? p[i + 1] : 0);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    const uint16_t value = checksum >= 0 ? uint16_t(checksum) : uint16_t(~sum ? ~sum : 0xFFFF);
    p[26] = uint8_t(value >> 8);
    p[27] = uint8_t(value);
    return p;
}

// The ring keeps to what the host's UDP accepts: a datagram whose checksum
// does not hold never reaches the stream.
int ChecksumsInNamespace()
{
    if (std::system("ip link set lo up") != 0)
        return 100;
    llk::cAutoreleasePool pool;
    cUDPPort* receiver = cUDPPort::New(0, kLoopback, 0, false);
    const int raw = ::socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
    if (!receiver || raw < 0)
        return 101;
    const uint16_t port = receiver->LocalPort();
    cPacketRing* ring = cPacketRing::New(1, kLoopback, port, 1 << 20);
    if (!ring)
        return 102;
    const sockaddr_in to = To(*receiver);
    const std::vector<std::vector<uint8_t>> packets = {
        RawDatagram(port, "good", -1), RawDatagram(port, "damaged", 0x1234), RawDatagram(port, "unsummed", 0),
        RawDatagram(port, "odd", -1)};
    for (const auto& p : packets)
        if (::sendto(raw, p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
            return 103;
    ::close(raw);
    // "odd" went last: once the host and the ring have it, they have seen every other.
    std::vector<std::string> host, fromRing;
    const auto hasOdd = [](const std::vector<std::string>& got) { return !got.empty() && got.back() == "odd"; };
    for (int i = 0; i < 3000 && !(hasOdd(host) && hasOdd(fromRing)); ++i) {
        char text[64];
        size_t length = 0;
        while (receiver->Receive(nullptr, text, sizeof text, &length) == 0)
            host.emplace_back(text, length);
        const uint8_t* payload = nullptr;
        uint32_t address = 0;
        uint16_t from = 0;
        while (ring->Next(&payload, &length, &address, &from))
            fromRing.emplace_back(reinterpret_cast<const char*>(payload), length);
        ::usleep(10000);
    }
    int bad = 0;
    bad += host != std::vector<std::string>{"good", "unsummed", "odd"};
    bad += fromRing != host;
    return bad;
}

// A header of four words (16 bytes) puts the UDP header where the
// destination address is. With the receiver on port 1 (the low half of
// 127.0.0.1) such a packet passes the ring's filter; its "UDP header" then
// reads port 0x7F00 to 1 with the length and checksum the sender wrote next.
std::vector<uint8_t> ShortHeaderDatagram(const std::string& text)
{
    std::vector<uint8_t> p = CraftedDatagram(1, "", 0x44);
    p.resize(24);
    const size_t udpLength = 8 + text.size();
    p[20] = uint8_t(udpLength >> 8);
    p[21] = uint8_t(udpLength);
    p[22] = p[23] = 0;
    p.insert(p.end(), text.begin(), text.end());
    p[2] = uint8_t(p.size() >> 8);
    p[3] = uint8_t(p.size());
    SumIpHeader(p);
    return p;
}

// A datagram's text as a test message can show it.
std::string Printable(const uint8_t* payload, size_t length)
{
    if (length > 64)
        return "a datagram of " + std::to_string(length) + " bytes";
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += std::isprint(payload[i]) ? char(payload[i]) : '?';
    return text;
}

// IP packets with headers that do not hold together, put on the loopback
// link as they are through a packet socket, each of which the host's IP or
// UDP would drop: the ring hands over only the well-formed one.
int MalformedHeadersInNamespace()
{
    if (std::system("ip link set lo up") != 0)
        return 100;
    llk::cAutoreleasePool pool;
    constexpr uint16_t kPort = 1;
    const int injector = ::socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP));
    if (injector < 0)
        return 101;
    cPacketRing* ring = cPacketRing::New(1, kLoopback, kPort, 1 << 20);
    if (!ring)
        return 102;
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_protocol = htons(ETH_P_IP);
    to.sll_ifindex = int(if_nametoindex("lo"));
    to.sll_halen = 6;
    // The well-formed one last: once it is handed over, the ring has seen
    // every other.
    const std::vector<std::vector<uint8_t>> packets = {
        ShortHeaderDatagram("header of 16 bytes"),
        CraftedDatagram(kPort, "version 6", 0x65),
        CraftedDatagram(kPort, "udp length beyond the packet", 0x45, 0, 16),
        CraftedDatagram(kPort, "udp length below its header", 0x45, 0, -31),
        CraftedDatagram(kPort, "ip length beyond the packet", 0x45, 100, 100),
        CraftedDatagram(kPort, "well formed"),
    };
    for (const auto& p : packets)
        if (::sendto(injector, p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
            return 103;
    ::close(injector);
    std::vector<std::string> fromRing;
    for (int i = 0; i < 100 && (fromRing.empty() || fromRing.back() != "well formed"); ++i) {
        pollfd fd{ring->Descriptor(), POLLIN, 0};
        ::poll(&fd, 1, 20);
        const uint8_t* payload = nullptr;
        size_t length = 0;
        uint32_t address = 0;
        uint16_t from = 0;
        while (ring->Next(&payload, &length, &address, &from))
            fromRing.emplace_back(Printable(payload, length));
    }
    for (const std::string& text : fromRing)
        if (text != "well formed")
            std::fprintf(stderr, "the ring handed over: %s\n", text.c_str());
    return fromRing != std::vector<std::string>{"well formed"};
}

TEST(PacketRing, HandsOverTheDatagramsForItsPortOnceEach)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "packet sockets need root";
    EXPECT_EQ(gige::test::InPrivateNamespace(RingInNamespace), 0);
}

TEST(PacketRing, DropsWhatTheHostsUdpDrops)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "packet sockets need root";
    EXPECT_EQ(gige::test::InPrivateNamespace(ChecksumsInNamespace), 0);
}

} // namespace

namespace {

TEST(PacketRing, DropsIpAndUdpHeadersThatDoNotHoldTogether)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "packet sockets need root";
    EXPECT_EQ(gige::test::InPrivateNamespace(MalformedHeadersInNamespace), 0);
}

} // namespace
