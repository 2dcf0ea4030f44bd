// GenCP control packets as the control channel sees them: the 8-byte header
// (flags or status, command id, payload length, request id) in front of a
// payload, behind whatever prefix the transport puts on the wire.
#ifndef KPX_TRANSPORTLAYER_BASE_GENCP_PACKET_H
#define KPX_TRANSPORTLAYER_BASE_GENCP_PACKET_H

#include "KPX/System/Object.h"

#include <cstdint>

namespace KPX {
namespace TransportLayer {
namespace Base {
namespace GenCP {

// Header flags of a command.
constexpr uint16_t kFlagAcknowledgeRequested = 0x4000;
constexpr uint16_t kFlagResend = 0x8000;

// Bit 15 of an acknowledge's status marks an error reported by the device.
constexpr uint16_t kStatusErrorBit = 0x8000;

// Command and acknowledge ids of the control channel.
constexpr uint16_t kReadMemoryCommandId = 0x0800;
constexpr uint16_t kReadMemoryAcknowledgeId = 0x0801;
constexpr uint16_t kWriteMemoryCommandId = 0x0802;
constexpr uint16_t kWriteMemoryAcknowledgeId = 0x0803;
constexpr uint16_t kPendingAcknowledgeId = 0x0805;

// One command or acknowledge. The transport owns the bytes; the accessors
// read and write the header fields in the device's byte order, swapping them
// when NeedsByteSwap says so. A packet has no length setter: the transport
// allocates it zero-filled for a payload size (ControlChannel::AllocatePacket)
// or builds it from received bytes.
//
// Not thread-safe; a packet belongs to one request at a time and is kept
// alive by shared pointers (the views over it hold one too).
class Packet : public virtual KPX::System::Object
{
public:
    virtual ~Packet() {}

    // Flags of a command, status of an acknowledge.
    virtual void SetFlags(uint16_t flags) = 0;
    virtual uint16_t GetFlags() const = 0;
    virtual void SetCommandId(uint16_t id) = 0;
    virtual uint16_t GetCommandId() const = 0;
    virtual void SetRequestId(uint16_t id) = 0;
    virtual uint16_t GetRequestId() const = 0;
    // The payload bytes (borrowed, valid while the packet lives), or null
    // when the packet has none.
    virtual uint8_t* GetPayload() = 0;
    // The header's payload length field.
    virtual uint64_t GetPayloadSize() const = 0;
    virtual bool NeedsByteSwap() const = 0;
};

} // namespace GenCP
} // namespace Base
} // namespace TransportLayer
} // namespace KPX

#endif
