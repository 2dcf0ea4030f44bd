// The USB3 Vision control channel over fake control endpoints: negotiation
// of the transfer lengths and the speed, time limits, acknowledges received
// in chunks, malformed acknowledges, time-outs, resets and the register
// helpers.
#include "FakeControlDevice.h"
#include "GenCP/BootstrapRegisters.h"
#include "GenCP/FieldAccess.h"
#include "ScriptedPacket.h"
#include "TestSupport.h"
#include "U3V/ControlChannel.h"
#include "U3V/TechnologyRegisters.h"
#include "U3V/TransferSizing.h"

#include <gtest/gtest.h>

namespace U3VTest {
namespace {

using GenCPTest::ExpectFailure;
using KPX::TransportLayer::Base::GenCP::LoadField;
using KPX::TransportLayer::Base::GenCP::StoreField;
using KPX::U3VLib::ControlChannel;
namespace Registers = KPX::TransportLayer::Base::GenCP::BootstrapRegisters;

// Exercises a control channel against a simulated device whose registers and endpoints the tests
// set up first, since creation already reads the transfer lengths and the speed from it. Commands
// leave through the fake OUT endpoint, and the fake device or a test's own hook queues the bytes
// of the acknowledge on the IN endpoint. The channel then hands out a packet, gives none at the
// deadline, or fails with a message and a code that the tests compare exactly. Submit and pending
// counts of the endpoints show how many transfers an exchange took and whether one was left
// behind.
boost::shared_ptr<ControlChannel> Create(FakeControlDevice& fake, int32_t extraReceive = 50, int32_t send = 1000)
{
    return ControlChannel::Create(fake.in, fake.out, extraReceive, send, false);
}

// An acknowledge of a READMEM command: "U3VC", status 0, 0x0801, the SCD
// length field and the command's request id, then `total` bytes in all.
std::vector<uint8_t> ReadAcknowledge(const std::vector<uint8_t>& command, size_t total, uint16_t lengthField)
{
    // The zero fill also supplies the status at offset 4 and the payload, so neither is stored
    // below.
    std::vector<uint8_t> bytes(total, 0);
    // The two size checks let a test ask for fragments without writing past the vector: 0 bytes
    // stay empty, 11 bytes carry the prefix alone, and from 12 bytes on the whole header is there.
    if (total >= 4) {
        StoreField<uint32_t>(bytes.data(), KPX::U3VLib::kControlPrefix, false);
    }
    if (total >= 12) {
        StoreField<uint16_t>(bytes.data() + 6, KPX::TransportLayer::Base::GenCP::kReadMemoryAcknowledgeId, false);
        StoreField<uint16_t>(bytes.data() + 8, lengthField, false);
        // The request id sits at offset 10 in the command and in the acknowledge, so copying it
        // across makes this the answer to that very command.
        StoreField<uint16_t>(bytes.data() + 10, LoadField<uint16_t>(command.data() + 10, false), false);
    }
    return bytes;
}

// The speed codes are single bits. The refused ones cover no bit at all (0), two bits at once (3 =
// 1 + 2) and the bit after the last known one (32).
TEST(U3VControlChannel, BytesPerSecondOfEachSpeedCode)
{
    const std::pair<uint32_t, uint64_t> table[] = {
        {1, 112000}, {2, 896000}, {4, 40000000}, {8, 450000000}, {16, 900000000}};
    for (const auto& row : table) {
        EXPECT_EQ(KPX::U3VLib::GetBytesPerSecond(row.first), row.second) << row.first;
    }
    for (uint32_t code : {0u, 3u, 32u}) {
        ExpectFailure([&] { KPX::U3VLib::GetBytesPerSecond(code); }, "Unknown USB speed found.", GC_ERR_ERROR);
    }
}

TEST(U3VControlChannel, RoundUpToMultiple)
{
    struct Row
    {
        uint32_t value;
        uint32_t alignment;
        uint32_t expected;
    };
    // The last row is the largest multiple of 1024 that fits 32 bits, so it must come back
    // unchanged. One more, 0xFFFFFC01, would round up to 2^32 and is refused below instead of
    // wrapping to 0.
    const Row rows[] = {{1000, 1024, 1024}, {1024, 1024, 1024}, {1025, 1024, 2048}, {0, 512, 0},
                        {0xFFFFFC00u, 1024, 0xFFFFFC00u}};
    for (const Row& row : rows) {
        EXPECT_EQ(KPX::U3VLib::RoundUpToMultiple(row.value, row.alignment), row.expected) << row.value;
    }
    ExpectFailure([] { KPX::U3VLib::RoundUpToMultiple(0xFFFFFC01u, 1024); },
                  "Rounding up with the given alignment would lead to an overflow.", GC_ERR_ERROR);
    // An alignment of 0 has no multiples to round to; it is reported as a bad parameter, unlike
    // the overflow above, which is a general error.
    ExpectFailure([] { KPX::U3VLib::RoundUpToMultiple(5, 0); }, "Invalid alignment passed.",
                  GC_ERR_INVALID_PARAMETER);
}

// SBRM 0x14 is clamped by the OUT handler and by the largest packet; 0x18
// is used as it is, within 13..65547.
TEST(U3VControlChannel, NegotiatesTransferLengthsFromTheSBRM)
{
    struct Row
    {
        uint32_t command;
        int32_t outMaxTransfer;
        uint32_t acknowledge;
        uint32_t expectedCommand;
        uint32_t expectedAcknowledge;
        uint32_t expectedReceiveBuffer;
    };
    // Row by row: 70000 is cut to the largest packet, 12 + 65535 = 65547; 2000 is cut to the OUT
    // handler's 1500; 13 is the smallest command length, leaving one payload byte. The receive
    // buffer is the acknowledge length rounded up to a multiple of 1024, so 1025 needs 2048 and
    // 65547 needs 65 * 1024 = 66560.
    const Row rows[] = {
        {70000, 100000, 1024, 65547, 1024, 1024},
        {2000, 1500, 1024, 1500, 1024, 1024},
        {13, 65536, 1000, 13, 1000, 1024},
        {1024, 65536, 1025, 1024, 1025, 2048},
        {1024, 65536, 65547, 1024, 65547, 66560},
    };
    for (const Row& row : rows) {
        FakeDeviceConfig config;
        config.maxCommandTransferLength = row.command;
        config.outMaxTransferSize = row.outMaxTransfer;
        config.maxAcknowledgeTransferLength = row.acknowledge;
        FakeControlDevice fake(config);
        const auto channel = Create(fake);
        EXPECT_EQ(channel->GetMaxCommandTransferLength(), row.expectedCommand) << row.command;
        // The prefix and the GenCP header take 12 bytes of the transfer length, so a length of
        // 1500 leaves 1488 for the payload.
        EXPECT_EQ(channel->GetMaxCommandPayloadSize(), row.expectedCommand - 12);
        EXPECT_EQ(channel->GetMaxAcknowledgeTransferLength(), row.expectedAcknowledge);
        // The buffer may be larger than the acknowledge length the device reported: 1000 gives a
        // buffer of 1024. Both values matter on reception, as the smaller one is still the limit.
        EXPECT_EQ(channel->GetReceiveBufferSize(), row.expectedReceiveBuffer);
        // The config leaves the speed code alone, so this is the rate of the fake's default, code
        // 8.
        EXPECT_EQ(channel->GetBytesPerSecond(), 450000000u);
    }
}

TEST(U3VControlChannel, RefusesUnusableSBRMValues)
{
    struct Row
    {
        uint32_t command;
        int32_t outMaxTransfer;
        uint32_t acknowledge;
        uint32_t speed;
        const char* message;
    };
    // Each row spoils one value and leaves the others usable, so the message names the cause. A
    // length of 0 has a message of its own; 12 is refused separately because a header without
    // payload room is no use, and 65548 is one byte over the largest packet.
    const Row rows[] = {
        {0, 65536, 1024, 8, "Invalid maximum control command transfer length detected."},
        {12, 65536, 1024, 8, "Could not set initial maximum command transfer length."},
        {1024, 65536, 0, 8, "Invalid maximum control acklowledge transfer length detected."},
        {1024, 65536, 65548, 8, "Could not set initial maximum acknowledge transfer length."},
        {1024, 65536, 12, 8, "Could not set initial maximum acknowledge transfer length."},
        {1024, 65536, 1024, 3, "Invalid device speed found."},
        {1024, 65536, 1024, 32, "Invalid device speed found."},
    };
    for (const Row& row : rows) {
        FakeDeviceConfig config;
        config.maxCommandTransferLength = row.command;
        config.outMaxTransferSize = row.outMaxTransfer;
        config.maxAcknowledgeTransferLength = row.acknowledge;
        config.speedCode = row.speed;
        FakeControlDevice fake(config);
        ExpectFailure([&] { Create(fake); }, row.message, GC_ERR_ERROR);
    }
}

TEST(U3VControlChannel, RefusesUnusableHandlers)
{
    // The checks are tried one at a time: a missing handler, then a handler of the wrong direction
    // beside a right one, then a packet size that is too small.
    FakeControlDevice fake;
    ExpectFailure([&] { ControlChannel::Create(nullptr, fake.out, 0, 0, false); }, "No input endpoint passed.",
                  GC_ERR_INVALID_PARAMETER);
    ExpectFailure([&] { ControlChannel::Create(fake.in, nullptr, 0, 0, false); }, "No output endpoint passed.",
                  GC_ERR_INVALID_PARAMETER);
    ExpectFailure([&] { ControlChannel::Create(fake.out, fake.out, 0, 0, false); },
                  "Input endpoint has an invalid transfer direction.", GC_ERR_INVALID_PARAMETER);
    ExpectFailure([&] { ControlChannel::Create(fake.in, fake.in, 0, 0, false); },
                  "Output endpoint has an invalid transfer direction.", GC_ERR_INVALID_PARAMETER);
    // Packets of 8 bytes are shorter than the 12 bytes of prefix and header. The direction is
    // right here, so only the size can be the reason for the refusal.
    const auto smallOut = boost::make_shared<FakeEndpointHandler>(KPX::U3VLib::kDirectionOut, 8, 1024, 1);
    ExpectFailure([&] { ControlChannel::Create(fake.in, smallOut, 0, 0, false); },
                  "Maximum output packet size too small for USB 3 Vision packets.", GC_ERR_ERROR);
}

TEST(U3VControlChannel, TimeLimitsFollowTheLinkSpeed)
{
    FakeDeviceConfig slow;
    // Code 1 is the slowest link, 112000 bytes per second, where the time on the wire is long
    // enough to show in whole milliseconds.
    slow.speedCode = 1;
    FakeControlDevice slowFake(slow);
    const auto slowChannel = Create(slowFake, 50, 1000);
    // ceil(1024 * 1000 / 112000) = 10
    EXPECT_EQ(slowChannel->GetSendTimeLimit(1024), 1010u);
    // 200 + ceil((1012 + 12) * 1000 / 112000) + 50
    EXPECT_EQ(slowChannel->GetReceiveTimeLimit(200, 1012), 260u);

    FakeControlDevice fastFake;
    const auto fastChannel = Create(fastFake, 50, 1000);
    // At 450000000 bytes per second 1024 bytes take about 0.002 ms. Rounding up still adds a whole
    // millisecond, so the limit is 1001 and not 1000.
    EXPECT_EQ(fastChannel->GetSendTimeLimit(1024), 1001u);
}

TEST(U3VControlChannel, ReadsTheManufacturerName)
{
    FakeControlDevice fake;
    // The register is a fixed field of 64 bytes. The text fills the first 13 and zeros the rest,
    // and the name read back must end where the zeros begin.
    std::vector<uint8_t> name(64, 0);
    const std::string text = "Lorix Imaging";
    std::copy(text.begin(), text.end(), name.begin());
    fake.device->Write(Registers::kManufacturerName, name);
    const auto channel = Create(fake);
    EXPECT_EQ(channel->GetManufacturerName(), text);
    const auto sent = fake.device->Sent();
    ASSERT_FALSE(sent.empty());
    // Reading the name was the last thing sent, so the last record is that read command. Its flag
    // 0x4000 asks the device for an acknowledge, without which the read would get no data.
    EXPECT_EQ(sent.back().flags, 0x4000);
}

// An acknowledge longer than the IN handler's transfer size comes in
// several chunks into one buffer.
TEST(U3VControlChannel, ReceivesALongAcknowledgeInChunks)
{
    FakeDeviceConfig config;
    // The acknowledge is 12 + 3000 = 3012 bytes, within the 4096 allowed here, so one command can
    // fetch the data. With transfers of 1024 bytes it arrives as 1024, 1024 and 964.
    config.maxAcknowledgeTransferLength = 4096;
    config.inMaxTransferSize = 1024;
    FakeControlDevice fake(config);
    const auto channel = Create(fake);
    std::vector<uint8_t> pattern(3000);
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Neighbouring bytes differ, so a chunk stored a few bytes off, for example by the 12
        // bytes of the header, would not compare equal.
        pattern[i] = static_cast<uint8_t>(i * 7);
    }
    fake.device->Write(0x40000, pattern);
    std::vector<uint8_t> read(pattern.size());
    channel->ReadMemory(0x40000, read.data(), read.size());
    EXPECT_EQ(read, pattern);
}

// Lets a test decide the exact bytes that answer a command. Build must come before Answer: it
// makes the fake that holds the hook, and creating the channel needs the fake's ordinary answers
// to its register reads.
class AcknowledgeSizes : public ::testing::Test
{
protected:
    // The device answers every further command through the hook.
    void Answer(std::function<void(const std::vector<uint8_t>&)> hook) { fake->SetRawHook(std::move(hook)); }

    void Build(const FakeDeviceConfig& config)
    {
        fake.reset(new FakeControlDevice(config));
        // No extra receive time is added here, so the time a test passes to ReceivePacket is, but
        // for the time on the wire, the time it waits.
        channel = Create(*fake, 0, 1000);
    }

    std::unique_ptr<FakeControlDevice> fake;
    boost::shared_ptr<ControlChannel> channel;
};

TEST_F(AcknowledgeSizes, ShortAcknowledgesAreRefused)
{
    Build(FakeDeviceConfig());
    struct Row
    {
        size_t total;
        uint16_t lengthField;
        const char* message; // nullptr: accepted
        GC_ERROR code;
    };
    // 11 bytes are one short of a header and 0 bytes are none at all. With 8 payload bytes stated
    // the whole is 20 bytes: 18 hold too few and are refused when the packet is built over them,
    // 20 fit exactly, and 24 are accepted with 4 bytes to spare.
    const Row rows[] = {
        {11, 0, "Invalid amount of data received for packet.", GC_ERR_ERROR},
        {0, 0, "Invalid amount of data received for packet.", GC_ERR_ERROR},
        {18, 8, "Invalid packet length found.", GC_ERR_INVALID_PARAMETER},
        {20, 8, nullptr, GC_ERR_SUCCESS},
        {24, 8, nullptr, GC_ERR_SUCCESS},
    };
    for (const Row& row : rows) {
        // The hook refers to the loop's row, which is fine as long as the command is sent within
        // the same pass; the next pass replaces the hook before it sends.
        Answer([&](const std::vector<uint8_t>& command) {
            fake->in->Deliver(ReadAcknowledge(command, row.total, row.lengthField));
        });
        // No command id is set, because the hook answers whatever is sent and takes just the
        // request id from it.
        const auto packet = channel->AllocatePacket(12);
        channel->SendPacket(packet);
        if (row.message) {
            ExpectFailure([&] { channel->ReceivePacket(100, 8); }, row.message, row.code);
        } else {
            const auto answer = channel->ReceivePacket(100, 8);
            ASSERT_TRUE(answer) << row.total;
            // The payload size comes from the length field and not from the bytes received, so the
            // row with 24 bytes also gives 8.
            EXPECT_EQ(answer->GetPayloadSize(), 8u);
        }
    }
}

TEST_F(AcknowledgeSizes, WrongPrefixIsRefused)
{
    Build(FakeDeviceConfig());
    Answer([&](const std::vector<uint8_t>& command) {
        std::vector<uint8_t> bytes = ReadAcknowledge(command, 16, 4);
        // Turns "U3VC" into "U3VE", the prefix of events. Size and length field still agree (12 +
        // 4 = 16), so the prefix is the sole reason to refuse.
        bytes[3] = 'E';
        fake->in->Deliver(bytes);
    });
    channel->SendPacket(channel->AllocatePacket(12));
    ExpectFailure([&] { channel->ReceivePacket(100, 4); }, "Received data didn't contain the prefix \"U3VC\".",
                  GC_ERR_ERROR);
}

TEST_F(AcknowledgeSizes, MoreThanTheMaximumAcknowledgeIsRefused)
{
    FakeDeviceConfig config;
    // A limit of 1000 gives a receive buffer of 1024. The acknowledge of 1024 bytes therefore fits
    // the buffer but not the limit, which shows that the limit itself is checked.
    config.maxAcknowledgeTransferLength = 1000;
    Build(config);
    Answer([&](const std::vector<uint8_t>& command) {
        fake->in->Deliver(ReadAcknowledge(command, 1024, 1012));
    });
    channel->SendPacket(channel->AllocatePacket(12));
    ExpectFailure([&] { channel->ReceivePacket(100, 988); }, "Maximum device acknowledge transfer size exceeded.",
                  GC_ERR_ERROR);
}

// A transfer that reports more bytes than it was given room for is not
// believed: nothing past the receive buffer is taken as the acknowledge.
TEST_F(AcknowledgeSizes, ATransferReportingMoreThanItsRoomIsRefused)
{
    Build(FakeDeviceConfig());
    Answer([&](const std::vector<uint8_t>& command) {
        // The 16 bytes delivered are reported as 16 + 1009 = 1025, one more than the 1024 bytes of
        // room the transfer had.
        fake->in->OverstateNextLength(1024 - 16 + 1);
        fake->in->Deliver(ReadAcknowledge(command, 16, 4));
    });
    channel->SendPacket(channel->AllocatePacket(12));
    ExpectFailure([&] { channel->ReceivePacket(100, 4); }, "Invalid size transferred received.",
                  GC_ERR_ERROR);
}

// The receive buffer (2048) is larger than the IN transfer size (1024). An
// acknowledge is whole once it holds the length its header states, so one
// of exactly 1024 bytes ends with its first transfer, with or without a
// zero-length packet behind it; that packet, left for the next receive, is
// passed over there. A short transfer still ends an acknowledge.
TEST_F(AcknowledgeSizes, AcknowledgesAroundOneTransferEndWhenWhole)
{
    FakeDeviceConfig config;
    config.maxAcknowledgeTransferLength = 2048;
    Build(config);
    struct Row
    {
        size_t total;
        bool zeroLengthPacket; // the device ends the acknowledge with one
        size_t transfers;
    };
    // 1023 ends with a short transfer, 1024 is whole after one full transfer, 1025 needs a second
    // one for its last byte, and 2048 fills both transfers and the buffer.
    const Row rows[] = {
        {1023, false, 1}, {1024, false, 1}, {1024, true, 1}, {1025, false, 2}, {2048, false, 2},
    };
    for (const Row& row : rows) {
        Answer([&](const std::vector<uint8_t>& command) {
            fake->in->Deliver(ReadAcknowledge(command, row.total, static_cast<uint16_t>(row.total - 12)));
            if (row.zeroLengthPacket) {
                fake->in->Deliver({});
            }
        });
        // Nothing arrives late: a receive that waited for a further chunk
        // would end at its deadline without a packet.
        const size_t before = fake->in->SubmitCount();
        channel->SendPacket(channel->AllocatePacket(12));
        const auto answer = channel->ReceivePacket(1000, row.total - 12);
        EXPECT_EQ(fake->in->SubmitCount() - before, row.transfers) << row.total;
        if (!answer) {
            ADD_FAILURE() << "no acknowledge of " << row.total << " bytes";
            // Goes on with the next row, as the checks below would use the missing packet; the
            // failure is already recorded.
            continue;
        }
        EXPECT_EQ(answer->GetPayloadSize(), row.total - 12);

        // The next exchange gets its own acknowledge.
        Answer([&](const std::vector<uint8_t>& command) { fake->in->Deliver(ReadAcknowledge(command, 16, 4)); });
        const auto packet = channel->AllocatePacket(12);
        // The hook copies this id into its answer, so finding it again proves that the packet
        // received belongs to this command and is no remainder of the exchange before.
        packet->SetRequestId(0x1234);
        channel->SendPacket(packet);
        const auto next = channel->ReceivePacket(1000, 4);
        ASSERT_TRUE(next) << row.total;
        EXPECT_EQ(next->GetRequestId(), 0x1234);
        EXPECT_EQ(next->GetPayloadSize(), 4u);
        // After the row with the zero-length packet the receive needs a further transfer to get
        // past it; none may still be pending once the packet is handed out.
        EXPECT_EQ(fake->in->PendingCount(), 0u);
    }
}

// A header that states more than the rest of the transfers bring leaves the
// receive waiting for the rest: it ends at the deadline with no packet and
// no transfer left behind. One that states more than the device's maximum
// acknowledge is refused at once.
TEST_F(AcknowledgeSizes, StatedLengthBeyondWhatArrives)
{
    FakeDeviceConfig config;
    config.maxAcknowledgeTransferLength = 2000;
    Build(config);

    // The header states 1500 + 12 = 1512 bytes, which the limit of 2000 allows, but just 1024
    // arrive. The full transfer does not end the acknowledge, so the receive waits for 488 bytes
    // that never come.
    Answer([&](const std::vector<uint8_t>& command) { fake->in->Deliver(ReadAcknowledge(command, 1024, 1500)); });
    channel->SendPacket(channel->AllocatePacket(12));
    EXPECT_FALSE(channel->ReceivePacket(50, 1500));
    EXPECT_EQ(fake->in->PendingCount(), 0u);

    // 1989 payload bytes make a packet of 2001, one over the limit of 2000; 0xFFFF is the most the
    // field can state. Both are known to be too long from the first transfer, which itself holds
    // just 1024 bytes.
    for (uint16_t lengthField : {uint16_t(2000 - 12 + 1), uint16_t(0xFFFF)}) {
        Answer([&](const std::vector<uint8_t>& command) {
            fake->in->Deliver(ReadAcknowledge(command, 1024, lengthField));
        });
        channel->SendPacket(channel->AllocatePacket(12));
        // The long time limit sets a refusal apart from a time-out: a receive that waited for the
        // rest would return no packet after 5 seconds and not throw.
        ExpectFailure([&] { channel->ReceivePacket(5000, 1012); },
                      "Maximum device acknowledge transfer size exceeded.", GC_ERR_ERROR);
        EXPECT_EQ(fake->in->PendingCount(), 0u);
        fake->in->Settle();
        fake->in->Forget();
    }
}

// Only a leading zero-length packet after an acknowledge that ended on a
// full transfer is passed over; otherwise an empty transfer is an empty
// acknowledge.
TEST_F(AcknowledgeSizes, LoneZeroLengthPacketIsNoAcknowledge)
{
    FakeDeviceConfig config;
    config.maxAcknowledgeTransferLength = 2048;
    Build(config);
    Answer([&](const std::vector<uint8_t>& command) {
        // 1023 bytes end in a short transfer, which already closes the acknowledge. The empty
        // transfer behind it therefore does not belong to it and is not passed over later.
        fake->in->Deliver(ReadAcknowledge(command, 1023, 1011));
        fake->in->Deliver({});
    });
    channel->SendPacket(channel->AllocatePacket(12));
    ASSERT_TRUE(channel->ReceivePacket(1000, 1011));
    // The second command gets no answer, so the empty transfer left from before is what the second
    // receive finds. It counts as an acknowledge of 0 bytes, less than a header.
    Answer([](const std::vector<uint8_t>&) {});
    channel->SendPacket(channel->AllocatePacket(12));
    ExpectFailure([&] { channel->ReceivePacket(1000, 4); }, "Invalid amount of data received for packet.",
                  GC_ERR_ERROR);
}

// When the receive buffer equals the transfer size, a full first chunk is
// the whole packet.
TEST_F(AcknowledgeSizes, FullChunkEndsWhenTheBufferIsFull)
{
    Build(FakeDeviceConfig());
    Answer([&](const std::vector<uint8_t>& command) {
        fake->in->Deliver(ReadAcknowledge(command, 1024, 1012));
    });
    const size_t before = fake->in->SubmitCount();
    channel->SendPacket(channel->AllocatePacket(12));
    const auto answer = channel->ReceivePacket(100, 1012);
    ASSERT_TRUE(answer);
    // The 1024 bytes fill the buffer, so a second transfer would have no room to receive into.
    EXPECT_EQ(fake->in->SubmitCount() - before, 1u);
}

TEST_F(AcknowledgeSizes, SendTimeOutAndForeignCancellation)
{
    Build(FakeDeviceConfig());
    // The OUT endpoint is held only after this, since creating the channel sends its register
    // reads over the same endpoint and they have to get through.
    channel = Create(*fake, 0, 20);
    fake->out->HoldOut(true);
    Answer([](const std::vector<uint8_t>&) {});
    ExpectFailure([&] { channel->SendPacket(channel->AllocatePacket(12)); }, "Timeout while sending packet.",
                  GC_ERR_TIMEOUT);
    // A send that timed out must not leave its transfer pending, or the endpoint could still use a
    // buffer that nobody expects to be in use.
    EXPECT_EQ(fake->out->PendingCount(), 0u);

    // Cancelled by somebody else before the deadline.
    fake.reset(new FakeControlDevice());
    // With 5 seconds to send, the deadline is far off when the other thread cancels, so the
    // failure must be reported as a failed transfer and not as a time-out.
    channel = Create(*fake, 0, 5000);
    fake->out->HoldOut(true);
    Answer([](const std::vector<uint8_t>&) {});
    // SendPacket blocks until its transfer ends, so the cancelling has to come from a second
    // thread, which first waits until the transfer is pending.
    std::thread other([&] {
        // Bounded: a send that never submits fails on its own deadline instead.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (fake->out->PendingCount() == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        fake->out->CancelTransfers();
    });
    ExpectFailure([&] { channel->SendPacket(channel->AllocatePacket(12)); },
                  "Could not send packet (Transfer result: 1).", GC_ERR_ERROR);
    // The thread uses the fixture's fake by reference and must end before the test does;
    // destroying a thread that was not joined would also terminate the program.
    other.join();
}

TEST(U3VControlChannel, PacketsOfOtherTransportsAreRefused)
{
    FakeControlDevice fake;
    const auto channel = Create(fake);
    // A packet of another class, without the USB3 Vision prefix and buffer that the channel sends
    // from, is refused even though its command id and payload are ordinary.
    const auto foreign = GenCPTest::ScriptedPacket::Make(0, 0x0800, 1, std::vector<uint8_t>(12, 0));
    ExpectFailure([&] { channel->SendPacket(foreign); }, "Incompatible packet passed.", GC_ERR_INVALID_PARAMETER);
    // Payload room is 1024 - 12 = 1012, so 1013 is one too many. Allocation accepts it and sending
    // refuses it; 65536 already fails at allocation because the 16-bit length field cannot state
    // it.
    ExpectFailure([&] { channel->SendPacket(channel->AllocatePacket(1013)); }, "Packet too large to be sent.",
                  GC_ERR_INVALID_PARAMETER);
    ExpectFailure([&] { channel->AllocatePacket(65536); }, "Invalid payload size passed.",
                  GC_ERR_INVALID_PARAMETER);
}

TEST(U3VControlChannel, HaltedEndpointIsResetBeforeTheFirstExchange)
{
    FakeControlDevice fake;
    // Just the OUT endpoint is halted, yet both endpoints must go through the reset, which keeps
    // the two directions in step.
    fake.out->SetHalted(true);
    Create(fake);
    const auto in = fake.in->Operations();
    const auto out = fake.out->Operations();
    // Stops the test when fewer operations were recorded, since the ranges below take the first
    // three without checking again.
    ASSERT_GE(in.size(), 3u);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ((std::vector<std::string>(in.begin(), in.begin() + 3)),
              (std::vector<std::string>{"IsHalted", "SetHalt", "ClearHalt"}));
    EXPECT_EQ((std::vector<std::string>(out.begin(), out.begin() + 3)),
              (std::vector<std::string>{"IsHalted", "SetHalt", "ClearHalt"}));
}

TEST(U3VControlChannel, ManifestEntryNeedsAHash)
{
    FakeControlDevice fake;
    constexpr uint64_t kTable = 0x30000;
    // The manifest table starts with a 64-bit count of entries, and the entries of 64 bytes follow
    // at offset 8.
    fake.device->WriteUInt64(Registers::kManifestTableAddress, kTable);
    fake.device->WriteUInt64(kTable, 1);
    // In an entry the file version is at 0, the schema version at 4, the address at 8, the size at
    // 16 and the 20-byte SHA1 hash at 24. The hash is left zero here, which the channel does not
    // accept as a hash.
    std::vector<uint8_t> entry(64, 0);
    StoreField<uint32_t>(entry.data(), 0x00010000, false); // file version 1.0.0
    StoreField<uint32_t>(entry.data() + 4, 0x01010000, false);
    StoreField<uint64_t>(entry.data() + 8, 0x100000, false);
    StoreField<uint64_t>(entry.data() + 16, 100, false);
    fake.device->Write(kTable + 8, entry);
    const auto channel = Create(fake);
    KPX::Tools::Version file, schema;
    int type = -1;
    uint64_t address = 0, size = 0;
    std::vector<uint8_t> sha1;
    ExpectFailure([&] { channel->GetManifestEntry(0, file, schema, type, address, size, sha1); },
                  "Invalid SHA1 hash detected.", GC_ERR_ERROR);

    std::vector<uint8_t> hash(20, 0xAB);
    fake.device->Write(kTable + 8 + 24, hash);
    // Reads the completed entry through a new channel, so nothing the first one read before the
    // hash was written can play a part.
    const auto fresh = Create(fake);
    fresh->GetManifestEntry(0, file, schema, type, address, size, sha1);
    EXPECT_EQ(sha1, hash);
    EXPECT_EQ(address, 0x100000u);
    EXPECT_EQ(size, 100u);
}

TEST(U3VControlChannel, RegisterHelpers)
{
    FakeControlDevice fake;
    const uint64_t control = kSIRMAddress + KPX::U3VLib::SIRM::kControl;
    fake.device->WriteUInt32(control, 1);
    // The exponent is in the top byte: 0x03000000 >> 24 = 3, which stands for an alignment of 2^3
    // = 8 bytes.
    fake.device->WriteUInt32(kSIRMAddress + KPX::U3VLib::SIRM::kInfo, 0x03000000);
    fake.device->WriteUInt32(kSIRMAddress + KPX::U3VLib::SIRM::kRequiredLeaderSize, 52);
    fake.device->WriteUInt32(kSIRMAddress + KPX::U3VLib::SIRM::kRequiredTrailerSize, 32);
    const auto channel = Create(fake);

    ExpectFailure([&] { channel->GetSIRMAddress(1); }, "Invalid index passed.", GC_ERR_INVALID_PARAMETER);
    // The index is checked before the device is asked, so the refused call causes no read of the
    // SIRM address register, and creating the channel did not read it either.
    EXPECT_EQ(fake.device->ReadsOf(kSBRMAddress + KPX::U3VLib::SBRM::kSIRMAddress), 0u);

    // Starts the counts anew, so that what follows counts the accesses of SetStreamEnable alone.
    fake.device->ClearRecords();
    // The stream is already enabled in the register, so the call reads it once and leaves out the
    // write. Disabling below does change the bit and is written.
    channel->SetStreamEnable(0, true);
    EXPECT_EQ(fake.device->ReadsOf(control), 1u);
    EXPECT_EQ(fake.device->WritesTo(control), 0u);
    channel->SetStreamEnable(0, false);
    EXPECT_EQ(fake.device->ReadUInt32(control), 0u);

    const auto info = channel->GetStreamInterfaceInfo(0);
    EXPECT_EQ(info.payloadSizeAlignmentExponent, 3);
    EXPECT_EQ(info.requiredLeaderSize, 52u);
    EXPECT_EQ(info.requiredTrailerSize, 32u);

    channel->SetEventEnable(0, true);
    // The event control register is at offset 0 of the EIRM, so its address is the base address
    // itself.
    EXPECT_EQ(fake.device->ReadUInt32(kEIRMAddress), 1u);
    EXPECT_EQ(channel->GetEIRMLength(), kEIRMLength);

    FakeDeviceConfig noEvents;
    // Capability 1 announces the SIRM alone. Without bit 1 there is no EIRM, and enabling events
    // is refused as not implemented.
    noEvents.sbrmCapability = 1;
    FakeControlDevice other(noEvents);
    const auto withoutEIRM = Create(other);
    EXPECT_FALSE(withoutEIRM->IsEIRMAvailable());
    ExpectFailure([&] { withoutEIRM->SetEventEnable(0, true); }, "No EIRM supported.", GC_ERR_NOT_IMPLEMENTED);
}

} // namespace
} // namespace U3VTest
