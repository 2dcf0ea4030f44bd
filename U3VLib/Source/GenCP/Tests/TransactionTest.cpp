// Requests of the control channel: block splitting, request ids, attempts,
// pending and late acknowledges, error statuses.
#include "GenCP/AckException.h"
#include "GenCP/ControlChannelViews.h"
#include "ScriptedControlChannel.h"
#include "TestSupport.h"

#include <numeric>

namespace GenCPTest {
namespace {

namespace GenCP = KPX::TransportLayer::Base::GenCP;
using Device = SimulatedDevice;

// In milliseconds. It differs from the 200 ms response time set by NewDevice, so finding it in a
// receive record shows that the caller's argument was used.
constexpr uint32_t kTimeout = 300;

// The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0 but byte 256 is 1. A
// block copied to the wrong offset therefore shows up in the comparison.
std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    }
    return bytes;
}

TEST(GenCPTransaction, ReadSplitsByAcknowledgePayloadWithConsecutiveIds)
{
    auto device = NewDevice();
    const auto data = Pattern(10000);
    device->Write(0x10000, data);
    ScriptedControlChannel channel(device);
    channel.maxAcknowledgePayload = 1012;

    std::vector<uint8_t> read(10000);
    channel.ReadMemory(0x10000, read.data(), read.size(), kTimeout);
    EXPECT_EQ(read, data);

    const auto sent = device->Sent();
    // Nine blocks of 1012 bytes make 9108, and the tenth carries the remaining 892. The exact
    // count also shows that a read with an explicit timeout fetches no bootstrap register first.
    ASSERT_EQ(sent.size(), 10u);
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].commandId, 0x0800);
        EXPECT_EQ(sent[i].flags, 0x4000);
        EXPECT_EQ(sent[i].requestId, i);
        EXPECT_EQ(sent[i].Address(), 0x10000 + 1012 * i);
        EXPECT_EQ(sent[i].Length(), i < 9 ? 1012u : 892u);
    }
    for (const ReceiveCall& call : device->Receives()) {
        EXPECT_EQ(call.timeout, kTimeout);
    }
}

TEST(GenCPTransaction, WriteSplitsByCommandPayload)
{
    auto device = NewDevice();
    ScriptedControlChannel channel(device);
    channel.maxCommandPayload = 1016;
    const auto data = Pattern(2000);
    channel.WriteMemory(0x20000, data.data(), data.size(), kTimeout);

    EXPECT_EQ(device->Read(0x20000, 2000), data);
    std::vector<uint64_t> lengths;
    for (const SentCommand& c : device->Sent()) {
        // The first write also reads the capability register, so only WRITEMEM commands are
        // compared. Each one spends 8 of its 1016 payload bytes on the address, which leaves 1008
        // data bytes, then 992 for the rest.
        if (c.commandId == 0x0802) {
            lengths.push_back(c.Length());
        }
    }
    EXPECT_EQ(lengths, (std::vector<uint64_t>{1008, 992}));
}

TEST(GenCPTransaction, ShortReadAsksForRoomOfFourBytes)
{
    auto device = NewDevice();
    device->Write(0x40, {0x11, 0x22});
    ScriptedControlChannel channel(device);
    uint8_t two[2] = {};
    channel.ReadMemory(0x40, two, 2, kTimeout);
    EXPECT_EQ(two[1], 0x22);
    ASSERT_EQ(device->Receives().size(), 1u);
    // The receive is given room for four bytes although two were asked for; the answer itself
    // still has to hold exactly two, as the next reply shows.
    EXPECT_EQ(device->Receives()[0].expectedPayloadSize, 4u);

    // Four bytes fit the room offered but exceed the two requested, so the read is refused.
    device->Script(Device::WithPayload({1, 2, 3, 4}));
    ExpectFailure([&] { channel.ReadMemory(0x40, two, 2, kTimeout); }, "Invalid amount of data received.",
                  -1001);
}

TEST(GenCPTransaction, BlockLengthIsLimitedToSixteenBits)
{
    auto device = NewDevice();
    ScriptedControlChannel channel(device);
    std::vector<uint8_t> buffer(65536);
    // With this limit the whole buffer would go into one block of 65536 bytes, one more than the
    // 16-bit length of READMEM can express.
    channel.maxAcknowledgePayload = 70000;
    ExpectFailure([&] { channel.ReadMemory(0, buffer.data(), buffer.size(), kTimeout); },
                  "Invalid size passed.", -1009);
    EXPECT_TRUE(device->Sent().empty());
    // The largest block that can be expressed: the buffer is now read as 65535 bytes plus 1.
    channel.maxAcknowledgePayload = 65535;
    channel.ReadMemory(0, buffer.data(), buffer.size(), kTimeout);
    EXPECT_EQ(device->Sent().size(), 2u);
}

TEST(GenCPTransaction, RefusesBadArgumentsAndLimitsBeforeSending)
{
    auto device = NewDevice();
    ScriptedControlChannel channel(device);
    uint8_t byte = 0;
    ExpectFailure([&] { channel.ReadMemory(0, nullptr, 1, kTimeout); }, "No data passed.", -1009);
    ExpectFailure([&] { channel.ReadMemory(0, &byte, 0, kTimeout); }, "Invalid size passed.", -1009);
    ExpectFailure([&] { channel.WriteMemory(0, nullptr, 1, kTimeout); }, "No data passed.", -1009);
    ExpectFailure([&] { channel.WriteMemory(0, &byte, 0, kTimeout); }, "Invalid size passed.", -1009);
    channel.maxAcknowledgePayload = 0;
    ExpectFailure([&] { channel.ReadMemory(0, &byte, 1, kTimeout); },
                  "Maximum acknowledge payload size insufficient for GenCP.", -1001);
    // The address alone fills 8 bytes, so no data byte would fit into the command.
    channel.maxCommandPayload = 8;
    ExpectFailure([&] { channel.WriteMemory(0, &byte, 1, kTimeout); },
                  "Maximum command payload size insufficient for GenCP.", -1001);
    // Covers all six refusals above, since the records are not cleared in between.
    EXPECT_TRUE(device->Sent().empty());
}

// Id 0 belongs to the first request alone; after 0xFFFF the count goes on at 1. The loop makes
// 65537 requests, just enough to see the request after the wrap.
TEST(GenCPTransaction, RequestIdWrapsFromFFFFToOne)
{
    auto device = NewDevice();
    ScriptedControlChannel channel(device);
    uint32_t value;
    for (uint32_t i = 0; i <= 0x10000; ++i) {
        channel.ReadMemory(0x100, &value, sizeof(value), kTimeout);
    }
    const auto sent = device->Sent();
    ASSERT_EQ(sent.size(), 0x10001u);
    EXPECT_EQ(sent[0].requestId, 0);
    EXPECT_EQ(sent[1].requestId, 1);
    EXPECT_EQ(sent[0xFFFF].requestId, 0xFFFF);
    EXPECT_EQ(sent[0x10000].requestId, 1);
}

TEST(GenCPTransaction, PendingAcknowledgesReplaceTheWait)
{
    auto device = NewDevice();
    device->Write(0x80, {9, 8, 7, 6});
    ScriptedControlChannel channel(device);
    // The three pending replies are used up first; the fourth receive finds the script empty and
    // gets the normal answer to the same command.
    device->Script(3, Device::Pending(500));
    uint32_t value = 0;
    channel.ReadMemory(0x80, &value, sizeof(value), kTimeout);
    // The bytes 9, 8, 7, 6 are read with the lowest first.
    EXPECT_EQ(value, 0x06070809u);

    EXPECT_EQ(device->Sent().size(), 1u);
    std::vector<uint32_t> waits;
    for (const ReceiveCall& call : device->Receives()) {
        waits.push_back(call.timeout);
    }
    // The first wait is the caller's timeout; afterwards the time announced by each pending
    // acknowledge takes its place, here longer than the original one.
    EXPECT_EQ(waits, (std::vector<uint32_t>{kTimeout, 500, 500, 500}));
    EXPECT_EQ(device->Resets(), 0u);
}

// A run of equal pending acknowledges, and whether the request still gets its answer afterwards.
struct PendingLimitCase
{
    unsigned pendingCount;
    uint16_t milliseconds;
    bool succeeds;
};

// A device cannot hold the channel lock forever by answering "pending".
TEST(GenCPTransaction, PendingAcknowledgesAreBounded)
{
    // The first two cases step over the limit on the number of pending acknowledges without
    // announcing any time; the last two step over the limit on the announced total.
    const std::vector<PendingLimitCase> cases = {
        {GenCP::ControlChannel::kMaxPendingAcknowledges, 0, true},
        {GenCP::ControlChannel::kMaxPendingAcknowledges + 1, 0, false},
        {4, 65535, true},  // 262140 ms announced
        {5, 65535, false}, // 327675 ms announced
    };
    for (const PendingLimitCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pendingCount << " x " << c.milliseconds << " ms");
        auto device = NewDevice();
        ScriptedControlChannel channel(device);
        device->Script(c.pendingCount, Device::Pending(c.milliseconds));
        uint32_t value;
        if (c.succeeds) {
            channel.ReadMemory(0, &value, sizeof(value), kTimeout);
        } else {
            ExpectFailure([&] { channel.ReadMemory(0, &value, sizeof(value), kTimeout); },
                          "Device kept the request pending too long.", GC_ERR_TIMEOUT);
            // The acknowledge still owed arrives later and is dropped.
            device->Script(Device::WithRequestId(0));
            // The refused request had id 0 and this one has id 1. The acknowledge for id 0 is
            // taken as the late one and dropped without a reset, and the next receive brings the
            // normal answer.
            channel.ReadMemory(0, &value, sizeof(value), kTimeout);
            EXPECT_EQ(device->Resets(), 0u);
        }
    }
}

TEST(GenCPTransaction, ErroneousPendingAcknowledgeEndsTheRequest)
{
    auto device = NewDevice();
    ScriptedControlChannel channel(device);
    // Bit 15 of the status marks an error, so the announced 100 ms are not waited for: one receive
    // is all that happens, and the caller sees the code for the status.
    device->Script(Device::Pending(100, 0x8007));
    uint32_t value;
    ExpectFailure([&] { channel.ReadMemory(0, &value, sizeof(value), kTimeout); },
                  "Erroneous pending acknowledge packet received", GC_ERR_BUSY);
    EXPECT_EQ(device->Receives().size(), 1u);
}

TEST(GenCPTransaction, TimeoutOnOneAttemptFailsWithoutReset)
{
    auto device = NewDevice();
    ScriptedControlChannel channel(device);
    // Silence uses up the only attempt. A timeout alone is no reason to reset the transport,
    // unlike a failed transfer or a wrong request id.
    device->Script(Device::Silence());
    uint32_t value;
    ExpectFailure([&] { channel.ReadMemory(0, &value, sizeof(value), kTimeout); },
                  "Error while executing a request.", -1001);
    EXPECT_EQ(device->Sent().size(), 1u);
    EXPECT_EQ(device->Resets(), 0u);
}

TEST(GenCPTransaction, WrongRequestIdResetsAndFails)
{
    auto device = NewDevice();
    ScriptedControlChannel channel(device);
    uint32_t value;
    channel.ReadMemory(0, &value, sizeof(value), kTimeout); // id 0, answered
    device->Script(Device::WithRequestId(0));               // a duplicate, not a late answer
    ExpectFailure([&] { channel.ReadMemory(0, &value, sizeof(value), kTimeout); },
                  "Error while executing a request.", -1001);
    // Id 0 was already answered, so the channel does not expect it any more and treats the packet
    // as a fault of the stream.
    EXPECT_EQ(device->Resets(), 1u);

    // An id that was never sent is handled the same way; the reset count goes on from the one
    // before.
    device->Script(Device::WithRequestId(0x4321));
    ExpectFailure([&] { channel.ReadMemory(0, &value, sizeof(value), kTimeout); },
                  "Error while executing a request.", -1001);
    EXPECT_EQ(device->Resets(), 2u);
}

TEST(GenCPTransaction, LateAcknowledgeOfTimedOutRequestIsDropped)
{
    auto device = NewDevice();
    device->Write(0x300, {1, 2, 3, 4});
    ScriptedControlChannel channel(device);
    uint32_t value = 0;
    // Leaves the acknowledge of request 0 owed, which is what later makes a packet with that id
    // acceptable as late.
    device->Script(Device::Silence());
    ExpectFailure([&] { channel.ReadMemory(0x300, &value, sizeof(value), kTimeout); },
                  "Error while executing a request.", -1001);

    // Request 1 first receives the acknowledge of request 0, then its own.
    device->ClearRecords();
    // Only one reply is scripted: dropping it leads to a second receive, which the device answers
    // normally for request 1. One command and two receives show that nothing was sent again.
    device->Script(Device::WithRequestId(0));
    channel.ReadMemory(0x300, &value, sizeof(value), kTimeout);
    EXPECT_EQ(value, 0x04030201u);
    EXPECT_EQ(device->Resets(), 0u);
    EXPECT_EQ(device->Sent().size(), 1u);
    const auto receives = device->Receives();
    ASSERT_EQ(receives.size(), 2u);
    EXPECT_EQ(receives[0].timeout, kTimeout);
    EXPECT_LE(receives[1].timeout, kTimeout); // the same deadline goes on

    // A late acknowledge is dropped only once.
    device->Script(Device::WithRequestId(0));
    // This is request 2, and the acknowledge of request 0 has already been dropped once. A second
    // copy counts as a wrong id and causes a reset.
    ExpectFailure([&] { channel.ReadMemory(0x300, &value, sizeof(value), kTimeout); },
                  "Error while executing a request.", -1001);
    EXPECT_EQ(device->Resets(), 1u);
}

TEST(GenCPTransaction, LateAcknowledgeFollowedBySilenceTimesOut)
{
    auto device = NewDevice();
    ScriptedControlChannel channel(device);
    uint32_t value;
    device->Script(Device::Silence());
    EXPECT_ANY_THROW(channel.ReadMemory(0, &value, sizeof(value), kTimeout));
    device->ClearRecords();
    device->Script(Device::WithRequestId(0));
    // After the late acknowledge is dropped, the same attempt waits again and gets nothing. The
    // request then ends as a plain timeout: two receives and no reset.
    device->Script(Device::Silence());
    ExpectFailure([&] { channel.ReadMemory(0, &value, sizeof(value), kTimeout); },
                  "Error while executing a request.", -1001);
    EXPECT_EQ(device->Resets(), 0u);
    EXPECT_EQ(device->Receives().size(), 2u);
}

TEST(GenCPTransaction, ResendsCarryTheResendFlagAndTheSameId)
{
    auto device = NewDevice();
    ScriptedControlChannel channel(device, false, 3);
    // Two of the three attempts stay unanswered; the third gets the normal answer, so the read
    // succeeds.
    device->Script(2, Device::Silence());
    uint32_t value;
    channel.ReadMemory(0, &value, sizeof(value), kTimeout);
    const auto sent = device->Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].flags, 0x4000);
    // The first send's 0x4000 with bit 15 added, which marks a resend.
    EXPECT_EQ(sent[1].flags, 0xC000);
    EXPECT_EQ(sent[2].flags, 0xC000);
    EXPECT_EQ(sent[1].requestId, sent[0].requestId);
    EXPECT_EQ(sent[2].requestId, sent[0].requestId);
}

TEST(GenCPTransaction, FailedSendEndsLaterRequestsAtOnce)
{
    auto device = NewDevice();
    ScriptedControlChannel channel(device, false, 3);
    uint32_t value;
    // Makes every one of the three attempts fail in the send. The device records failed sends too,
    // hence three commands, and each failure causes a reset.
    device->FailSends(3);
    ExpectFailure([&] { channel.ReadMemory(0, &value, sizeof(value), kTimeout); },
                  "Could not send packet (Transfer result: 3).", -1001);
    EXPECT_EQ(device->Sent().size(), 3u);
    EXPECT_EQ(device->Resets(), 3u);

    device->ClearRecords();
    device->FailSends(1);
    EXPECT_ANY_THROW(channel.ReadMemory(0, &value, sizeof(value), kTimeout));
    // Three attempts are configured, but after a request that never got a packet out, the next one
    // gives up on its first failed send.
    EXPECT_EQ(device->Sent().size(), 1u);

    // A successful send allows further attempts again.
    channel.ReadMemory(0, &value, sizeof(value), kTimeout);
    device->ClearRecords();
    device->FailSends(1);
    channel.ReadMemory(0, &value, sizeof(value), kTimeout);
    // The failed send and its successful repetition: the full number of attempts is available
    // again.
    EXPECT_EQ(device->Sent().size(), 2u);
}

TEST(GenCPTransaction, ReceiveFailureResetsAndPassesOnLastAttempt)
{
    auto device = NewDevice();
    ScriptedControlChannel channel(device, false, 2);
    uint32_t value;
    device->Script(Device::Failure());
    channel.ReadMemory(0, &value, sizeof(value), kTimeout);
    // The first attempt fails in the receive and resets the transport, and the second succeeds, so
    // the caller notices nothing.
    EXPECT_EQ(device->Resets(), 1u);

    device->Script(2, Device::Failure());
    // When the last attempt fails too, the caller gets the transport's own error and not the
    // general one. Both attempts reset, which takes the count from 1 to 3.
    ExpectFailure([&] { channel.ReadMemory(0, &value, sizeof(value), kTimeout); },
                  "Could not receive packet (Transfer result: 3).", -1001);
    EXPECT_EQ(device->Resets(), 3u);
}

TEST(GenCPTransaction, UnexpectedAcknowledgeIdIsNotRetried)
{
    auto device = NewDevice();
    ScriptedControlChannel channel(device, false, 3);
    // 0x0803 acknowledges a WRITEMEM, but a READMEM was sent. The request id is right, so this is
    // an answer to the current request, and the two attempts left are not used.
    device->Script(Device::WithCommandId(0x0803, {}));
    uint32_t value;
    ExpectFailure([&] { channel.ReadMemory(0, &value, sizeof(value), kTimeout); },
                  "Unexpected acknowledge packet received.", -1001);
    EXPECT_EQ(device->Sent().size(), 1u);
    EXPECT_EQ(device->Resets(), 0u);
}

TEST(GenCPTransaction, ZeroAttemptsSendNothing)
{
    auto device = NewDevice();
    // With no attempt allowed, the request ends in the general failure without a packet leaving
    // the channel.
    ScriptedControlChannel channel(device, false, 0);
    uint32_t value;
    ExpectFailure([&] { channel.ReadMemory(0, &value, sizeof(value), kTimeout); },
                  "Error while executing a request.", -1001);
    EXPECT_TRUE(device->Sent().empty());
}

// Error statuses of the device's acknowledge reach the caller as an
// AckException carrying the status and its GenTL code.
TEST(GenCPTransaction, ErrorStatusesBecomeAckExceptions)
{
    // Statuses without a closer GenTL code, such as 0x8005 or 0x8FFF, are expected as
    // GC_ERR_ERROR; the status itself stays available from the exception.
    const std::vector<std::pair<uint16_t, GC_ERROR>> statuses = {
        {0x8000, GC_ERR_ERROR},
        {0x8001, GC_ERR_NOT_IMPLEMENTED},
        {0x8002, GC_ERR_INVALID_PARAMETER},
        {0x8003, GC_ERR_INVALID_ADDRESS},
        {0x8004, GC_ERR_ACCESS_DENIED},
        {0x8005, GC_ERR_ERROR},
        {0x8006, GC_ERR_ACCESS_DENIED},
        {0x8007, GC_ERR_BUSY},
        {0x8008, GC_ERR_ERROR},
        {0x800B, GC_ERR_TIMEOUT},
        {0x8FFF, GC_ERR_ERROR},
        {0xFFFF, GC_ERR_ERROR},
    };
    auto device = NewDevice();
    // One channel serves all statuses, so the loop also shows that an error status leaves it
    // usable for the next request.
    ScriptedControlChannel channel(device);
    uint32_t value;
    for (const auto& [status, code] : statuses) {
        SCOPED_TRACE(status);
        device->Script(Device::WithStatus(status));
        try {
            channel.ReadMemory(0, &value, sizeof(value), kTimeout);
            ADD_FAILURE() << "no failure";
        } catch (const GenCP::AckException& e) {
            // ExpectFailure sees only the base exception, so the status needs a catch of its own.
            // An exception of another type leaves the test body and fails it.
            EXPECT_EQ(e.GetStatusCode(), status);
            EXPECT_EQ(e.GetErrorCode(), code);
            EXPECT_EQ(e.ToString(), "Device reported an error while executing a request (Status code: " +
                                        std::to_string(status) + ")");
        }
    }
    // Without bit 15 the status is no error.
    device->Script(Device::WithStatus(0x0001));
    channel.ReadMemory(0, &value, sizeof(value), kTimeout);
}

TEST(GenCPTransaction, ReadOnlyChannelWritesNothing)
{
    auto device = NewDevice();
    ScriptedControlChannel channel(device, true);
    const uint32_t value = 1;
    // The refusal comes before anything is sent, including the capability read that the first
    // write otherwise makes.
    ExpectFailure([&] { channel.WriteMemory(0x500, &value, sizeof(value), kTimeout); },
                  "Control channel is in read-only mode.", GC_ERR_ACCESS_DENIED);
    EXPECT_TRUE(device->Sent().empty());
}

TEST(GenCPTransaction, WriteChecksTheWrittenLengthWhenTheDeviceReportsIt)
{
    auto device = NewDevice(Registers::kCapabilityWrittenLength);
    ScriptedControlChannel channel(device);
    const uint32_t value = 0xA1B2C3D4;
    channel.WriteMemory(0x500, &value, sizeof(value), kTimeout);
    EXPECT_EQ(device->ReadUInt32(0x500), value);
    // The first write reads the capability register first.
    const auto sent = device->Sent();
    ASSERT_GE(sent.size(), 2u);
    // The write itself is the last command, so the capability read is the one just before it.
    EXPECT_EQ(sent[sent.size() - 2].Address(), Registers::kDeviceCapability);

    // The written length is the 16-bit value at offset 2, here 3, while four bytes were sent.
    device->Script(Device::WithPayload({0, 0, 3, 0}));
    ExpectFailure([&] { channel.WriteMemory(0x500, &value, sizeof(value), kTimeout); },
                  "Invalid amount of data written.", -1001);
    // A device that has the capability bit set must send the length, so an empty payload is
    // refused as well.
    device->Script(Device::WithPayload({}));
    ExpectFailure([&] { channel.WriteMemory(0x500, &value, sizeof(value), kTimeout); },
                  "Packet size invalid for write memory acknowledge.", -1001);
}

TEST(GenCPTransaction, WriteAcceptsAnEmptyAcknowledgeWithoutWrittenLength)
{
    auto device = NewDevice();
    ScriptedControlChannel channel(device);
    const uint64_t value = 0x0102030405060708;
    channel.WriteUInt64(0x600, value);
    EXPECT_EQ(device->ReadUInt64(0x600), value);
    // The length 8 would be right for this write, but the device does not have the capability bit,
    // and so any payload is unexpected.
    device->Script(Device::WithPayload({0, 0, 8, 0}));
    ExpectFailure([&] { channel.WriteUInt64(0x600, value); },
                  "Packet size invalid for write memory acknowledge.", -1001);
}

TEST(GenCPTransaction, DefaultTimeoutIsTheDeviceResponseTime)
{
    auto device = NewDevice();
    device->WriteUInt32(Registers::kMaximumDeviceResponseTime, 750);
    device->WriteUInt32(0x700, 0xCAFE);
    ScriptedControlChannel channel(device);
    EXPECT_EQ(channel.ReadUInt32(0x700), 0xCAFEu);
    EXPECT_EQ(channel.ReadUInt32(0x700), 0xCAFEu);
    const auto sent = device->Sent();
    const auto receives = device->Receives();
    // Two reads make three commands: the first read fetches the response time beforehand, and the
    // second uses the value already known.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].Address(), Registers::kMaximumDeviceResponseTime);
    // The response time is not known while it is being fetched, so that request waits a fixed 50
    // ms; the reads after it wait the 750 ms found in the register.
    EXPECT_EQ(receives[0].timeout, 50u);
    EXPECT_EQ(receives[1].timeout, 750u);
    EXPECT_EQ(receives[2].timeout, 750u);
}

TEST(GenCPTransaction, BigEndianDeviceSwapsRegisterValues)
{
    auto device = NewDevice(0, true);
    device->Write(0x800, {0x12, 0x34, 0x56, 0x78});
    ScriptedControlChannel channel(device);
    // The device holds the most significant byte first, so the channel has to swap to return
    // 0x12345678; without the swap the value would be 0x78563412.
    EXPECT_EQ(channel.ReadUInt32(0x800), 0x12345678u);
    channel.WriteUInt32(0x804, 0xA0B0C0D0);
    // Compared as raw bytes, because ReadUInt32 of the device would convert the value back and
    // hide the order in memory.
    EXPECT_EQ(device->Read(0x804, 4), (std::vector<uint8_t>{0xA0, 0xB0, 0xC0, 0xD0}));
}

} // namespace
} // namespace GenCPTest
