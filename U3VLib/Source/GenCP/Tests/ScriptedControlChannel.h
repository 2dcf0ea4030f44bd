// The tests' GenCP transport: a control channel whose packets go to and come
// from a SimulatedDevice in the same process, with the payload limits and
// allocation faults a test sets.
#ifndef GENCP_TESTS_SCRIPTEDCONTROLCHANNEL_H
#define GENCP_TESTS_SCRIPTEDCONTROLCHANNEL_H

#include "GenCP/ControlChannel.h"
#include "KPX/Tools/BasicLockable.h"
#include "SimulatedDevice.h"

#include <atomic>
#include <boost/shared_ptr.hpp>

namespace GenCPTest {

class ScriptedControlChannel
    : public KPX::Tools::BasicLockable<KPX::TransportLayer::Base::GenCP::ControlChannel>
{
public:
    ScriptedControlChannel(const boost::shared_ptr<SimulatedDevice>& device, bool readOnly = false,
                           uint64_t attempts = 1);
    ~ScriptedControlChannel() override;

    uint64_t GetMaxCommandPayloadSize() override { return maxCommandPayload; }
    uint64_t GetMaxAcknowledgePayloadSize() override { return maxAcknowledgePayload; }
    boost::shared_ptr<Packet> AllocatePacket(uint64_t payloadSize) override;
    void SendPacket(const boost::shared_ptr<Packet>& packet) override;
    boost::shared_ptr<Packet> ReceivePacket(uint32_t timeout, uint64_t expectedPayloadSize) override;
    void Reset() override;
    bool NeedsByteSwap() override;

    std::atomic<uint64_t> maxCommandPayload{1016};
    std::atomic<uint64_t> maxAcknowledgePayload{1012};
    // Allocation faults: no packet at all, or one of another size.
    bool allocateNothing = false;
    uint64_t allocateExtra = 0;

private:
    boost::shared_ptr<SimulatedDevice> m_pDevice;
};

} // namespace GenCPTest

#endif
