// A receive ring shared with the kernel (a packet socket with a TPACKET_V3
// ring) that takes the UDP datagrams the host receives for one local address
// and port, on whichever adapter they come in. The kernel fills blocks of
// datagrams and wakes the reader once per block (or 5 to 10 ms after the
// first datagram of a block that does not fill), so reading costs no system
// call per datagram. A signaler of kind port.
//
// Needs root (CAP_NET_RAW); a UDP socket bound to the same address and port
// must exist, so that the datagrams are accepted by the host at all.
// No lock: the owning agent serialises its use.
#pragma once

#include "Signaler.h"

#include <cstddef>
#include <cstdint>

struct tpacket_block_desc;
struct tpacket3_hdr;

namespace llk::gige {

class cPacketRing : public pPort
{
public:
    // Autoreleased, or null with the reason in *code when given: 11 without
    // root, else the kit code of the failed call. Address and port in host
    // order; bytes sizes the ring (the datagrams it holds before the kernel
    // drops).
    static cPacketRing* New(int32_t tag, uint32_t address, uint16_t port, uint64_t bytes, int32_t* code = nullptr);

    // The next datagram's UDP payload and its sender (host order), valid
    // until the next call; false when the kernel has handed over nothing
    // more. Malformed IP packets are skipped.
    bool Next(const uint8_t** payload, size_t* length, uint32_t* senderAddress, uint16_t* senderPort);

    int Descriptor() const override { return fd_; }
    uint32_t Init() override { return llk::kNotSupported; }
    ~cPacketRing() override;

protected:
    explicit cPacketRing(int32_t tag) : pPort(tag) {}

private:
    int32_t Open(uint32_t address, uint16_t port, uint64_t bytes);
    void ReleaseBlock();

    int fd_ = -1;
    uint8_t* map_ = nullptr;
    size_t mapSize_ = 0;
    uint32_t blockSize_ = 0;
    uint32_t blockCount_ = 0;
    uint32_t current_ = 0;
    tpacket_block_desc* block_ = nullptr; // the block being read, else null
    uint32_t left_ = 0;
    tpacket3_hdr* packet_ = nullptr;
};

} // namespace llk::gige
