/*
 * Plays a GigE camera for the tests out of two simulators: control_ answers and records GVCP
 * commands, and stream_ sends the image packets. The host sets the stream destination in the
 * registers of control_; SendFrame carries it over to stream_, sends a block with chosen packets
 * left out and then serves the resend requests found in the command record. That record also feeds
 * the waits and the count of privilege writes. While latched_ is set, stream_ keeps the channel it
 * was given earlier.
 */
#include "SimulatedCamera.h"

#include <gige/Gvcp.h>

#include <algorithm>

namespace gige::test {

namespace {

constexpr uint32_t kCcp = 0x0A00;
constexpr uint32_t kRegVersion = 0x0000;
constexpr uint32_t kRegMacHigh = 0x0008;
constexpr uint32_t kRegMacLow = 0x000C;

// A standard-form PACKETRESEND for the block: its packet range.
bool ResendRange(const GvcpSimulator::Received& c, uint16_t block, uint32_t* first, uint32_t* last)
{
    // The layout is an 8-byte header, the block at 10, the first packet at 12 and the last at 16,
    // hence at least 20 bytes; the size is tested before anything is read. Packet numbers take the
    // low 24 bits. On false the outputs stay untouched.
    if (c.header.command != kPacketResendCmd || c.bytes.size() < 20 || ReadBE16(c.bytes.data() + 10) != block)
        return false;
    *first = ReadBE32(c.bytes.data() + 12) & 0xFFFFFF;
    *last = ReadBE32(c.bytes.data() + 16) & 0xFFFFFF;
    return true;
}

} // namespace

SimulatedCamera::SimulatedCamera(uint32_t address) : control_(address, kGvcpPort), stream_(address)
{
    uint32_t sourcePort = 0;
    const uint32_t sourcePortAddress = kRegStreamSourcePort;
    // The source port is known to stream_ alone, so it is read here and published below in the
    // registers the host sees.
    stream_.ReadRegisters(&sourcePortAddress, &sourcePort, 1);
    const struct
    {
        uint32_t address, value;
    } registers[] = {
        {kRegVersion, 0x00010002},
        {kRegMacHigh, 0x024E},
        {kRegMacLow, 0x5A000001},
        {kRegCurrentIp, address},
        {kRegStreamPacketSize, GvspSimulator::kPacketSize},
        {kRegStreamSourcePort, sourcePort},
        {kRegTickFrequencyLow, 1000000000},
    };
    for (const auto& r : registers)
        control_.SetRegister(r.address, r.value);
}

bool SimulatedCamera::Start()
{
    return stream_.ok() && control_.Start();
}

bool SimulatedCamera::Streaming()
{
    // Both halves of the channel must be set; the port is the low 16 bits of its register.
    return control_.Register(kRegStreamDestination) != 0 &&
           (control_.Register(kRegStreamHostPort) & 0xFFFF) != 0;
}

void SimulatedCamera::LeftStreamingTo(uint32_t address, uint16_t port)
{
    // The channel goes into both simulators, as if an earlier host had left the camera streaming.
    // The latch then keeps SendFrame from overwriting it.
    const uint32_t channel[2] = {kRegStreamDestination, kRegStreamHostPort};
    const uint32_t values[2] = {address, port};
    for (size_t i = 0; i < 2; ++i)
        control_.SetRegister(channel[i], values[i]);
    stream_.WriteRegisters(channel, values, 2);
    latched_ = true;
}

void SimulatedCamera::DropController()
{
    // Only control_ is cleared here. stream_ keeps its old destination until the next SendFrame,
    // which copies the channel again because the latch is off.
    control_.SetPrivilege(0);
    control_.SetRegister(kRegStreamDestination, 0);
    control_.SetRegister(kRegStreamHostPort, 0);
    latched_ = false;
}

void SimulatedCamera::Refuse(Refusal refusal)
{
    if (refusal == Refusal::kNone) {
        control_.SetResponder(nullptr);
        return;
    }
    // The refusal is captured by value because the responder runs after this call has returned.
    control_.SetResponder([refusal](const GvcpSimulator::Received& c) -> std::vector<uint8_t> {
        const uint16_t command = c.header.command;
        const bool write = command == kWriteRegCmd || command == kWriteMemCmd;
        // Reads and other commands are refused only under kAllDenied.
        if (!write && refusal != Refusal::kAllDenied)
            return {};
        // A single byte cannot pass for an acknowledge, whose header alone takes 8 bytes.
        if (refusal == Refusal::kWritesUnanswered)
            return {0xFF};
        // The answer code is the command's plus one.
        return MakeAck(kStatusAccessDenied, uint16_t(command + 1), c.header.requestId, {0, 0, 0, 0});
    });
}

bool SimulatedCamera::WrittenWithin(uint32_t ms)
{
    // Only writes recorded after this count end the wait; one that arrived just before the call
    // does not.
    const size_t before = Writes();
    return control_.WaitFor([&](const std::vector<GvcpSimulator::Received>&) { return Writes() > before; },
                            ms);
}

void SimulatedCamera::Lock(uint32_t address)
{
    control_.SetResponder([address](const GvcpSimulator::Received& c) -> std::vector<uint8_t> {
        // 16 bytes are the header plus one address and value pair. Only that first pair is
        // compared, so a write of several registers is judged by its first address.
        if (c.header.command != kWriteRegCmd || c.bytes.size() < 16 || ReadBE32(c.bytes.data() + 8) != address)
            return {};
        return MakeAck(kStatusAccessDenied, kWriteRegAck, c.header.requestId, {0, 0, 0, 0});
    });
}

namespace {

size_t CountPrivilegeWrites(const std::vector<GvcpSimulator::Received>& commands)
{
    return size_t(std::count_if(commands.begin(), commands.end(), [](const GvcpSimulator::Received& c) {
        // The value written is not looked at, so giving up control counts as much as taking it.
        return c.header.command == kWriteRegCmd && c.bytes.size() >= 16 && ReadBE32(c.bytes.data() + 8) == kCcp;
    }));
}

} // namespace

size_t SimulatedCamera::PrivilegeWrites()
{
    return CountPrivilegeWrites(control_.Commands());
}

bool SimulatedCamera::PrivilegeWritesReach(size_t wanted, uint32_t ms)
{
    // The wanted number is a total over the whole record, not a count from this call on, so the
    // condition may hold at once.
    return control_.WaitFor(
        [&](const std::vector<GvcpSimulator::Received>& commands) { return CountPrivilegeWrites(commands) >= wanted; },
        ms);
}

size_t SimulatedCamera::SendFrame(uint16_t block, uint32_t width, uint32_t height,
                                  const std::vector<uint32_t>& lose, uint32_t ms)
{
    // The stream channel as the producer set it up, or as it was left.
    const uint32_t channel[2] = {kRegStreamDestination, kRegStreamHostPort};
    uint32_t values[2] = {};
    StreamChannel(&values[0], &values[1]);
    if (!latched_)
        stream_.WriteRegisters(channel, values, 2);
    // Taken before sending, since requests can arrive while packets are still going out. Older
    // requests for the same block number are left out.
    const size_t start = control_.Commands().size();
    stream_.SendFrame(block, width, height, lose);
    if (lose.empty())
        return 0;
    // Ends at the first request for this block. A timeout needs no handling of its own:
    // ServeResends then finds nothing and returns 0.
    control_.WaitFor(
        [&](const std::vector<GvcpSimulator::Received>& commands) {
            uint32_t first = 0, last = 0;
            for (size_t i = start; i < commands.size(); ++i)
                if (ResendRange(commands[i], block, &first, &last))
                    return true;
            return false;
        },
        ms);
    return ServeResends(block, start);
}

size_t SimulatedCamera::ServeResends(uint16_t block, size_t start)
{
    size_t served = 0;
    // Works on a copy, so requests that arrive during the loop are not served by this call.
    const std::vector<GvcpSimulator::Received> commands = control_.Commands();
    for (size_t i = start; i < commands.size(); ++i) {
        uint32_t first = 0, last = 0;
        if (ResendRange(commands[i], block, &first, &last)) {
            stream_.RequestResend(block, first, last);
            // Counts requests, not packets: one request for packets 3 to 5 adds 1.
            ++served;
        }
    }
    return served;
}

} // namespace gige::test
