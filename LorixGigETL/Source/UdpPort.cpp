/*
 * Opens, reads and configures the sockets behind cUDPPort. Both factories pass a new object and an
 * opening function to Made, which either autoreleases the port or releases it and reports the
 * code. Reading goes one datagram at a time through Receive, or straight into the buffers of a
 * ring through ReceiveBurst, which repeats ReceiveBatch until a batch comes back short. Addresses
 * and ports arrive in host order and are converted where a socket structure is filled; only Send
 * and the sender results use sockaddr_in as the kernel does.
 */
#include "UdpPort.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/if_ether.h>
#include <llk/Memory.h>
#include <llk/NetInterfaces.h>
#include <llk/Runtime.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace llk::gige {

namespace {

void SetOption(int fd, int option)
{
    const int one = 1;
    (void)::setsockopt(fd, SOL_SOCKET, option, &one, sizeof one);
}

// Binds the socket to the network device of the adapter that owns the address
// (found by its hardware address).
int32_t BindToAdapterDevice(int fd, uint32_t address)
{
    uint8_t mac[6] = {};
    if (uint32_t r = llk::MacForAddress(address, mac))
        return int32_t(r);
    char* name = nullptr;
    if (uint32_t r = llk::NameForMac(&name, mac))
        return int32_t(r);
    ifreq request{};
    // Copies at most 15 characters; the zeroed request supplies the terminator.
    std::memcpy(request.ifr_name, name, std::min(std::strlen(name), size_t(IFNAMSIZ - 1)));
    llk::Free(name, 0);
    if (::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, &request, sizeof request) != 0)
        return int32_t(llk::LastErrorCode());
    return 0;
}

} // namespace

// Takes over the new object. The open functions return on failure without closing fd_, since the
// destructor does that once the object is released. A null object gives code 2.
template <class OpenFn> cUDPPort* cUDPPort::Made(cUDPPort* p, OpenFn open, int32_t* code)
{
    int32_t result = p ? open(p) : 2;
    if (code)
        *code = result;
    if (result != 0) {
        if (p)
            p->Release();
        return nullptr;
    }
    p->Autorelease();
    return p;
}

cUDPPort* cUDPPort::New(int32_t tag, uint32_t address, uint16_t port, bool raw, int32_t* code)
{
    return Made(new cUDPPort(tag), [&](cUDPPort* p) { return p->Open(address, port, raw); }, code);
}

cUDPPort* cUDPPort::NewBroadcastReceiver(int32_t tag, uint32_t adapterAddress, uint16_t port, int32_t* code)
{
    return Made(new cUDPPort(tag), [&](cUDPPort* p) { return p->OpenBroadcastReceiver(adapterAddress, port); },
                code);
}

cUDPPort::~cUDPPort()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int32_t cUDPPort::Open(uint32_t address, uint16_t port, bool raw)
{
    // Tested before anything is opened, so this refusal leaves no descriptor behind.
    if (raw && ::geteuid() != 0)
        return 11;
    raw_ = raw;
    // Filled for a raw port too, although bind is not called with it there, so that LocalAddress
    // answers for both kinds.
    local_.sin_family = AF_INET;
    local_.sin_port = htons(port);
    local_.sin_addr.s_addr = htonl(address);
    if (raw) {
        fd_ = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
        if (fd_ < 0)
            return 7;
        SetOption(fd_, SO_BROADCAST);
        SetOption(fd_, SO_DONTROUTE);
        SetOption(fd_, SO_REUSEADDR);
        return BindToAdapterDevice(fd_, address);
    }
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return 7;
    SetOption(fd_, SO_BROADCAST);
    // Sends only to hosts on a directly attached network, never through a gateway.
    SetOption(fd_, SO_DONTROUTE);
    // Only a multicast receiver shares its port (a second receiver of the
    // stream binds the group and port of the first). A unicast port stays
    // this socket's alone: with the option, another socket could bind it by
    // number and take its datagrams. A port the system chooses is chosen
    // before the option is set, else Linux may hand it to several sockets.
    const bool group = IsMulticast(address);
    if (group && port != 0)
        SetOption(fd_, SO_REUSEADDR);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local_), sizeof local_) != 0)
        return int32_t(llk::LastErrorCode());
    if (group && port == 0)
        SetOption(fd_, SO_REUSEADDR);
    return 0;
}

int32_t cUDPPort::OpenBroadcastReceiver(uint32_t adapterAddress, uint16_t port)
{
    local_.sin_family = AF_INET;
    local_.sin_port = htons(port);
    local_.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return 7;
    // Bound to 255.255.255.255 it takes only broadcasts, on this adapter's
    // device only; beside the adapter's own socket of the port, no sharing needed.
    if (int32_t r = BindToAdapterDevice(fd_, adapterAddress))
        return r;
    // The device has to be set before this bind: Linux then lets receivers on different adapters
    // hold the same address and port side by side.
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local_), sizeof local_) != 0)
        return int32_t(llk::LastErrorCode());
    return 0;
}

int32_t cUDPPort::Send(const sockaddr_in& destination, const void* data, size_t length, size_t* sent)
{
    const ssize_t n =
        ::sendto(fd_, data, length, 0, reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    if (n < 0)
        return int32_t(llk::LastErrorCode());
    if (sent)
        *sent = size_t(n);
    return 0;
}

int32_t cUDPPort::Receive(sockaddr_in* sender, void* buffer, size_t size, size_t* length)
{
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // The socket itself is a blocking one; MSG_DONTWAIT is what keeps this call from waiting. A
    // datagram longer than size is cut, and n is then the number of bytes stored. An n of 0 is an
    // empty datagram, not an error.
    const ssize_t n =
        ::recvfrom(fd_, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0)
        return int32_t(llk::LastErrorCode());
    if (sender)
        *sender = from;
    if (length)
        *length = size_t(n);
    return 0;
}

int32_t cUDPPort::ReceiveBatch(cBufferRing* ring, uint32_t first, uint32_t count, uint32_t* lengths,
                               sockaddr_in* senders, uint32_t* received)
{
    *received = 0;
    // Keeps the batch inside the local arrays and the ring: with 100 buffers, first 64 and count
    // 100 it becomes 36. A first beyond the ring gives 0 instead of wrapping round in the
    // subtraction.
    count = std::min({count, kMaxBatch, first < ring->Count() ? ring->Count() - first : 0u});
    mmsghdr messages[kMaxBatch];
    iovec vectors[kMaxBatch];
    uint32_t n = 0;
    for (; n < count; ++n) {
        uint8_t* buffer = ring->BufferAt(first + n);
        // A missing buffer ends the batch, so message i still belongs to buffer first + i.
        if (!buffer)
            break;
        vectors[n] = {buffer, size_t(ring->BufferSize())};
        messages[n] = {};
        messages[n].msg_hdr.msg_iov = &vectors[n];
        messages[n].msg_hdr.msg_iovlen = 1;
        if (senders) {
            messages[n].msg_hdr.msg_name = &senders[n];
            messages[n].msg_hdr.msg_namelen = sizeof(sockaddr_in);
        }
    }
    // No buffer to offer is not a failure: the answer is 0 with *received 0, which ReceiveBurst
    // takes as a short batch.
    if (n == 0)
        return 0;
    // Returns with what is waiting instead of holding out for n datagrams.
    const int got = ::recvmmsg(fd_, messages, n, MSG_DONTWAIT, nullptr);
    if (got <= 0)
        return got < 0 ? int32_t(llk::LastErrorCode()) : 1;
    for (int i = 0; i < got; ++i)
        lengths[i] = messages[i].msg_len;
    *received = uint32_t(got);
    return 0;
}

int32_t cUDPPort::ReceiveBurst(sockaddr_in* sender, cBufferRing* ring, uint32_t* lengths, uint64_t* total)
{
    *total = 0;
    const uint16_t count = ring->Count();
    // Clears the entry of every buffer first, so that those the burst doesn't reach read as length
    // 0.
    for (uint16_t i = 0; i < count; ++i)
        lengths[i] = 0;
    int32_t failure = 0;
    sockaddr_in senders[kMaxBatch];
    // A full batch suggests that more is waiting. With 150 buffers and 100 datagrams the first
    // round takes 64 and the second 36, which ends the loop.
    for (uint32_t first = 0; first < count;) {
        uint32_t received = 0;
        failure = ReceiveBatch(ring, first, count - first, lengths + first, senders, &received);
        for (uint32_t i = 0; i < received; ++i)
            *total += lengths[first + i];
        // Overwritten by each batch, so the caller gets the sender of the last datagram read.
        if (received && sender)
            *sender = senders[received - 1];
        if (failure != 0 || received < kMaxBatch)
            break;
        first += received;
    }
    // An empty read after a full batch is the normal end of a burst, so a failure is passed on
    // only when no bytes were read.
    return failure != 0 && *total == 0 ? failure : 0;
}

uint16_t cUDPPort::LocalPort() const
{
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    // Asks the kernel, because local_ still holds 0 when the system chose the port. A packet
    // socket has another address family and answers 0.
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length) != 0 || bound.sin_family != AF_INET)
        return 0;
    return ntohs(bound.sin_port);
}

int32_t cUDPPort::AttachFilter(const sock_filter* program, uint16_t length)
{
    if (!raw_)
        return 11;
    // The length counts instructions, not bytes. The cast is needed as sock_fprog has a non-const
    // pointer; the kernel copies the program and does not write to it.
    sock_fprog prog{length, const_cast<sock_filter*>(program)};
    if (::setsockopt(fd_, SOL_SOCKET, SO_ATTACH_FILTER, &prog, sizeof prog) != 0)
        return int32_t(llk::LastErrorCode());
    return 0;
}

int32_t cUDPPort::Membership(int option, uint32_t interfaceAddress, uint32_t group)
{
    // Joining and leaving send the same request, so a leave has to name the interface and group of
    // its join.
    ip_mreq request{};
    request.imr_multiaddr.s_addr = htonl(group);
    request.imr_interface.s_addr = htonl(interfaceAddress);
    return ::setsockopt(fd_, IPPROTO_IP, option, &request, sizeof request) == 0 ? 0 : 1;
}

int32_t cUDPPort::JoinGroup(uint32_t interfaceAddress, uint32_t group)
{
    return Membership(IP_ADD_MEMBERSHIP, interfaceAddress, group);
}

int32_t cUDPPort::LeaveGroup(uint32_t interfaceAddress, uint32_t group)
{
    return Membership(IP_DROP_MEMBERSHIP, interfaceAddress, group);
}

void cUDPPort::SetReceiveBufferSize(uint32_t bytes)
{
    // A larger value would turn negative as an int. Linux also limits the request to
    // net.core.rmem_max, so the buffer may end up smaller than asked for.
    const int value = bytes > 0x7FFFFFFFu ? 0x7FFFFFFF : int(bytes);
    (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &value, sizeof value);
}

cUDPPort* DefaultUDPPortCreator::Create(int32_t tag, uint32_t address, uint16_t port, bool raw)
{
    // Passes no code pointer, so a caller sees only null when the port cannot be opened.
    return cUDPPort::New(tag, address, port, raw);
}

UDPPortCreator& DefaultPortCreator()
{
    // Initialised once even when several threads make the first call; callers borrow the reference
    // and must not delete it.
    static DefaultUDPPortCreator creator;
    return creator;
}

} // namespace llk::gige
