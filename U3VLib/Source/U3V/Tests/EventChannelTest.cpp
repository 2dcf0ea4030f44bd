// The USB3 Vision event channel over a fake event endpoint: commands joined
// from packets, malformed commands, enabling and disabling in the EIRM,
// recovery after errors and shutdown.
#include "U3V/EventChannel.h"

#include "FakeControlDevice.h"
#include "GenCP/FieldAccess.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/Tools/Logger.h"
#include "TestSupport.h"
#include "U3V/ControlChannel.h"
#include "U3V/TechnologyRegisters.h"

#include <boost/make_shared.hpp>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace U3VTest {
namespace {

using GenCPTest::ExpectFailure;
using KPX::TransportLayer::Base::GenCP::LoadField;
using KPX::TransportLayer::Base::GenCP::StoreField;
using KPX::U3VLib::ControlChannel;
using KPX::U3VLib::EventChannel;
namespace EIRM = KPX::U3VLib::EIRM;

// Runs an event channel on a fake endpoint and watches it from outside. Bytes delivered to the
// endpoint complete the channel's pending transfers; the channel joins them into commands and puts
// these into an event queue, or drops them and writes a log line that this collector keeps. The
// device's registers must hold the maximum event length before the channel is created, as it sizes
// its buffers from it. After a fault the channel starts again on its own, so tests wait for its
// state and its pending transfers before they deliver more.
class LineCollector : public KPX::Tools::Logger
{
public:
    void Write(const std::string& message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(message);
    }
    // Counts the lines that contain the text, not its occurrences, so a line that has it twice
    // counts once.
    size_t Count(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        size_t n = 0;
        for (const std::string& line : lines) {
            n += line.find(text) != std::string::npos;
        }
        return n;
    }
    // Guards the lines against a writer on another thread. It is public so that a test can clear
    // them; Count locks it too, so a holder must not call Count.
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Polls every 10 ms for about 5 seconds at most. The condition is asked once more at the end, even
// after it held, so it must not change anything and must stay true once reached.
bool WaitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 500 && !condition(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// A "U3VE" event command of `total` bytes (at least 24): event id, and a
// data pattern after the 12-byte event header.
std::vector<uint8_t> EventCommand(uint16_t requestId, uint16_t eventId, size_t total, uint16_t flags = 0)
{
    // The zero fill stands for the event header's fields that are not set below, offsets 16 to 23.
    std::vector<uint8_t> bytes(total, 0);
    StoreField<uint32_t>(bytes.data(), KPX::U3VLib::kEventPrefix, false);
    StoreField<uint16_t>(bytes.data() + 4, flags, false);
    StoreField<uint16_t>(bytes.data() + 6, 0x0C00, false);
    StoreField<uint16_t>(bytes.data() + 8, static_cast<uint16_t>(total - 12), false);
    StoreField<uint16_t>(bytes.data() + 10, requestId, false);
    // The event header repeats the size of the data from offset 12 on, its own 12 bytes included.
    // For 40 bytes in all both length fields say 28.
    StoreField<uint16_t>(bytes.data() + 12, static_cast<uint16_t>(total - 12), false);
    StoreField<uint16_t>(bytes.data() + 14, eventId, false);
    for (size_t i = 24; i < total; ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    return bytes;
}

class U3VEventChannel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        logger = boost::make_shared<LineCollector>();
        KPX::Tools::Logger::SetLogger(logger);
    }
    void TearDown() override
    {
        // The channel goes first, so that anything it logs while it shuts down still reaches the
        // collector.
        channel.reset();
        KPX::Tools::Logger::ResetLogger();
    }

    // 64-byte packets; the device's maximum event transfer length decides
    // the packets per event.
    void Start(uint32_t maxEventTransferLength, size_t maxTransferCount = 4, int32_t handlerCount = 4)
    {
        control.reset(new FakeControlDevice());
        // Has to be written before the event channel is created, which reads it to work out the
        // packets per event.
        control->device->WriteUInt32(kEIRMAddress + EIRM::kMaxEventTransferLength, maxEventTransferLength);
        controlChannel = ControlChannel::Create(control->in, control->out, 0, 1000, false);
        endpoint = boost::make_shared<FakeEndpointHandler>(KPX::U3VLib::kDirectionIn, 64, 64, handlerCount);
        channel = EventChannel::Create(controlChannel, endpoint, maxTransferCount);
        // The fixture holds the queue on its own, so it can still be looked at after a test has
        // destroyed the channel.
        queue = channel->GetEventQueue();
    }

    // Delivers the bytes and waits until the channel has taken them.
    void Deliver(const std::vector<uint8_t>& bytes)
    {
        endpoint->Deliver(bytes);
        // Without this wait a test could look at the queue or the log before the bytes were
        // handled.
        endpoint->Drain();
    }

    size_t QueuedEvents()
    {
        KPX::System::SharedMutexGuard guard(queue->GetMutex());
        return queue->GetNumInQueue();
    }

    // The oldest entry of the queue: flag byte, u64 SCD length, SCD.
    std::vector<uint8_t> TakeEvent()
    {
        KPX::System::SharedMutexGuard guard(queue->GetMutex());
        // Larger than the largest possible entry, 9 bytes in front and 65535 bytes of data, so no
        // entry is cut off.
        std::vector<uint8_t> entry(70000);
        // Goes in as the room available and comes back as the size of the entry, to which the
        // vector is then cut.
        size_t size = entry.size();
        queue->GetData(entry.data(), &size);
        entry.resize(size);
        return entry;
    }

    boost::shared_ptr<LineCollector> logger;
    std::unique_ptr<FakeControlDevice> control;
    boost::shared_ptr<ControlChannel> controlChannel;
    boost::shared_ptr<FakeEndpointHandler> endpoint;
    boost::shared_ptr<EventChannel> channel;
    boost::shared_ptr<KPX::TransportLayer::Base::EventSource> queue;
};

TEST_F(U3VEventChannel, EnablesEventsAndKeepsTransfersPending)
{
    // Asks for 8 transfers on an endpoint that handles 4 at a time.
    Start(1024, 8, 4);
    EXPECT_EQ(channel->GetState(), EventChannel::kRunning);
    EXPECT_EQ(control->device->ReadUInt32(kEIRMAddress + EIRM::kControl) & 1, 1u);
    // Lowered to the handler's count; 1024 / 64 = 16 packets per event.
    EXPECT_EQ(channel->GetMaxTransferCount(), 4u);
    EXPECT_EQ(channel->GetPacketsPerEvent(), 16u);
    // An event of 16 packets can have 15 of them waiting for the last one while 4 transfers stay
    // pending, which takes 4 + 15 = 19 buffers.
    EXPECT_EQ(channel->GetBufferCount(), 4u + 16u - 1u);
    EXPECT_EQ(endpoint->PendingCount(), 4u);
    // The maximum event length of 1024 less the 12 bytes of prefix and header.
    EXPECT_EQ(channel->GetMaxPayloadSize(), 1012u);
    EXPECT_FALSE(channel->SupportsAcknowledge());
    ExpectFailure([&] { channel->AllocatePacket(0); },
                  "Cannot allocate packet without support for event acknowledge.", GC_ERR_NOT_IMPLEMENTED);
    ExpectFailure([&] { channel->SendPacket(nullptr); },
                  "Cannot send packet without support for event acknowledge.", GC_ERR_NOT_IMPLEMENTED);
}

// Assembly: one short packet; k full packets ended by a zero-length packet;
// packets-per-event full packets without one.
TEST_F(U3VEventChannel, AssemblesCommandsFromPackets)
{
    struct Row
    {
        uint32_t maxEventTransferLength;
        size_t total;
        bool zeroLengthPacket;
    };
    // 40 bytes end with a short packet. 128 bytes are two full packets of 64, so the end has to be
    // marked. 256 and 64 bytes reach the maximum event length with their last full packet, 4 and 1
    // of them, and need no mark.
    const Row rows[] = {{1024, 40, false}, {1024, 128, true}, {256, 256, false}, {64, 64, false}};
    for (const Row& row : rows) {
        Start(row.maxEventTransferLength);
        const std::vector<uint8_t> command = EventCommand(7, 0x9006, row.total);
        Deliver(command);
        if (row.zeroLengthPacket) {
            // After two full packets out of 16 possible ones more could follow, so the command
            // must not be queued yet.
            EXPECT_EQ(QueuedEvents(), 0u) << row.total;
            Deliver({});
        }
        ASSERT_EQ(QueuedEvents(), 1u) << row.total;
        const std::vector<uint8_t> entry = TakeEvent();
        // The entry has one flag byte and an 8-byte length in front of the data: a command of 40
        // bytes gives 9 + 28 = 37.
        ASSERT_EQ(entry.size(), 9 + row.total - 12);
        EXPECT_EQ(entry[0], 0);
        EXPECT_EQ(LoadField<uint64_t>(entry.data() + 1, false), row.total - 12);
        EXPECT_TRUE(std::equal(command.begin() + 12, command.end(), entry.begin() + 9));
        EXPECT_EQ(endpoint->PendingCount(), 4u) << "transfers submitted again";
    }
}

TEST_F(U3VEventChannel, FirstPacketWithoutPrefixIsDroppedAndLoggedOnce)
{
    Start(1024);
    std::vector<uint8_t> bad = EventCommand(1, 0x9001, 40);
    // Makes the prefix "U3VC", the one for control packets, and leaves the rest of the command
    // valid.
    bad[3] = 'C';
    Deliver(bad);
    Deliver(bad);
    EXPECT_EQ(logger->Count("First packet in transfer has no \"U3VE\" prefix."), 1u);
    // A good command in between ends the run of bad ones, so the next bad one is logged again and
    // the count goes from 1 to 2.
    Deliver(EventCommand(2, 0x9001, 40));
    EXPECT_EQ(QueuedEvents(), 1u);
    Deliver(bad);
    EXPECT_EQ(logger->Count("First packet in transfer has no \"U3VE\" prefix."), 2u);
    EXPECT_EQ(channel->GetState(), EventChannel::kRunning);
}

// The SCD length claims more than arrived: the command is dropped and the
// next one is taken.
TEST_F(U3VEventChannel, CommandShorterThanItsLengthIsDropped)
{
    Start(1024);
    std::vector<uint8_t> liar = EventCommand(1, 0x9001, 40);
    // States 100 bytes of data, 112 with the header, while 40 bytes arrive.
    StoreField<uint16_t>(liar.data() + 8, 100, false);
    Deliver(liar);
    EXPECT_EQ(logger->Count("Invalid packet found."), 1u);
    EXPECT_EQ(QueuedEvents(), 0u);
    Deliver(EventCommand(2, 0x9002, 40));
    EXPECT_EQ(QueuedEvents(), 1u);
}

// A command shorter than its header, and one longer than a GenCP command
// can be (the device's length of 65547 rounds up to 1025 packets of 64
// bytes), are dropped; reception goes on.
TEST_F(U3VEventChannel, CommandsOfImpossibleSizesAreDropped)
{
    const struct
    {
        const char* name;
        size_t total;
    } rows[] = {{"shorter than the header", 6}, {"longer than 65547 bytes", 1025 * 64}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Start(65547);
        ASSERT_EQ(channel->GetPacketsPerEvent(), 1025u);
        // EventCommand writes a header of 24 bytes, so the short command is made whole first and
        // then cut to its 6 bytes, which still begin with the right prefix.
        std::vector<uint8_t> command = EventCommand(1, 0x9001, std::max<size_t>(row.total, 24));
        command.resize(row.total);
        if (row.total > 0xFFFF) {
            // The SCD length claims no more than arrived.
            StoreField<uint16_t>(command.data() + 8, 0xFFFF, false);
        }
        Deliver(command);
        EXPECT_EQ(logger->Count("Invalid packet found."), 1u);
        EXPECT_EQ(QueuedEvents(), 0u);
        Deliver(EventCommand(2, 0x9002, 40));
        EXPECT_EQ(QueuedEvents(), 1u);
        EXPECT_EQ(channel->GetState(), EventChannel::kRunning);
        // Closes the channel before the lines are cleared, so that nothing it still logs is
        // counted in the next row.
        channel.reset();
        std::lock_guard<std::mutex> lock(logger->mutex);
        logger->lines.clear();
    }
}

TEST_F(U3VEventChannel, EventAskingForAnAcknowledgeIsQueuedButNotAcknowledged)
{
    Start(1024);
    Deliver(EventCommand(3, 0x9003, 30, 0x4000));
    EXPECT_EQ(QueuedEvents(), 1u);
    // The channel cannot send acknowledges; it notes that in the log, and the event is kept all
    // the same.
    EXPECT_EQ(logger->Count("Could not send event acknowledge."), 1u);
}

// A transfer that fails, one that comes back out of submission order and
// one that reports more than a packet's room each stop reception without
// taking data; the first retry follows at once and reception goes on.
TEST_F(U3VEventChannel, ReceptionErrorsAbortAndTheChannelRecovers)
{
    const struct
    {
        const char* reason;
        std::function<void(FakeEndpointHandler&)> fault;
    } rows[] = {
        {"Transfer returned with an error.",
         [](FakeEndpointHandler& e) { e.CompleteOldest(KPX::U3VLib::TransferResult::Failed); }},
        {"Invalid transfer order found.",
         [](FakeEndpointHandler& e) { e.CompleteNewest(EventCommand(5, 0x9005, 40)); }},
        {"Too much data received during transfer.",
         [](FakeEndpointHandler& e) {
             // 40 bytes are reported as 40 + 25 = 65, one more than the 64 bytes a transfer has
             // room for.
             e.OverstateNextLength(64 - 40 + 1);
             e.Deliver(EventCommand(5, 0x9005, 40));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        Start(1024);
        row.fault(*endpoint);
        endpoint->Drain();
        EXPECT_EQ(logger->Count(std::string("Abort event channel due to an error: ") + row.reason), 1u);
        EXPECT_EQ(QueuedEvents(), 0u);
        ASSERT_TRUE(WaitFor([&] { return channel->GetState() == EventChannel::kRunning; }));
        // Being in the running state is not enough to deliver: the 4 transfers have to be pending
        // again, so both are waited for.
        ASSERT_TRUE(WaitFor([&] { return endpoint->PendingCount() == 4u; }));
        Deliver(EventCommand(6, 0x9006, 40));
        ASSERT_EQ(QueuedEvents(), 1u);
        // The data begins after 9 bytes of the entry, and the event id is 2 bytes into it, the
        // same field as offset 14 of the command.
        EXPECT_EQ(LoadField<uint16_t>(TakeEvent().data() + 9 + 2, false), 0x9006);
        channel.reset();
    }
}

// Errors in a row wait longer each time; a transfer that completes without
// error makes the next error's retry follow at once again.
TEST_F(U3VEventChannel, AGoodTransferResetsTheBackOff)
{
    Start(1024);
    const auto failAndRecover = [&] {
        // A failure in here ends just this lambda, which is why the calls below are wrapped to end
        // the test as well.
        endpoint->CompleteOldest(KPX::U3VLib::TransferResult::Failed);
        endpoint->Drain();
        ASSERT_TRUE(WaitFor([&] { return channel->GetState() == EventChannel::kRunning; }));
        ASSERT_TRUE(WaitFor([&] { return endpoint->PendingCount() == 4u; }));
    };
    EXPECT_EQ(channel->GetNextRetryWait(), 0u);
    ASSERT_NO_FATAL_FAILURE(failAndRecover());
    // Shows the wait of the next retry, not of the one just made: the first retry had none and
    // moved the delay to 100 ms, and the second waited 100 ms and moved it to 200.
    EXPECT_EQ(channel->GetNextRetryWait(), 100u);
    ASSERT_NO_FATAL_FAILURE(failAndRecover());
    EXPECT_EQ(channel->GetNextRetryWait(), 200u);

    Deliver(EventCommand(1, 0x9001, 40));
    EXPECT_EQ(QueuedEvents(), 1u);
    // Recovering alone did not reset the wait above; the completed transfer does, so the next
    // failure starts again from 0.
    EXPECT_EQ(channel->GetNextRetryWait(), 0u);
    ASSERT_NO_FATAL_FAILURE(failAndRecover());
    EXPECT_EQ(channel->GetNextRetryWait(), 100u);
    EXPECT_EQ(logger->Count("Abort event channel due to an error: Transfer returned with an error."), 3u);
}

TEST_F(U3VEventChannel, FailedEnableAtCreationIsRetried)
{
    // Set up by hand and not by Start, because the submit failure has to be armed before the
    // channel is created.
    control.reset(new FakeControlDevice());
    control->device->WriteUInt32(kEIRMAddress + EIRM::kMaxEventTransferLength, 1024);
    controlChannel = ControlChannel::Create(control->in, control->out, 0, 1000, false);
    endpoint = boost::make_shared<FakeEndpointHandler>(KPX::U3VLib::kDirectionIn, 64, 64, 4);
    endpoint->FailNextSubmit();
    channel = EventChannel::Create(controlChannel, endpoint, 4);
    // A failed enable does not make creation throw. The reason is logged, the channel exists, and
    // it enables itself later.
    EXPECT_EQ(logger->Count("Could not enable event channel. Reason: Could not submit libusb transfer"), 1u);
    ASSERT_TRUE(WaitFor([&] { return channel->GetState() == EventChannel::kRunning; }));
    EXPECT_EQ(control->device->ReadUInt32(kEIRMAddress + EIRM::kControl) & 1, 1u);
}

TEST_F(U3VEventChannel, EventsLeftEnabledAreFlushedByAHalt)
{
    control.reset(new FakeControlDevice());
    control->device->WriteUInt32(kEIRMAddress + EIRM::kMaxEventTransferLength, 1024);
    // Leaves events switched on before the channel exists, as if an earlier user had not disabled
    // them; packets from then may still be on their way.
    control->device->WriteUInt32(kEIRMAddress + EIRM::kControl, 1);
    controlChannel = ControlChannel::Create(control->in, control->out, 0, 1000, false);
    endpoint = boost::make_shared<FakeEndpointHandler>(KPX::U3VLib::kDirectionIn, 64, 64, 4);
    channel = EventChannel::Create(controlChannel, endpoint, 4);
    const auto operations = endpoint->Operations();
    ASSERT_GE(operations.size(), 2u);
    // Halting and clearing must be the first things done to the endpoint, so that old packets are
    // gone before new transfers are submitted.
    EXPECT_EQ(operations[0], "SetHalt");
    EXPECT_EQ(operations[1], "ClearHalt");
}

TEST_F(U3VEventChannel, DestructionDisablesEventsAndWaitsForTheTransfers)
{
    Start(1024);
    channel.reset();
    EXPECT_EQ(control->device->ReadUInt32(kEIRMAddress + EIRM::kControl) & 1, 0u);
    // Once the destructor is through no transfer may be pending, since one completing later would
    // have no channel to go to.
    EXPECT_EQ(endpoint->PendingCount(), 0u);
    // The queue outlives the channel for the device module that holds it.
    EXPECT_EQ(QueuedEvents(), 0u);
}

TEST_F(U3VEventChannel, RefusesBadArgumentsAndLengths)
{
    control.reset(new FakeControlDevice());
    controlChannel = ControlChannel::Create(control->in, control->out, 0, 1000, false);
    endpoint = boost::make_shared<FakeEndpointHandler>(KPX::U3VLib::kDirectionIn, 64, 64, 4);
    ExpectFailure([&] { EventChannel::Create(nullptr, endpoint, 4); }, "No control channel passed.",
                  GC_ERR_INVALID_PARAMETER);
    ExpectFailure([&] { EventChannel::Create(controlChannel, nullptr, 4); }, "No endpoint handler passed.",
                  GC_ERR_INVALID_PARAMETER);
    ExpectFailure([&] { EventChannel::Create(controlChannel, endpoint, 0); },
                  "Invalid maximum transfer count passed.", GC_ERR_INVALID_PARAMETER);
    struct Row
    {
        uint32_t length;
        const char* message;
    };
    // 0 is reported with a message of its own, 11 is one byte less than a header, and 65548 is one
    // more than the largest packet.
    const Row rows[] = {{0, "Invalid maximum event command transfer length detected."},
                        {11, "Device reported invalid maximum transfer length."},
                        {65548, "Device reported invalid maximum transfer length."}};
    for (const Row& row : rows) {
        // A new device for every row, since its length register must be set before the control and
        // event channels look at it.
        FakeControlDevice fresh;
        fresh.device->WriteUInt32(kEIRMAddress + EIRM::kMaxEventTransferLength, row.length);
        const auto freshControl = ControlChannel::Create(fresh.in, fresh.out, 0, 1000, false);
        ExpectFailure([&] { EventChannel::Create(freshControl, endpoint, 4); }, row.message, GC_ERR_ERROR);
    }
}

TEST(U3VEventPacket, PrefixCheck)
{
    const uint8_t prefix[] = {'U', '3', 'V', 'E', 0};
    EXPECT_TRUE(EventChannel::IsEventPacket(prefix, 4));
    // Too few bytes for a prefix is a plain no, even though the three bytes given match; a missing
    // buffer, tried last, is an error.
    EXPECT_FALSE(EventChannel::IsEventPacket(prefix, 3));
    const uint8_t control[] = {'U', '3', 'V', 'C'};
    EXPECT_FALSE(EventChannel::IsEventPacket(control, 4));
    ExpectFailure([] { EventChannel::IsEventPacket(nullptr, 4); }, "No buffer passed.", GC_ERR_INVALID_PARAMETER);
}

} // namespace
} // namespace U3VTest
