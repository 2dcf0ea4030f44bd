// Typed views over GenCP packets: the commands the channel builds and the
// acknowledges it accepts. A view checks its packet once when it is made (no
// view exists over a packet that fails the check), keeps the packet alive and
// reads or writes its payload fields in the device's byte order.
//
// Not thread-safe; a view belongs to one request.
#ifndef KPX_TRANSPORTLAYER_BASE_GENCP_CONTROLCHANNELVIEWS_H
#define KPX_TRANSPORTLAYER_BASE_GENCP_CONTROLCHANNELVIEWS_H

#include "GenCP/ControlChannel.h"

namespace KPX {
namespace TransportLayer {
namespace Base {
namespace GenCP {

// What every view holds: its packet, kept alive, and the packet's payload.
class PacketView : public virtual KPX::System::Object
{
public:
    boost::shared_ptr<Packet> GetPacket() const { return m_pPacket; }

protected:
    explicit PacketView(const boost::shared_ptr<Packet>& packet) : m_pPacket(packet), m_pPayload(nullptr) {}

    boost::shared_ptr<Packet> m_pPacket;
    uint8_t* m_pPayload;
};

// READMEM command: u64 address, u16 reserved, u16 number of bytes.
class ControlChannel::ReadMemoryCommand : public PacketView
{
public:
    static constexpr uint16_t kCommandId = kReadMemoryCommandId;
    static constexpr uint64_t kPayloadSize = 12;

    explicit ReadMemoryCommand(const boost::shared_ptr<Packet>& packet);
    void SetAddress(uint64_t address);
    void SetReadLength(uint16_t length);
};

// WRITEMEM command: u64 address followed by the data.
class ControlChannel::WriteMemoryCommand : public PacketView
{
public:
    static constexpr uint16_t kCommandId = kWriteMemoryCommandId;
    static constexpr uint64_t kAddressSize = 8;

    explicit WriteMemoryCommand(const boost::shared_ptr<Packet>& packet);
    void SetAddress(uint64_t address);
    uint8_t* GetData() const;
    uint64_t GetDataSize() const;

    // Payload size of a command carrying dataSize bytes.
    static uint64_t GetPayloadSize(uint64_t dataSize);
};

// READMEM acknowledge: the bytes read, of any length; the read compares it
// with what it asked for.
class ControlChannel::ReadMemoryAcknowledge : public PacketView
{
public:
    static constexpr uint16_t kAcknowledgeId = kReadMemoryAcknowledgeId;

    explicit ReadMemoryAcknowledge(const boost::shared_ptr<Packet>& packet);
    const uint8_t* GetData() const;
    uint64_t GetDataSize() const;
};

// WRITEMEM acknowledge of a device that reports the written length (4-byte
// payload: u16 reserved, u16 length).
template <> class ControlChannel::WriteMemoryAcknowledge<true> : public PacketView
{
public:
    static constexpr uint16_t kAcknowledgeId = kWriteMemoryAcknowledgeId;
    static constexpr uint64_t kPayloadSize = 4;

    explicit WriteMemoryAcknowledge(const boost::shared_ptr<Packet>& packet);
    uint16_t GetWrittenLength() const;
};

// WRITEMEM acknowledge of a device that does not (empty payload).
template <> class ControlChannel::WriteMemoryAcknowledge<false> : public PacketView
{
public:
    static constexpr uint16_t kAcknowledgeId = kWriteMemoryAcknowledgeId;
    static constexpr uint64_t kPayloadSize = 0;

    explicit WriteMemoryAcknowledge(const boost::shared_ptr<Packet>& packet);
};

// PENDING acknowledge: u16 reserved, u16 temporary time-out in ms.
class ControlChannel::PendingAcknowledge : public PacketView
{
public:
    static constexpr uint16_t kAcknowledgeId = kPendingAcknowledgeId;
    static constexpr uint64_t kPayloadSize = 4;

    explicit PendingAcknowledge(const boost::shared_ptr<Packet>& packet);
    uint16_t GetTemporaryTimeout() const;
};

} // namespace GenCP
} // namespace Base
} // namespace TransportLayer
} // namespace KPX

#endif
