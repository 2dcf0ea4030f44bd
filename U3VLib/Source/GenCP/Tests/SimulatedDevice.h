// The device end of the tests' scripted transport: a GenCP device with a
// sparse memory that answers READMEM and WRITEMEM commands, and a script of
// replies that replaces the normal answer for the next receives (pending
// acknowledges, error statuses, other request ids, silence, failures). It
// records every command, receive and reset, so tests can check what went on
// the wire.
//
// Thread-safe: the heartbeat thread and the test thread may use it at once.
#ifndef GENCP_TESTS_SIMULATEDDEVICE_H
#define GENCP_TESTS_SIMULATEDDEVICE_H

#include "GenCP/Packet.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace GenCPTest {

using KPX::TransportLayer::Base::GenCP::Packet;

struct SentCommand
{
    uint16_t flags;
    uint16_t commandId;
    uint16_t requestId;
    std::vector<uint8_t> payload;

    uint64_t Address() const;
    // READMEM: the number of bytes asked for; WRITEMEM: the data bytes.
    uint64_t Length() const;
    std::vector<uint8_t> Data() const;
};

struct ReceiveCall
{
    uint32_t timeout;
    uint64_t expectedPayloadSize;
};

class SimulatedDevice
{
public:
    // A reply produces the packet the next receive returns (null: nothing
    // arrives), given the command last sent.
    using Reply = std::function<boost::shared_ptr<Packet>(SimulatedDevice&, const SentCommand&)>;

    explicit SimulatedDevice(bool bigEndian = false);

    bool IsBigEndian() const { return m_BigEndian; }

    // Memory, with register values in the device's byte order.
    void Write(uint64_t address, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> Read(uint64_t address, uint64_t size) const;
    void WriteUInt32(uint64_t address, uint32_t value);
    void WriteUInt64(uint64_t address, uint64_t value);
    uint32_t ReadUInt32(uint64_t address) const;
    uint64_t ReadUInt64(uint64_t address) const;

    // Script: replies used by the next receives, in order; once it is empty
    // the device answers normally.
    void Script(Reply reply);
    void Script(unsigned count, const Reply& reply);
    // The next n sends fail.
    void FailSends(unsigned n);

    static Reply Normal();
    static Reply Pending(uint16_t milliseconds, uint16_t status = 0);
    static Reply WithStatus(uint16_t status);
    static Reply WithRequestId(uint16_t requestId);
    static Reply WithCommandId(uint16_t commandId, const std::vector<uint8_t>& payload);
    static Reply WithPayload(const std::vector<uint8_t>& payload);
    static Reply Silence();
    static Reply Failure();

    // The normal acknowledge of a command (WRITEMEM changes the memory).
    boost::shared_ptr<Packet> NormalAnswer(const SentCommand& command);

    // Transport side.
    void OnSend(Packet& command);
    boost::shared_ptr<Packet> OnReceive(uint32_t timeout, uint64_t expectedPayloadSize);
    void OnReset();

    // Records.
    std::vector<SentCommand> Sent() const;
    std::vector<ReceiveCall> Receives() const;
    unsigned Resets() const;
    size_t ReadsOf(uint64_t address) const;
    size_t WritesTo(uint64_t address) const;
    void ClearRecords();

private:
    const bool m_BigEndian;
    // protects: everything below
    mutable std::mutex m_Lock;
    std::map<uint64_t, uint8_t> m_Memory;
    std::deque<Reply> m_Script;
    unsigned m_SendFailures;
    std::vector<SentCommand> m_Sent;
    std::vector<ReceiveCall> m_Receives;
    unsigned m_Resets;
};

} // namespace GenCPTest

#endif
