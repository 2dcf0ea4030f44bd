// The GVSP engine fed with synthetic packet streams: frames in order and
// reordered, gaps with resend requests and resent packets, duplicates,
// frames shoved by newer ones, packets the camera reports unavailable,
// malformed datagrams and chunk layouts, payload beyond the buffer, and the
// facts the consumer reads from the delivered buffers.
#include "StreamBuffer.h"
#include "StreamBufferQueue.h"
#include "StreamEngine.h"

#include <gige/Gvcp.h>
#include <gige/Gvsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace gige;

namespace {

constexpr uint32_t kPacketSize = 136; // 100 payload bytes per standard packet
constexpr uint32_t kMono8 = 0x01080001;

struct ResendRange {
    uint64_t block;
    uint32_t first;
    uint32_t last;
};

class Recorder : public pResendTarget
{
public:
    void RequestResend(uint64_t block, uint32_t first, uint32_t last) override
    {
        ranges.push_back({block, first, last});
    }
    std::vector<ResendRange> ranges;
};

using Packet = std::vector<uint8_t>;

class StreamEngineTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Start(false)); }

    void Start(bool extended)
    {
        extended_ = extended;
        ASSERT_EQ(engine_.Start(kPacketSize, extended), 0);
        bpp_ = engine_.BytesPerPacket();
    }

    void TearDown() override
    {
        engine_.Stop();
        input_.UnlinkAll();
        output_.UnlinkAll();
        for (cStreamBuffer* b : buffers_)
            b->Release();
    }

    cStreamBuffer* Queue(size_t size)
    {
        cStreamBuffer* b = cStreamBuffer::NewAllocated(size, this);
        buffers_.push_back(b);
        b->ResetForQueue();
        input_.Append(b);
        return b;
    }

    cStreamBuffer* Queue(cStreamBuffer* b)
    {
        b->ResetForQueue();
        input_.Append(b);
        return b;
    }

    Packet Header(uint64_t block, uint32_t id, uint8_t format, uint16_t status = kGvspSuccess,
                  uint16_t flags = 0)
    {
        tGvspHeader h;
        h.extended = extended_;
        h.blockId = block;
        h.packetId = id;
        h.format = format;
        h.status = status;
        h.flags = flags;
        Packet p(GvspHeaderSize(extended_));
        WriteGvspHeader(p.data(), h);
        return p;
    }

    tGvspLeader LeaderFields(uint64_t block, uint32_t width, uint32_t height, uint16_t type)
    {
        tGvspLeader l;
        l.payloadType = type;
        l.timestamp = 1000 * block;
        l.pixelFormat = kMono8;
        l.sizeX = width;
        l.sizeY = height;
        l.offsetX = 2;
        l.offsetY = 3;
        return l;
    }

    Packet Leader(uint64_t block, uint32_t width, uint32_t height, uint16_t type = kGvspPayloadImage,
                  uint16_t status = kGvspSuccess)
    {
        Packet p = Header(block, 0, kGvspFormatLeader, status);
        const size_t n = p.size();
        p.resize(n + kGvspLeaderSize);
        WriteGvspLeader(p.data() + n, LeaderFields(block, width, height, type));
        return p;
    }

    Packet Payload(uint64_t block, uint32_t id, const uint8_t* data, size_t length,
                   uint16_t status = kGvspSuccess)
    {
        Packet p = Header(block, id, kGvspFormatPayload, status);
        p.insert(p.end(), data, data + length);
        return p;
    }

    Packet Trailer(uint64_t block, uint32_t id, uint32_t sizeY, uint16_t type = kGvspPayloadImage,
                   uint16_t status = kGvspSuccess)
    {
        Packet p = Header(block, id, kGvspFormatTrailer, status);
        tGvspTrailer t;
        t.payloadType = type;
        t.sizeY = sizeY;
        const size_t n = p.size();
        p.resize(n + kGvspTrailerSize);
        WriteGvspTrailer(p.data() + n, t);
        return p;
    }

    // Leader, payload packets of the image bytes, trailer.
    std::vector<Packet> Frame(uint64_t block, const std::vector<uint8_t>& image, uint32_t width,
                              uint32_t height, uint16_t type = kGvspPayloadImage)
    {
        return PacketizeGvspImage(block, LeaderFields(block, width, height, type), image.data(), image.size(),
                                  kPacketSize, extended_);
    }

    static std::vector<uint8_t> Image(size_t size, uint8_t seed)
    {
        std::vector<uint8_t> v(size);
        for (size_t i = 0; i < size; ++i)
            v[i] = uint8_t(i * 7 + seed);
        return v;
    }

    void Feed(const Packet& p)
    {
        engine_.ProcessPacket(p.data(), p.size());
        engine_.AfterBurst();
    }

    void Feed(const std::vector<Packet>& packets)
    {
        for (const Packet& p : packets)
            Feed(p);
    }

    cStreamBuffer* Delivered()
    {
        return output_.TakeFirst();
    }

    tStreamStatistics Stats() const { return engine_.GetStatistics(); }

    tStreamEngineSettings Settings(uint32_t lookBack, uint32_t requests, uint32_t missing, uint32_t tilting)
    {
        tStreamEngineSettings s;
        s.maxLookBack = lookBack;
        s.maxRequests = requests;
        s.missingSize = missing;
        s.tiltingSize = tilting;
        s.maxWaitSize = 8;
        return s;
    }

    bool extended_ = false;
    uint32_t bpp_ = 0;
    cStreamBufferQueue input_;
    cStreamBufferQueue output_;
    Recorder device_;
    cStreamEngine engine_{&input_, &output_, &device_};
    std::vector<cStreamBuffer*> buffers_;
};

TEST_F(StreamEngineTest, FrameInOrderIsDeliveredComplete)
{
    const auto image = Image(64 * 16, 1);
    cStreamBuffer* buffer = Queue(image.size());
    Feed(Frame(7, image, 64, 16));
    ASSERT_EQ(Delivered(), buffer);
    const tBufferInfoBlock b = buffer->Snapshot();
    EXPECT_EQ(b.status, kBufferStatusComplete);
    EXPECT_EQ(b.frameId, 1u);
    EXPECT_EQ(b.mask, kBufferFactsAll);
    EXPECT_EQ(b.sizeFilled, image.size());
    EXPECT_EQ(b.width, 64u);
    EXPECT_EQ(b.height, 16u);
    EXPECT_EQ(b.xOffset, 2u);
    EXPECT_EQ(b.yOffset, 3u);
    EXPECT_EQ(b.pixelFormat, kMono8);
    EXPECT_EQ(b.timestamp, 7000u);
    EXPECT_EQ(b.payloadType, 1u);
    EXPECT_EQ(b.imageLength, image.size());
    EXPECT_EQ(b.flags, uint32_t(kBufferIsQueued | kBufferNewData | kBufferImagePresent));
    EXPECT_EQ(std::memcmp(buffer->Base(), image.data(), image.size()), 0);
    EXPECT_EQ(Stats().frameDelivered, 1u);
    EXPECT_EQ(Stats().packetReceived, 13u);
    EXPECT_EQ(Stats().framesInProgress, 0u);
    EXPECT_TRUE(device_.ranges.empty());
}

TEST_F(StreamEngineTest, ReorderedAndDuplicatedPacketsAreCopiedOnce)
{
    // Packets come back within the look-back, so nothing is asked for.
    engine_.SetSettings(Settings(100, 1, 256, 100));
    const auto image = Image(2000, 3);
    cStreamBuffer* buffer = Queue(image.size());
    auto packets = Frame(1, image, 100, 20);
    const Packet trailer = packets.back();
    packets.pop_back();
    std::mt19937 random(5);
    std::shuffle(packets.begin(), packets.end(), random);
    std::vector<Packet> doubled;
    for (const Packet& p : packets) {
        doubled.push_back(p);
        doubled.push_back(p);
    }
    doubled.push_back(trailer);
    doubled.push_back(trailer);
    Feed(doubled);
    ASSERT_EQ(Delivered(), buffer);
    const tBufferInfoBlock b = buffer->Snapshot();
    EXPECT_EQ(b.status, kBufferStatusComplete);
    EXPECT_EQ(b.sizeFilled, image.size());
    EXPECT_EQ(std::memcmp(buffer->Base(), image.data(), image.size()), 0);
    EXPECT_EQ(Stats().packetReceived, 22u);
    EXPECT_TRUE(device_.ranges.empty());
}

// A packet lost on the way is asked for once enough packets followed it; the
// resent copy (status 0x0100) rescues the frame.
TEST_F(StreamEngineTest, GapIsRequestedAndResentPacketRescuesTheFrame)
{
    engine_.SetSettings(Settings(4, 1, 256, 100));
    const auto image = Image(bpp_ * 20, 9);
    cStreamBuffer* buffer = Queue(image.size());
    auto packets = Frame(3, image, 100, 20);
    const Packet lost = packets[5];
    packets.erase(packets.begin() + 5);
    Feed(packets);
    EXPECT_EQ(Delivered(), nullptr);
    ASSERT_EQ(device_.ranges.size(), 1u);
    EXPECT_EQ(device_.ranges[0].block, 3u);
    EXPECT_EQ(device_.ranges[0].first, 5u);
    EXPECT_EQ(device_.ranges[0].last, 5u);
    Packet resent = lost;
    WriteBE16(resent.data(), kGvspPacketResend);
    Feed(resent);
    ASSERT_EQ(Delivered(), buffer);
    EXPECT_EQ(buffer->Snapshot().status, kBufferStatusComplete);
    EXPECT_EQ(std::memcmp(buffer->Base(), image.data(), image.size()), 0);
    const tStreamStatistics s = Stats();
    EXPECT_EQ(s.frameDelivered, 1u);
    EXPECT_EQ(s.frameRescued, 1u);
    EXPECT_EQ(s.packetResent, 1u);
    EXPECT_EQ(s.packetRequested, 1u);
    EXPECT_EQ(s.packetMissed, 0u);
}

// Without an answer to its requests, the frame leaves at the stream time-out
// as incomplete, with the bytes that did arrive.
TEST_F(StreamEngineTest, UnansweredGapEndsIncompleteAtTheTimeout)
{
    struct Case {
        uint32_t maxRequests;
        size_t requests;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 3}}) {
        SCOPED_TRACE(c.maxRequests);
        device_.ranges.clear();
        ASSERT_NO_FATAL_FAILURE(Start(false));
        engine_.SetSettings(Settings(4, c.maxRequests, 256, 100));
        const auto image = Image(bpp_ * 20, 2);
        cStreamBuffer* buffer = Queue(image.size());
        auto packets = Frame(3, image, 100, 20);
        packets.erase(packets.begin() + 8);
        Feed(packets);
        cStreamBuffer* out = nullptr;
        for (int tick = 0; tick < 10 && !out; ++tick) {
            engine_.OnStreamTimeout();
            out = Delivered();
        }
        ASSERT_EQ(out, buffer);
        const tBufferInfoBlock b = buffer->Snapshot();
        EXPECT_EQ(b.status, kBufferStatusIncomplete);
        EXPECT_TRUE(b.flags & kBufferIsIncomplete);
        EXPECT_EQ(b.sizeFilled, image.size() - bpp_);
        EXPECT_EQ(device_.ranges.size(), c.requests);
        EXPECT_EQ(Stats().frameDropped, 1u);
        EXPECT_EQ(Stats().packetMissed, 1u);
    }
}

// Scattered losses over a frame of thousands of packets: exactly the lost ids
// are asked for, and the resent packets complete the frame.
TEST_F(StreamEngineTest, ScatteredLossesInALargeFrameAreRequestedAndRescued)
{
    struct Case {
        size_t payloads;
        uint32_t burst;
        uint32_t seed;
    };
    for (const Case c : {Case{3000, 1, 1}, Case{3000, 64, 2}, Case{700, 7, 3}}) {
        SCOPED_TRACE(c.seed);
        device_.ranges.clear();
        ASSERT_NO_FATAL_FAILURE(Start(false));
        tStreamEngineSettings settings = Settings(30, 2, 1024, 0);
        settings.maxWaitSize = 1000;
        engine_.SetSettings(settings);
        const auto image = Image(bpp_ * c.payloads, uint8_t(c.seed));
        cStreamBuffer* buffer = Queue(image.size());
        auto packets = Frame(9, image, 100, uint32_t(c.payloads));
        std::mt19937 random(c.seed);
        std::vector<Packet> lost;
        std::vector<uint32_t> lostIds;
        uint32_t inBurst = 0;
        for (size_t i = 0; i < packets.size(); ++i) {
            if (i > 0 && i + 1 < packets.size() && random() % 100 == 0) {
                lost.push_back(packets[i]);
                lostIds.push_back(uint32_t(i));
                continue;
            }
            engine_.ProcessPacket(packets[i].data(), packets[i].size());
            if (++inBurst == c.burst) {
                engine_.AfterBurst();
                inBurst = 0;
            }
        }
        engine_.AfterBurst();
        ASSERT_FALSE(lost.empty());
        EXPECT_EQ(Delivered(), nullptr);
        // The losses near the end are asked for at the time-out (the others
        // a second time).
        engine_.OnStreamTimeout();
        std::vector<uint32_t> requested;
        for (const ResendRange& r : device_.ranges) {
            EXPECT_EQ(r.block, 9u);
            for (uint32_t id = r.first; id <= r.last; ++id)
                requested.push_back(id);
        }
        std::sort(requested.begin(), requested.end());
        requested.erase(std::unique(requested.begin(), requested.end()), requested.end());
        EXPECT_EQ(requested, lostIds);
        for (Packet p : lost) {
            WriteBE16(p.data(), kGvspPacketResend);
            Feed(p);
        }
        ASSERT_EQ(Delivered(), buffer);
        EXPECT_EQ(buffer->Snapshot().status, kBufferStatusComplete);
        EXPECT_EQ(std::memcmp(buffer->Base(), image.data(), image.size()), 0);
        const tStreamStatistics s = Stats();
        EXPECT_EQ(s.frameRescued, 1u);
        EXPECT_EQ(s.packetRequested, lost.size());
        EXPECT_EQ(s.packetResent, lost.size());
        EXPECT_EQ(s.packetMissed, 0u);
    }
}

// The older frame still waits for a resent packet at the time-out while the
// newer one has nothing left to ask for: the newer one is handed out then,
// but reaches the output queue only after the older one.
TEST_F(StreamEngineTest, FramesLeaveInTheOrderTheyBegan)
{
    tStreamEngineSettings settings = Settings(4, 2, 256, 0);
    settings.maxWaitSize = 1000;
    engine_.SetSettings(settings);
    const auto image = Image(bpp_ * 10, 5);
    cStreamBuffer* first = Queue(image.size());
    cStreamBuffer* second = Queue(image.size());
    auto older = Frame(1, image, 100, 10);
    const Packet lost = older[4];
    older.erase(older.begin() + 4);
    Feed(older);
    // The newer frame's trailer takes the id of a payload packet, so the
    // frame can never be complete.
    const auto newer = Frame(2, image, 100, 10);
    Feed(std::vector<Packet>(newer.begin(), newer.begin() + 2));
    Feed(std::vector<Packet>(newer.begin() + 3, newer.begin() + 6));
    Feed(Trailer(2, 2, 10));
    Feed(std::vector<Packet>(newer.begin() + 6, newer.end() - 1));
    engine_.OnStreamTimeout();
    EXPECT_EQ(Stats().frameDropped, 1u);
    EXPECT_EQ(Delivered(), nullptr);
    Packet resent = lost;
    WriteBE16(resent.data(), kGvspPacketResend);
    Feed(resent);
    ASSERT_EQ(Delivered(), first);
    EXPECT_EQ(first->Snapshot().status, kBufferStatusComplete);
    ASSERT_EQ(Delivered(), second);
    EXPECT_EQ(second->Snapshot().status, kBufferStatusIncomplete);
    EXPECT_LT(first->Snapshot().frameId, second->Snapshot().frameId);
}

TEST_F(StreamEngineTest, NewerFrameReachingTheTiltingSizeShovesTheOlder)
{
    engine_.SetSettings(Settings(1000, 0, 0, 5));
    const auto image = Image(bpp_ * 10, 4);
    cStreamBuffer* first = Queue(image.size());
    cStreamBuffer* second = Queue(image.size());
    auto older = Frame(1, image, 100, 10);
    older.erase(older.begin() + 3);
    auto newer = Frame(2, image, 100, 10);
    Feed(older);
    Feed(std::vector<Packet>(newer.begin(), newer.begin() + 4));
    EXPECT_EQ(Delivered(), nullptr);
    Feed(newer[4]);
    ASSERT_EQ(Delivered(), first);
    EXPECT_EQ(first->Snapshot().status, kBufferStatusIncomplete);
    EXPECT_EQ(Stats().frameShoved, 1u);
    Feed(std::vector<Packet>(newer.begin() + 5, newer.end()));
    ASSERT_EQ(Delivered(), second);
    EXPECT_EQ(second->Snapshot().status, kBufferStatusComplete);
    EXPECT_EQ(second->Snapshot().frameId, 2u);
}

TEST_F(StreamEngineTest, TenthFrameShovesTheOldestBeyondNine)
{
    engine_.SetSettings(Settings(1000, 0, 0, 0));
    std::vector<cStreamBuffer*> queued;
    for (int i = 0; i < 10; ++i)
        queued.push_back(Queue(1000));
    for (uint64_t block = 1; block <= 10; ++block)
        Feed(Leader(block, 10, 10));
    ASSERT_EQ(Delivered(), queued[0]);
    EXPECT_EQ(queued[0]->Snapshot().status, kBufferStatusIncomplete);
    EXPECT_EQ(Delivered(), nullptr);
    EXPECT_EQ(Stats().frameShoved, 1u);
    EXPECT_EQ(Stats().framesInProgress, 9u);
}

TEST_F(StreamEngineTest, CameraReportsMissingPacketUnavailable)
{
    const auto image = Image(bpp_ * 4, 6);
    cStreamBuffer* buffer = Queue(image.size());
    auto packets = Frame(9, image, 100, 4);
    Feed(packets[0]);
    Feed(packets[1]);
    Feed(Header(9, 2, kGvspFormatPayload, kGvspPacketUnavailable));
    ASSERT_EQ(Delivered(), buffer);
    EXPECT_EQ(buffer->Snapshot().status, kBufferStatusCanceled);
    EXPECT_EQ(Stats().packetUnavailable, 1u);
    EXPECT_EQ(Stats().frameDropped, 1u);
    // 0x800C for a frame not in progress opens nothing.
    Feed(Header(10, 1, kGvspFormatPayload, kGvspPacketUnavailable));
    EXPECT_EQ(Stats().frameUnderrun, 0u);
}

TEST_F(StreamEngineTest, DataOverrunTrailerCancelsTheFrame)
{
    const auto image = Image(bpp_ * 2, 6);
    cStreamBuffer* buffer = Queue(image.size());
    auto packets = Frame(2, image, 100, 2);
    packets.back() = Trailer(2, 3, 2, kGvspPayloadImage, kGvspDataOverrun);
    Feed(packets);
    ASSERT_EQ(Delivered(), buffer);
    EXPECT_EQ(buffer->Snapshot().status, kBufferStatusCanceled);
}

TEST_F(StreamEngineTest, FrameWithoutQueuedBufferIsCountedAndIgnored)
{
    const auto image = Image(bpp_ * 3, 1);
    Feed(Frame(1, image, 100, 3));
    EXPECT_EQ(Stats().frameUnderrun, 1u);
    EXPECT_EQ(Stats().packetReceived, 0u);
    cStreamBuffer* buffer = Queue(image.size());
    Feed(Frame(2, image, 100, 3));
    ASSERT_EQ(Delivered(), buffer);
    // Frame ids count every new block, so the gap stays visible.
    EXPECT_EQ(buffer->Snapshot().frameId, 2u);
}

TEST_F(StreamEngineTest, MalformedDatagramsOnlyCountErrors)
{
    cStreamBuffer* buffer = Queue(1000);
    const Packet shortOne = {0, 0, 0, 1, 0x01};
    Packet wrongMode = Leader(1, 10, 10);
    wrongMode[4] |= 0x80;
    Packet badLeader = Leader(1, 10, 10, 0x0006);
    Packet zeroPayload = Header(1, 0, kGvspFormatPayload);
    zeroPayload.resize(zeroPayload.size() + 10);
    for (const Packet* p : std::vector<const Packet*>{&shortOne, &wrongMode})
        engine_.ProcessPacket(p->data(), p->size());
    engine_.AfterBurst();
    EXPECT_EQ(Stats().packetErrors, 2u);
    EXPECT_EQ(input_.First(), buffer);
    Feed(badLeader);
    Feed(zeroPayload);
    EXPECT_EQ(Stats().packetErrors, 4u);
    EXPECT_EQ(Stats().packetReceived, 0u);
}

// Payload packets past the end of the buffer are counted and never written;
// the frame cannot complete and leaves incomplete at the time-out.
TEST_F(StreamEngineTest, PayloadBeyondTheBufferIsNeverWritten)
{
    const auto image = Image(bpp_ * 6, 8);
    const size_t announced = bpp_ * 3 + 10;
    std::vector<uint8_t> memory(announced + 64, 0xEE);
    cStreamBuffer* buffer = cStreamBuffer::NewAround(memory.data(), announced, nullptr);
    buffers_.push_back(buffer);
    Queue(buffer);
    Feed(Frame(1, image, 100, 6));
    EXPECT_GE(Stats().packetErrors, 2u);
    for (size_t i = announced; i < memory.size(); ++i)
        ASSERT_EQ(memory[i], 0xEE) << i;
    for (int tick = 0; tick < 5 && !output_.First(); ++tick)
        engine_.OnStreamTimeout();
    ASSERT_EQ(Delivered(), buffer);
    EXPECT_EQ(buffer->Snapshot().status, kBufferStatusIncomplete);
    EXPECT_LE(buffer->Snapshot().sizeFilled, announced);
}

// A trailer packet id far beyond the buffer would make gap fill create slots
// for every id in between; it is refused as a packet error.
TEST_F(StreamEngineTest, PacketIdsBeyondTheBufferAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(Start(true));
    engine_.SetSettings(Settings(1, 5, 256, 100));
    cStreamBuffer* buffer = Queue(bpp_ * 2);
    Feed(Leader(1, 10, 10));
    Feed(Trailer(1, 0xFFFFFFF0u, 10));
    EXPECT_EQ(Stats().packetErrors, 1u);
    for (int tick = 0; tick < 10 && !output_.First(); ++tick)
        engine_.OnStreamTimeout();
    ASSERT_EQ(Delivered(), buffer);
    for (const ResendRange& r : device_.ranges)
        EXPECT_LE(r.last, 3u);
}

// A packet of a format the engine does not read still counts, at any id the
// buffer can hold: when it takes the last id, no resend request reaches past
// it, nor names a range that ends before it begins.
TEST_F(StreamEngineTest, ResendRequestsStayWithinTheBuffersPacketIds)
{
    engine_.SetSettings(Settings(1, 5, 256, 100));
    cStreamBuffer* buffer = Queue(bpp_ * 2); // ids 0 to 3: leader, two payload packets, trailer
    Feed(Leader(1, 10, 10));
    Packet other = Header(1, 3, 0x6);
    other.resize(other.size() + 4);
    Feed(other);
    for (int tick = 0; tick < 10 && !output_.First(); ++tick)
        engine_.OnStreamTimeout();
    ASSERT_EQ(Delivered(), buffer);
    EXPECT_FALSE(device_.ranges.empty());
    for (const ResendRange& r : device_.ranges) {
        EXPECT_LE(r.first, r.last);
        EXPECT_LE(r.last, 3u);
    }
}

// A trailer that reports fewer lines than the leader lowers the height and the
// delivered height to them; none (0) or more lines change neither.
TEST_F(StreamEngineTest, TrailerSizeYLowersButNeverRaisesOrErasesTheHeight)
{
    struct Case {
        uint32_t sizeY;
        uint64_t delivered;
    };
    for (const Case c : {Case{0, 8}, Case{5, 5}, Case{1, 1}, Case{8, 8}, Case{400, 8}}) {
        SCOPED_TRACE(c.sizeY);
        const auto image = Image(bpp_ * 2, 1);
        cStreamBuffer* buffer = Queue(image.size());
        auto packets = Frame(uint64_t(c.sizeY) + 1, image, 25, 8);
        packets.back() = Trailer(uint64_t(c.sizeY) + 1, 3, c.sizeY);
        Feed(packets);
        ASSERT_EQ(Delivered(), buffer);
        const tBufferInfoBlock b = buffer->Snapshot();
        EXPECT_EQ(b.status, kBufferStatusComplete);
        EXPECT_EQ(b.height, c.delivered);
        EXPECT_EQ(b.deliveredImageHeight, c.delivered);
        uint64_t height = 0;
        size_t heightSize = sizeof height;
        EXPECT_EQ(buffer->GetBufferInfo(BUFFER_INFO_HEIGHT, nullptr, &height, &heightSize), GC_ERR_SUCCESS);
        EXPECT_EQ(height, c.delivered);
        uint64_t frameId = 0;
        size_t size = sizeof(frameId);
        EXPECT_EQ(buffer->GetBufferInfo(BUFFER_INFO_FRAMEID, nullptr, &frameId, &size), GC_ERR_SUCCESS);
        uint64_t format = 0;
        EXPECT_EQ(buffer->GetBufferInfo(BUFFER_INFO_PIXELFORMAT, nullptr, &format, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(format, kMono8);
    }
}

std::vector<uint8_t> ChunkPayload(bool broken)
{
    std::vector<uint8_t> data(40 + 8 + 8 + 8);
    const auto image = std::vector<uint8_t>(40, 0x5A);
    const uint8_t stamp[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    size_t n = WriteGvspChunk(data.data(), 0x1, image.data(), 40);
    n += WriteGvspChunk(data.data() + n, 0xABCD, stamp, 8);
    data.resize(n);
    if (broken)
        WriteBE32(data.data() + n - 4, 60); // steps past the start
    return data;
}

TEST_F(StreamEngineTest, ChunkFramesReportTheirLayout)
{
    for (bool broken : {false, true}) {
        SCOPED_TRACE(broken);
        const auto payload = ChunkPayload(broken);
        cStreamBuffer* buffer = Queue(payload.size());
        Feed(Frame(broken ? 2 : 1, payload, 10, 4, 5));
        ASSERT_EQ(Delivered(), buffer);
        const tBufferInfoBlock b = buffer->Snapshot();
        EXPECT_EQ(b.status, kBufferStatusComplete);
        EXPECT_EQ(b.payloadType, 4u);
        buffer->SetFlags(0, kBufferIsQueued);
        SINGLE_CHUNK_DATA chunks[4];
        size_t count = 4;
        if (broken) {
            EXPECT_EQ(b.imageLength, 0u);
            EXPECT_EQ(b.deliveredChunkPayloadSize, 0u);
            EXPECT_EQ(buffer->GetChunkData(chunks, &count), GC_ERR_INVALID_BUFFER);
            continue;
        }
        EXPECT_EQ(b.imageLength, 40u);
        EXPECT_EQ(b.deliveredChunkPayloadSize, payload.size() - 48);
        ASSERT_EQ(buffer->GetChunkData(chunks, &count), GC_ERR_SUCCESS);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(chunks[0].ChunkID, 0xABCDu);
        EXPECT_EQ(chunks[0].ChunkOffset, 48);
        EXPECT_EQ(chunks[0].ChunkLength, 8u);
        EXPECT_EQ(chunks[1].ChunkID, 1u);
        EXPECT_EQ(chunks[1].ChunkOffset, 0);
        size_t only = 0;
        ASSERT_EQ(buffer->GetChunkData(nullptr, &only), GC_ERR_SUCCESS);
        EXPECT_EQ(only, 2u);
        // A list shorter than the layout gets the chunks it has room for, and
        // nothing is written behind it.
        SINGLE_CHUNK_DATA guarded[2] = {};
        guarded[1].ChunkID = 0x5A5A;
        count = 1;
        ASSERT_EQ(buffer->GetChunkData(guarded, &count), GC_ERR_SUCCESS);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(guarded[0].ChunkID, 0xABCDu);
        EXPECT_EQ(guarded[1].ChunkID, 0x5A5Au);
        EXPECT_EQ(guarded[1].ChunkLength, 0u);
    }
}

// Extended ids: 64-bit block ids, and a not-yet-available range that holds
// back requests for one wait period.
TEST_F(StreamEngineTest, ExtendedIdsAndNotYetAvailableRanges)
{
    ASSERT_NO_FATAL_FAILURE(Start(true));
    engine_.SetSettings(Settings(2, 2, 256, 100));
    const uint64_t block = 0x100000000ull + 5;
    const auto image = Image(bpp_ * 8, 3);
    cStreamBuffer* buffer = Queue(image.size());
    auto packets = Frame(block, image, 100, 8);
    Feed(packets[0]);
    Feed(packets[1]);
    for (size_t i = 5; i < packets.size(); ++i)
        Feed(packets[i]);
    // 2..4 are missing; the camera says they are not there yet.
    Packet notYet = Header(block, 2, kGvspFormatPayload, kGvspPacketNotYetAvailable, kGvspFlagRangeEnd);
    const uint8_t end[4] = {0, 0, 0, 4};
    notYet.insert(notYet.end(), end, end + 4);
    const size_t before = device_.ranges.size();
    Feed(notYet);
    EXPECT_EQ(device_.ranges.size(), before);
    for (uint32_t id : {2u, 3u, 4u}) {
        Packet p = packets[id];
        WriteBE16(p.data(), kGvspPacketResend);
        Feed(p);
    }
    ASSERT_EQ(Delivered(), buffer);
    EXPECT_EQ(buffer->Snapshot().status, kBufferStatusComplete);
    EXPECT_EQ(std::memcmp(buffer->Base(), image.data(), image.size()), 0);
    for (const ResendRange& r : device_.ranges)
        EXPECT_EQ(r.block, block);
}

// A packet that the camera marked with an error status, or one too short
// for its format, is counted as an error and is not the frame's: the frame
// waits for the packet in its place and completes once that one comes.
TEST_F(StreamEngineTest, PacketsWithAnErrorStatusOrCutShortAreNotTheFramesData)
{
    constexpr uint16_t kErrorStatus = 0x8001;
    const auto image = Image(bpp_ * 2, 4);
    const struct
    {
        const char* name;
        size_t index; // of the packet replaced: leader 0, payload 1..2, trailer 3
        std::function<Packet(uint64_t)> bad;
    } cases[] = {
        {"leader with an error status", 0,
         [this](uint64_t block) { return Leader(block, 100, 2, kGvspPayloadImage, kErrorStatus); }},
        {"payload with an error status", 1,
         [this, &image](uint64_t block) { return Payload(block, 1, image.data(), bpp_, kErrorStatus); }},
        {"trailer with an error status", 3,
         [this](uint64_t block) { return Trailer(block, 3, 2, kGvspPayloadImage, kErrorStatus); }},
        {"trailer of two bytes", 3,
         [this](uint64_t block) {
             Packet p = Header(block, 3, kGvspFormatTrailer);
             p.resize(p.size() + 2);
             return p;
         }},
    };
    uint64_t block = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cStreamBuffer* buffer = Queue(image.size());
        const auto packets = Frame(++block, image, 100, 2);
        ASSERT_EQ(packets.size(), 4u);
        const uint32_t errors = Stats().packetErrors;
        for (size_t i = 0; i < packets.size(); ++i)
            Feed(i == c.index ? c.bad(block) : packets[i]);
        EXPECT_EQ(Stats().packetErrors, errors + 1);
        EXPECT_EQ(Delivered(), nullptr);
        Feed(packets[c.index]);
        ASSERT_EQ(Delivered(), buffer);
        const tBufferInfoBlock b = buffer->Snapshot();
        EXPECT_EQ(b.status, kBufferStatusComplete);
        EXPECT_EQ(b.width, 100u);
        EXPECT_EQ(b.height, 2u);
        EXPECT_EQ(std::memcmp(buffer->Base(), image.data(), image.size()), 0);
    }
}

// PACKET_UNAVAILABLE for an id the frame cannot have (beyond its buffer), or
// for any packet once the trailer came, does not end the frame: the packets
// still missing complete it.
TEST_F(StreamEngineTest, PacketUnavailableOutsideTheFrameDoesNotEndIt)
{
    const auto image = Image(bpp_ * 2, 9);
    const struct
    {
        const char* name;
        std::vector<size_t> before; // packets fed before the report
        uint32_t reportedId;
    } cases[] = {
        {"an id beyond the buffer", {0, 1}, 50},
        {"after the trailer", {0, 2, 3}, 1},
    };
    uint64_t block = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cStreamBuffer* buffer = Queue(image.size());
        const auto packets = Frame(++block, image, 100, 2);
        for (size_t i : c.before)
            Feed(packets[i]);
        Feed(Header(block, c.reportedId, kGvspFormatPayload, kGvspPacketUnavailable));
        EXPECT_EQ(Delivered(), nullptr);
        for (size_t i = 0; i < packets.size(); ++i)
            if (std::find(c.before.begin(), c.before.end(), i) == c.before.end())
                Feed(packets[i]);
        ASSERT_EQ(Delivered(), buffer);
        EXPECT_EQ(buffer->Snapshot().status, kBufferStatusComplete);
    }
}

// A leader whose image would not fit the largest the camera states (width
// and offset, height and offset; sums that would wrap in 32 bits included)
// is refused; without limits any leader is taken.
TEST_F(StreamEngineTest, LeadersBeyondTheCamerasLimitsAreRefused)
{
    const struct
    {
        uint32_t maxWidth, maxHeight, width, offsetX, height, offsetY;
        bool taken;
    } cases[] = {
        {640, 480, 640, 0, 480, 0, true},          {640, 480, 641, 0, 10, 0, false},
        {640, 480, 600, 40, 10, 0, true},          {640, 480, 600, 41, 10, 0, false},
        {640, 480, 16, 0xFFFFFFF8u, 10, 0, false}, {640, 480, 10, 0, 481, 0, false},
        {640, 480, 10, 0, 10, 471, false},         {640, 480, 10, 0, 8, 0xFFFFFFFCu, false},
        {0, 0, 100000, 7, 100000, 9, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "+" + std::to_string(c.offsetX) + " x " +
                     std::to_string(c.height) + "+" + std::to_string(c.offsetY) + " within " +
                     std::to_string(c.maxWidth) + " x " + std::to_string(c.maxHeight));
        ASSERT_NO_FATAL_FAILURE(Start(false));
        engine_.SetLimits(tStreamLimits{c.maxWidth, c.maxHeight, 0});
        cStreamBuffer* buffer = Queue(bpp_);
        tGvspLeader fields = LeaderFields(1, c.width, c.height, kGvspPayloadImage);
        fields.offsetX = c.offsetX;
        fields.offsetY = c.offsetY;
        Packet leader = Header(1, 0, kGvspFormatLeader);
        const size_t n = leader.size();
        leader.resize(n + kGvspLeaderSize);
        WriteGvspLeader(leader.data() + n, fields);
        Feed(leader);
        EXPECT_EQ(Stats().packetErrors, c.taken ? 0u : 1u);
        engine_.Stop();
        ASSERT_EQ(Delivered(), buffer);
        EXPECT_EQ(buffer->Snapshot().width, c.taken ? c.width : 0u);
    }
}

// Payload packets longer than the packet size the camera was given overlap
// in the buffer; what the buffer reports filled never exceeds its size.
TEST_F(StreamEngineTest, OverlongPayloadPacketsNeverFillMoreThanTheBuffer)
{
    const auto image = Image(bpp_ * 3, 2);
    cStreamBuffer* buffer = Queue(image.size());
    Feed(Leader(1, 100, 3));
    Feed(Payload(1, 1, image.data(), image.size()));
    Feed(Payload(1, 2, image.data() + bpp_, image.size() - bpp_));
    Feed(Payload(1, 3, image.data() + 2 * bpp_, bpp_));
    Feed(Trailer(1, 4, 3));
    ASSERT_EQ(Delivered(), buffer);
    const tBufferInfoBlock b = buffer->Snapshot();
    EXPECT_EQ(b.status, kBufferStatusComplete);
    EXPECT_EQ(b.sizeFilled, image.size());
    EXPECT_EQ(b.imageLength, image.size());
}

// A chunk frame that brought no payload bytes has no chunk layout: nothing is
// reported as chunk data and the chunk list is refused.
TEST_F(StreamEngineTest, ChunkFrameWithoutPayloadHasNoChunkData)
{
    cStreamBuffer* buffer = Queue(bpp_);
    Feed(Leader(1, 10, 4, 5));
    Feed(Trailer(1, 1, 4, 5));
    ASSERT_EQ(Delivered(), buffer);
    const tBufferInfoBlock b = buffer->Snapshot();
    EXPECT_EQ(b.status, kBufferStatusComplete);
    EXPECT_EQ(b.sizeFilled, 0u);
    EXPECT_EQ(b.imageLength, 0u);
    EXPECT_EQ(b.deliveredChunkPayloadSize, 0u);
    buffer->SetFlags(0, kBufferIsQueued);
    SINGLE_CHUNK_DATA chunks[2];
    size_t count = 2;
    EXPECT_EQ(buffer->GetChunkData(chunks, &count), GC_ERR_INVALID_BUFFER);
}

// A copy of the datagram that ends where readable memory ends: a read past
// its length faults in every build.
class AtPageEnd
{
public:
    explicit AtPageEnd(const Packet& p)
    {
        page_ = size_t(::sysconf(_SC_PAGESIZE));
        void* map = ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED)
            return;
        map_ = static_cast<uint8_t*>(map);
        ::mprotect(map_ + page_, page_, PROT_NONE);
        data_ = map_ + page_ - p.size();
        std::memcpy(data_, p.data(), p.size());
    }
    ~AtPageEnd()
    {
        if (map_)
            ::munmap(map_, 2 * page_);
    }
    const uint8_t* data() const { return data_; }

private:
    size_t page_ = 0;
    uint8_t* map_ = nullptr;
    uint8_t* data_ = nullptr;
};

// A not-yet-available report with the range flag but without the word that
// holds the range end is read no further than its length, in every state of
// the frame it names; the frame still completes.
TEST_F(StreamEngineTest, NotYetAvailableWithoutItsRangeWordIsReadWithinItsLength)
{
    ASSERT_NO_FATAL_FAILURE(Start(true));
    engine_.SetSettings(Settings(2, 2, 256, 100));
    const auto image = Image(bpp_ * 4, 3);
    cStreamBuffer* buffer = Queue(image.size());
    const auto packets = Frame(7, image, 100, 4);
    Feed(packets[0]);
    Feed(packets[1]);
    for (const uint32_t id : {2u, 3u, 9u, 0x7FFFFFFFu}) {
        const Packet report =
            Header(7, id, kGvspFormatPayload, kGvspPacketNotYetAvailable, kGvspFlagRangeEnd);
        const AtPageEnd copy(report);
        ASSERT_NE(copy.data(), nullptr);
        engine_.ProcessPacket(copy.data(), report.size());
        engine_.AfterBurst();
    }
    for (size_t i = 2; i < packets.size(); ++i)
        Feed(packets[i]);
    ASSERT_EQ(Delivered(), buffer);
    EXPECT_EQ(buffer->Snapshot().status, kBufferStatusComplete);
}

TEST_F(StreamEngineTest, StopCancelsTheFrameInProgress)
{
    cStreamBuffer* buffer = Queue(1000);
    Feed(Leader(1, 10, 10));
    EXPECT_TRUE(buffer->Flags() & kBufferIsAcquiring);
    engine_.Stop();
    ASSERT_EQ(Delivered(), buffer);
    const tBufferInfoBlock b = buffer->Snapshot();
    EXPECT_EQ(b.status, kBufferStatusCanceled);
    EXPECT_FALSE(b.flags & kBufferIsAcquiring);
    EXPECT_EQ(Stats().frameShoved, 1u);
}

} // namespace

namespace {

// Corrupted copies of real packets in both id modes: the engine only counts,
// and every buffer it hands out stays within its bounds (checked by the
// sanitizer builds).
TEST_F(StreamEngineTest, CorruptedStreamsNeverBreakTheEngine)
{
    for (bool extended : {false, true}) {
        ASSERT_NO_FATAL_FAILURE(Start(extended));
        engine_.SetSettings(Settings(3, 2, 4, 6));
        std::mt19937 random(extended ? 11 : 7);
        const auto image = Image(bpp_ * 12, 5);
        for (int i = 0; i < 12; ++i)
            Queue(bpp_ * 6);
        for (uint64_t block = 1; block <= 300; ++block) {
            for (Packet p : Frame(block % 17, image, 100, 12)) {
                const int mutations = int(random() % 4);
                for (int m = 0; m < mutations && !p.empty(); ++m)
                    p[random() % p.size()] = uint8_t(random());
                if (random() % 8 == 0)
                    p.resize(random() % (p.size() + 1));
                engine_.ProcessPacket(p.data(), p.size());
                if (random() % 3 == 0)
                    engine_.AfterBurst();
            }
            if (block % 5 == 0)
                engine_.OnStreamTimeout();
            while (cStreamBuffer* b = Delivered()) {
                EXPECT_LE(b->Snapshot().sizeFilled, b->Size());
                Queue(b);
            }
        }
        engine_.Stop();
        EXPECT_EQ(engine_.GetStatistics().framesInProgress, 0u);
        while (cStreamBuffer* b = Delivered())
            (void)b;
        input_.UnlinkAll();
    }
}

} // namespace
