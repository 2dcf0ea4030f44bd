// GVCP packets: wire images, limits, acknowledge checks against malformed
// input, and a cross-check of built commands with tshark's dissector.
#include "gige/Gvcp.h"

#include "GenTL.h"
#include "PcapWriter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace gige;

namespace {

// Builds an acknowledge around raw payload bytes. lengthSkew makes the length field lie by that
// many bytes while the datagram keeps its real size.
std::vector<uint8_t> Ack(uint16_t status, uint16_t answer, uint16_t ackId, std::vector<uint8_t> payload,
                         int lengthSkew = 0)
{
    std::vector<uint8_t> datagram(kGvcpHeaderSize + payload.size());
    tGvcpAckHeader header;
    header.status = status;
    header.answer = answer;
    header.length = uint16_t(int(payload.size()) + lengthSkew);
    header.ackId = ackId;
    WriteAckHeader(datagram.data(), header);
    std::copy(payload.begin(), payload.end(), datagram.begin() + kGvcpHeaderSize);
    return datagram;
}

// The counter goes from 0xFFFF straight to 1. Zero is not a valid request id, and tForceIpRequest
// refuses it as well.
TEST(Gvcp, RequestIdsSkipZero)
{
    uint16_t id = 0;
    NextRequestId(id);
    EXPECT_EQ(id, 1);
    id = 0xFFFE;
    NextRequestId(id);
    EXPECT_EQ(id, 0xFFFF);
    NextRequestId(id);
    EXPECT_EQ(id, 1);
}

TEST(Gvcp, CommandWireImages)
{
    uint8_t out[kGvcpMaxDatagram];
    const uint32_t addresses[] = {0x000C, 0x0A00, 0x0958};
    // The last argument counts addresses, not bytes: three make a payload of 12, the 0x0C in the
    // length field.
    ASSERT_EQ(BuildReadRegCmd(out, 0x1234, addresses, 3), 8u + 12u);
    const uint8_t readReg[] = {0x42, 0x01, 0x00, 0x80, 0x00, 0x0C, 0x12, 0x34, 0x00, 0x00, 0x00, 0x0C,
                               0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x09, 0x58};
    EXPECT_EQ(0, std::memcmp(out, readReg, sizeof(readReg)));

    // Six bytes do not fill two words, so the command pads them with two zeros. The length field
    // counts the padding too: 4 for the address plus 8.
    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(BuildWriteMemCmd(out, 7, 0x10000, data, 6), 8u + 4u + 8u);
    const uint8_t writeMem[] = {0x42, 0x01, 0x00, 0x86, 0x00, 0x0C, 0x00, 0x07, 0x00, 0x01,
                                0x00, 0x00, 1,    2,    3,    4,    5,    6,    0,    0};
    EXPECT_EQ(0, std::memcmp(out, writeMem, sizeof(writeMem)));

    // The payload is the address followed by the count, each in four bytes.
    ASSERT_EQ(BuildReadMemCmd(out, 9, 0x200, 8), 16u);
    const uint8_t readMem[] = {0x42, 0x01, 0x00, 0x84, 0x00, 0x08, 0x00, 0x09,
                               0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x08};
    EXPECT_EQ(0, std::memcmp(out, readMem, sizeof(readMem)));

    // The standard form has 16 bits for the block id, so 0x12345 goes out as 0x2345. The flags
    // byte is 0, unlike the 0x01 of the commands above.
    ASSERT_EQ(BuildPacketResendCmd(out, 3, 0x12345, 5, 9, false), 20u);
    const uint8_t resend[] = {0x42, 0x00, 0x00, 0x40, 0x00, 0x0C, 0x00, 0x03, 0x00, 0x00,
                              0x23, 0x45, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x09};
    EXPECT_EQ(0, std::memcmp(out, resend, sizeof(resend)));
    // In the extended form the 64-bit block id follows the packet range, high word first, which
    // adds 8 bytes. Flag 0x10 marks this form.
    ASSERT_EQ(BuildPacketResendCmd(out, 3, 0x1122334455667788ull, 5, 9, true), 28u);
    EXPECT_EQ(out[1], 0x10);
    EXPECT_EQ(ReadBE32(out + 20), 0x11223344u);
    EXPECT_EQ(ReadBE32(out + 24), 0x55667788u);

    ASSERT_EQ(BuildDiscoveryCmd(out, 1), 8u);
    // The 0x01 of the read and write commands together with 0x10.
    EXPECT_EQ(out[1], 0x11);
}

TEST(Gvcp, CommandLimitsAreRefused)
{
    uint8_t out[kGvcpMaxDatagram];
    // More entries than any count below, so a refusal comes from the limit, and a builder that
    // ignored the limit would still read within the arrays.
    std::vector<uint32_t> addresses(200, 0x100);
    std::vector<uint8_t> values(4 * 200, 0);
    // 135 addresses fill 540 payload bytes, and one more is refused outright instead of being cut.
    // A return of 0 means that there is no datagram to send.
    EXPECT_EQ(BuildReadRegCmd(out, 1, addresses.data(), 135), 8u + 540u);
    EXPECT_EQ(BuildReadRegCmd(out, 1, addresses.data(), 136), 0u);
    EXPECT_EQ(BuildReadRegCmd(out, 1, addresses.data(), 0), 0u);
    // Each write takes 8 bytes, so 67 of them use 536 and a 68th would pass 540.
    EXPECT_EQ(BuildWriteRegCmd(out, 1, addresses.data(), values.data(), 67), 8u + 536u);
    EXPECT_EQ(BuildWriteRegCmd(out, 1, addresses.data(), values.data(), 68), 0u);
    EXPECT_EQ(BuildReadMemCmd(out, 1, 0, 0), 0u);  // peers fail on a count of 0
    // 516 is a whole number of words but above the 512 bytes of one command; the 6 in the next
    // check is small enough but not a multiple of 4.
    EXPECT_EQ(BuildReadMemCmd(out, 1, 0, 516), 0u);
    EXPECT_EQ(BuildReadMemCmd(out, 1, 0, 6), 0u);
    // Writes are padded, so 513 fails for its size and not for its odd count.
    EXPECT_EQ(BuildWriteMemCmd(out, 1, 0, values.data(), 513), 0u);
    // The first packet id needs 25 bits and the standard form carries 24, so it is refused where
    // the block id above was cut.
    EXPECT_EQ(BuildPacketResendCmd(out, 1, 1, 0x1000000, 1, false), 0u);
}

TEST(Gvcp, MemoryChunksAndWaitTimes)
{
    // A transfer of 1000 bytes goes as 512 and then 488. The last chunk is rounded up to a whole
    // word, which is why 6 becomes 8.
    EXPECT_EQ(MemoryChunkSize(1000), 512u);
    EXPECT_EQ(MemoryChunkSize(1000 - 512), 488u);
    EXPECT_EQ(MemoryChunkSize(6), 8u);
    // The wait grows with the count up to what one command can hold: 200 reads count as 135, and
    // 250 x 135 = 33750. The 100 passed for a memory write are held to 67 in the same way.
    EXPECT_EQ(CommandWaitTime(250, kReadRegCmd, 200, 0), 33750u);
    // With 1200 as the last argument that time is returned in place of the computed 33750.
    EXPECT_EQ(CommandWaitTime(250, kReadRegCmd, 200, 1200), 1200u);
    EXPECT_EQ(CommandWaitTime(250, kWriteMemCmd, 100, 0), 250u * 67u);
    EXPECT_EQ(CommandWaitTime(250, kReadMemCmd, 1, 0), 250u);
    // The count of 9 has no influence on a discovery command, which waits a single time-out.
    EXPECT_EQ(CommandWaitTime(250, kDiscoveryCmd, 9, 0), 250u);
}

// CheckAck sorts what arrives while a command waits for its answer. Datagrams that do not belong
// to the request, or whose length field disagrees with their size, are ignored, so they do not end
// the wait. An error status with the right id is an answer, even without a payload.
TEST(Gvcp, AcknowledgeChecks)
{
    // Each case departs from the first in one respect, against a request with id 5 that waits for
    // a register read. A pending answer must also carry the right id and exactly 4 payload bytes.
    struct Case {
        const char* what;
        std::vector<uint8_t> datagram;
        AckVerdict verdict;
    } cases[] = {
        {"answer", Ack(0, kReadRegAck, 5, {0, 0, 0, 1}), AckVerdict::Answer},
        {"other id", Ack(0, kReadRegAck, 6, {0, 0, 0, 1}), AckVerdict::Ignore},
        {"other answer", Ack(0, kWriteRegAck, 5, {0, 0, 0, 1}), AckVerdict::Ignore},
        {"length too long", Ack(0, kReadRegAck, 5, {0, 0, 0, 1}, +4), AckVerdict::Ignore},
        {"length too short", Ack(0, kReadRegAck, 5, {0, 0, 0, 1}, -4), AckVerdict::Ignore},
        {"pending", Ack(0, kPendingAck, 5, {0, 0, 0x04, 0xB0}), AckVerdict::Pending},
        {"pending of another id", Ack(0, kPendingAck, 4, {0, 0, 0x04, 0xB0}), AckVerdict::Ignore},
        {"pending with 8 bytes", Ack(0, kPendingAck, 5, {0, 0, 0x04, 0xB0, 0, 0, 0, 0}), AckVerdict::Ignore},
        {"error status", Ack(kStatusBusy, kReadRegAck, 5, {}), AckVerdict::Answer},
        {"short datagram", std::vector<uint8_t>{0, 0, 0, 0x81, 0, 0, 0}, AckVerdict::Ignore},
    };
    for (const Case& c : cases) {
        // The size passed is the number of bytes received; the skewed cases differ from it only in
        // their length field.
        const AckCheck check = CheckAck(c.datagram.data(), c.datagram.size(), 5, kReadRegAck);
        EXPECT_EQ(check.verdict, c.verdict) << c.what;
        if (c.verdict == AckVerdict::Pending) {
            // The last two payload bytes, 0x04B0, are 1200 milliseconds.
            EXPECT_EQ(check.pendingMs, 1200) << c.what;
        }
    }
}

// The payload readers take what was requested as well as what arrived, and refuse an answer that
// does not fit the request.
TEST(Gvcp, AcknowledgePayloadsMustMatchTheRequest)
{
    uint8_t values[8] = {};
    const auto two = Ack(0, kReadRegAck, 1, {0, 0, 0, 1, 0, 0, 0, 2});
    EXPECT_TRUE(ReadRegAckValues(two.data(), two.size(), 2, values));
    // The values are stored in wire order, so the low byte of the second one comes last.
    EXPECT_EQ(values[7], 2);
    // More values than requested must not be written past the caller's buffer.
    const auto three = Ack(0, kReadRegAck, 1, {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3});
    // Sized for two values and zeroed, so a third value, or a partial copy made before the
    // refusal, would show in its last byte.
    uint8_t guard[8] = {};
    EXPECT_FALSE(ReadRegAckValues(three.data(), three.size(), 2, guard));
    EXPECT_EQ(guard[7], 0);

    // A memory answer repeats the address, here 0x200, before its data, so the reader can tell an
    // answer for another block from the expected one.
    const auto mem = Ack(0, kReadMemAck, 1, {0, 0, 0x02, 0x00, 9, 8, 7, 6});
    // Points behind the header and the repeated address, to the first of the four data bytes.
    const uint8_t* data = ReadMemAckData(mem.data(), mem.size(), 0x200, 4);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0], 9);
    EXPECT_EQ(ReadMemAckData(mem.data(), mem.size(), 0x204, 4), nullptr);  // other address
    EXPECT_EQ(ReadMemAckData(mem.data(), mem.size(), 0x200, 8), nullptr);  // short data
    // With no payload at all there is not even an address to compare.
    const auto headerOnly = Ack(0, kReadMemAck, 1, {});
    EXPECT_EQ(ReadMemAckData(headerOnly.data(), headerOnly.size(), 0x200, 4), nullptr);

    uint16_t index = 0;
    // The index sits in the low half of the 4-byte payload, its last two bytes.
    const auto written = Ack(0, kWriteRegAck, 1, {0, 0, 0, 3});
    EXPECT_TRUE(ReadAckIndex(written.data(), written.size(), index));
    EXPECT_EQ(index, 3);
    // Without a payload there is no index to read, so the call must fail.
    EXPECT_FALSE(ReadAckIndex(headerOnly.data(), headerOnly.size(), index));
}

// Fewer bytes than a header are no header, whatever they hold (read from a
// block of exactly that size).
TEST(Gvcp, HeadersNeedTheirEightBytes)
{
    // The vector holds exactly seven bytes, so a read of the eighth would leave the allocation,
    // where a memory checker can see it.
    const std::vector<uint8_t> seven = {kGvcpKey, kFlagAckRequired, 0, 0x80, 0, 0, 0};
    tGvcpAckHeader ack;
    EXPECT_FALSE(ReadAckHeader(seven.data(), seven.size(), ack));
    tGvcpCmdHeader command;
    EXPECT_FALSE(ReadCmdHeader(seven.data(), seven.size(), command));
    const std::vector<uint8_t> eight = {kGvcpKey, kFlagAckRequired, 0, 0x80, 0, 0, 0, 1};
    // The same bytes pass as an acknowledge and as a command: ReadAckHeader does not judge the
    // content, so callers have to check status and answer themselves.
    EXPECT_TRUE(ReadAckHeader(eight.data(), eight.size(), ack));
    EXPECT_TRUE(ReadCmdHeader(eight.data(), eight.size(), command));
}

// A frame of the packet socket: an IPv4/UDP broadcast from port 3956 to the
// host's control port, its GVCP bytes as long as the UDP length tells and no
// longer than what arrived; never an IP fragment.
TEST(Gvcp, BroadcastAcknowledgeFrames)
{
    const std::vector<uint8_t> gvcp = Ack(0, kForceIpAck, 7, {});
    // Builds a valid frame of a 20-byte IP header, an 8-byte UDP header and the GVCP bytes, then
    // lets the case alter it. The change runs last so that it can overwrite any field or shorten
    // the frame.
    auto frame = [&](auto change) {
        std::vector<uint8_t> f(28, 0);
        // IP version 4 with a header of five 32-bit words, that is, without options. A value of
        // 0x46 would move the UDP header back by 4 bytes.
        f[0] = 0x45;
        f[9] = 17;
        WriteBE32(f.data() + 12, 0xC0A84D02);
        WriteBE32(f.data() + 16, 0xFFFFFFFF);
        WriteBE16(f.data() + 20, kGvcpPort);
        WriteBE16(f.data() + 22, 50000);
        // The UDP length includes its own 8 header bytes, 16 in all here.
        WriteBE16(f.data() + 24, uint16_t(8 + gvcp.size()));
        f.insert(f.end(), gvcp.begin(), gvcp.end());
        change(f);
        return f;
    };
    // The fragment cases test both parts of the IP field at offset 6: the flag for more fragments,
    // 0x20 in its first byte, and the 13-bit offset. The value 0x1000 sets only the top bit of
    // that offset, which a check of the low byte alone would miss. The don't-fragment bit, 0x40,
    // is no fragment and must pass.
    const struct
    {
        const char* what;
        std::vector<uint8_t> frame;
        bool accepted;
        size_t size;
    } cases[] = {
        {"an acknowledge", frame([](auto&) {}), true, 8},
        {"bytes after the UDP length", frame([](auto& f) { f.insert(f.end(), 6, 0xEE); }), true, 8},
        {"IP options", frame([](auto& f) { f[0] = 0x46; }), false, 0},
        // Fragments: the first carries only part of the datagram, a later one no UDP header.
        {"a first fragment", frame([](auto& f) { f[6] = 0x20; }), false, 0},
        {"a later fragment", frame([](auto& f) { WriteBE16(f.data() + 6, 0x0003); }), false, 0},
        {"the last fragment", frame([](auto& f) { WriteBE16(f.data() + 6, 0x1000); }), false, 0},
        {"don't fragment", frame([](auto& f) { f[6] = 0x40; }), true, 8},
        {"not UDP", frame([](auto& f) { f[9] = 6; }), false, 0},
        {"not a broadcast", frame([](auto& f) { WriteBE32(f.data() + 16, 0x0ACD0501); }), false, 0},
        {"from another port", frame([](auto& f) { WriteBE16(f.data() + 20, 3957); }), false, 0},
        {"to another port", frame([](auto& f) { WriteBE16(f.data() + 22, 50001); }), false, 0},
        {"UDP length beyond what arrived", frame([](auto& f) { WriteBE16(f.data() + 24, 8 + 8 + 4); }), false,
         0},
        {"UDP length without a GVCP header", frame([](auto& f) { WriteBE16(f.data() + 24, 8 + 4); }), false,
         0},
        // A block of exactly 27 bytes, so that a read past it is one past the allocation.
        {"headers cut short", frame([](auto& f) { f = std::vector<uint8_t>(f.begin(), f.begin() + 27); }),
         false, 0},
    };
    for (const auto& c : cases) {
        // Created anew for each frame, so a result cannot carry over from the case before.
        tBroadcastAck ack;
        // The 50000 is the control port the host listens on, the destination port written into the
        // frame above.
        ASSERT_EQ(ReadBroadcastAck(c.frame.data(), c.frame.size(), 50000, ack), c.accepted) << c.what;
        // After a refusal the output is not to be relied on, so its fields are not compared.
        if (!c.accepted)
            continue;
        EXPECT_EQ(ack.size, c.size) << c.what;
        // The data pointer leads into the frame itself, 28 bytes in, so it is valid only as long
        // as the frame's buffer is.
        EXPECT_EQ(ack.data, c.frame.data() + 28) << c.what;
        // Source address and port are kept in network order, hence the conversions before
        // comparing.
        EXPECT_EQ(ntohl(ack.source), 0xC0A84D02u) << c.what;
        EXPECT_EQ(ntohs(ack.sourcePort), kGvcpPort) << c.what;
    }
}

// An identity written by BuildDiscoveryAck must come back unchanged, and only from a datagram of
// the full 256 bytes.
TEST(Gvcp, DiscoveryAckRoundTripAndExactLength)
{
    tDiscoveryAck sent;
    sent.specMajor = 2;
    sent.macHigh = 0x0200;
    sent.macLow = 0x00123456;
    sent.ipAddress = 0x0ACD0502;
    sent.subnetMask = 0xFFFFFF00;
    std::strcpy(sent.manufacturer, "Maker");
    std::strcpy(sent.model, "Model");
    // Copies 16 characters without the literal's terminator, which fills the field completely.
    // FieldText has to stop at the field size it is given.
    std::memcpy(sent.serialNumber, "0123456789ABCDEF", 16);  // unterminated field
    uint8_t out[kGvcpMaxDatagram];
    const size_t size = BuildDiscoveryAck(out, 77, sent);
    ASSERT_EQ(size, 8u + 248u);
    tDiscoveryAck got;
    ASSERT_TRUE(ParseDiscoveryAck(out, size, got));
    EXPECT_EQ(got.macLow, 0x00123456u);
    EXPECT_EQ(got.ipAddress, 0x0ACD0502u);
    EXPECT_EQ(FieldText(got.serialNumber, 16), "0123456789ABCDEF");
    // Stale bytes beyond a short datagram never become a device's identity.
    tDiscoveryAck shortAck;
    // One byte short is enough for a refusal, although the buffer still holds the complete
    // datagram behind the size passed.
    EXPECT_FALSE(ParseDiscoveryAck(out, size - 1, shortAck));
    EXPECT_FALSE(ParseDiscoveryAck(out, 100, shortAck));

    // "DEV_", twelve hex digits and the terminator take 17 characters; the MAC text alone needs
    // 13.
    char id[17];
    FormatDeviceId(id, 0x0200, 0x00123456);
    EXPECT_STREQ(id, "DEV_020000123456");
    char mac[13];
    FormatMacText(mac, 0x0200, 0x00123456);
    EXPECT_STREQ(mac, "020000123456");
    const char noName[16] = {};
    // Without a name of its own the device is shown by manufacturer, model and id; a user-defined
    // name, as below, replaces all three.
    EXPECT_EQ(MakeDisplayName(&got, noName, 16, id), "Maker Model (DEV_020000123456)");
    const char named[16] = "Line 3";
    EXPECT_EQ(MakeDisplayName(&got, named, 16, id), "Line 3");
    EXPECT_EQ(MakeDisplayName(&got, named, 15, id), "");
    // A field that begins with a zero byte has no text, and a placeholder is returned in its
    // place.
    EXPECT_EQ(FieldText(noName, 16), "???");
}

TEST(Gvcp, EventCommandsCountWhatArrived)
{
    // The two entries have different ids, so a parser that mixes up their order or their spacing
    // is noticed.
    tGvcpEvent entries[2];
    entries[0].eventId = 0x9001;
    entries[0].blockId = 7;
    entries[0].timestamp = 0x0000000100000002ull;
    entries[1].eventId = 0x9002;
    uint8_t out[kGvcpMaxDatagram];
    tGvcpEventCmd event;

    size_t size = BuildEventCmd(out, 11, false, entries, 1, true);
    // An entry takes 16 bytes in the standard form and 24 in the extended one, so the two entries
    // further down need 48.
    ASSERT_EQ(size, 8u + 16u);
    ASSERT_TRUE(ParseEventCmd(out, size, event));
    EXPECT_EQ(event.count, 1u);
    EXPECT_EQ(event.entries[0].eventId, 0x9001);
    EXPECT_EQ(event.entries[0].blockId, 7u);
    // The timestamp has different halves, so exchanging its two words would fail here.
    EXPECT_EQ(event.entries[0].timestamp, 0x0000000100000002ull);

    size = BuildEventCmd(out, 12, true, entries, 2, false);
    ASSERT_EQ(size, 8u + 48u);
    ASSERT_TRUE(ParseEventCmd(out, size, event));
    // The parser learns the form from the datagram itself; the caller does not pass it.
    EXPECT_TRUE(event.extended);
    EXPECT_EQ(event.count, 2u);
    EXPECT_EQ(event.entries[1].eventId, 0x9002);

    // A length field that claims more than arrived drops the datagram.
    WriteBE16(out + 4, 48 + 24);
    EXPECT_FALSE(ParseEventCmd(out, size, event));
    // A length that is not a whole number of entries counts the whole ones.
    size = BuildEventCmd(out, 13, false, entries, 1, false);
    // Adds one byte behind the single entry, and the length field is raised to 17 to match. 17 /
    // 16 leaves one whole entry, and the odd byte is passed over.
    out[size] = 0xEE;
    WriteBE16(out + 4, 16 + 1);
    ASSERT_TRUE(ParseEventCmd(out, size + 1, event));
    EXPECT_EQ(event.count, 1u);

    ASSERT_EQ(BuildEventAck(out, kEventCmd, 12), 8u);
    tGvcpAckHeader ack;
    ASSERT_TRUE(ReadAckHeader(out, 8, ack));
    EXPECT_EQ(ack.answer, kEventAck);
    EXPECT_EQ(ack.status, 0);
    // An event with data is answered by its own acknowledge with status 0x8001, the code that
    // GvcpStatusToGenTL turns into GC_ERR_NOT_IMPLEMENTED.
    BuildEventAck(out, kEventDataCmd, 12);
    ASSERT_TRUE(ReadAckHeader(out, 8, ack));
    EXPECT_EQ(ack.answer, kEventDataAck);
    EXPECT_EQ(ack.status, 0x8001);
}

TEST(Gvcp, ForceIpRequestValidation)
{
    // A mask is valid when its ones form one run from the top, and the two extremes, all zeros and
    // all ones, count as such. Runs that start lower or have a gap are refused.
    struct MaskCase {
        const char* text;
        bool valid;
    } masks[] = {{"255.255.255.0", true},  {"255.255.254.0", true}, {"255.255.255.255", true},
                 {"0.0.0.0", true},        {"255.0.255.0", false},  {"0.255.255.255", false},
                 {"255.254.255.0", false}, {"128.0.0.0", true}};
    for (const MaskCase& m : masks) {
        in_addr address;
        ASSERT_EQ(inet_pton(AF_INET, m.text, &address), 1);
        // inet_pton stores network order, which is the order IsContiguousMask expects.
        EXPECT_EQ(IsContiguousMask(address.s_addr), m.valid) << m.text;
    }
    tForceIpRequest request;
    // The broadcast address cannot belong to a single device.
    EXPECT_FALSE(request.SetIpAddress(0xFFFFFFFF));
    EXPECT_TRUE(request.SetIpAddress(htonl(0x0ACD0502)));
    EXPECT_FALSE(request.SetRequestId(0));
    // A MAC has 48 bits, and this value has bits set above them.
    EXPECT_FALSE(request.SetMac(0xFFFFFFFFFFFF0001ull));
    EXPECT_TRUE(request.SetMac(MacFromHalves(0x0200, 0x00123456)));
    in_addr mask;
    inet_pton(AF_INET, "255.0.255.0", &mask);
    EXPECT_FALSE(request.SetSubnetMask(mask.s_addr));
    EXPECT_EQ(request.subnetMask, 0u);  // refused value leaves the field

    uint8_t out[kGvcpMaxDatagram];
    // The header and a fixed payload of 56 bytes.
    ASSERT_EQ(BuildForceIpCommand(out, request), 8u + 56u);
    // The MAC is split as in the discovery answer: its upper 16 bits at payload offset 2 and the
    // lower 32 at 4.
    EXPECT_EQ(ReadBE16(out + 8 + 2), 0x0200);
    EXPECT_EQ(ReadBE32(out + 8 + 4), 0x00123456u);
    // The setter took the address in network order, and it reaches the wire with its bytes in that
    // same order.
    EXPECT_EQ(ReadBE32(out + 8 + 20), 0x0ACD0502u);
    tGvcpAckHeader ack;
    ack.answer = kForceIpAck;
    ack.ackId = request.requestId;
    EXPECT_TRUE(request.Matches(ack));
    // A changed id alone makes the acknowledge foreign.
    ack.ackId++;
    EXPECT_FALSE(request.Matches(ack));
}

// A FORCEIP_ACK is the camera's only when it comes from the address the
// camera was forced to and the GVCP port; anyone can send the request id.
TEST(Gvcp, ForceIpAcknowledgeComesFromTheForcedCamera)
{
    tForceIpRequest request;
    ASSERT_TRUE(request.SetIpAddress(htonl(0x0ACD0509)));
    ASSERT_TRUE(request.SetRequestId(7));
    auto ack = [](uint16_t status, uint16_t answer, uint16_t id, uint16_t length) {
        tGvcpAckHeader a;
        a.status = status;
        a.answer = answer;
        a.ackId = id;
        a.length = length;
        return a;
    };
    // Each refused case changes one property of the first: sender address, port, request id,
    // status, answer code or length. The acknowledge carries no payload, so a length of 4 is wrong
    // too.
    struct Case {
        const char* what;
        tGvcpAckHeader ack;
        uint32_t address; // host order
        uint16_t port;
        bool taken;
    } cases[] = {
        {"the camera", ack(0, kForceIpAck, 7, 0), 0x0ACD0509, kGvcpPort, true},
        {"another address", ack(0, kForceIpAck, 7, 0), 0x0ACD0502, kGvcpPort, false},
        {"another port", ack(0, kForceIpAck, 7, 0), 0x0ACD0509, kGvcpPort + 1, false},
        {"another request id", ack(0, kForceIpAck, 8, 0), 0x0ACD0509, kGvcpPort, false},
        {"an error status", ack(kStatusAccessDenied, kForceIpAck, 7, 0), 0x0ACD0509, kGvcpPort, false},
        {"another answer", ack(0, kReadRegAck, 7, 0), 0x0ACD0509, kGvcpPort, false},
        {"a payload", ack(0, kForceIpAck, 7, 4), 0x0ACD0509, kGvcpPort, false},
    };
    // The table has addresses in host order for readability, while AnsweredBy compares them in
    // network order and takes the port in host order.
    for (const Case& c : cases)
        EXPECT_EQ(request.AnsweredBy(c.ack, htonl(c.address), c.port), c.taken) << c.what;
}

// A failed Force IP reads as failed for every reader until the next one is
// sent: a second thread or a node map reading the state for another reason
// must not be told that the command completed.
TEST(Gvcp, ForceIpFailureLastsUntilTheNextForceIp)
{
    tForceIpRequest request;
    // Starts at a value ReadState does not return here, which shows that a successful read really
    // writes its result.
    uint32_t value = 99;
    EXPECT_TRUE(request.ReadState(&value));
    EXPECT_EQ(value, 0u);
    request.state = tForceIpRequest::kBusy;
    // One millisecond before the limit the request is still busy, and reaching the limit exactly
    // is enough to expire it.
    EXPECT_FALSE(request.Expire(kForceIpLimitMs - 1.0));
    EXPECT_TRUE(request.ReadState(&value));
    EXPECT_EQ(value, 1u);
    EXPECT_TRUE(request.Expire(kForceIpLimitMs));
    EXPECT_FALSE(request.Expire(kForceIpLimitMs * 2.0)); // told once
    // Repeated reads all fail, so reading does not clear the failure. What ends it is the state
    // being set to busy again.
    for (int reader = 0; reader < 3; ++reader)
        EXPECT_FALSE(request.ReadState(&value)) << "read " << reader;
    // The next Force IP is busy again.
    request.state = tForceIpRequest::kBusy;
    EXPECT_TRUE(request.ReadState(&value));
    EXPECT_EQ(value, 1u);
}

TEST(Gvcp, StatusCodes)
{
    // Several device codes share one GenTL error: 0x8003, 0x8004 and 0x8006 all become access
    // denied. 0x8FFF ends as the general error.
    const std::array<std::pair<uint16_t, int32_t>, 9> table{{{0x0000, 0},
                                                              {0x8001, GC_ERR_NOT_IMPLEMENTED},
                                                              {0x8002, GC_ERR_INVALID_PARAMETER},
                                                              {0x8003, GC_ERR_ACCESS_DENIED},
                                                              {0x8004, GC_ERR_ACCESS_DENIED},
                                                              {0x8006, GC_ERR_ACCESS_DENIED},
                                                              {0x8007, GC_ERR_RESOURCE_IN_USE},
                                                              {0x800B, GC_ERR_TIMEOUT},
                                                              {0x8FFF, GC_ERR_ERROR}}};
    for (const auto& [status, code] : table)
        EXPECT_EQ(GvcpStatusToGenTL(status), code) << std::hex << status;
}

// What we put on the wire, read back by an independent dissector.
TEST(Gvcp, TsharkReadsTheCommandsWeBuild)
{
    if (access("/usr/bin/tshark", X_OK) != 0)
        GTEST_SKIP() << "tshark is not installed";
    // The template must be a writable array, because mkstemps puts the chosen name into it.
    char path[] = "/tmp/gvcp-XXXXXX.pcap";
    const int fd = mkstemps(path, 5);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        // Destroyed at the end of the block, before tshark reads the file.
        PcapWriter pcap(path);
        ASSERT_TRUE(pcap.ok());
        uint8_t out[kGvcpMaxDatagram];
        const uint32_t addresses[] = {0x0A00};
        // The request ids run from 0x0102 to 0x0105, so each line of output can be matched to its
        // command.
        pcap.Write(50000, kGvcpPort, out, BuildReadRegCmd(out, 0x0102, addresses, 1));
        pcap.Write(50000, kGvcpPort, out, BuildReadMemCmd(out, 0x0103, 0x10000, 512));
        tForceIpRequest request;
        request.SetMac(MacFromHalves(0x0200, 0x00123456));
        request.SetIpAddress(htonl(0x0ACD0505));
        // The setters take network order, and a value they refused would leave the field as it
        // was.
        request.SetSubnetMask(htonl(0xFFFFFF00));
        request.SetRequestId(0x0104);
        pcap.Write(50000, kGvcpPort, out, BuildForceIpCommand(out, request));
        pcap.Write(50000, kGvcpPort, out, BuildPacketResendCmd(out, 0x0105, 42, 3, 8, false));
    }
    // The columns cover all four kinds of command. Fields a packet does not have leave their
    // column empty, so a line shows just commas there.
    const std::string command = std::string("tshark -r ") + path +
                                " -T fields -E separator=, -e gvcp.cmd.command -e gvcp.cmd.req_id "
                                "-e gvcp.cmd.readreg.bootstrapregister -e gvcp.cmd.readmem.address "
                                "-e gvcp.cmd.readmem.count -e gvcp.cmd.forceip.ip "
                                "-e gvcp.cmd.forceip.macaddress -e gvcp.cmd.resend.blockid "
                                "-e gvcp.cmd.resend.lastpacketid 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> lines;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe))
        lines.emplace_back(line);
    pclose(pipe);
    unlink(path);
    // One line per packet in capture order. A missing line would make the indices below refer to
    // the wrong command.
    ASSERT_EQ(lines.size(), 4u);
    // Command and request id with their commas are 14 characters; the columns after them are
    // searched instead of being compared by position.
    EXPECT_EQ(lines[0].substr(0, 14), "0x0080,0x0102,") << lines[0];
    EXPECT_NE(lines[0].find("0x00000a00"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].substr(0, 14), "0x0084,0x0103,") << lines[1];
    EXPECT_NE(lines[1].find(",0x0200,"), std::string::npos) << lines[1];  // count 512
    EXPECT_NE(lines[2].find("10.205.5.5"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("02:00:00:12:34:56"), std::string::npos) << lines[2];
    // Block 42 is 0x2a and the last packet is 8. The two columns are neighbours, so one search
    // checks both.
    EXPECT_NE(lines[3].find("0x002a,0x000008"), std::string::npos) << lines[3];
}

}  // namespace
