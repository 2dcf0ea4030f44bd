// The GVSP engine on the synthetic packets of a large frame (4096 x 3000
// Mono8 in jumbo packets), next to a plain copy of the same bytes as the
// reference that a loaded machine slows down alike.
#include "StreamBuffer.h"
#include "StreamBufferQueue.h"
#include "StreamEngine.h"

#include <gige/Gvsp.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace gige;

namespace {

constexpr uint32_t kWidth = 4096;
constexpr uint32_t kHeight = 3000;
constexpr size_t kImageSize = size_t(kWidth) * kHeight;

struct NoResend : pResendTarget {
    void RequestResend(uint64_t, uint32_t, uint32_t) override {}
};

std::vector<std::vector<uint8_t>> FramePackets(uint64_t block, uint32_t packetSize)
{
    const size_t bpp = packetSize - kGvspIpUdpOverhead - kGvspStandardHeaderSize;
    std::vector<std::vector<uint8_t>> packets;
    tGvspHeader h;
    h.blockId = block;
    h.format = kGvspFormatLeader;
    std::vector<uint8_t> p(kGvspStandardHeaderSize + kGvspLeaderSize);
    WriteGvspHeader(p.data(), h);
    tGvspLeader leader;
    leader.payloadType = kGvspPayloadImage;
    leader.pixelFormat = 0x01080001;
    leader.sizeX = kWidth;
    leader.sizeY = kHeight;
    WriteGvspLeader(p.data() + kGvspStandardHeaderSize, leader);
    packets.push_back(p);
    uint32_t id = 1;
    for (size_t at = 0; at < kImageSize; at += bpp, ++id) {
        const size_t n = std::min(bpp, kImageSize - at);
        std::vector<uint8_t> payload(kGvspStandardHeaderSize + n, uint8_t(at));
        h.format = kGvspFormatPayload;
        h.packetId = id;
        WriteGvspHeader(payload.data(), h);
        packets.push_back(std::move(payload));
    }
    std::vector<uint8_t> trailer(kGvspStandardHeaderSize + kGvspTrailerSize);
    h.format = kGvspFormatTrailer;
    h.packetId = id;
    WriteGvspHeader(trailer.data(), h);
    tGvspTrailer t;
    t.payloadType = kGvspPayloadImage;
    t.sizeY = kHeight;
    WriteGvspTrailer(trailer.data() + kGvspStandardHeaderSize, t);
    packets.push_back(trailer);
    return packets;
}

void EngineLargeFrame(benchmark::State& state)
{
    const uint32_t packetSize = uint32_t(state.range(0));
    const uint32_t burst = uint32_t(state.range(1));
    cStreamBufferQueue input;
    cStreamBufferQueue output;
    NoResend device;
    cStreamEngine engine(&input, &output, &device);
    engine.Start(packetSize, false);
    cStreamBuffer* buffer = cStreamBuffer::NewAllocated(kImageSize, nullptr);
    auto packets = FramePackets(1, packetSize);
    uint16_t block = 0;
    for (auto _ : state) {
        buffer->ResetForQueue();
        input.Append(buffer);
        // Every frame a new block id, as a camera sends them (0 is never used).
        block = uint16_t(block == 0xFFFF ? 1 : block + 1);
        for (auto& p : packets) {
            p[2] = uint8_t(block >> 8);
            p[3] = uint8_t(block);
        }
        uint32_t inBurst = 0;
        for (const auto& p : packets) {
            engine.ProcessPacket(p.data(), p.size());
            if (++inBurst == burst) {
                engine.AfterBurst();
                inBurst = 0;
            }
        }
        engine.AfterBurst();
        if (output.TakeFirst() != buffer)
            state.SkipWithError("frame not delivered");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageSize));
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    engine.Stop();
    input.UnlinkAll();
    output.UnlinkAll();
    buffer->Release();
}
BENCHMARK(EngineLargeFrame)->Args({1500, 1})->Args({9000, 1})->Args({9000, 64})->Unit(benchmark::kMillisecond);

void CopyReference(benchmark::State& state)
{
    std::vector<uint8_t> from(kImageSize, 1);
    std::vector<uint8_t> to(kImageSize);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kImageSize);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageSize));
}
BENCHMARK(CopyReference)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
