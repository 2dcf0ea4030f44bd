// The receive ring shared with the kernel, inside a private network
// namespace (root only): it hands over exactly the datagrams sent to its
// address and port, once each with their sender, and nothing else.
#include "PacketRing.h"
#include "UdpPort.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <llk/AutoreleasePool.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/wait.h>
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

// The child's exit code is the number of failed checks.
int RingInNamespace()
{
    if (::unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0)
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

TEST(PacketRing, HandsOverTheDatagramsForItsPortOnceEach)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "packet sockets need root";
    const pid_t pid = ::fork();
    if (pid == 0)
        _exit(RingInNamespace());
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
