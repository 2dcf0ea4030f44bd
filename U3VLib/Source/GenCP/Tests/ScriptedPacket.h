// A GenCP packet held in plain memory: the 8-byte header and the payload, in
// little- or big-endian device order. Used by the scripted transport and by
// the simulated device of the tests.
#ifndef GENCP_TESTS_SCRIPTEDPACKET_H
#define GENCP_TESTS_SCRIPTEDPACKET_H

#include "GenCP/Packet.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <vector>

namespace GenCPTest {

class ScriptedPacket : public KPX::TransportLayer::Base::GenCP::Packet
{
public:
    // A zero-filled packet whose length field is payloadSize (at most 65535).
    ScriptedPacket(uint64_t payloadSize, bool swap);
    // A packet with the given header fields and payload; the length field is
    // the payload's size unless lengthField overrides it, and withoutPayload
    // makes GetPayload give null.
    static boost::shared_ptr<ScriptedPacket> Make(uint16_t flags, uint16_t commandId, uint16_t requestId,
                                                  const std::vector<uint8_t>& payload, bool swap = false);

    void SetFlags(uint16_t flags) override;
    uint16_t GetFlags() const override;
    void SetCommandId(uint16_t id) override;
    uint16_t GetCommandId() const override;
    void SetRequestId(uint16_t id) override;
    uint16_t GetRequestId() const override;
    uint8_t* GetPayload() override;
    uint64_t GetPayloadSize() const override;
    bool NeedsByteSwap() const override;

    // Test hooks for malformed packets.
    void SetLengthField(uint16_t length);
    void DropPayload();
    const std::vector<uint8_t>& Payload() const { return m_Payload; }

private:
    uint8_t m_Header[8];
    std::vector<uint8_t> m_Payload;
    bool m_Swap;
    bool m_PayloadDropped;
};

} // namespace GenCPTest

#endif
