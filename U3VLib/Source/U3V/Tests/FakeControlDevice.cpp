/*
 * Runs a whole command and answer exchange on the thread that submits the OUT transfer. The
 * constructor fills the simulated device's registers and hooks the OUT endpoint; OnCommand then
 * wraps the sent bytes as a packet, passes them to that device and queues the serialised answer on
 * the IN endpoint. Completion callbacks run apart from this, on each endpoint's own thread.
 */
#include "FakeControlDevice.h"

#include "GenCP/BootstrapRegisters.h"
#include "GenCP/FieldAccess.h"
#include "ScriptedPacket.h"
#include "U3V/PrefixedPacket.h"
#include "U3V/TechnologyRegisters.h"

#include <boost/make_shared.hpp>
#include <cstring>

namespace U3VTest {

namespace Registers = KPX::TransportLayer::Base::GenCP::BootstrapRegisters;
namespace SBRM = KPX::U3VLib::SBRM;
using KPX::TransportLayer::Base::GenCP::StoreField;
using KPX::U3VLib::PrefixedPacket;

FakeControlDevice::FakeControlDevice(const FakeDeviceConfig& config)
    : device(boost::make_shared<GenCPTest::SimulatedDevice>()),
      in(boost::make_shared<FakeEndpointHandler>(KPX::U3VLib::kDirectionIn, config.packetSize,
                                                 config.inMaxTransferSize, 1)),
      out(boost::make_shared<FakeEndpointHandler>(KPX::U3VLib::kDirectionOut, config.packetSize,
                                                  config.outMaxTransferSize, 1))
{
    device->WriteUInt32(Registers::kMaximumDeviceResponseTime, 200);
    device->WriteUInt64(Registers::kDeviceCapability,
                        Registers::kCapabilitySBRM |
                            (uint64_t(Registers::kEncodingUTF8) << Registers::kCapabilityStringEncodingShift));
    device->WriteUInt64(Registers::kSBRMAddress, kSBRMAddress);
    // SBRM entries are offsets from the base address stored just above, so a reader that follows
    // that pointer finds them only while both use kSBRMAddress.
    device->WriteUInt64(kSBRMAddress + SBRM::kCapability, config.sbrmCapability);
    device->WriteUInt32(kSBRMAddress + SBRM::kMaxCommandTransferLength, config.maxCommandTransferLength);
    device->WriteUInt32(kSBRMAddress + SBRM::kMaxAcknowledgeTransferLength, config.maxAcknowledgeTransferLength);
    device->WriteUInt32(kSBRMAddress + SBRM::kStreamChannelCount, config.streamChannelCount);
    device->WriteUInt64(kSBRMAddress + SBRM::kSIRMAddress, kSIRMAddress);
    device->WriteUInt32(kSBRMAddress + SBRM::kSIRMLength, kSIRMLength);
    device->WriteUInt64(kSBRMAddress + SBRM::kEIRMAddress, kEIRMAddress);
    device->WriteUInt32(kSBRMAddress + SBRM::kEIRMLength, kEIRMLength);
    device->WriteUInt32(kSBRMAddress + SBRM::kDeviceSpeed, config.speedCode);
    out->SetOutHook([this](const std::vector<uint8_t>& bytes) { OnCommand(bytes); });
}

FakeControlDevice::~FakeControlDevice()
{
    // The endpoint is shared and may outlive this object, while its hook holds a plain pointer to
    // it.
    out->SetOutHook(nullptr);
}

std::vector<uint8_t> FakeControlDevice::Serialize(KPX::TransportLayer::Base::GenCP::Packet& packet)
{
    const uint64_t payloadSize = packet.GetPayloadSize();
    // Zero filled, so a packet that reports a payload size but has no payload pointer still yields
    // that many bytes, all zero.
    std::vector<uint8_t> bytes(PrefixedPacket::kHeaderSize + payloadSize, 0);
    StoreField<uint32_t>(bytes.data(), KPX::U3VLib::kControlPrefix, false);
    StoreField<uint16_t>(bytes.data() + 4, packet.GetFlags(), false);
    StoreField<uint16_t>(bytes.data() + 6, packet.GetCommandId(), false);
    // Counts the payload alone, without the 12 bytes of fields written here: an 8-byte payload
    // stores 8.
    StoreField<uint16_t>(bytes.data() + 8, static_cast<uint16_t>(payloadSize), false);
    StoreField<uint16_t>(bytes.data() + 10, packet.GetRequestId(), false);
    if (payloadSize > 0 && packet.GetPayload()) {
        std::memcpy(bytes.data() + PrefixedPacket::kHeaderSize, packet.GetPayload(), payloadSize);
    }
    return bytes;
}

// An empty function gives the commands back to the simulated device, since OnCommand tests the
// hook on each call.
void FakeControlDevice::SetRawHook(std::function<void(const std::vector<uint8_t>&)> hook)
{
    m_RawHook = std::move(hook);
}

void FakeControlDevice::OnCommand(const std::vector<uint8_t>& bytes)
{
    if (m_RawHook) {
        m_RawHook(bytes);
        return;
    }
    boost::shared_array<uint8_t> buffer(new uint8_t[bytes.size()]);
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    PrefixedPacket command(buffer, bytes.size());
    // The command goes in before its answer is fetched. A null answer delivers nothing, so a
    // waiting IN transfer stays pending.
    device->OnSend(command);
    const boost::shared_ptr<KPX::TransportLayer::Base::GenCP::Packet> answer = device->OnReceive(0, 0);
    if (answer) {
        in->Deliver(Serialize(*answer));
    }
}

} // namespace U3VTest
