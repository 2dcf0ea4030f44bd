// Command and acknowledge views over packets, and the status of error
// acknowledges.
#include "GenCP/AckException.h"
#include "GenCP/ControlChannelViews.h"
#include "ScriptedControlChannel.h"
#include "ScriptedPacket.h"
#include "TestSupport.h"

#include <functional>
#include <map>

namespace GenCPTest {
namespace {

namespace GenCP = KPX::TransportLayer::Base::GenCP;
using Channel = GenCP::ControlChannel;

// Copies the payload into a vector, which GoogleTest can compare and print byte by byte. The
// packet must have a payload pointer that matches its size.
std::vector<uint8_t> PayloadOf(const boost::shared_ptr<Packet>& packet)
{
    return std::vector<uint8_t>(packet->GetPayload(), packet->GetPayload() + packet->GetPayloadSize());
}

TEST(GenCPPacket, ReadMemoryCommandLaysOutAddressAndLength)
{
    ScriptedControlChannel channel(NewDevice());
    const auto command = channel.CreateReadMemoryCommand();
    command->SetAddress(0x1CC);
    command->SetReadLength(4);
    const auto packet = command->GetPacket();
    EXPECT_EQ(packet->GetCommandId(), 0x0800);
    EXPECT_EQ(packet->GetPayloadSize(), 12u);
    // The address takes the first eight bytes with the lowest byte first, so 0x1CC becomes CC 01
    // followed by zeros. The read length sits in the last two bytes, and the two bytes before it
    // stay zero.
    EXPECT_EQ(PayloadOf(packet), (std::vector<uint8_t>{0xCC, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x00}));
}

TEST(GenCPPacket, SwappingPacketStoresFieldsBigEndian)
{
    // The second argument turns on byte swapping. The same view code must then place the highest
    // byte first, at unchanged field offsets.
    auto packet = boost::make_shared<ScriptedPacket>(12, true);
    Channel::ReadMemoryCommand command(packet);
    command.SetAddress(0x1234);
    command.SetReadLength(0x0102);
    EXPECT_EQ(PayloadOf(packet), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0x12, 0x34, 0, 0, 0x01, 0x02}));

    // 03 E8 read with the high byte first is 1000. The little-endian counterpart in
    // AcknowledgeViewsReadTheirFields holds E8 03 and gives the same timeout.
    auto pending = ScriptedPacket::Make(0, GenCP::kPendingAcknowledgeId, 1, {0, 0, 0x03, 0xE8}, true);
    EXPECT_EQ(Channel::PendingAcknowledge(pending).GetTemporaryTimeout(), 1000);
}

TEST(GenCPPacket, WriteMemoryCommandCarriesAddressAndData)
{
    ScriptedControlChannel channel(NewDevice());
    const auto command = channel.CreateWriteMemoryCommand(3);
    command->SetAddress(0x10);
    ASSERT_EQ(command->GetDataSize(), 3u);
    // The middle byte is deliberately left unwritten. The expected payload has 0 there, so the
    // test also relies on a new command starting out zeroed.
    command->GetData()[0] = 0xAA;
    command->GetData()[2] = 0xCC;
    EXPECT_EQ(command->GetPacket()->GetCommandId(), 0x0802);
    EXPECT_EQ(PayloadOf(command->GetPacket()),
              (std::vector<uint8_t>{0x10, 0, 0, 0, 0, 0, 0, 0, 0xAA, 0, 0xCC}));
    // Eight address bytes plus one byte of data; the command above is 8 + 3 = 11 bytes long in the
    // same way.
    EXPECT_EQ(Channel::WriteMemoryCommand::GetPayloadSize(1), 9u);
}

TEST(GenCPPacket, AcknowledgeViewsReadTheirFields)
{
    EXPECT_EQ(Channel::PendingAcknowledge(
                  ScriptedPacket::Make(0, GenCP::kPendingAcknowledgeId, 1, {0, 0, 0xE8, 0x03}))
                  .GetTemporaryTimeout(),
              1000);
    // With the template argument true the view expects a payload holding the written length. Its
    // last two bytes, 10 02, give 0x0210.
    EXPECT_EQ(Channel::WriteMemoryAcknowledge<true>(
                  ScriptedPacket::Make(0, GenCP::kWriteMemoryAcknowledgeId, 1, {0, 0, 0x10, 0x02}))
                  .GetWrittenLength(),
              0x0210);
    // A read acknowledge without data is valid and reports size 0, whereas the written-length view
    // refuses an empty payload.
    const Channel::ReadMemoryAcknowledge empty(
        ScriptedPacket::Make(0, GenCP::kReadMemoryAcknowledgeId, 1, {}));
    EXPECT_EQ(empty.GetDataSize(), 0u);
    const Channel::ReadMemoryAcknowledge read(
        ScriptedPacket::Make(0, GenCP::kReadMemoryAcknowledgeId, 1, {1, 2, 3}));
    ASSERT_EQ(read.GetDataSize(), 3u);
    EXPECT_EQ(read.GetData()[2], 3);
}

// One row of the refusal table: a view to construct and the exact failure it must raise.
struct ViewCase
{
    const char* name;
    // Construction is wrapped in a function so that the exception is raised inside ExpectFailure
    // and not while the table is being built.
    std::function<void()> make;
    const char* message;
    GC_ERROR code;
};

boost::shared_ptr<ScriptedPacket> Acknowledge(uint16_t id, std::vector<uint8_t> payload)
{
    return ScriptedPacket::Make(0, id, 7, payload);
}

// Takes away the payload but leaves the reported size as it was. The views therefore pass their
// size check and fail at the missing payload, which is a separate message.
boost::shared_ptr<ScriptedPacket> WithoutPayload(boost::shared_ptr<ScriptedPacket> packet)
{
    packet->DropPayload();
    return packet;
}

TEST(GenCPPacket, ViewsRefuseWrongPackets)
{
    const boost::shared_ptr<Packet> none;
    const std::vector<uint8_t> four(4, 0);
    // The sizes lie right at the limits: a read command must have exactly 12 bytes, so 11 and 13
    // fail, while a write command needs at least 9, so 8 fails. Rows testing a wrong ID for a
    // written-length or pending acknowledge use a payload of the right length, so that the ID is
    // the sole reason for refusal.
    const std::vector<ViewCase> cases = {
        {"read command without packet", [&] { Channel::ReadMemoryCommand v(none); }, "No packet passed.",
         -1009},
        {"read command of 11 bytes",
         [] { Channel::ReadMemoryCommand v(boost::make_shared<ScriptedPacket>(11, false)); },
         "Invalid packet size for GenCP.", -1009},
        {"read command of 13 bytes",
         [] { Channel::ReadMemoryCommand v(boost::make_shared<ScriptedPacket>(13, false)); },
         "Invalid packet size for GenCP.", -1009},
        {"read command without payload",
         [] { Channel::ReadMemoryCommand v(WithoutPayload(boost::make_shared<ScriptedPacket>(12, false))); },
         "No payload data retrieved.", -1001},
        {"write command without packet", [&] { Channel::WriteMemoryCommand v(none); }, "No packet passed.",
         -1009},
        {"write command of 8 bytes",
         [] { Channel::WriteMemoryCommand v(boost::make_shared<ScriptedPacket>(8, false)); },
         "Invalid packet size for GenCP.", -1009},
        {"write command without payload",
         [] { Channel::WriteMemoryCommand v(WithoutPayload(boost::make_shared<ScriptedPacket>(9, false))); },
         "No payload data retrieved.", -1001},
        {"write payload size of no data", [] { Channel::WriteMemoryCommand::GetPayloadSize(0); },
         "Invalid payload size passed.", -1009},
        {"read acknowledge without packet", [&] { Channel::ReadMemoryAcknowledge v(none); },
         "No packet passed.", -1009},
        {"read acknowledge of a write", [] { Channel::ReadMemoryAcknowledge v(Acknowledge(0x0803, {})); },
         "Packet has no read memory acknowledge command ID.", -1009},
        {"write acknowledge without packet", [&] { Channel::WriteMemoryAcknowledge<true> v(none); },
         "No packet passed.", -1009},
        {"written-length acknowledge of a read",
         [&] { Channel::WriteMemoryAcknowledge<true> v(Acknowledge(0x0801, four)); },
         "Packet has no write memory acknowledge command ID.", -1009},
        {"plain write acknowledge of a read",
         [] { Channel::WriteMemoryAcknowledge<false> v(Acknowledge(0x0801, {})); },
         "Packet has no write memory acknowledge command ID.", -1009},
        {"written-length acknowledge that is empty",
         [] { Channel::WriteMemoryAcknowledge<true> v(Acknowledge(0x0803, {})); },
         "Packet size invalid for write memory acknowledge.", -1001},
        {"plain write acknowledge with a length",
         [&] { Channel::WriteMemoryAcknowledge<false> v(Acknowledge(0x0803, four)); },
         "Packet size invalid for write memory acknowledge.", -1001},
        {"written-length acknowledge without payload",
         [&] { Channel::WriteMemoryAcknowledge<true> v(WithoutPayload(Acknowledge(0x0803, four))); },
         "No payload available.", -1001},
        {"pending acknowledge without packet", [&] { Channel::PendingAcknowledge v(none); },
         "No packet passed.", -1009},
        {"pending acknowledge of a read", [&] { Channel::PendingAcknowledge v(Acknowledge(0x0801, four)); },
         "Packet has no pending acknowledge command ID.", -1009},
        {"pending acknowledge of 2 bytes",
         [] {
             Channel::PendingAcknowledge v(Acknowledge(0x0805, {0, 0}));
         },
         "Packet size invalid for pending acknowledge.", -1001},
        {"pending acknowledge without payload",
         [&] { Channel::PendingAcknowledge v(WithoutPayload(Acknowledge(0x0805, four))); },
         "No payload available.", -1001},
    };
    for (const ViewCase& c : cases) {
        // Names the row in a failure message, since the rows share the same checking line.
        SCOPED_TRACE(c.name);
        ExpectFailure(c.make, c.message, c.code);
    }
}

TEST(GenCPPacket, CommandViewSetsItsIdOnlyAfterItsChecks)
{
    // One byte short of a read command, so the constructor throws. The ID set beforehand must
    // survive, which shows that a refused packet is not relabelled.
    auto packet = boost::make_shared<ScriptedPacket>(11, false);
    packet->SetCommandId(0x1234);
    EXPECT_ANY_THROW(Channel::ReadMemoryCommand v(packet));
    EXPECT_EQ(packet->GetCommandId(), 0x1234);
}

TEST(GenCPPacket, CreatingCommandsChecksTheAllocatedPacket)
{
    ScriptedControlChannel channel(NewDevice());
    channel.allocateNothing = true;
    ExpectFailure([&] { channel.CreateReadMemoryCommand(); }, "Could not allocate packet.", -1001);
    channel.allocateNothing = false;
    // The allocator now returns one byte more than asked. For four data bytes that is 13 instead
    // of 8 + 4 = 12, a size the write view alone would accept, so creation has to compare against
    // the size it requested.
    channel.allocateExtra = 1;
    ExpectFailure([&] { channel.CreateWriteMemoryCommand(4); }, "Invalid payload size found.", -1001);
    ExpectFailure([&] { channel.CreateReadMemoryCommand(); }, "Invalid payload size found.", -1001);
}

TEST(GenCPAckException, ReportsStatusBesideTheBaseCode)
{
    const GenCP::AckException timeout("Device reported an error while executing a request", 0x800B);
    EXPECT_EQ(timeout.GetErrorCode(), GC_ERR_TIMEOUT);
    // The qualified call reaches the base version directly. The base keeps the general code, while
    // the derived class reports the one that belongs to the status.
    EXPECT_EQ(timeout.KPX::TransportLayer::Base::Exception::GetErrorCode(), GC_ERR_ERROR);
    EXPECT_EQ(timeout.GetStatusCode(), 0x800B);

    const GenCP::AckException denied("Device reported an error while executing a request", 0x8006);
    // Calling through the base reference must still produce the status suffix, in decimal: 0x8006
    // is 32774. GetMessage, checked below, returns the text without it.
    const KPX::System::Exception& asSystem = denied;
    EXPECT_EQ(asSystem.ToString(), "Device reported an error while executing a request (Status code: 32774)");

    // Exceptions may be copied while being thrown or caught, so the status and its mapped code
    // have to survive a copy.
    const GenCP::AckException copy(denied);
    EXPECT_EQ(copy.GetStatusCode(), 0x8006);
    EXPECT_EQ(copy.GetErrorCode(), GC_ERR_ACCESS_DENIED);
    EXPECT_EQ(copy.GetMessage(), "Device reported an error while executing a request");
}

// Every 16-bit status against the GenCP status table: the named statuses
// have their own codes, all others give GC_ERR_ERROR.
TEST(GenCPAckException, MapsEveryStatusToItsGenTLCode)
{
    // Two statuses, 0x8004 and 0x8006, share the access denied code. The gap between them, 0x8005,
    // is not listed and so falls back to GC_ERR_ERROR.
    const std::map<uint16_t, GC_ERROR> named = {
        {0x0000, GC_ERR_SUCCESS},
        {0x8001, GC_ERR_NOT_IMPLEMENTED},
        {0x8002, GC_ERR_INVALID_PARAMETER},
        {0x8003, GC_ERR_INVALID_ADDRESS},
        {0x8004, GC_ERR_ACCESS_DENIED},
        {0x8006, GC_ERR_ACCESS_DENIED},
        {0x8007, GC_ERR_BUSY},
        {0x800B, GC_ERR_TIMEOUT},
    };
    // The counter is wider than the status on purpose: a 16-bit counter would wrap from 0xFFFF to
    // 0 and the loop would not end.
    for (uint32_t status = 0; status <= 0xFFFF; ++status) {
        const auto found = named.find(static_cast<uint16_t>(status));
        const GC_ERROR expected = found == named.end() ? GC_ERR_ERROR : found->second;
        // Asserting stops at the first wrong mapping instead of reporting up to 65536 of them. The
        // status is printed in decimal.
        ASSERT_EQ(GenCP::AckException("x", static_cast<uint16_t>(status)).GetErrorCode(), expected) << status;
    }
}

} // namespace
} // namespace GenCPTest
