/*
 * Overlays GenCP command and acknowledge packets with typed access at fixed payload offsets. Each
 * constructor validates the packet and caches a raw payload pointer, which the setters and getters
 * then use without checking again. Commands are sized first, with
 * WriteMemoryCommand::GetPayloadSize for writes, then wrapped and filled in; acknowledges are
 * wrapped after reception and only read. Multi-byte fields go through StoreField or LoadField with
 * the packet's own NeedsByteSwap, while bulk data is handed out as plain bytes.
 */
#include "GenCP/ControlChannelViews.h"

#include "GenCP/FieldAccess.h"
#include "KPX/TransportLayer/Base/Exception.h"

#include <limits>

namespace KPX {
namespace TransportLayer {
namespace Base {
namespace GenCP {

namespace {

using BaseException = KPX::TransportLayer::Base::Exception;

// Runs in the constructor bodies, after PacketView has already stored the pointer. That is
// harmless for an empty pointer, since the base only copies it, but this call must come before the
// first dereference.
void RequirePacket(const boost::shared_ptr<Packet>& packet)
{
    if (!packet) {
        throw BaseException("No packet passed.", GC_ERR_INVALID_PARAMETER);
    }
}

// Turns a null payload into an exception at construction, because the setters add offsets to the
// pointer without testing it.
uint8_t* RequireCommandPayload(Packet& packet)
{
    uint8_t* payload = packet.GetPayload();
    if (!payload) {
        throw BaseException("No payload data retrieved.", GC_ERR_ERROR);
    }
    return payload;
}

uint8_t* RequireAcknowledgePayload(Packet& packet)
{
    uint8_t* payload = packet.GetPayload();
    if (!payload) {
        throw BaseException("No payload available.", GC_ERR_ERROR);
    }
    return payload;
}

// Shared by both write acknowledge variants, which differ only in the size they demand: 4 with a
// written length, 0 without. The ID is tested first, so a packet of another kind is reported as a
// wrong ID even when its size is wrong too.
void RequireWriteAcknowledge(const boost::shared_ptr<Packet>& packet, uint64_t payloadSize)
{
    RequirePacket(packet);
    if (packet->GetCommandId() != kWriteMemoryAcknowledgeId) {
        throw BaseException("Packet has no write memory acknowledge command ID.", GC_ERR_INVALID_PARAMETER);
    }
    if (packet->GetPayloadSize() != payloadSize) {
        throw BaseException("Packet size invalid for write memory acknowledge.", GC_ERR_ERROR);
    }
}

} // namespace

// ---- ReadMemoryCommand ------------------------------------------------------

ControlChannel::ReadMemoryCommand::ReadMemoryCommand(const boost::shared_ptr<Packet>& packet)
    : PacketView(packet)
{
    RequirePacket(packet);
    // The size must match exactly: 8 address bytes, 2 reserved and 2 for the length make 12. This
    // is what keeps both setters inside the payload.
    if (packet->GetPayloadSize() != kPayloadSize) {
        throw BaseException("Invalid packet size for GenCP.", GC_ERR_INVALID_PARAMETER);
    }
    m_pPayload = RequireCommandPayload(*packet);
    // Set last, so a packet refused by the checks above keeps the command ID it had.
    packet->SetCommandId(kCommandId);
}

void ControlChannel::ReadMemoryCommand::SetAddress(uint64_t address)
{
    StoreField<uint64_t>(m_pPayload, address, m_pPacket->NeedsByteSwap());
}

void ControlChannel::ReadMemoryCommand::SetReadLength(uint16_t length)
{
    // Offset 10 skips the 8-byte address and the 2 reserved bytes; the field ends at byte 12, the
    // end of the payload.
    StoreField<uint16_t>(m_pPayload + 10, length, m_pPacket->NeedsByteSwap());
}

// ---- WriteMemoryCommand -----------------------------------------------------

ControlChannel::WriteMemoryCommand::WriteMemoryCommand(const boost::shared_ptr<Packet>& packet)
    : PacketView(packet)
{
    RequirePacket(packet);
    // A payload of exactly 8 bytes is refused as well, since it would hold an address and no data.
    // GetDataSize relies on this: its subtraction cannot wrap and yields at least 1.
    if (packet->GetPayloadSize() <= kAddressSize) {
        throw BaseException("Invalid packet size for GenCP.", GC_ERR_INVALID_PARAMETER);
    }
    m_pPayload = RequireCommandPayload(*packet);
    packet->SetCommandId(kCommandId);
}

void ControlChannel::WriteMemoryCommand::SetAddress(uint64_t address)
{
    StoreField<uint64_t>(m_pPayload, address, m_pPacket->NeedsByteSwap());
}

// Points into the packet, behind the address, for the caller to fill with at most GetDataSize
// bytes. No byte swapping is applied to what is written here.
uint8_t* ControlChannel::WriteMemoryCommand::GetData() const
{
    return m_pPayload + kAddressSize;
}

uint64_t ControlChannel::WriteMemoryCommand::GetDataSize() const
{
    return m_pPacket->GetPayloadSize() - kAddressSize;
}

uint64_t ControlChannel::WriteMemoryCommand::GetPayloadSize(uint64_t dataSize)
{
    // Refuses what the constructor would refuse, and sizes whose sum with the address would wrap
    // round to a small number. For 16 data bytes the result is 24, from which GetDataSize gives 16
    // again.
    if (dataSize == 0 || dataSize > std::numeric_limits<uint64_t>::max() - kAddressSize) {
        throw BaseException("Invalid payload size passed.", GC_ERR_INVALID_PARAMETER);
    }
    return dataSize + kAddressSize;
}

// ---- ReadMemoryAcknowledge --------------------------------------------------

ControlChannel::ReadMemoryAcknowledge::ReadMemoryAcknowledge(const boost::shared_ptr<Packet>& packet)
    : PacketView(packet)
{
    RequirePacket(packet);
    if (packet->GetCommandId() != kAcknowledgeId) {
        throw BaseException("Packet has no read memory acknowledge command ID.", GC_ERR_INVALID_PARAMETER);
    }
    // Neither pointer nor length is checked here, unlike in the other acknowledges with a payload.
    // The caller has to compare GetDataSize with the length it requested before reading through
    // GetData.
    m_pPayload = packet->GetPayload();
}

const uint8_t* ControlChannel::ReadMemoryAcknowledge::GetData() const
{
    return m_pPayload;
}

uint64_t ControlChannel::ReadMemoryAcknowledge::GetDataSize() const
{
    return m_pPacket->GetPayloadSize();
}

// ---- WriteMemoryAcknowledge -------------------------------------------------

ControlChannel::WriteMemoryAcknowledge<true>::WriteMemoryAcknowledge(const boost::shared_ptr<Packet>& packet)
    : PacketView(packet)
{
    RequireWriteAcknowledge(packet, kPayloadSize);
    m_pPayload = RequireAcknowledgePayload(*packet);
}

uint16_t ControlChannel::WriteMemoryAcknowledge<true>::GetWrittenLength() const
{
    // Bytes 0 and 1 are reserved, so the length sits at offset 2. The constructor's exact size of
    // 4 guarantees that both of its bytes exist.
    return LoadField<uint16_t>(m_pPayload + 2, m_pPacket->NeedsByteSwap());
}

ControlChannel::WriteMemoryAcknowledge<false>::WriteMemoryAcknowledge(const boost::shared_ptr<Packet>& packet)
    : PacketView(packet)
{
    // No payload is fetched, so m_pPayload stays null; this variant offers no getter that would
    // use it.
    RequireWriteAcknowledge(packet, kPayloadSize);
}

// ---- PendingAcknowledge -----------------------------------------------------

ControlChannel::PendingAcknowledge::PendingAcknowledge(const boost::shared_ptr<Packet>& packet)
    : PacketView(packet)
{
    RequirePacket(packet);
    if (packet->GetCommandId() != kAcknowledgeId) {
        throw BaseException("Packet has no pending acknowledge command ID.", GC_ERR_INVALID_PARAMETER);
    }
    // Checked after the ID and before the payload is fetched, so GetTemporaryTimeout can read
    // bytes 2 and 3 without a test of its own.
    if (packet->GetPayloadSize() != kPayloadSize) {
        throw BaseException("Packet size invalid for pending acknowledge.", GC_ERR_ERROR);
    }
    m_pPayload = RequireAcknowledgePayload(*packet);
}

uint16_t ControlChannel::PendingAcknowledge::GetTemporaryTimeout() const
{
    return LoadField<uint16_t>(m_pPayload + 2, m_pPacket->NeedsByteSwap());
}

} // namespace GenCP
} // namespace Base
} // namespace TransportLayer
} // namespace KPX
