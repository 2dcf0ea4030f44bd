#include "PacketRing.h"

#include <llk/Runtime.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace llk::gige {

namespace {

uint16_t Read16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

uint32_t Read32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The UDP checksum over the pseudo-header, header and data holds (0 in the
// header means the sender computed none).
bool UdpChecksumHolds(const uint8_t* ip, const uint8_t* udp, size_t udpLength)
{
    if (Read16(udp + 6) == 0)
        return true;
    uint64_t sum = uint64_t(Read16(ip + 12)) + Read16(ip + 14) + Read16(ip + 16) + Read16(ip + 18) + IPPROTO_UDP +
                   udpLength;
    size_t i = 0;
    for (; i + 8 <= udpLength; i += 8) {
        uint64_t word;
        std::memcpy(&word, udp + i, 8);
        word = __builtin_bswap64(word);
        sum += (word >> 48) + ((word >> 32) & 0xFFFF) + ((word >> 16) & 0xFFFF) + (word & 0xFFFF);
    }
    for (; i + 1 < udpLength; i += 2)
        sum += Read16(udp + i);
    if (i < udpLength)
        sum += uint64_t(udp[i]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return sum == 0xFFFF;
}

} // namespace

cPacketRing* cPacketRing::New(int32_t tag, uint32_t address, uint16_t port, uint64_t bytes, int32_t* code)
{
    auto* r = new cPacketRing(tag);
    int32_t result = r ? r->Open(address, port, bytes) : 2;
    if (code)
        *code = result;
    if (result != 0) {
        if (r)
            r->Release();
        return nullptr;
    }
    r->Autorelease();
    return r;
}

cPacketRing::~cPacketRing()
{
    if (map_)
        ::munmap(map_, mapSize_);
    if (fd_ >= 0)
        ::close(fd_);
}

int32_t cPacketRing::Open(uint32_t address, uint16_t port, uint64_t bytes)
{
    if (::geteuid() != 0)
        return 11;
    // Protocol 0 receives nothing until the filter is in place and the bind
    // below names the protocol.
    fd_ = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return int32_t(llk::LastErrorCode());
    // Unfragmented UDP to address:port that the host receives (not what it
    // sends, which a packet socket sees as well).
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, uint32_t(SKF_AD_OFF + SKF_AD_PKTTYPE)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PACKET_OUTGOING, 10, 0),
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 0, 8),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 6),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x3FFF, 6, 0),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 16),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, address, 0, 4),
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 2),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, port, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0x40000),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    const sock_fprog filter{uint16_t(sizeof program / sizeof program[0]), program};
    if (::setsockopt(fd_, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) != 0)
        return int32_t(llk::LastErrorCode());
    const int version = TPACKET_V3;
    if (::setsockopt(fd_, SOL_PACKET, PACKET_VERSION, &version, sizeof version) != 0)
        return int32_t(llk::LastErrorCode());
    // Blocks big enough for the largest datagram. A block that is not full
    // is handed over 5 to 10 ms after its first datagram: small frames at a
    // high rate then come several to a wake-up (each wake-up of the reader,
    // and of the consumer behind it, costs tens of microseconds on a busy or
    // virtual machine), at the price of that much latency for the last
    // datagrams of a frame that does not fill its block.
    blockSize_ = bytes >= (uint64_t(8) << 20) ? (1u << 20) : (1u << 17);
    blockCount_ = uint32_t(std::clamp<uint64_t>(bytes / blockSize_, 4, 1024));
    tpacket_req3 request{};
    request.tp_block_size = blockSize_;
    request.tp_block_nr = blockCount_;
    request.tp_frame_size = 2048;
    request.tp_frame_nr = blockSize_ / request.tp_frame_size * blockCount_;
    request.tp_retire_blk_tov = 5;
    if (::setsockopt(fd_, SOL_PACKET, PACKET_RX_RING, &request, sizeof request) != 0)
        return int32_t(llk::LastErrorCode());
    mapSize_ = size_t(blockSize_) * blockCount_;
    void* map = ::mmap(nullptr, mapSize_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (map == MAP_FAILED)
        return int32_t(llk::LastErrorCode());
    map_ = static_cast<uint8_t*>(map);
    sockaddr_ll local{};
    local.sll_family = AF_PACKET;
    local.sll_protocol = htons(ETH_P_IP);
    local.sll_ifindex = 0; // every adapter: the filter picks the datagrams
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return int32_t(llk::LastErrorCode());
    return 0;
}

void cPacketRing::ReleaseBlock()
{
    __atomic_store_n(&block_->hdr.bh1.block_status, uint32_t(TP_STATUS_KERNEL), __ATOMIC_RELEASE);
    block_ = nullptr;
    current_ = (current_ + 1) % blockCount_;
}

bool cPacketRing::Next(const uint8_t** payload, size_t* length, uint32_t* senderAddress, uint16_t* senderPort)
{
    for (;;) {
        if (!block_) {
            auto* block = reinterpret_cast<tpacket_block_desc*>(map_ + size_t(current_) * blockSize_);
            if (!(__atomic_load_n(&block->hdr.bh1.block_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER))
                return false;
            block_ = block;
            left_ = block->hdr.bh1.num_pkts;
            packet_ = reinterpret_cast<tpacket3_hdr*>(reinterpret_cast<uint8_t*>(block) +
                                                      block->hdr.bh1.offset_to_first_pkt);
        }
        if (left_ == 0) {
            ReleaseBlock();
            continue;
        }
        tpacket3_hdr* h = packet_;
        --left_;
        packet_ = reinterpret_cast<tpacket3_hdr*>(reinterpret_cast<uint8_t*>(h) + h->tp_next_offset);
        // The IP packet as the kernel captured it; every length is checked
        // against what was captured before use.
        const uint8_t* ip = reinterpret_cast<const uint8_t*>(h) + h->tp_net;
        const size_t captured = h->tp_snaplen;
        if (captured < 20 || (ip[0] >> 4) != 4)
            continue;
        const size_t headerLength = size_t(ip[0] & 0x0F) * 4;
        const size_t total = std::min<size_t>(Read16(ip + 2), captured);
        if (headerLength < 20 || total < headerLength + 8)
            continue;
        const uint8_t* udp = ip + headerLength;
        const size_t udpLength = Read16(udp + 4);
        if (udpLength < 8 || udpLength > total - headerLength)
            continue;
        // The host's UDP would drop a datagram damaged on the way; the ring
        // sees it before that check. Checksums the adapter verified, and
        // those of datagrams that never left the host, need no second look.
        if (!(h->tp_status & (TP_STATUS_CSUM_VALID | TP_STATUS_CSUMNOTREADY)) &&
            !UdpChecksumHolds(ip, udp, udpLength))
            continue;
        *payload = udp + 8;
        *length = udpLength - 8;
        *senderAddress = Read32(ip + 12);
        *senderPort = Read16(udp);
        return true;
    }
}

} // namespace llk::gige
