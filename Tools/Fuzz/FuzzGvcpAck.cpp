// GVCP datagrams as the producer receives them: every acknowledge reader, the message-channel
// event reader and the discovery answers, each on the same bytes. Each datagram is copied into a
// buffer of exactly its size, so that any read past it is caught.
#include <cstddef>
#include <cstdint>
#include <gige/Gvcp.h>
#include <gige/GvcpDiscovery.h>
#include <vector>

using namespace gige;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> datagram(data, data + size);
    const uint8_t* p = datagram.data();
    tGvcpAckHeader header;
    ReadAckHeader(p, size, header);
    tGvcpCmdHeader command;
    ReadCmdHeader(p, size, command);
    // The command in flight is taken from the datagram itself, so that the checked readers run.
    const uint16_t id = size >= 8 ? ReadBE16(p + 6) : 0;
    const uint16_t answer = size >= 4 ? ReadBE16(p + 2) : 0;
    const AckCheck check = CheckAck(p, size, id, answer);
    if (check.verdict == AckVerdict::Answer) {
        const size_t count = size >= 8 ? (size - 8) / 4 : 0;
        std::vector<uint8_t> values(count * 4 + 4);
        ReadRegAckValues(p, size, count, values.data());
        ReadRegAckValues(p, size, count + 1, values.data());
        uint16_t index = 0;
        ReadAckIndex(p, size, index);
        const uint32_t address = size >= 12 ? ReadBE32(p + 8) : 0;
        ReadMemAckData(p, size, address, static_cast<uint16_t>(size >= 12 ? size - 12 : 0));
        tDiscoveryAck discovery;
        ParseDiscoveryAck(p, size, discovery);
    }
    tGvcpEventCmd event;
    ParseEventCmd(p, size, event);
    tProbeAnswer probe;
    ParseProbeAck(p, size, header, probe);
    uint32_t value = 0;
    ParseSingleValueAck(p, size, header, value);
    uint32_t privilege = 0;
    tDiscoveryAck lookup;
    ParseAddressLookupAck(p, size, privilege, lookup);
    return 0;
}
