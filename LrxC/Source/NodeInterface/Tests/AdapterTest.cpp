// Chunk and event adapters: chunk features read from an attached buffer, event features from
// delivered event data; malformed trailers and messages are refused without attaching.
#include "ChunkAdapters.h"
#include "EventAdapters.h"
#include "NodeMapFixture.h"
#include "TrailerParsers.h"

#include <vector>

namespace lrx::nodes::test {
namespace {

using namespace GenApi;
using Bytes = std::vector<uint8_t>;

void Put32(Bytes* bytes, uint32_t value, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        bytes->push_back(uint8_t(value >> (bigEndian ? 24 - 8 * i : 8 * i)));
}

// Chunks as a camera appends them: data, then id and length.
Bytes Payload(const std::vector<std::pair<uint32_t, Bytes>>& chunks, bool bigEndian)
{
    Bytes payload;
    for (const auto& [id, data] : chunks) {
        payload.insert(payload.end(), data.begin(), data.end());
        Put32(&payload, id, bigEndian);
        Put32(&payload, uint32_t(data.size()), bigEndian);
    }
    return payload;
}

class Adapters : public NodeMapFixture
{
protected:
    INodeMap* Map() { return mRef._Ptr(); }
};

TEST_F(Adapters, GevAndU3vChunksReadFromTheAttachedBuffer)
{
    const Bytes image(64, 0x11);
    for (const bool bigEndian : {true, false}) {
        std::unique_ptr<CChunkAdapterTrailer> adapter;
        if (bigEndian)
            adapter = std::make_unique<CChunkAdapterGEV>(Map());
        else
            adapter = std::make_unique<CChunkAdapterU3V>(Map());
        const Bytes payload =
            Payload({{1, image}, {0xA0, {0, 0, 0x12, 0x34}}, {0xB1, {0x78, 0x56, 0, 0}}}, bigEndian);
        AttachStatistics_t statistics{};
        adapter->AttachBuffer(payload.data(), int64_t(payload.size()), &statistics);
        EXPECT_EQ(statistics.NumChunks, 3);
        EXPECT_EQ(statistics.NumChunkPorts, 2);
        EXPECT_EQ(statistics.NumAttachedChunks, 2);
        EXPECT_EQ(Node<IInteger>("ChunkCounter")->GetValue(), 0x1234) << bigEndian;
        EXPECT_EQ(Node<IInteger>("ChunkStamp")->GetValue(), 0x5678) << bigEndian;
        adapter->DetachBuffer();
        EXPECT_THROW(Node<IInteger>("ChunkCounter")->GetValue(), GenICam::AccessException);
    }
}

TEST_F(Adapters, MalformedTrailersAreRejectedAndAttachNothing)
{
    const Bytes good = Payload({{0xA0, {0, 0, 0, 9}}}, true);
    Bytes tooLong = good;
    tooLong[tooLong.size() - 1] = 0x40; // the length claims more than the buffer holds
    Bytes huge = good;
    huge[huge.size() - 4] = 0xFF; // a length near 4 GiB
    Bytes stray = good;
    stray.insert(stray.begin(), {1, 2, 3}); // 3 bytes no trailer accounts for
    const struct
    {
        const char* what;
        Bytes payload;
    } cases[] = {
        {"length beyond the buffer", tooLong},
        {"length near 4 GiB", huge},
        {"bytes before the first chunk", stray},
        {"shorter than a trailer", Bytes{0, 0, 0, 0xA0}},
        {"empty", Bytes{}},
    };
    CChunkAdapterGEV adapter(Map());
    for (const auto& c : cases) {
        EXPECT_THROW(adapter.AttachBuffer(c.payload.data(), int64_t(c.payload.size())), GenICam::RuntimeException)
            << c.what;
        EXPECT_THROW(Node<IInteger>("ChunkCounter")->GetValue(), GenICam::AccessException) << c.what;
    }
    // A chunk counted past the cap is refused too.
    Bytes many;
    for (uint32_t i = 0; i <= kMaxSpans; ++i) {
        Put32(&many, 7, true);
        Put32(&many, 0, true);
    }
    EXPECT_THROW(adapter.AttachBuffer(many.data(), int64_t(many.size())), GenICam::RuntimeException);
}

TEST_F(Adapters, GenericChunksComeFromTheProducersList)
{
    const Bytes buffer = {9, 9, 0, 0, 0, 42, 0x21, 0x43};
    const SingleChunkData_t chunks[] = {{0xA0, 2, 4}, {0xB1, 6, 2}};
    CChunkAdapterGeneric adapter(Map());
    adapter.AttachBuffer(buffer.data(), chunks, 2);
    EXPECT_EQ(Node<IInteger>("ChunkCounter")->GetValue(), 42);
    EXPECT_EQ(Node<IInteger>("ChunkStamp")->GetValue(), 0x4321);
    const SingleChunkData_t negative[] = {{0xA0, -8, 4}};
    EXPECT_THROW(adapter.AttachBuffer(buffer.data(), negative, 1), GenICam::InvalidArgumentException);
}

TEST_F(Adapters, AChunkReadOutsideItsChunkIsRefused)
{
    // ChunkCounter reads 4 bytes; its chunk holds 2.
    const Bytes payload = Payload({{0xA0, {1, 2}}}, true);
    CChunkAdapterGEV adapter(Map());
    adapter.AttachBuffer(payload.data(), int64_t(payload.size()));
    EXPECT_THROW(Node<IInteger>("ChunkCounter")->GetValue(), GenICam::AccessException);
}

class cCount : public CNodeCallback
{
public:
    using CNodeCallback::CNodeCallback;
    void operator()(ECallbackType) const override { ++mCalls; }
    mutable int mCalls = 0;
};

TEST_F(Adapters, AGenericEventUpdatesTheEventIdPortAndCallsBack)
{
    CEventAdapterGeneric adapter(Map());
    cCount calls(mRef._GetNode("EventStamp"), cbPostOutsideLock);
    const CallbackHandleType handle = mRef._GetNode("EventStamp")->RegisterCallback(&calls);
    const Bytes first = {0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0};
    adapter.DeliverMessage(first.data(), uint32_t(first.size()), "9001");
    EXPECT_EQ(Node<IInteger>("EventStamp")->GetValue(), 5);
    EXPECT_EQ(calls.mCalls, 1);
    const Bytes second = {0, 0, 0, 0, 6, 1, 0, 0, 0, 0, 0, 0};
    adapter.DeliverMessage(second.data(), uint32_t(second.size()), uint64_t(0x9001));
    EXPECT_EQ(Node<IInteger>("EventStamp")->GetValue(), 0x106);
    EXPECT_EQ(calls.mCalls, 2);
    // Another id leaves the port alone.
    adapter.DeliverMessage(first.data(), uint32_t(first.size()), "0x9002");
    EXPECT_EQ(Node<IInteger>("EventStamp")->GetValue(), 0x106);
    EXPECT_THROW(adapter.DeliverMessage(first.data(), uint32_t(first.size())), GenICam::RuntimeException);
    EXPECT_THROW(adapter.DeliverMessage(first.data(), uint32_t(first.size()), "no id"),
                 GenICam::InvalidArgumentException);
    EXPECT_TRUE(mRef._GetNode("EventStamp")->DeregisterCallback(handle));
}

TEST_F(Adapters, GevEventsAreParsedFromTheMessageChannelPacket)
{
    // GVCP EVENT_CMD with two 16-byte entries: the second is ours (id 0x9001, block id 0x0203).
    Bytes packet = {0x42, 0x01, 0x00, 0xC0, 0x00, 32, 0x00, 0x07};
    const Bytes other = {0, 0, 0x90, 0x02, 0, 0, 0x0A, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes ours = {0, 0, 0x90, 0x01, 0, 0, 0x02, 0x03, 0, 0, 0, 0, 0, 0, 0, 1};
    packet.insert(packet.end(), other.begin(), other.end());
    packet.insert(packet.end(), ours.begin(), ours.end());
    CEventAdapterGEV adapter(Map());
    adapter.DeliverMessage(packet.data(), uint32_t(packet.size()));
    EXPECT_EQ(Node<IInteger>("EventFrameStart")->GetValue(), 0x0203);

    Bytes bad = packet;
    bad[5] = 40; // the header claims more than was received
    Bytes ragged = packet;
    ragged[5] = 24;
    ragged.resize(8 + 24); // not a whole number of entries
    Bytes unknown = packet;
    unknown[3] = 0x80; // no event command
    for (const Bytes* message : {&bad, &ragged, &unknown})
        EXPECT_THROW(adapter.DeliverMessage(message->data(), uint32_t(message->size())), GenICam::RuntimeException);
    EXPECT_THROW(adapter.DeliverMessage(packet.data(), 10), GenICam::RuntimeException);
}

TEST_F(Adapters, U3vEventsAreParsedFromGenCpEventData)
{
    // "U3VE" prefix, EVENT_CMD, then one event: size 16, id 0x9001, timestamp, 4 bytes of data.
    Bytes message = {0x55, 0x33, 0x56, 0x45, 0, 0, 0x00, 0x0C, 16, 0, 1, 0};
    const Bytes event = {16, 0, 0x01, 0x90, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};
    message.insert(message.end(), event.begin(), event.end());
    CEventAdapterU3V adapter(Map());
    adapter.DeliverMessage(message.data(), uint32_t(message.size()));
    EXPECT_EQ(Node<IInteger>("EventStamp")->GetValue(), 0x11223344);
    // Without the prefix the data is the events themselves.
    Bytes bare = event;
    bare[4] = 0x55;
    adapter.DeliverMessage(bare.data(), uint32_t(bare.size()));
    EXPECT_EQ(Node<IInteger>("EventStamp")->GetValue(), 0x11223355);

    Bytes tooBig = event;
    tooBig[0] = 40; // the event claims more than the message holds
    Bytes tooSmall = event;
    tooSmall[0] = 4; // smaller than an event header
    Bytes prefixLies = message;
    prefixLies[8] = 60;
    for (const Bytes* bad : {&tooBig, &tooSmall, &prefixLies})
        EXPECT_THROW(adapter.DeliverMessage(bad->data(), uint32_t(bad->size())), GenICam::RuntimeException);
}

TEST(AdapterMaps, OnlyNodeMapsOfTheFactoryAreAccepted)
{
    struct cForeign : INodeMap
    {
        void GetNodes(node_vector&) const override {}
        INode* GetNode(const gcstring&) const override { return nullptr; }
        bool Connect(IPort*, const gcstring&) override { return false; }
        bool Connect(IPort*) override { return false; }
    } foreign;
    EXPECT_THROW(CEventAdapterGeneric{&foreign}, GenICam::InvalidArgumentException);
    EXPECT_THROW(CChunkAdapterU3V{&foreign}, GenICam::InvalidArgumentException);
}

} // namespace
} // namespace lrx::nodes::test
