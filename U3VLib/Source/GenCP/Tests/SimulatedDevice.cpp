/*
 * Plays the device by recording each sent command and building its acknowledge only when a receive
 * is made. OnSend stores a host-order copy of the command; OnReceive takes the next scripted
 * reply, or the normal answer if the script is empty, and applies it to the command sent last.
 * Replies are functions that run without m_Lock, because they call back into the memory methods,
 * which take it themselves. Register values lie in the memory in device order, so reads and writes
 * of raw bytes need no conversion.
 */
#include "SimulatedDevice.h"

#include "GenCP/BootstrapRegisters.h"
#include "GenCP/FieldAccess.h"
#include "KPX/TransportLayer/Base/Exception.h"
#include "ScriptedPacket.h"

#include <algorithm>

namespace GenCPTest {

namespace GenCP = KPX::TransportLayer::Base::GenCP;
using GenCP::LoadField;
using GenCP::StoreField;

namespace {

uint16_t AcknowledgeIdOf(uint16_t commandId)
{
    // An acknowledge id is the command id plus one, for example 0x0801 for the READMEM command
    // 0x0800.
    return commandId + 1;
}

} // namespace

uint64_t SentCommand::Address() const
{
    // No swap even for a big-endian device, because OnSend has already turned the recorded address
    // into host order. A payload too short for an address gives 0.
    return payload.size() >= 8 ? LoadField<uint64_t>(payload.data(), false) : 0;
}

uint64_t SentCommand::Length() const
{
    // A READMEM payload is 12 bytes: the address in bytes 0 to 7 and the 16-bit length in bytes 10
    // and 11. Otherwise what follows the address counts as data, so a WRITEMEM payload of 1016
    // bytes has length 1008.
    if (commandId == GenCP::kReadMemoryCommandId && payload.size() == 12) {
        return LoadField<uint16_t>(payload.data() + 10, false);
    }
    return payload.size() > 8 ? payload.size() - 8 : 0;
}

std::vector<uint8_t> SentCommand::Data() const
{
    return payload.size() > 8 ? std::vector<uint8_t>(payload.begin() + 8, payload.end())
                              : std::vector<uint8_t>();
}

SimulatedDevice::SimulatedDevice(bool bigEndian) : m_BigEndian(bigEndian), m_SendFailures(0), m_Resets(0) {}

void SimulatedDevice::Write(uint64_t address, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    for (size_t i = 0; i < bytes.size(); ++i) {
        m_Memory[address + i] = bytes[i];
    }
}

std::vector<uint8_t> SimulatedDevice::Read(uint64_t address, uint64_t size) const
{
    // Takes the non-recursive m_Lock, so it must not be called with the lock held. Addresses that
    // were never written read as zero.
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<uint8_t> bytes(size, 0);
    for (uint64_t i = 0; i < size; ++i) {
        const auto found = m_Memory.find(address + i);
        if (found != m_Memory.end()) {
            bytes[i] = found->second;
        }
    }
    return bytes;
}

void SimulatedDevice::WriteUInt32(uint64_t address, uint32_t value)
{
    std::vector<uint8_t> bytes(4);
    StoreField<uint32_t>(bytes.data(), value, m_BigEndian);
    Write(address, bytes);
}

void SimulatedDevice::WriteUInt64(uint64_t address, uint64_t value)
{
    std::vector<uint8_t> bytes(8);
    StoreField<uint64_t>(bytes.data(), value, m_BigEndian);
    Write(address, bytes);
}

uint32_t SimulatedDevice::ReadUInt32(uint64_t address) const
{
    return LoadField<uint32_t>(Read(address, 4).data(), m_BigEndian);
}

uint64_t SimulatedDevice::ReadUInt64(uint64_t address) const
{
    return LoadField<uint64_t>(Read(address, 8).data(), m_BigEndian);
}

void SimulatedDevice::Script(Reply reply)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Script.push_back(std::move(reply));
}

void SimulatedDevice::Script(unsigned count, const Reply& reply)
{
    for (unsigned i = 0; i < count; ++i) {
        // The lock is taken anew for each entry, so a receive on another thread may use the first
        // replies before the last are queued.
        Script(reply);
    }
}

void SimulatedDevice::FailSends(unsigned n)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_SendFailures = n;
}

SimulatedDevice::Reply SimulatedDevice::Normal()
{
    return [](SimulatedDevice& device, const SentCommand& command) { return device.NormalAnswer(command); };
}

SimulatedDevice::Reply SimulatedDevice::Pending(uint16_t milliseconds, uint16_t status)
{
    return [milliseconds, status](SimulatedDevice& device, const SentCommand& command) {
        std::vector<uint8_t> payload(4, 0);
        // The waiting time sits in the last two of the four payload bytes, in device order.
        StoreField<uint16_t>(payload.data() + 2, milliseconds, device.IsBigEndian());
        return ScriptedPacket::Make(status, GenCP::kPendingAcknowledgeId, command.requestId, payload,
                                    device.IsBigEndian());
    };
}

SimulatedDevice::Reply SimulatedDevice::WithStatus(uint16_t status)
{
    return [status](SimulatedDevice& device, const SentCommand& command) {
        // The command is still carried out: a WRITEMEM answered with an error status has changed
        // the memory all the same.
        auto packet = device.NormalAnswer(command);
        packet->SetFlags(status);
        return packet;
    };
}

SimulatedDevice::Reply SimulatedDevice::WithRequestId(uint16_t requestId)
{
    return [requestId](SimulatedDevice& device, const SentCommand& command) {
        auto packet = device.NormalAnswer(command);
        packet->SetRequestId(requestId);
        return packet;
    };
}

SimulatedDevice::Reply SimulatedDevice::WithCommandId(uint16_t commandId, const std::vector<uint8_t>& payload)
{
    return [commandId, payload](SimulatedDevice& device, const SentCommand& command) {
        return ScriptedPacket::Make(0, commandId, command.requestId, payload, device.IsBigEndian());
    };
}

SimulatedDevice::Reply SimulatedDevice::WithPayload(const std::vector<uint8_t>& payload)
{
    return [payload](SimulatedDevice& device, const SentCommand& command) {
        return ScriptedPacket::Make(0, AcknowledgeIdOf(command.commandId), command.requestId, payload,
                                    device.IsBigEndian());
    };
}

SimulatedDevice::Reply SimulatedDevice::Silence()
{
    return [](SimulatedDevice&, const SentCommand&) { return boost::shared_ptr<Packet>(); };
}

SimulatedDevice::Reply SimulatedDevice::Failure()
{
    // The return type has to be spelled out, since a body that only throws would be deduced as
    // void and would not fit Reply.
    return [](SimulatedDevice&, const SentCommand&) -> boost::shared_ptr<Packet> {
        throw KPX::TransportLayer::Base::Exception("Could not receive packet (Transfer result: 3).",
                                                   GC_ERR_ERROR);
    };
}

boost::shared_ptr<Packet> SimulatedDevice::NormalAnswer(const SentCommand& command)
{
    std::vector<uint8_t> payload;
    if (command.commandId == GenCP::kReadMemoryCommandId) {
        payload = Read(command.Address(), command.Length());
    } else if (command.commandId == GenCP::kWriteMemoryCommandId) {
        Write(command.Address(), command.Data());
        // Looked up in the simulated memory on each write, so a test switches the reported length
        // on or off through the capability register. Without the bit the acknowledge has no
        // payload; with it, a 4-byte write is answered by a 4-byte payload holding 4 at offset 2.
        const uint64_t capability = ReadUInt64(GenCP::BootstrapRegisters::kDeviceCapability);
        if (capability & GenCP::BootstrapRegisters::kCapabilityWrittenLength) {
            payload.assign(4, 0);
            StoreField<uint16_t>(payload.data() + 2, static_cast<uint16_t>(command.Length()), m_BigEndian);
        }
    }
    return ScriptedPacket::Make(0, AcknowledgeIdOf(command.commandId), command.requestId, payload,
                                m_BigEndian);
}

void SimulatedDevice::OnSend(Packet& command)
{
    SentCommand sent;
    sent.flags = command.GetFlags();
    sent.commandId = command.GetCommandId();
    sent.requestId = command.GetRequestId();
    const uint8_t* payload = command.GetPayload();
    if (payload) {
        sent.payload.assign(payload, payload + command.GetPayloadSize());
        // Record fields in host order whatever the device's order is.
        if (m_BigEndian && sent.payload.size() >= 8) {
            // Address and READMEM length are the only payload fields converted; WRITEMEM data
            // stays as the device would store it.
            StoreField<uint64_t>(sent.payload.data(), LoadField<uint64_t>(sent.payload.data(), true), false);
        }
        if (m_BigEndian && sent.commandId == GenCP::kReadMemoryCommandId && sent.payload.size() == 12) {
            StoreField<uint16_t>(sent.payload.data() + 10,
                                 LoadField<uint16_t>(sent.payload.data() + 10, true), false);
        }
    }
    std::lock_guard<std::mutex> lock(m_Lock);
    // Recorded before the failure is raised, so failed sends count in Sent() too and can be the
    // command a later receive answers.
    m_Sent.push_back(sent);
    if (m_SendFailures > 0) {
        --m_SendFailures;
        throw KPX::TransportLayer::Base::Exception("Could not send packet (Transfer result: 3).",
                                                   GC_ERR_ERROR);
    }
}

boost::shared_ptr<Packet> SimulatedDevice::OnReceive(uint32_t timeout, uint64_t expectedPayloadSize)
{
    Reply reply = Normal();
    SentCommand command;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Receives.push_back({timeout, expectedPayloadSize});
        if (m_Sent.empty()) {
            // Nothing was sent since the start or the last ClearRecords, so there is nothing to
            // answer. The receive is recorded, but no scripted reply is used up.
            return boost::shared_ptr<Packet>();
        }
        // Copied, because another thread may grow m_Sent once the lock is released. The command
        // also stays recorded, so a further receive answers it again; this is how a pending reply
        // is followed by the real acknowledge.
        command = m_Sent.back();
        if (!m_Script.empty()) {
            reply = std::move(m_Script.front());
            m_Script.pop_front();
        }
    }
    // Called after the lock is released: NormalAnswer locks m_Lock again through Read and Write
    // and would deadlock otherwise.
    return reply(*this, command);
}

void SimulatedDevice::OnReset()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    ++m_Resets;
}

std::vector<SentCommand> SimulatedDevice::Sent() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Sent;
}

std::vector<ReceiveCall> SimulatedDevice::Receives() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Receives;
}

unsigned SimulatedDevice::Resets() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Resets;
}

size_t SimulatedDevice::ReadsOf(uint64_t address) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Counts commands that start exactly at this address, resends included. A block that merely
    // covers the address does not count.
    return std::count_if(m_Sent.begin(), m_Sent.end(), [address](const SentCommand& c) {
        return c.commandId == GenCP::kReadMemoryCommandId && c.Address() == address;
    });
}

size_t SimulatedDevice::WritesTo(uint64_t address) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return std::count_if(m_Sent.begin(), m_Sent.end(), [address](const SentCommand& c) {
        return c.commandId == GenCP::kWriteMemoryCommandId && c.Address() == address;
    });
}

void SimulatedDevice::ClearRecords()
{
    // Memory, queued replies and outstanding send failures survive; only the records go.
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Sent.clear();
    m_Receives.clear();
    m_Resets = 0;
}

} // namespace GenCPTest
