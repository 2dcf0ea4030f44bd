// Ports on loopback, and raw ports inside a network namespace of the test's
// own (a thread that unshares its network).
#include "NetNsBed.h"
#include "UdpPort.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>
#include <gtest/gtest.h>
#include <llk/AutoreleasePool.h>
#include <llk/NetInterfaces.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using llk::gige::cBufferRing;
using llk::gige::cUDPPort;

constexpr uint32_t kLoopback = 0x7F000001;

sockaddr_in To(const cUDPPort& port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port.LocalPort());
    a.sin_addr.s_addr = htonl(port.LocalAddress());
    return a;
}

TEST(UdpPort, ChosenPortAddressAndEmptyReceive)
{
    llk::cAutoreleasePool pool;
    cUDPPort* port = cUDPPort::New(4, kLoopback, 0, false);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->Kind(), llk::gige::kSignalerPort);
    EXPECT_EQ(port->Tag(), 4);
    EXPECT_NE(port->LocalPort(), 0);
    EXPECT_EQ(port->LocalAddress(), kLoopback);
    char buffer[16];
    size_t length = 99;
    EXPECT_EQ(port->Receive(nullptr, buffer, sizeof buffer, &length), 1);
    EXPECT_EQ(port->AttachFilter(nullptr, 0), 11);
}

// Every port the system chooses is the socket's own: a camera's answers to one
// must never reach another's (of this process or of another one on the host).
TEST(UdpPort, ChosenPortsAreNeverShared)
{
    llk::cAutoreleasePool pool;
    std::vector<cUDPPort*> ports;
    std::set<uint16_t> chosen;
    for (int i = 0; i < 2000; ++i) {
        cUDPPort* port = cUDPPort::New(i, kLoopback, 0, false);
        ASSERT_NE(port, nullptr) << i;
        ports.push_back(port);
        EXPECT_TRUE(chosen.insert(port->LocalPort()).second) << "port " << port->LocalPort() << " chosen twice";
    }
}

// Binds a socket with the address-reuse option to the address and port:
// 0, or the errno of the failed bind.
int BindReusing(uint32_t address, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    const int result = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

// A port a system chose and then nobody holds.
uint16_t FreePort()
{
    llk::cAutoreleasePool pool;
    cUDPPort* port = cUDPPort::New(0, kLoopback, 0, false);
    return port ? port->LocalPort() : 0;
}

// A unicast port is its socket's alone, chosen or bound by number: another
// program that binds it by number with the address-reuse option must fail,
// else it would take the datagrams meant for it. Only receivers of a
// multicast group share their port.
TEST(UdpPort, OnlyMulticastReceiversShareTheirPort)
{
    constexpr uint32_t kGroup = 0xEFFF0F31;
    const struct
    {
        const char* name;
        uint32_t address;
        bool byNumber;
        int secondBind;
    } cases[] = {
        {"unicast, chosen", kLoopback, false, EADDRINUSE},
        {"unicast, by number", kLoopback, true, EADDRINUSE},
        {"multicast, chosen", kGroup, false, 0},
        {"multicast, by number", kGroup, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        llk::cAutoreleasePool pool;
        const uint16_t number = c.byNumber ? FreePort() : 0;
        ASSERT_EQ(c.byNumber, number != 0);
        cUDPPort* port = cUDPPort::New(0, c.address, number, false);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(BindReusing(c.address, port->LocalPort()), c.secondBind);
    }
}

TEST(UdpPort, BurstReadsWhatIsWaitingIntoTheRing)
{
    llk::cAutoreleasePool pool;
    cUDPPort* a = cUDPPort::New(0, kLoopback, 0, false);
    cUDPPort* b = cUDPPort::New(1, kLoopback, 0, false);
    ASSERT_TRUE(a && b);
    size_t sent = 0;
    ASSERT_EQ(a->Send(To(*b), "hello", 5, &sent), 0);
    EXPECT_EQ(sent, 5u);
    ASSERT_EQ(a->Send(To(*b), "abc", 3, &sent), 0);
    cBufferRing* ring = cBufferRing::New(4);
    // A second size replaces the buffers.
    ASSERT_EQ(ring->SetBufferSize(64), 0);
    ASSERT_EQ(ring->SetBufferSize(128), 0);
    EXPECT_EQ(ring->BufferSize(), 128u);
    EXPECT_EQ(ring->BufferAt(4), nullptr);
    uint32_t lengths[4] = {9, 9, 9, 9};
    uint64_t total = 0;
    sockaddr_in sender{};
    // Loopback delivers at once, but allow the stack a moment.
    for (int i = 0; i < 3000 && total < 8; ++i) {
        ASSERT_EQ(b->ReceiveBurst(&sender, ring, lengths, &total) == 0 || total == 0, true);
        if (total < 8)
            usleep(10000);
    }
    EXPECT_EQ(total, 8u);
    EXPECT_EQ(lengths[0], 5u);
    EXPECT_EQ(lengths[1], 3u);
    EXPECT_EQ(lengths[2], 0u);
    EXPECT_EQ(lengths[3], 0u);
    EXPECT_EQ(std::memcmp(ring->BufferAt(0), "hello", 5), 0);
    EXPECT_EQ(ntohs(sender.sin_port), a->LocalPort());
    EXPECT_EQ(b->ReceiveBurst(&sender, ring, lengths, &total), 1);
}

TEST(UdpPort, BatchGivesEachDatagramItsSenderAndLength)
{
    llk::cAutoreleasePool pool;
    cUDPPort* a = cUDPPort::New(0, kLoopback, 0, false);
    cUDPPort* c = cUDPPort::New(0, kLoopback, 0, false);
    cUDPPort* b = cUDPPort::New(1, kLoopback, 0, false);
    ASSERT_TRUE(a && b && c);
    cBufferRing* ring = cBufferRing::New(8);
    ASSERT_EQ(ring->SetBufferSize(4), 0);
    uint32_t lengths[8] = {};
    sockaddr_in senders[8] = {};
    uint32_t received = 0;
    EXPECT_NE(b->ReceiveBatch(ring, 0, 8, lengths, senders, &received), 0);
    EXPECT_EQ(received, 0u);
    ASSERT_EQ(a->Send(To(*b), "one", 3, nullptr), 0);
    ASSERT_EQ(c->Send(To(*b), "second", 6, nullptr), 0);
    // A batch that starts inside the ring fills the buffers from there.
    uint32_t total = 0;
    for (int i = 0; i < 3000 && total < 2; ++i) {
        if (b->ReceiveBatch(ring, 5 + total, 8, lengths + total, senders + total, &received) == 0)
            total += received;
        else
            usleep(10000);
    }
    ASSERT_EQ(total, 2u);
    EXPECT_EQ(lengths[0], 3u);
    EXPECT_EQ(lengths[1], 4u); // cut to the buffer
    EXPECT_EQ(ntohs(senders[0].sin_port), a->LocalPort());
    EXPECT_EQ(ntohs(senders[1].sin_port), c->LocalPort());
    EXPECT_EQ(std::memcmp(ring->BufferAt(5), "one", 3), 0);
    EXPECT_EQ(std::memcmp(ring->BufferAt(6), "seco", 4), 0);
}

// Changes the effective user of the calling thread only (the C library's
// seteuid changes every thread of the process).
bool SetThreadEuid(uid_t euid)
{
    return ::syscall(SYS_setresuid, -1, euid, -1) == 0;
}

TEST(UdpPort, RawPortsInAPrivateNamespace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "raw ports need root";
    const int failures = gige::test::InPrivateNamespace([] {
        llk::cAutoreleasePool pool;
        int bad = 0;
        if (std::system("ip link add gv0 type veth peer name gv1 && ip addr add 10.205.5.1/24 dev gv0 && "
                        "ip link set gv0 up && ip link set gv1 up") != 0)
            return 50;
        if (llk::NetStartup() != 0)
            return 70;
        const uint32_t address = 0x0ACD0501;
        int32_t code = 0;
        cUDPPort* raw = cUDPPort::New(2, address, 0, true, &code);
        bad += raw == nullptr || !raw->IsRaw();
        // Loopback has no hardware address: no adapter for a raw port.
        bad += cUDPPort::New(2, kLoopback, 0, true, &code) != nullptr || code != 5;
        bad += cUDPPort::New(2, 0x0ACD0599, 0, true, &code) != nullptr || code != 5;
        // A filter that accepts every packet.
        sock_filter acceptAll[] = {{0x06, 0, 0, 0xFFFFFFFF}};
        bad += raw && raw->AttachFilter(acceptAll, 1) != 0;
        // Without root the raw port is refused, a UDP port on the adapter is not.
        if (!SetThreadEuid(65534))
            return 60;
        bad += cUDPPort::New(2, address, 0, true, &code) != nullptr || code != 11;
        bad += cUDPPort::New(2, address, 0, false, &code) == nullptr;
        if (!SetThreadEuid(0))
            return 61;
        llk::NetShutdown();
        return bad;
    });
    EXPECT_EQ(failures, 0);
}

} // namespace
