// GVSP datagrams: the packet readers on each datagram, and the stream engine fed the whole
// sequence into a few queued buffers, with the resend and timeout paths in between.
//
// Input: one byte of channel set-up (bit 0 extended ids, bits 1..2 buffers queued, bits 3..7 the
// packet size), then datagrams, each behind a 16-bit big-endian length; a length of 0 stands for
// the end of a burst.
#include "StreamBuffer.h"
#include "StreamBufferQueue.h"
#include "StreamEngine.h"

#include <cstddef>
#include <cstdint>
#include <gige/Gvcp.h>
#include <gige/Gvsp.h>
#include <vector>

using namespace gige;

namespace {

class NoResend : public pResendTarget
{
public:
    void RequestResend(uint64_t, uint32_t, uint32_t) override {}
};

void ReadPacket(const std::vector<uint8_t>& datagram, bool extended)
{
    tGvspHeader header;
    if (!ReadGvspHeader(datagram.data(), datagram.size(), extended, header))
        return;
    const size_t headerSize = GvspHeaderSize(extended);
    const uint8_t* payload = datagram.data() + headerSize;
    const size_t length = datagram.size() - headerSize;
    tGvspLeader leader;
    ReadGvspLeader(payload, length, leader);
    tGvspTrailer trailer;
    ReadGvspTrailer(payload, length, trailer);
    tGvspChunk chunks[4];
    size_t total = 0;
    tGvspChunk first;
    WalkGvspChunks(payload, length, chunks, 4, &total, &first);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool extended = (data[0] & 1) != 0;
    const size_t bufferCount = 1 + ((data[0] >> 1) & 3);
    const uint32_t packetSize = 64 + 48 * (data[0] >> 3);
    cStreamBufferQueue input;
    cStreamBufferQueue output;
    NoResend device;
    cStreamEngine engine(&input, &output, &device);
    tStreamEngineSettings settings;
    settings.timeoutMs = 0;
    engine.SetSettings(settings);
    engine.SetLimits(tStreamLimits{4096, 4096, 0.001});
    if (engine.Start(packetSize, extended) != 0)
        return 0;
    std::vector<cStreamBuffer*> buffers;
    for (size_t i = 0; i < bufferCount; ++i) {
        cStreamBuffer* buffer = cStreamBuffer::NewAllocated(256 << i, nullptr);
        buffers.push_back(buffer);
        buffer->ResetForQueue();
        input.Append(buffer);
    }
    size_t at = 1;
    while (at + 2 <= size) {
        const size_t length = ReadBE16(data + at);
        at += 2;
        if (length == 0) {
            engine.AfterBurst();
            engine.OnStreamTimeout();
            // Delivered buffers go back to the engine, as the consumer would queue them again.
            while (cStreamBuffer* done = output.TakeFirst()) {
                done->ResetForQueue();
                input.Append(done);
            }
            continue;
        }
        const size_t taken = length < size - at ? length : size - at;
        const std::vector<uint8_t> datagram(data + at, data + at + taken);
        at += taken;
        ReadPacket(datagram, extended);
        engine.ProcessPacket(datagram.data(), datagram.size());
    }
    engine.AfterBurst();
    engine.OnStreamTimeout();
    engine.Stop();
    input.UnlinkAll();
    output.UnlinkAll();
    for (cStreamBuffer* buffer : buffers)
        buffer->Release();
    return 0;
}
