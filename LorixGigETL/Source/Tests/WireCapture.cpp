/*
 * Records the UDP datagrams that reach a packet socket on one link. Start launches a thread that
 * enters the namespace, opens and binds the socket, reports the outcome through a local atomic and
 * then stays in Run. Run picks each IPv4 packet apart by hand and appends the result under the
 * mutex, from where Datagrams copies the list. Stop ends that loop and joins the thread before
 * closing the socket.
 */
#include "WireCapture.h"

#include "NetNsBed.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gige::test {

WireCapture::~WireCapture()
{
    Stop();
}

bool WireCapture::Start(const std::string& netns, const std::string& link)
{
    std::atomic<int> ready{0};
    // The socket belongs to the namespace of the thread that opens it.
    thread_ = std::thread([this, netns, link, &ready] {
        const unsigned index = NetNsBed::EnterNamespace(netns) ? if_nametoindex(link.c_str()) : 0;
        fd_ = index ? ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP)) : -1;
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_IP);
        at.sll_ifindex = int(index);
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        // The thread's last use of ready, which lives on Start's stack: a non-zero value lets
        // Start return.
        ready = fd_ >= 0 ? 1 : -1;
        if (fd_ >= 0)
            Run();
    });
    while (ready == 0)
        std::this_thread::yield();
    if (ready < 0) {
        thread_.join();
        return false;
    }
    return true;
}

void WireCapture::Stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

std::vector<WireCapture::Datagram> WireCapture::Datagrams()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return datagrams_;
}

void WireCapture::Run()
{
    uint8_t frame[2048];
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // Waits at most 50 ms, so that stop_ is looked at again on a silent link too.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(fd_, frame, sizeof frame, MSG_DONTWAIT);
        // SOCK_DGRAM strips the link header, so byte 0 begins the IP header; 28 is its minimum of
        // 20 plus 8 for UDP.
        if (n < 28 || (frame[0] >> 4) != 4 || frame[9] != IPPROTO_UDP)
            continue;
        const size_t header = size_t(frame[0] & 0x0F) * 4;
        if (header < 20 || size_t(n) < header + 8)
            continue;
        const uint8_t* udp = frame + header;
        const size_t udpLength = size_t(udp[4]) << 8 | udp[5];
        // The UDP length counts its own header: 108 means 100 bytes of payload.
        if (udpLength < 8 || header + udpLength > size_t(n))
            continue;
        Datagram d;
        d.from = uint32_t(frame[12]) << 24 | uint32_t(frame[13]) << 16 | uint32_t(frame[14]) << 8 | frame[15];
        d.to = uint32_t(frame[16]) << 24 | uint32_t(frame[17]) << 16 | uint32_t(frame[18]) << 8 | frame[19];
        d.fromPort = uint16_t(udp[0] << 8 | udp[1]);
        d.toPort = uint16_t(udp[2] << 8 | udp[3]);
        d.payload.assign(udp + 8, udp + udpLength);
        std::lock_guard<std::mutex> lock(mutex_);
        if (datagrams_.size() < kLimit)
            datagrams_.push_back(std::move(d));
    }
}

} // namespace gige::test
