// Discovery packets, batch splits, ACTION_CMD and the control channel's
// timing rules.
#include "gige/GvcpDiscovery.h"

#include "GenTL.h"
#include "PcapWriter.h"
#include "gige/GvcpTiming.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace gige;

namespace {

// Collects the chunks BatchChunk proposes until the whole transfer is covered. The guard ends the
// loop after 100 rounds, so a chunk of 0 fails the comparison instead of hanging the test.
std::vector<uint32_t> Split(uint16_t command, uint64_t total)
{
    std::vector<uint32_t> chunks;
    for (int guard = 0; total > 0 && guard < 100; ++guard) {
        const uint32_t n = BatchChunk(command, total);
        chunks.push_back(n);
        // A memory chunk may be larger than the rest, and a plain subtraction would wrap the
        // unsigned total.
        total -= n < total ? n : total;
    }
    return chunks;
}

// Builds a register answer whose length field matches its values. Tests that need a mismatch
// change the bytes or the passed size afterwards.
std::vector<uint8_t> ReadRegAck(uint16_t status, uint16_t ackId, const std::vector<uint32_t>& values)
{
    std::vector<uint8_t> out(kGvcpHeaderSize + 4 * values.size());
    tGvcpAckHeader header;
    header.status = status;
    header.answer = kReadRegAck;
    header.length = uint16_t(4 * values.size());
    header.ackId = ackId;
    WriteAckHeader(out.data(), header);
    for (size_t i = 0; i < values.size(); ++i)
        WriteBE32(out.data() + kGvcpHeaderSize + 4 * i, values[i]);
    return out;
}

TEST(GvcpDiscovery, BatchesSplitIntoFullCommands)
{
    // 135 addresses of 4 bytes fill the 540 payload bytes of a command. A register write needs 8
    // bytes for each address and value pair, which gives 67.
    EXPECT_EQ(Split(kReadRegCmd, 200), (std::vector<uint32_t>{135, 65}));
    EXPECT_EQ(Split(kWriteRegCmd, 100), (std::vector<uint32_t>{67, 33}));
    EXPECT_EQ(Split(kReadMemCmd, 1000), (std::vector<uint32_t>{512, 488}));
    // Six bytes become one chunk of 8, as memory is transferred in whole words.
    EXPECT_EQ(Split(kWriteMemCmd, 6), (std::vector<uint32_t>{8}));
}

TEST(GvcpDiscovery, ProbeAcknowledgesHaveTheProbesExactSize)
{
    uint8_t out[kGvcpMaxDatagram];
    // Eight header bytes plus three addresses make 20; without the pending time-out there are two,
    // and 16 bytes.
    ASSERT_EQ(BuildProbeCmd(out, 9, true), 20u);
    ASSERT_EQ(BuildProbeCmd(out, 9, false), 16u);
    // The second address starts at 8 + 4. ParseProbeAck takes the privilege from the same place in
    // the answer, so the two orders must agree.
    EXPECT_EQ(ReadBE32(out + 12), kRegControlPrivilege);

    // The error status with two values is what remains when the third register is refused. With
    // three values the same status contradicts itself and is turned down.
    struct Case
    {
        const char* what;
        std::vector<uint8_t> datagram;
        bool accepted;
        bool pending;
    } cases[] = {
        {"two values", ReadRegAck(0, 1, {0x00123456, 2}), true, false},
        {"three values", ReadRegAck(0, 1, {0x00123456, 0, 800}), true, true},
        {"invalid address, two values", ReadRegAck(kStatusInvalidAddress, 1, {0x00123456, 0}), true, false},
        {"invalid address, three values", ReadRegAck(kStatusInvalidAddress, 1, {0x00123456, 0, 0}), false,
         false},
        {"one value", ReadRegAck(0, 1, {0x00123456}), false, false},
        {"four values", ReadRegAck(0, 1, {1, 2, 3, 4}), false, false},
        {"busy", ReadRegAck(kStatusBusy, 1, {1, 2}), false, false},
    };
    // The answers carry id 1 although the probe was built with 9: ParseProbeAck does not compare
    // ids and leaves that to its caller through the header.
    for (const Case& c : cases) {
        tGvcpAckHeader header;
        tProbeAnswer answer;
        EXPECT_EQ(ParseProbeAck(c.datagram.data(), c.datagram.size(), header, answer), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(answer.macLow, 0x00123456u) << c.what;
            EXPECT_EQ(answer.hasPendingTimeout, c.pending) << c.what;
        }
    }
    // A length field that claims more or less than arrived is refused, and
    // stale bytes behind a short datagram are never read.
    auto datagram = ReadRegAck(0, 1, {0x00123456, 0, 800});
    tGvcpAckHeader header;
    tProbeAnswer answer;
    // The field still says 12 while only 8 payload bytes are passed, so 12 + 8 does not equal 16.
    EXPECT_FALSE(ParseProbeAck(datagram.data(), datagram.size() - 4, header, answer));
    // Offset 4 is the length field. It now says 8, which alone would be a valid two-value answer,
    // but 20 bytes arrived instead of 16.
    WriteBE16(datagram.data() + 4, 8);
    EXPECT_FALSE(ParseProbeAck(datagram.data(), datagram.size(), header, answer));
}

// The fallback asks for the privilege alone, so its answer must be exactly 12 bytes with a success
// status; unlike the longer probe it tolerates no error status.
TEST(GvcpDiscovery, SingleRegisterProbeForDevicesWithoutConcatenation)
{
    uint8_t out[kGvcpMaxDatagram];
    ASSERT_EQ(BuildSingleProbeCmd(out, 7), 12u);
    EXPECT_EQ(ReadBE16(out + 4), 4);
    EXPECT_EQ(ReadBE32(out + 8), kRegControlPrivilege);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> datagram;
        // Kept apart from the vector's size so that a complete datagram can be presented as if
        // only its first bytes had arrived.
        size_t received;
        bool accepted;
    };
    const auto one = ReadRegAck(0, 7, {2});
    const Case cases[] = {
        {"one value", one, one.size(), true},
        {"two values", ReadRegAck(0, 7, {2, 0}), 16, false},
        {"no value", ReadRegAck(0, 7, {}), 8, false},
        {"error status", ReadRegAck(kStatusInvalidAddress, 7, {2}), 12, false},
        {"shorter than its length field", one, 10, false},
    };
    for (const Case& c : cases) {
        tGvcpAckHeader header;
        uint32_t value = 0;
        EXPECT_EQ(ParseSingleValueAck(c.datagram.data(), c.received, header, value), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(value, 2u);
            EXPECT_EQ(header.ackId, 7);
        }
    }
}

TEST(GvcpDiscovery, AddressLookupReadsTheBootstrapAsADiscoveryAnswer)
{
    uint8_t out[kGvcpMaxDatagram];
    // 54 registers of 4 bytes plus the header, 216 + 8.
    ASSERT_EQ(BuildAddressLookupCmd(out, 3), 224u);
    EXPECT_EQ(ReadBE32(out + 8), kRegControlPrivilege);
    // Index 53 is the last word of the last slot: 0x00D8 + 4 x 7 = 0x00F4.
    EXPECT_EQ(ReadBE32(out + 8 + 4 * 53), 0x00F4u);

    // The indices follow the lookup order and not the register addresses: 0 is the privilege, and
    // register 0x0000 comes at 1. Index 7 is 0x0024 because the table jumps there from 0x0014.
    std::vector<uint32_t> values(kAddressLookupRegisters, 0);
    values[0] = 1;           // privilege
    values[1] = 0x00020001;  // version 2.1
    values[3] = 0x0200;      // MAC high
    values[4] = 0x00123456;  // MAC low
    values[7] = 0x0ACD0502;  // current IP
    values[10] = 0x4D616B65; // "Make" at the manufacturer name
    const auto ack = ReadRegAck(0, 3, values);
    uint32_t privilege = 0;
    tDiscoveryAck device;
    ASSERT_TRUE(ParseAddressLookupAck(ack.data(), ack.size(), privilege, device));
    EXPECT_EQ(privilege, 1u);
    EXPECT_EQ(device.specMajor, 2);
    EXPECT_EQ(device.macHigh, 0x0200);
    EXPECT_EQ(device.macLow, 0x00123456u);
    EXPECT_EQ(device.ipAddress, 0x0ACD0502u);
    EXPECT_EQ(std::string(device.manufacturer, 4), "Make");

    // 53 values under a matching length field form a consistent answer, but not to this request,
    // so the count alone must cause the refusal.
    values.pop_back();
    const auto shortAck = ReadRegAck(0, 3, values);
    EXPECT_FALSE(ParseAddressLookupAck(shortAck.data(), shortAck.size(), privilege, device));
    // Here the count is right and one byte is missing from the end.
    EXPECT_FALSE(ParseAddressLookupAck(ack.data(), ack.size() - 1, privilege, device));
}

// One register per command reads the same registers in the same order, and
// the values read so land as the 54-value answer's do.
TEST(GvcpDiscovery, AddressLookupOneRegisterPerCommand)
{
    uint8_t all[kGvcpMaxDatagram];
    BuildAddressLookupCmd(all, 3);
    for (size_t i = 0; i < kAddressLookupRegisters; ++i) {
        uint8_t one[kGvcpMaxDatagram];
        // The request id 9 differs from the 3 of the full command, so the check at offset 6 shows
        // that the caller's id is used.
        ASSERT_EQ(BuildAddressLookupRegisterCmd(one, 9, i), 12u) << i;
        EXPECT_EQ(ReadBE16(one + 6), 9);
        EXPECT_EQ(ReadBE32(one + 8), ReadBE32(all + 8 + 4 * i)) << i;
    }
    uint8_t out[kGvcpMaxDatagram];
    // Valid indices end at 53, and a size of 0 says that no command was built.
    EXPECT_EQ(BuildAddressLookupRegisterCmd(out, 9, kAddressLookupRegisters), 0u);

    std::vector<uint32_t> values(kAddressLookupRegisters);
    // Gives every word a value of its own, from 0x01010101 to 0x36363636, so a word that lands in
    // the wrong field shows up as a difference.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = uint32_t(0x01010101 * (i + 1));
    const auto ack = ReadRegAck(0, 3, values);
    uint32_t privilege = 0, fromValues = 0;
    tDiscoveryAck device, deviceFromValues;
    ASSERT_TRUE(ParseAddressLookupAck(ack.data(), ack.size(), privilege, device));
    // The payload behind the header has the same layout as values gathered one register at a time,
    // 54 big-endian words.
    ASSERT_TRUE(ParseAddressLookupValues(ack.data() + kGvcpHeaderSize, fromValues, deviceFromValues));
    EXPECT_EQ(fromValues, privilege);
    EXPECT_EQ(deviceFromValues.macHigh, device.macHigh);
    EXPECT_EQ(deviceFromValues.macLow, device.macLow);
    EXPECT_EQ(deviceFromValues.ipAddress, device.ipAddress);
    EXPECT_EQ(deviceFromValues.gateway, device.gateway);
    // The explicit lengths compare the whole fields; these bytes contain no terminator to stop at.
    EXPECT_EQ(std::string(deviceFromValues.manufacturer, 32), std::string(device.manufacturer, 32));
    EXPECT_EQ(std::string(deviceFromValues.userDefinedName, 16), std::string(device.userDefinedName, 16));
}

TEST(GvcpDiscovery, ActionCommandWireImages)
{
    uint8_t out[kGvcpMaxDatagram];
    ASSERT_EQ(BuildActionCmd(out, 0x11223344, 0x55667788, 0xFF, false, 0), 20u);
    // Key, flags, command 0x0100, length 12 and request id 1, followed by the three action words
    // in big-endian order.
    const uint8_t plain[] = {0x42, 0x00, 0x01, 0x00, 0x00, 0x0C, 0x00, 0x01, 0x11, 0x22,
                             0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x00, 0x00, 0x00, 0xFF};
    EXPECT_EQ(0, std::memcmp(out, plain, sizeof(plain)));
    // The two halves of the time differ, so swapping them would be noticed: 0x0A must come first,
    // at 8 + 12, and 0x0B after it.
    ASSERT_EQ(BuildActionCmd(out, 1, 2, 3, true, 0x0000000A0000000Bull), 28u);
    EXPECT_EQ(out[1], 0x80);
    EXPECT_EQ(ReadBE16(out + 4), 20);
    EXPECT_EQ(ReadBE32(out + 20), 0x0Au);
    EXPECT_EQ(ReadBE32(out + 24), 0x0Bu);

    // The byte checks above have already run by now, so a machine without tshark loses just the
    // cross-check.
    if (access("/usr/bin/tshark", X_OK) != 0)
        GTEST_SKIP() << "tshark is not installed";
    char path[] = "/tmp/gvcp-action-XXXXXX.pcap";
    // The 5 is the length of ".pcap", which mkstemps must leave in place behind the replaced
    // characters. The descriptor is closed because PcapWriter takes the path.
    const int fd = mkstemps(path, 5);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        // The inner block ends the writer's lifetime before tshark opens the capture.
        PcapWriter pcap(path);
        ASSERT_TRUE(pcap.ok());
        // The command is built while the arguments are evaluated, so out is filled before Write
        // runs, whatever the order of the arguments.
        pcap.Write(50000, kGvcpPort, out, BuildActionCmd(out, 0x11223344, 0x55667788, 0xFF, false, 0));
        pcap.Write(50000, kGvcpPort, out, BuildActionCmd(out, 1, 2, 3, true, 1000));
    }
    // One line is printed per packet, with the columns in the order of the -e options. Error
    // output is discarded, as it is no part of the comparison.
    const std::string command = std::string("tshark -r ") + path +
                                " -T fields -E separator=, -e gvcp.cmd.command -e gvcp.cmd.action.devicekey "
                                "-e gvcp.cmd.action.groupkey -e gvcp.cmd.action.groupmask "
                                "-e gvcp.cmd.action.time 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> lines;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe))
        lines.emplace_back(line);
    pclose(pipe);
    unlink(path);
    ASSERT_EQ(lines.size(), 2u);
    // The four columns with their commas are exactly 40 characters; the time column after them is
    // not compared for the unscheduled command.
    EXPECT_EQ(lines[0].substr(0, 40), "0x0100,0x11223344,0x55667788,0x000000ff,") << lines[0];
    // 0x3e8 is the 1000 passed as scheduled time.
    EXPECT_NE(lines[1].find(",0x00000000000003e8"), std::string::npos) << lines[1];
}

TEST(GvcpTiming, CommandTimeoutAndRetriesAreRangeChecked)
{
    tGvcpTimings t;
    // The pairs sit on and just beyond the limits, 100 to 10000 for the time-out and 1 to 9 for
    // the retries. The last one would overflow a 32-bit product if it were accepted.
    struct Case
    {
        uint32_t timeout, retries;
        bool ok;
    } cases[] = {{99, 5, false},
                 {100, 5, true},
                 {10000, 9, true},
                 {10001, 5, false},
                 {250, 0, false},
                 {250, 10, false},
                 {0xFFFFFFFF, 0xFFFFFFFF, false}};
    for (const Case& c : cases) {
        // A fresh object for each pair keeps an accepted value from influencing the next case.
        tGvcpTimings x;
        EXPECT_EQ(x.SetCommandTimeout(c.timeout) == 0 && x.SetCommandRetries(c.retries) == 0, c.ok)
            << c.timeout << " " << c.retries;
    }
    tGvcpTimings refused;
    EXPECT_EQ(refused.SetCommandTimeout(0xFFFFFFFF), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(refused.SetCommandRetries(0), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(refused.commandTimeout, 250u);
    EXPECT_EQ(refused.commandRetries, 5u);
    // The largest values still leave a positive interval.
    ASSERT_EQ(t.SetCommandTimeout(10000), 0);
    // 10000 x 9 + 500 raises the heartbeat time-out to 90500. Taking off the margin of 90300
    // leaves 200 for the interval.
    ASSERT_EQ(t.SetCommandRetries(9), 0);
    EXPECT_EQ(t.heartbeatTimeout, 90500u);
    EXPECT_EQ(t.heartbeatInterval, kMinHeartbeatInterval);
    // A heartbeat time-out shorter than the retries leaves the least interval.
    ASSERT_EQ(t.SetHeartbeatTimeout(500), 0);
    EXPECT_EQ(t.heartbeatInterval, kMinHeartbeatInterval);
    // 5000 is within the accepted range, so the call succeeds, but the 500 ms time-out has no room
    // for it and the least interval is stored.
    ASSERT_EQ(t.SetHeartbeatInterval(5000), 0);
    EXPECT_EQ(t.heartbeatInterval, kMinHeartbeatInterval);
    EXPECT_EQ(t.SetHeartbeatInterval(199), GC_ERR_INVALID_PARAMETER);

    tGvcpTimings d; // defaults: 8000 - 300 - 5 x 250 leaves 6450
    ASSERT_EQ(d.SetHeartbeatInterval(7000), 0);
    EXPECT_EQ(d.heartbeatInterval, 6450u);
    ASSERT_EQ(d.SetCommandTimeout(1000), 0); // 5500 + 300 > 8000 - ... : 8000 - 5300 = 2700
    EXPECT_EQ(d.heartbeatTimeout, 8000u);
    EXPECT_EQ(d.heartbeatInterval, 2700u);
}

} // namespace
