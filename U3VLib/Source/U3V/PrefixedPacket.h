// A GenCP packet as USB3 Vision frames it: a 4-byte prefix ("U3VC" on the
// control endpoints, "U3VE" on the event endpoint), the 8-byte GenCP header
// and the payload, little-endian, in one buffer that the packet shares.
#ifndef KPX_U3VLIB_PREFIXEDPACKET_H
#define KPX_U3VLIB_PREFIXEDPACKET_H

#include "GenCP/Packet.h"

#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>

namespace KPX {
namespace U3VLib {

constexpr uint32_t kControlPrefix = 0x43563355; // "U3VC"
constexpr uint32_t kEventPrefix = 0x45563355;   // "U3VE"

// Not thread-safe; a packet belongs to one request or one event. The views
// and copies of it share the buffer, which lives while anybody holds it.
class PrefixedPacket : public KPX::TransportLayer::Base::GenCP::Packet
{
public:
    static constexpr uint64_t kPrefixSize = 4;
    static constexpr uint64_t kHeaderSize = 12; // prefix and GenCP header
    static constexpr uint64_t kMaxPayloadSize = 0xFFFF;
    static constexpr uint64_t kMaxTotalSize = kHeaderSize + kMaxPayloadSize;

    // Over totalSize bytes of buffer (the bytes of a received packet). Throws
    // GC_ERR_INVALID_PARAMETER: "No packet data." without a buffer, "Invalid
    // packet size passed." for a total outside 12..65547, "Invalid packet
    // length found." when the length field claims more than the total holds.
    PrefixedPacket(const boost::shared_array<uint8_t>& buffer, uint64_t totalSize);
    ~PrefixedPacket() override {}

    // A zero-filled buffer for a payload of payloadSize bytes (at most
    // 65535), with the length field set; empty when no memory is left.
    static boost::shared_array<uint8_t> AllocateBuffer(uint64_t payloadSize);
    // True when length covers a prefix and it is this one.
    static bool HasPrefix(const uint8_t* data, uint64_t length, uint32_t prefix);
    // The total size that the header at data (kHeaderSize bytes) states:
    // the header and the payload its length field gives.
    static uint64_t StatedTotalSize(const uint8_t* data);

    void SetFlags(uint16_t flags) override;
    uint16_t GetFlags() const override;
    void SetCommandId(uint16_t id) override;
    uint16_t GetCommandId() const override;
    void SetRequestId(uint16_t id) override;
    uint16_t GetRequestId() const override;
    uint8_t* GetPayload() override;
    uint64_t GetPayloadSize() const override;
    bool NeedsByteSwap() const override;

    uint32_t GetPrefix() const;
    void SetPrefix(uint32_t prefix);
    const boost::shared_array<uint8_t>& GetBuffer() const;
    uint64_t GetTotalSize() const;

private:
    const boost::shared_array<uint8_t> m_Buffer;
    const uint64_t m_TotalSize;
};

} // namespace U3VLib
} // namespace KPX

#endif
