/*
 * Connects the control channel under test to a SimulatedDevice: packets are allocated in the
 * device's byte order, and sends, receives and resets are direct calls into the device, so nothing
 * is queued here.
 */
#include "ScriptedControlChannel.h"

#include "ScriptedPacket.h"

#include <boost/make_shared.hpp>

namespace GenCPTest {

ScriptedControlChannel::ScriptedControlChannel(const boost::shared_ptr<SimulatedDevice>& device,
                                               bool readOnly, uint64_t attempts)
    : KPX::TransportLayer::Base::GenCP::ControlChannel(readOnly, attempts), m_pDevice(device)
{
}

ScriptedControlChannel::~ScriptedControlChannel()
{
    // Must happen here and not be left to the base class: afterwards m_pDevice is released and
    // virtual calls no longer reach these overrides, which heartbeat traffic would need.
    ShutdownHeartbeat();
}

boost::shared_ptr<Packet> ScriptedControlChannel::AllocatePacket(uint64_t payloadSize)
{
    if (allocateNothing) {
        return boost::shared_ptr<Packet>();
    }
    return boost::make_shared<ScriptedPacket>(payloadSize + allocateExtra, m_pDevice->IsBigEndian());
}

void ScriptedControlChannel::SendPacket(const boost::shared_ptr<Packet>& packet)
{
    m_pDevice->OnSend(*packet);
}

boost::shared_ptr<Packet> ScriptedControlChannel::ReceivePacket(uint32_t timeout,
                                                                uint64_t expectedPayloadSize)
{
    return m_pDevice->OnReceive(timeout, expectedPayloadSize);
}

void ScriptedControlChannel::Reset()
{
    m_pDevice->OnReset();
}

bool ScriptedControlChannel::NeedsByteSwap()
{
    return m_pDevice->IsBigEndian();
}

} // namespace GenCPTest
