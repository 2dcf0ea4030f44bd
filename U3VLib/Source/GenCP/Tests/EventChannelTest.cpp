// The event channel's checks, resend detection and acknowledges, and the
// event queue with its data parser.
#include "GenCP/EventChannel.h"

#include "GenCP/EventQueue.h"
#include "GenCP/FieldAccess.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/Tools/BasicLockable.h"
#include "KPX/Tools/Logger.h"
#include "KPX/TransportLayer/Base/BufferInfo.h"
#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "KPX/TransportLayer/Base/StringInfo.h"
#include "ScriptedPacket.h"
#include "TestSupport.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace GenCPTest {
namespace {

namespace GenCP = KPX::TransportLayer::Base::GenCP;
using KPX::TransportLayer::Base::EventSource;
using EventQueue = GenCP::EventChannel::EventQueue;

// Collects log messages for the tests to inspect. The lock lets a message arrive on one thread
// while another reads the list.
class LineLogger : public KPX::Tools::Logger
{
public:
    void Write(const std::string& message) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Lines.push_back(message);
    }
    // Returns a copy made under the lock, so callers can walk through it while new lines are
    // added.
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Lines;
    }

private:
    // protects: m_Lines
    mutable std::mutex m_Lock;
    std::vector<std::string> m_Lines;
};

// The tests' event transport: records the acknowledges it is asked to send.
class ScriptedEventChannel : public KPX::Tools::BasicLockable<GenCP::EventChannel>
{
public:
    uint64_t GetMaxPayloadSize() override { return maxPayload; }
    bool SupportsAcknowledge() override { return supportsAcknowledge; }
    boost::shared_ptr<Packet> AllocatePacket(uint64_t payloadSize) override
    {
        // An empty pointer lets a test reach the channel's handling of a failed allocation.
        if (allocateNothing) {
            return boost::shared_ptr<Packet>();
        }
        return boost::make_shared<ScriptedPacket>(payloadSize, false);
    }
    // Keeps the packet instead of transmitting it, so its header can be checked afterwards.
    void SendPacket(const boost::shared_ptr<Packet>& packet) override { sent.push_back(packet); }

    // With a limit of 64 bytes, an event can carry 52 data bytes behind its 12 header bytes.
    uint64_t maxPayload = 64;
    bool supportsAcknowledge = false;
    bool allocateNothing = false;
    std::vector<boost::shared_ptr<Packet>> sent;
};

// An event command: event size, id, timestamp, then `dataSize` data bytes.
boost::shared_ptr<ScriptedPacket> EventCommand(uint16_t flags, uint16_t requestId, uint16_t eventId,
                                               size_t dataSize = 4,
                                               uint16_t commandId = GenCP::kEventCommandId)
{
    std::vector<uint8_t> payload(12 + dataSize, 0);
    // The event size counts the 12 header bytes too: 4 data bytes give 16.
    GenCP::StoreField<uint16_t>(&payload[0], static_cast<uint16_t>(payload.size()), false);
    GenCP::StoreField<uint16_t>(&payload[2], eventId, false);
    GenCP::StoreField<uint64_t>(&payload[4], 0x1122334455667788, false);
    for (size_t i = 0; i < dataSize; ++i) {
        // Counting up from 0xD0 makes a shifted or truncated copy visible; with 4 bytes the last
        // one is 0xD3.
        payload[12 + i] = static_cast<uint8_t>(0xD0 + i);
    }
    return ScriptedPacket::Make(flags, commandId, requestId, payload);
}

// Removes the oldest entry and returns it. The buffer is far larger than the entries in these
// tests, and GetData replaces `size` with the real length, to which the vector is then cut.
std::vector<uint8_t> TakeEntry(EventSource& queue)
{
    std::vector<uint8_t> entry(70000);
    size_t size = entry.size();
    queue.GetData(entry.data(), &size);
    entry.resize(size);
    return entry;
}

// The id is at offset 2 of the event, behind the entry's 9-byte prefix, hence 11. The offset is
// odd, which LoadField's byte copy allows.
uint16_t EventIdOf(const std::vector<uint8_t>& entry)
{
    return GenCP::LoadField<uint16_t>(&entry[11], false);
}

// Gives each test a channel with an existing queue and a logger that records lines. The logger is
// set globally, so TearDown must reset it or it would stay active for later tests.
class GenCPEventChannel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pLogger = boost::make_shared<LineLogger>();
        KPX::Tools::Logger::SetLogger(m_pLogger);
        // The queue has to be requested before events arrive, since a channel without one drops
        // them.
        m_pQueue = m_Channel.GetEventQueue();
    }
    void TearDown() override { KPX::Tools::Logger::ResetLogger(); }

    // Compares just the start of each line, so tests need not know what follows the text they look
    // for.
    bool Logged(const std::string& start) const
    {
        for (const std::string& line : m_pLogger->Lines()) {
            if (line.compare(0, start.size(), start) == 0) {
                return true;
            }
        }
        return false;
    }

    ScriptedEventChannel m_Channel;
    boost::shared_ptr<EventSource> m_pQueue;
    boost::shared_ptr<LineLogger> m_pLogger;
};

// Checks the layout of a queue entry: a swap flag, an 8-byte length and then the unchanged event
// payload.
TEST_F(GenCPEventChannel, QueuesEventsWithTheirPayload)
{
    // A second request must return the same queue, not a new one.
    EXPECT_EQ(m_Channel.GetEventQueue(), m_pQueue);
    m_Channel.HandlePacket(EventCommand(0, 1, 0x9006, 4));
    ASSERT_EQ(m_pQueue->GetNumInQueue(), 1u);
    const std::vector<uint8_t> entry = TakeEntry(*m_pQueue);
    // 12 header bytes and 4 data bytes, behind the 9-byte prefix.
    ASSERT_EQ(entry.size(), 16u + 9u);
    EXPECT_EQ(entry[0], 0);
    EXPECT_EQ(GenCP::LoadField<uint64_t>(&entry[1], false), 16u);
    EXPECT_EQ(EventIdOf(entry), 0x9006);
    // Offset 24 is 9 + 12 + 3, the last data byte.
    EXPECT_EQ(entry[24], 0xD3);
    EXPECT_TRUE(m_pQueue->IsEmpty());
}

// One packet sent to the channel and whether it should end up in the queue.
struct ResendCase
{
    const char* name;
    uint16_t flags;
    uint16_t requestId;
    bool queued;
};

TEST_F(GenCPEventChannel, DropsOnlyResendsOfTheLastEvent)
{
    // The very first event is queued even with the resend flag; id 0 is the
    // last request id a new channel starts with, so only the first-event rule
    // keeps this one from passing for a resend.
    m_Channel.HandlePacket(EventCommand(0x8000, 0, 1));
    EXPECT_EQ(m_pQueue->GetNumInQueue(), 1u);
    // The order of the cases matters, because each is judged against the last event left by the
    // one before. A packet counts as a resend when the flag is set and the id repeats; the third
    // case shows that the id alone is not enough.
    const std::vector<ResendCase> cases = {
        {"resend of the last event", 0x8000, 0, false},
        {"resend flag, another id", 0x8000, 6, true},
        {"same id again without the flag", 0x0000, 6, true},
        {"resend of that one", 0x8000, 6, false},
    };
    for (const ResendCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = m_pQueue->GetNumInQueue();
        m_Channel.HandlePacket(EventCommand(c.flags, c.requestId, 2));
        // Checks the growth of the queue, as it still holds the events of the earlier cases.
        EXPECT_EQ(m_pQueue->GetNumInQueue(), before + (c.queued ? 1 : 0));
    }
}

// Malformed packets are logged with a reason and dropped, not thrown back to the transport. A null
// packet is different and throws.
TEST_F(GenCPEventChannel, RefusesMalformedCommands)
{
    struct Case
    {
        boost::shared_ptr<ScriptedPacket> packet;
        const char* reason;
    };
    // The sizes lie one byte outside the limits: 11 bytes are too few for the event header, and 12
    // + 53 = 65 exceed the maximum of 64.
    const std::vector<Case> cases = {
        {EventCommand(0, 1, 1, 4, 0x0800), "Invalid command ID found."},
        {ScriptedPacket::Make(0, GenCP::kEventCommandId, 1, std::vector<uint8_t>(11, 0)),
         "Event payload size too small for event command data."},
        {EventCommand(0, 1, 1, 64 - 12 + 1), "Event payload size larger than maximum payload size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        m_Channel.HandlePacket(c.packet);
        EXPECT_TRUE(Logged(std::string("Invalid event received. Reason: ") + c.reason));
    }
    EXPECT_TRUE(m_pQueue->IsEmpty());
    // Payloads of exactly 12 and of the maximum are fine.
    m_Channel.HandlePacket(EventCommand(0, 2, 1, 0));
    m_Channel.HandlePacket(EventCommand(0, 3, 1, 64 - 12));
    EXPECT_EQ(m_pQueue->GetNumInQueue(), 2u);
    ExpectFailure([&] { m_Channel.HandlePacket(boost::shared_ptr<Packet>()); }, "No packet passed.", -1009);
}

// An acknowledge is sent when the command asks for it with flag 0x4000 and the transport supports
// it. Failing to acknowledge is logged and does not cost the event.
TEST_F(GenCPEventChannel, AcknowledgesWhenAskedAndPossible)
{
    m_Channel.HandlePacket(EventCommand(0x4000, 7, 1));
    EXPECT_TRUE(m_Channel.sent.empty());
    EXPECT_TRUE(Logged("Could not send event acknowledge. Reason: No support for acknowledge available."));
    EXPECT_EQ(m_pQueue->GetNumInQueue(), 1u);

    m_Channel.supportsAcknowledge = true;
    m_Channel.HandlePacket(EventCommand(0x4000, 8, 1));
    // 0xC000 combines the acknowledge request with the resend flag. Repeating the acknowledge
    // matters because the device may have missed the first one.
    m_Channel.HandlePacket(EventCommand(0xC000, 8, 1)); // a resend is acknowledged again
    m_Channel.HandlePacket(EventCommand(0x0000, 9, 1));
    // The two commands with id 8 are answered; the one with id 9 did not ask.
    ASSERT_EQ(m_Channel.sent.size(), 2u);
    for (const auto& acknowledge : m_Channel.sent) {
        EXPECT_EQ(acknowledge->GetFlags(), 0);
        EXPECT_EQ(acknowledge->GetCommandId(), GenCP::kEventAcknowledgeId);
        EXPECT_EQ(acknowledge->GetRequestId(), 8);
        EXPECT_EQ(acknowledge->GetPayloadSize(), 0u);
    }
    // Ids 7, 8 and 9 are queued once each, and the resend of 8 adds nothing.
    EXPECT_EQ(m_pQueue->GetNumInQueue(), 3u);

    m_Channel.allocateNothing = true;
    m_Channel.HandlePacket(EventCommand(0x4000, 10, 1));
    EXPECT_TRUE(Logged("Could not send event acknowledge. Reason: Could not allocate acknowledge packet."));
}

// Stands outside the fixture, whose SetUp would already create the queue. An event that cannot be
// queued must not be acknowledged, even though the transport could do so.
TEST(GenCPEventChannelWithoutQueue, DropsEventsAndDoesNotAcknowledge)
{
    auto logger = boost::make_shared<LineLogger>();
    KPX::Tools::Logger::SetLogger(logger);
    ScriptedEventChannel channel;
    channel.supportsAcknowledge = true;
    channel.HandlePacket(EventCommand(0x4000, 1, 1));
    EXPECT_TRUE(channel.sent.empty());
    ASSERT_EQ(logger->Lines().size(), 1u);
    // 33 is the length of the expected prefix; the reason after it is left open.
    EXPECT_EQ(logger->Lines()[0].compare(0, 33, "Could not enqueue event. Reason: "), 0);
    // The event counted for resend detection: its resend is not queued.
    const auto queue = channel.GetEventQueue();
    channel.HandlePacket(EventCommand(0x8000, 1, 1));
    EXPECT_TRUE(queue->IsEmpty());
    KPX::Tools::Logger::ResetLogger();
}

// A failed GetData call must leave the entry in the queue, so that the caller can try again with a
// correct buffer.
TEST_F(GenCPEventChannel, GetDataChecksTheBufferAndKeepsTheEntryOnFailure)
{
    m_Channel.HandlePacket(EventCommand(0, 1, 1, 4));
    const size_t entrySize = 16 + 9;
    std::vector<uint8_t> buffer(entrySize);
    // One byte less than the entry needs.
    size_t size = entrySize - 1;
    ExpectFailure([&] { m_pQueue->GetData(buffer.data(), &size); }, "Data size too small.",
                  GC_ERR_BUFFER_TOO_SMALL);
    ExpectFailure([&] { m_pQueue->GetData(buffer.data(), nullptr); }, "No size passed.", -1009);
    EXPECT_EQ(m_pQueue->GetNumInQueue(), 1u);

    // Asking only for the size reports it and leaves the entry for the call
    // that takes it.
    size = 0;
    m_pQueue->GetData(nullptr, &size);
    EXPECT_EQ(size, entrySize);
    EXPECT_EQ(m_pQueue->GetNumInQueue(), 1u);
    // `size` still holds the length reported by the query, so this call has exactly enough room.
    m_pQueue->GetData(buffer.data(), &size);
    EXPECT_EQ(size, entrySize);
    EXPECT_TRUE(m_pQueue->IsEmpty());
    // Taking from an empty queue is an error, not an empty result.
    ExpectFailure([&] { m_pQueue->GetData(buffer.data(), &size); }, "No data in the queue.", -1001);

    m_Channel.HandlePacket(EventCommand(0, 2, 1));
    m_Channel.HandlePacket(EventCommand(0, 3, 1));
    m_pQueue->Flush();
    EXPECT_TRUE(m_pQueue->IsEmpty());
}

// The signal is raised once per event, even when earlier events are still waiting.
TEST_F(GenCPEventChannel, PushRaisesTheSignal)
{
    int raised = 0;
    m_pQueue->GetSignal().Connect([&] { ++raised; });
    m_Channel.HandlePacket(EventCommand(0, 1, 1));
    m_Channel.HandlePacket(EventCommand(0, 2, 1));
    EXPECT_EQ(raised, 2);
}

// Nobody may read the events: the queue keeps the newest ones only, and
// says so in the log from the first drop on.
TEST_F(GenCPEventChannel, QueueIsBounded)
{
    // Fills the queue to its limit, which must not yet cause a drop or a log line.
    for (uint32_t i = 0; i < EventQueue::kMaxEntries; ++i) {
        m_Channel.HandlePacket(EventCommand(0, static_cast<uint16_t>(i), static_cast<uint16_t>(i)));
    }
    EXPECT_FALSE(Logged("Camera event queue full"));
    // Five more events push out the five oldest, ids 0 to 4, so the next entry taken is number 5.
    for (uint32_t i = EventQueue::kMaxEntries; i < EventQueue::kMaxEntries + 5; ++i) {
        m_Channel.HandlePacket(EventCommand(0, static_cast<uint16_t>(i), static_cast<uint16_t>(i)));
    }
    EXPECT_EQ(m_pQueue->GetNumInQueue(), EventQueue::kMaxEntries);
    EXPECT_EQ(boost::dynamic_pointer_cast<EventQueue>(m_pQueue)->GetNumDropped(), 5u);
    EXPECT_EQ(EventIdOf(TakeEntry(*m_pQueue)), 5);
    // The report comes with the first drop and therefore names a single record, although five are
    // gone by now.
    EXPECT_TRUE(
        Logged("Camera event queue full: 1 oldest record(s) dropped since the last report, 1 in all."));
}

// The transport thread hands events over while another thread creates the
// queue and takes entries under its mutex, as the producer core does.
TEST(GenCPEventChannelThreads, QueueCreatedAndReadWhileEventsArrive)
{
    ScriptedEventChannel channel;
    // Ids run from 1 to 2000, which leaves 0 free to mean that nothing has been taken yet.
    constexpr uint16_t kEvents = 2000;
    std::atomic<bool> done{false};
    std::thread transport([&] {
        for (uint16_t i = 1; i <= kEvents; ++i) {
            channel.HandlePacket(EventCommand(0, i, i));
        }
        done = true;
    });
    const auto queue = channel.GetEventQueue();
    uint16_t last = 0;
    bool ordered = true;
    auto drain = [&] {
        // Held from the emptiness check until the entry is taken, so that no other thread can
        // change the queue in between.
        KPX::System::SharedMutexGuard guard(queue->GetMutex());
        while (!queue->IsEmpty()) {
            const uint16_t id = EventIdOf(TakeEntry(*queue));
            // Ids must rise strictly, which also catches duplicates. Gaps are accepted here.
            ordered = ordered && id > last;
            last = id;
        }
    };
    while (!done) {
        drain();
        std::this_thread::yield();
    }
    transport.join();
    // Events can arrive between the last pass of the loop and the end of the thread; this call
    // collects them.
    drain();
    EXPECT_TRUE(ordered);
    // Every event after the queue was made is there: the last one, unless
    // all came before it.
    EXPECT_TRUE(last == kEvents || last == 0) << last;
}

// The limits are 12 bytes, the size of the event header, and the 64 given to the constructor. A
// refused push must leave the queue empty.
TEST(GenCPEventQueue, PushRefusesBadInput)
{
    EventQueue queue(64);
    // Holds 65 bytes so that the oversized call still passes a buffer as long as it claims.
    const std::vector<uint8_t> data(65, 0);
    // The test holds the queue's mutex around Push, as the thread test does around taking entries.
    KPX::System::SharedMutexGuard guard(queue.GetMutex());
    ExpectFailure([&] { queue.Push(nullptr, 12, false); }, "No buffer passed.", -1009);
    ExpectFailure([&] { queue.Push(data.data(), 11, false); }, "Invalid size passed.", -1009);
    ExpectFailure([&] { queue.Push(data.data(), 65, false); }, "Invalid size passed.", -1009);
    EXPECT_TRUE(queue.IsEmpty());
}

// ---- Data parser ----------------------------------------------------------------

std::vector<uint8_t> Entry(uint8_t swapFlag, uint64_t length, const std::vector<uint8_t>& scd)
{
    std::vector<uint8_t> entry(9 + scd.size(), 0);
    entry[0] = swapFlag;
    // The length is stored as given and not derived from `scd`, which lets tests build entries
    // that contradict themselves.
    GenCP::StoreField<uint64_t>(&entry[1], length, false);
    std::copy(scd.begin(), scd.end(), entry.begin() + 9);
    return entry;
}

// A 16-byte event with its id at offsets 2 and 3 and a marker in the first data byte; the other
// fields stay zero.
std::vector<uint8_t> Scd(uint8_t idLow, uint8_t idHigh)
{
    std::vector<uint8_t> scd(16, 0);
    scd[2] = idLow;
    scd[3] = idHigh;
    scd[12] = 0x5A;
    return scd;
}

// The fallback text turns an unexpected info type into a readable mismatch instead of a null
// dereference.
std::string TextOf(const boost::shared_ptr<const KPX::TransportLayer::Base::Info>& info)
{
    const auto text = boost::dynamic_pointer_cast<const KPX::TransportLayer::Base::StringInfo>(info);
    return text ? text->GetValue() : "(not a text)";
}

// The fallback is the largest 64-bit value, which no 16-bit event id can equal.
uint64_t NumberOf(const boost::shared_ptr<const KPX::TransportLayer::Base::Info>& info)
{
    const auto number = boost::dynamic_pointer_cast<const KPX::TransportLayer::Base::UInt64Info>(info);
    return number ? number->GetValue() : ~uint64_t(0);
}

// The id is reported as four uppercase hex digits with leading zeros and as a number, while the
// value is the complete event including its header.
TEST(GenCPEventDataParser, AnswersIdTextNumberAndValue)
{
    EventQueue::EventDataParser parser(64);
    // In the third case the bytes 06 90 read as 0x0690, because the swap flag is set. The entry's
    // own length field is in host order in all three cases, so the flag applies to the event's
    // fields and not to the prefix.
    const struct
    {
        std::vector<uint8_t> entry;
        const char* text;
        uint64_t number;
    } cases[] = {
        {Entry(0, 16, Scd(0x06, 0x90)), "9006", 36870},
        {Entry(0, 16, Scd(0xAB, 0x00)), "00AB", 0xAB},
        {Entry(1, 16, Scd(0x06, 0x90)), "0690", 0x0690}, // fields in the other byte order
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextOf(parser.GetDataInfo(c.entry.data(), c.entry.size(), EVENT_DATA_ID)), c.text);
        EXPECT_EQ(NumberOf(parser.GetDataInfo(c.entry.data(), c.entry.size(), EVENT_DATA_NUMID)), c.number);
        const auto value = parser.GetDataInfo(c.entry.data(), c.entry.size(), EVENT_DATA_VALUE);
        ASSERT_EQ(value->GetDataType(), INFO_DATATYPE_BUFFER);
        std::vector<uint8_t> bytes(value->GetSize());
        size_t size = bytes.size();
        value->GetData(bytes.data(), &size);
        // The value leaves out the 9-byte prefix and nothing else.
        EXPECT_EQ(bytes, std::vector<uint8_t>(c.entry.begin() + 9, c.entry.end()));
    }
    // The largest entry is the maximum event plus the prefix, while the largest info is the event
    // alone.
    EXPECT_EQ(parser.GetMaxSize(), 64u + 9u);
    EXPECT_EQ(parser.GetMaxInfoSize(), 64u);
    EXPECT_TRUE(parser.HasMaxSize());
    EXPECT_TRUE(parser.HasMaxInfoSize());
}

TEST(GenCPEventDataParser, RefusesMalformedEntries)
{
    EventQueue::EventDataParser parser(64);
    // A valid entry of 25 bytes: 9 for the prefix and 16 for the event.
    const std::vector<uint8_t> good = Entry(0, 16, Scd(1, 0));
    struct Case
    {
        std::vector<uint8_t> entry;
        size_t size;
        EVENT_DATA_INFO_CMD command;
        const char* message;
        GC_ERROR code;
    };
    // The lengths are wrong in different ways: 11 is below the event header, 17 disagrees with the
    // 16 bytes present, and UINT64_MAX plus 9 would wrap round to 8. The swap flag 2 is neither of
    // the two valid values.
    const std::vector<Case> cases = {
        {good, 20, EVENT_DATA_ID, "Invalid size passed.", -1009},
        {Entry(0, 11, Scd(1, 0)), 25, EVENT_DATA_ID, "Event data contains invalid payload size.", -1009},
        {Entry(0, 17, Scd(1, 0)), 25, EVENT_DATA_VALUE, "Event data contains invalid payload size.", -1009},
        {Entry(0, UINT64_MAX, Scd(1, 0)), 25, EVENT_DATA_VALUE, "Event data contains invalid payload size.",
         -1009},
        {Entry(2, 16, Scd(1, 0)), 25, EVENT_DATA_ID, "Event data contains invalid endianess.", -1009},
        {good, 25, EVENT_DATA_INFO_CMD(1000), "Unsupported info requested.", GC_ERR_NOT_IMPLEMENTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ExpectFailure([&] { parser.GetDataInfo(c.entry.data(), c.size, c.command); }, c.message, c.code);
    }
    ExpectFailure([&] { parser.GetDataInfo(nullptr, 25, EVENT_DATA_ID); }, "No buffer passed.", -1009);
    // The parser's own limit must leave room for the 12 header bytes, so 11 already fails in the
    // constructor.
    ExpectFailure([] { EventQueue::EventDataParser tooSmall(11); }, "Size too small for event command data.",
                  GC_ERR_BUFFER_TOO_SMALL);
}

} // namespace
} // namespace GenCPTest
