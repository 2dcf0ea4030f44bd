// The receive ring shared with the kernel, inside a private network
// namespace (root only): it hands over exactly the datagrams sent to its
// address and port, once each with their sender, and nothing else.
#include "NetNsBed.h"
#include "PacketRing.h"
#include "UdpPort.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <llk/AutoreleasePool.h>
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

// A UDP datagram to 127.0.0.1:port from 127.0.0.1:4000, with the checksum
// computed, or the given value instead.
std::vector<uint8_t> RawDatagram(uint16_t port, const std::string& text, int checksum)
{
    std::vector<uint8_t> p(28 + text.size(), 0);
    const size_t total = p.size();
    const size_t udpLength = total - 20;
    p[0] = 0x45;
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
    std::vector<std::string> host, fromRing;
    for (int i = 0; i < 50; ++i) {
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
