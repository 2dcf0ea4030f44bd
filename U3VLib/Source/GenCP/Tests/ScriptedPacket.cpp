/*
 * Keeps the header as raw bytes in device order and converts on access: flags at offset 0, command
 * id at 2, length at 4 and request id at 6. The payload bytes are held apart from the length
 * field, so a test can make the two disagree. Payload bytes are stored as given; only header
 * fields go through the swap.
 */
#include "ScriptedPacket.h"

#include "GenCP/FieldAccess.h"

#include <boost/make_shared.hpp>
#include <stdexcept>

namespace GenCPTest {

using KPX::TransportLayer::Base::GenCP::LoadField;
using KPX::TransportLayer::Base::GenCP::StoreField;

ScriptedPacket::ScriptedPacket(uint64_t payloadSize, bool swap)
    : m_Header{}, m_Payload(payloadSize, 0), m_Swap(swap), m_PayloadDropped(false)
{
    // The length field has 16 bits, so a size of 65536 would be stored as 0.
    if (payloadSize > 0xFFFF) {
        throw std::invalid_argument("payload too large for a GenCP packet");
    }
    SetLengthField(static_cast<uint16_t>(payloadSize));
}

boost::shared_ptr<ScriptedPacket> ScriptedPacket::Make(uint16_t flags, uint16_t commandId, uint16_t requestId,
                                                       const std::vector<uint8_t>& payload, bool swap)
{
    auto packet = boost::make_shared<ScriptedPacket>(payload.size(), swap);
    packet->SetFlags(flags);
    packet->SetCommandId(commandId);
    packet->SetRequestId(requestId);
    // The constructor already set the length field from payload.size(), so replacing its zero
    // bytes keeps both in step.
    packet->m_Payload = payload;
    return packet;
}

void ScriptedPacket::SetFlags(uint16_t flags)
{
    StoreField<uint16_t>(m_Header + 0, flags, m_Swap);
}

uint16_t ScriptedPacket::GetFlags() const
{
    return LoadField<uint16_t>(m_Header + 0, m_Swap);
}

void ScriptedPacket::SetCommandId(uint16_t id)
{
    StoreField<uint16_t>(m_Header + 2, id, m_Swap);
}

uint16_t ScriptedPacket::GetCommandId() const
{
    return LoadField<uint16_t>(m_Header + 2, m_Swap);
}

void ScriptedPacket::SetRequestId(uint16_t id)
{
    StoreField<uint16_t>(m_Header + 6, id, m_Swap);
}

uint16_t ScriptedPacket::GetRequestId() const
{
    return LoadField<uint16_t>(m_Header + 6, m_Swap);
}

uint8_t* ScriptedPacket::GetPayload()
{
    return m_PayloadDropped || m_Payload.empty() ? nullptr : m_Payload.data();
}

uint64_t ScriptedPacket::GetPayloadSize() const
{
    // Taken from the header, not from the vector: after SetLengthField(4) on a 10-byte packet this
    // gives 4 while Payload() still holds 10 bytes.
    return LoadField<uint16_t>(m_Header + 4, m_Swap);
}

bool ScriptedPacket::NeedsByteSwap() const
{
    return m_Swap;
}

void ScriptedPacket::SetLengthField(uint16_t length)
{
    StoreField<uint16_t>(m_Header + 4, length, m_Swap);
    // Keep the bytes behind the field real, as a transport that checked the
    // received length would.
    if (m_Payload.size() < length) {
        m_Payload.resize(length, 0);
    }
}

void ScriptedPacket::DropPayload()
{
    // The length field stays, so the packet announces bytes that GetPayload no longer hands out.
    m_PayloadDropped = true;
}

} // namespace GenCPTest
