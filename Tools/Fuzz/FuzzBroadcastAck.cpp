// Frames of the packet socket that hears acknowledges broadcast to a control
// port (IPv4 and UDP headers, then GVCP), read as the interface and device
// agents read them: the frame reader, then the acknowledge readers over the
// GVCP bytes it hands on. The first two bytes name the control port; the rest
// is copied into a buffer of exactly its size, so that any read past it is
// caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <gige/Gvcp.h>
#include <gige/GvcpDiscovery.h>
#include <vector>

using namespace gige;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint16_t port = ReadBE16(data);
    const std::vector<uint8_t> frame(data + 2, data + size);
    tBroadcastAck ack;
    if (!ReadBroadcastAck(frame.data(), frame.size(), port, ack))
        return 0;
    // What it hands on lies inside the frame.
    if (ack.data < frame.data() || ack.size > frame.size() ||
        size_t(ack.data - frame.data()) > frame.size() - ack.size)
        std::abort();
    tGvcpAckHeader header;
    if (!ReadAckHeader(ack.data, ack.size, header))
        std::abort(); // a GVCP header is promised
    CheckAck(ack.data, ack.size, header.ackId, header.answer);
    tDiscoveryAck discovery;
    ParseDiscoveryAck(ack.data, ack.size, discovery);
    tProbeAnswer probe;
    ParseProbeAck(ack.data, ack.size, header, probe);
    uint32_t value = 0;
    ParseSingleValueAck(ack.data, ack.size, header, value);
    uint32_t privilege = 0;
    tDiscoveryAck lookup;
    ParseAddressLookupAck(ack.data, ack.size, privilege, lookup);
    return 0;
}
