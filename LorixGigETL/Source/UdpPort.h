// A UDP socket bound to one adapter's IPv4 address (or a multicast group,
// whose receivers share the port), or to the broadcast address on the
// adapter's network device, or for root a raw packet socket bound to the
// adapter's network device that receives its IP packets
// (filtered by a program the owner attaches). A signaler of kind port: the
// agent reads it without blocking after the wait reported it readable.
//
// No lock: the owning agent or helper serialises its use.
#pragma once

#include "BufferRing.h"
#include "Signaler.h"

#include <cstdint>
#include <linux/filter.h>
#include <netinet/in.h>

namespace llk::gige {

// An IPv4 multicast group address (host order).
inline bool IsMulticast(uint32_t address)
{
    return address >= 0xE0000000u && address <= 0xEFFFFFFFu;
}

// The same IPv4 address and UDP port: an answer from the peer that was asked.
inline bool SameSender(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

class cUDPPort : public pPort
{
public:
    uint32_t ClassCode() const override { return 33; }
    const char* ClassName() const override { return "cUDPPort"; }

    // Autoreleased, or null with the reason in *code when given: 11 raw
    // without root, 7 no socket, 5 no adapter of the kit's interface table
    // (llk::NetStartup) has the address, or the kit
    // code of a failed bind. Address and port in host order; port 0 lets the
    // system choose.
    static cUDPPort* New(int32_t tag, uint32_t address, uint16_t port, bool raw, int32_t* code = nullptr);
    // A receiver of the datagrams broadcast (255.255.255.255) to the port on
    // the adapter's network device, which a socket bound to the adapter's
    // address is not handed; no privilege needed. Autoreleased, or null with
    // the reason as for New. Address and port in host order.
    static cUDPPort* NewBroadcastReceiver(int32_t tag, uint32_t adapterAddress, uint16_t port,
                                          int32_t* code = nullptr);

    // 0 with the bytes sent, or the kit code of a failed sendto.
    int32_t Send(const sockaddr_in& destination, const void* data, size_t length, size_t* sent);
    // 0 with the datagram's length; never blocks: an empty socket answers 1.
    int32_t Receive(sockaddr_in* sender, void* buffer, size_t size, size_t* length);
    // Reads up to one datagram per buffer of the ring (lengths: one per
    // buffer); stops at the first empty read. 0 when something was read or
    // nothing failed, else the first failure's code.
    int32_t ReceiveBurst(sockaddr_in* sender, cBufferRing* ring, uint32_t* lengths, uint64_t* total);
    // The most datagrams ReceiveBatch takes in one system call.
    static constexpr uint32_t kMaxBatch = 64;
    // Reads the datagrams waiting, up to count (at most kMaxBatch and the
    // buffers of the ring from index first), in one system call: buffer
    // first + i gets datagram i, with lengths[i] and senders[i] (senders may
    // be null). Never blocks. 0 with *received at least 1, or the code of the
    // empty or failed read with *received 0.
    int32_t ReceiveBatch(cBufferRing* ring, uint32_t first, uint32_t count, uint32_t* lengths,
                         sockaddr_in* senders, uint32_t* received);

    uint16_t LocalPort() const;
    uint32_t LocalAddress() const { return ntohl(local_.sin_addr.s_addr); }
    bool IsRaw() const { return raw_; }
    // 0, 11 on a UDP port, or the kit code of a failed SO_ATTACH_FILTER.
    int32_t AttachFilter(const sock_filter* program, uint16_t length);
    // 0, or 1 when the membership cannot be changed. Host order.
    int32_t JoinGroup(uint32_t interfaceAddress, uint32_t group);
    int32_t LeaveGroup(uint32_t interfaceAddress, uint32_t group);
    void SetReceiveBufferSize(uint32_t bytes);
    int Descriptor() const override { return fd_; }

    uint32_t Init() override { return llk::kNotSupported; }
    ~cUDPPort() override;

protected:
    explicit cUDPPort(int32_t tag) : pPort(tag) {}

private:
    template <class OpenFn> static cUDPPort* Made(cUDPPort* p, OpenFn open, int32_t* code);
    int32_t Open(uint32_t address, uint16_t port, bool raw);
    int32_t OpenBroadcastReceiver(uint32_t adapterAddress, uint16_t port);
    int32_t Membership(int option, uint32_t interfaceAddress, uint32_t group);
    bool raw_ = false;
    int fd_ = -1;
    sockaddr_in local_{};
};

// Makes ports for the agents; the default one makes plain cUDPPorts.
class UDPPortCreator
{
public:
    virtual ~UDPPortCreator() = default;
    virtual cUDPPort* Create(int32_t tag, uint32_t address, uint16_t port, bool raw) = 0;
};

class DefaultUDPPortCreator : public UDPPortCreator
{
public:
    cUDPPort* Create(int32_t tag, uint32_t address, uint16_t port, bool raw) override;
};

// The process's default creator, made once on first use.
UDPPortCreator& DefaultPortCreator();

} // namespace llk::gige
