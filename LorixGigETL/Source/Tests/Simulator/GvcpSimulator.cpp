/*
 * Simulates the control port of a GigE Vision camera, in a network namespace if one is named:
 * register and memory access, discovery, Force IP and IP configuration. Launch starts a thread and
 * waits until Run has opened the socket and reported in ready_. Run records each command, offers
 * it to the responder and, if that returns nothing, hands it to AnswerForceIp, AnswerIpConfig or
 * Answer; the first two send their own replies, while the last returns one for Run to send. The
 * mutex guards the registers, memory and records shared with the test's threads.
 */
#include "GvcpSimulator.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gige::test {

namespace {

// A text as the big-endian words of its bootstrap registers.
void WriteText(std::map<uint32_t, uint32_t>& registers, uint32_t first, uint32_t size,
               const std::string& text)
{
    // Each register takes four characters, the first in its top byte. "SIM0001" in 16 bytes
    // becomes 0x53494D30, 0x30303100 and two zero registers. Longer text is cut at size, and text
    // that fills the field has no terminator.
    for (uint32_t at = 0; at < size; at += 4) {
        uint8_t bytes[4] = {};
        for (uint32_t i = 0; i < 4; ++i)
            bytes[i] = at + i < text.size() ? uint8_t(text[at + i]) : 0;
        registers[first + at] = ReadBE32(bytes);
    }
}

// The reverse of WriteText. It writes whole registers, so size must be a multiple of four and not
// zero. The last byte is forced to zero, which shortens a name of 32 characters to 31.
void ReadText(std::map<uint32_t, uint32_t>& registers, uint32_t first, char* out, uint32_t size)
{
    for (uint32_t at = 0; at < size; at += 4)
        WriteBE32(reinterpret_cast<uint8_t*>(out) + at, registers[first + at]);
    out[size - 1] = 0;
}

} // namespace

GvcpSimulator::GvcpSimulator(uint32_t address, uint16_t port) : port_(port), address_(address) {}

GvcpSimulator::~GvcpSimulator()
{
    Stop();
}

sockaddr_in GvcpSimulator::Address() const
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address_);
    a.sin_port = htons(port_);
    return a;
}

// Uses the address and port as they stand. If no namespace was set by the other Start, the new
// thread inherits that of the caller.
bool GvcpSimulator::Start()
{
    return Launch();
}

bool GvcpSimulator::Start(const std::string& netns, const Config& config)
{
    {
        // The lock ends before Launch, which joins any earlier thread; that thread may need the
        // mutex to finish its round.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        config_ = config;
        netns_ = netns;
        // Binding to address 0 takes datagrams for every address of the namespace and broadcasts
        // too, which a socket bound to one address would miss. The camera's own address is kept in
        // register 0x0024 instead.
        address_ = 0;
        port_ = kGvcpPort;
        registers_[0x0000] = 0x00020000; // GigE Vision 2.0
        registers_[0x0008] = config.macHigh;
        registers_[0x000C] = config.macLow;
        registers_[0x0024] = config.ip;
        registers_[0x0034] = 0xFFFFFF00;
        registers_[0x0958] = config.pendingTimeoutMs;
        registers_[0x0A00] = config.privilege;
        registers_[0x0934] = config.gvcpCapability;
        concatenation_ = (config.gvcpCapability & kCapConcatenation) != 0;
        registers_[0x0938] = 3000;
        WriteText(registers_, 0x0048, 32, config.maker);
        WriteText(registers_, 0x0068, 32, config.model);
        WriteText(registers_, 0x00D8, 16, "SIM0001");
    }
    return Launch();
}

bool GvcpSimulator::Launch()
{
    // An earlier run is ended first, and both flags are reset before the new thread exists: a
    // stop_ still set would end Run at once, and an old ready_ would pass for the new result.
    Stop();
    stop_ = false;
    ready_ = 0;
    thread_ = std::thread([this] { Run(); });
    // ready_ turns 1 when the socket is bound and -1 when that failed. 500 rounds of 10 ms bound
    // the wait to about 5 s; a timeout counts as failure and joins the thread.
    for (int i = 0; i < 500 && ready_ == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ready_ != 1) {
        Stop();
        return false;
    }
    return true;
}

void GvcpSimulator::Stop()
{
    // Only signals and joins, since Run closes the socket itself. Run notices stop_ after a poll
    // of at most 20 ms, or once the command in hand is dealt with. Another call finds no thread to
    // join.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

bool GvcpSimulator::OpenSocket()
{
    // This must run on the simulator's own thread: setns moves just the calling thread, so the
    // test's threads stay in their namespace. The socket belongs to the namespace it is made in,
    // and the descriptor of the namespace is not needed once it is entered.
    if (!netns_.empty()) {
        const int ns = ::open(("/var/run/netns/" + netns_).c_str(), O_RDONLY | O_CLOEXEC);
        const bool entered = ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
        if (ns >= 0)
            ::close(ns);
        if (!entered)
            return false;
    }
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return false;
    // Without SO_BROADCAST the system refuses to send to the broadcast address.
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Lets the Force IP answer leave from port 3956 of another address too; a
    // port the system chooses must stay this socket's alone.
    if (port_ != 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local = Address();
    socklen_t length = sizeof local;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    // Replaces port 0 by the port the system chose. A later Start() without arguments then asks
    // for that same port.
    port_ = ntohs(local.sin_port);
    return true;
}

void GvcpSimulator::SetRegister(uint32_t address, uint32_t value)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    registers_[address] = value;
}

uint32_t GvcpSimulator::Register(uint32_t address)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = registers_.find(address);
    return it == registers_.end() ? 0 : it->second;
}

void GvcpSimulator::SetMemory(uint32_t base, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    memoryBase_ = base;
    memory_ = std::move(bytes);
}

std::vector<uint8_t> GvcpSimulator::Memory()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return memory_;
}

void GvcpSimulator::SetPending(uint16_t ms, uint32_t delayMs)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    pendingMs_ = ms;
    pendingDelayMs_ = delayMs;
}

void GvcpSimulator::SetResponder(Responder responder)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    responder_ = std::move(responder);
}

std::vector<GvcpSimulator::Received> GvcpSimulator::Commands()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return commands_;
}

size_t GvcpSimulator::CountOf(uint16_t command)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    size_t n = 0;
    for (const Received& r : commands_)
        n += r.header.command == command;
    return n;
}

// Whole datagrams, header included, in the order they arrived.
std::vector<std::vector<uint8_t>> GvcpSimulator::Datagrams(uint16_t command)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<std::vector<uint8_t>> out;
    for (const Received& r : commands_)
        if (r.header.command == command)
            out.push_back(r.bytes);
    return out;
}

std::vector<tGvcpAckHeader> GvcpSimulator::Acks()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return acks_;
}

bool GvcpSimulator::WaitFor(const std::function<bool(const std::vector<Received>&)>& done, uint32_t ms)
{
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done(commands_); });
}

// Waits until every datagram that has arrived is recorded: none is queued in the socket, where
// FIONREAD gives the size of the next one, and none is between the socket and the records, which
// taking_ marks. The answers may still be on their way.
bool GvcpSimulator::WaitCaughtUp(uint32_t ms)
{
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        int waiting = 0;
        return !taking_ && ::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting == 0;
    });
}

void GvcpSimulator::SendTo(const sockaddr_in& to, const uint8_t* data, size_t size)
{
    (void)::sendto(fd_, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void GvcpSimulator::Run()
{
    if (!OpenSocket()) {
        // Ends the wait in Launch at once instead of letting it time out.
        ready_ = -1;
        return;
    }
    ready_ = 1;
    uint8_t buffer[2048];
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        Received r;
        socklen_t length = sizeof r.from;
        {
            // Set before the datagram leaves the socket's queue, so that WaitCaughtUp sees it
            // either queued or as taking_. Set after recvfrom, it would leave a moment in which
            // neither shows it.
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            taking_ = true;
        }
        const ssize_t n =
            ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&r.from), &length);
        // The header size is cast to a signed type so that a failed recvfrom, with n at -1, counts
        // as too short; compared unsigned, it would pass as a huge size.
        const bool command = n >= ssize_t(kGvcpHeaderSize) && ReadCmdHeader(buffer, size_t(n), r.header);
        if (!command) {
            tGvcpAckHeader ack;
            {
                std::lock_guard<std::recursive_mutex> lock(mutex_);
                if (n >= ssize_t(kGvcpHeaderSize) && ReadAckHeader(buffer, size_t(n), ack))
                    acks_.push_back(ack);
                // Cleared under the same lock that adds the record, so whoever sees the simulator
                // caught up also finds the acknowledge.
                taking_ = false;
            }
            changed_.notify_all();
            continue;
        }
        r.bytes.assign(buffer, buffer + n);
        Responder responder;
        uint16_t pendingMs = 0;
        uint32_t delayMs = 0;
        {
            // The record and the end of taking_ appear together. The settings are copied, so the
            // responder and the delay below run without the lock and tests can go on using the
            // getters.
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            taking_ = false;
            commands_.push_back(r);
            responder = responder_;
            pendingMs = pendingMs_;
            delayMs = pendingDelayMs_;
        }
        changed_.notify_all();
        if (silent_ || !(r.header.flags & kFlagAckRequired))
            continue;
        // The responder sees every command first.
        std::vector<uint8_t> answer = responder ? responder(r) : std::vector<uint8_t>{};
        // A single byte 0xFF from the responder means no answer at all; an empty vector means the
        // default handling below.
        if (answer.size() == 1 && answer[0] == 0xFF)
            continue;
        if (answer.empty()) {
            // These commands send their own replies, by unicast or broadcast, and so pass by the
            // PENDING_ACK below.
            if (r.header.command == kForceIpCmd) {
                AnswerForceIp(r);
                continue;
            }
            if (r.header.command == kReadIpConfigCmd || r.header.command == kWriteIpConfigCmd) {
                AnswerIpConfig(r);
                continue;
            }
            // In a namespace without unicast reach, register and memory commands are recorded but
            // get no default answer, while discovery still does. Force IP and IP configuration
            // were dealt with above.
            if (!netns_.empty() && !config_.unicastReachable && r.header.command != kDiscoveryCmd)
                continue;
            answer = Answer(r);
            // The discovery answer is broadcast only if the configuration wants it and the command
            // carries the flag that permits it. Otherwise it goes straight back to the sender.
            if (r.header.command == kDiscoveryCmd && config_.broadcastDiscoveryAck &&
                (r.header.flags & kFlagDiscoveryBroadcastAck)) {
                Broadcast(ntohs(r.from.sin_port), answer.data(), answer.size());
                continue;
            }
        }
        // The real answer is built before the delay, so it shows the registers as they were when
        // the command was handled. The thread sleeps here, and later commands queue in the socket
        // until it is done.
        if (pendingMs != 0 && r.header.command != kDiscoveryCmd) {
            uint8_t pending[12];
            tGvcpAckHeader h;
            h.answer = kPendingAck;
            h.length = 4;
            h.ackId = r.header.requestId;
            WriteAckHeader(pending, h);
            WriteBE16(pending + 8, 0);
            WriteBE16(pending + 10, pendingMs);
            SendTo(r.from, pending, sizeof pending);
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        }
        SendTo(r.from, answer.data(), answer.size());
        changed_.notify_all();
    }
    ::close(fd_);
    fd_ = -1;
}

std::vector<uint8_t> GvcpSimulator::DiscoveryAnswer(uint16_t requestId)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    tDiscoveryAck d;
    d.specMajor = 2;
    // The register holds the two upper bytes of the MAC address in its low half. Everything here
    // is read at each discovery, so a register set by a test or a WRITEREG shows in the next
    // answer.
    d.macHigh = uint16_t(registers_[0x0008]);
    d.macLow = registers_[0x000C];
    d.ipAddress = registers_[0x0024];
    d.subnetMask = registers_[0x0034];
    ReadText(registers_, 0x0048, d.manufacturer, sizeof d.manufacturer);
    ReadText(registers_, 0x0068, d.model, sizeof d.model);
    ReadText(registers_, 0x00D8, d.serialNumber, sizeof d.serialNumber);
    // The user-defined name as READMEM serves it (it need not be terminated).
    constexpr uint32_t kUserDefinedName = 0x00E8;
    // Copied only when the memory block covers the whole field; otherwise the name keeps the
    // default of the structure.
    if (kUserDefinedName >= memoryBase_ &&
        uint64_t(kUserDefinedName) + sizeof d.userDefinedName <= uint64_t(memoryBase_) + memory_.size())
        std::memcpy(d.userDefinedName, memory_.data() + (kUserDefinedName - memoryBase_),
                    sizeof d.userDefinedName);
    // The buffer starts at the largest datagram and is then cut to the size that BuildDiscoveryAck
    // returns.
    std::vector<uint8_t> out(kGvcpMaxDatagram);
    out.resize(BuildDiscoveryAck(out.data(), requestId, d));
    return out;
}

// Sends the acknowledge alone and leaves the address registers untouched. The new address is read
// at payload offset 20; a command too short to hold it gives 0, and the answer then leaves from
// the usual socket.
void GvcpSimulator::AnswerForceIp(const Received& command)
{
    if (config_.forceIp == ForceIpAnswer::kNone)
        return;
    uint8_t out[kGvcpHeaderSize];
    tGvcpAckHeader ack;
    ack.answer = kForceIpAck;
    ack.ackId = command.header.requestId;
    WriteAckHeader(out, ack);
    // A camera answers from its new address, when the test gave the namespace that address.
    const uint32_t forced = command.bytes.size() >= kGvcpHeaderSize + kForceIpPayloadSize
                                ? ReadBE32(command.bytes.data() + kGvcpHeaderSize + 20)
                                : 0;
    if (config_.forceIp == ForceIpAnswer::kUnicast) {
        // SendFrom fails when the namespace does not have the forced address, as bind then refuses
        // it. The usual socket takes over, so the host gets its answer either way.
        if (forced == 0 || !SendFrom(forced, command.from, out, sizeof out))
            SendTo(command.from, out, sizeof out);
        return;
    }
    // Broadcast from an address outside the host's subnet.
    if (forced == 0 || !SendFrom(forced, BroadcastTo(ntohs(command.from.sin_port)), out, sizeof out))
        Broadcast(ntohs(command.from.sin_port), out, sizeof out);
}

sockaddr_in GvcpSimulator::BroadcastTo(uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    return to;
}

bool GvcpSimulator::SendFrom(uint32_t address, const sockaddr_in& to, const uint8_t* data, size_t size)
{
    // A second socket gives the datagram another source address but still the GVCP port. The main
    // socket may hold that port on all addresses, hence SO_REUSEADDR on both. True only if the
    // whole datagram was handed to the system.
    const int other = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (other < 0)
        return false;
    const int on = 1;
    ::setsockopt(other, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kGvcpPort);
    local.sin_addr.s_addr = htonl(address);
    const bool sent = ::bind(other, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                      ::sendto(other, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
                          ssize_t(size);
    ::close(other);
    return sent;
}

void GvcpSimulator::Broadcast(uint16_t port, const uint8_t* data, size_t size)
{
    // Address 0 means that none is configured, and the broadcast leaves from the main socket.
    if (config_.otherSubnetAddress == 0)
        SendTo(BroadcastTo(port), data, size);
    else
        SendFrom(config_.otherSubnetAddress, BroadcastTo(port), data, size);
}

void GvcpSimulator::AnswerIpConfig(const Received& command)
{
    // The block mirrors these registers from offset 8 on, big-endian.
    static constexpr uint32_t kMirrored[] = {0x0010, 0x0014, 0x0024, 0x0034, 0x0044, 0x064C, 0x065C, 0x066C};
    const uint8_t* payload = command.bytes.data() + kGvcpHeaderSize;
    // A block of the wrong size is dropped without an answer, which also keeps the reads below
    // inside the datagram.
    if (command.bytes.size() != kGvcpHeaderSize + kIpConfigBlockSize)
        return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The block names its target by MAC address, because such commands can be broadcast and reach
    // several devices. Only the one meant may answer.
    if (ReadBE16(payload + 2) != uint16_t(registers_[0x0008]) || ReadBE32(payload + 4) != registers_[0x000C])
        return; // another device's
    tIpConfigBlock block;
    const bool write = command.header.command == kWriteIpConfigCmd;
    for (size_t i = 0; i < 8; ++i) {
        // A write takes entries 1, 5, 6 and 7, that is registers 0x0014, 0x064C, 0x065C and
        // 0x066C. Entry 5, for example, comes from payload offset 8 + 4 * 5 = 28. A read goes
        // through all eight and changes none.
        if (write && i != 1 && i < 5)
            continue; // only the IP configuration and the persistent values are written
        if (write)
            registers_[kMirrored[i]] = ReadBE32(payload + 8 + 4 * i);
        WriteBE32(block.bytes + 8 + 4 * i, registers_[kMirrored[i]]);
    }
    uint8_t out[kGvcpMaxDatagram];
    tGvcpAckHeader ack;
    ack.answer = uint16_t(command.header.command + 1);
    ack.ackId = command.header.requestId;
    // A write is acknowledged with the header alone. The block is still copied into the buffer
    // below, but the size sent leaves it out.
    ack.length = write ? 0 : uint16_t(kIpConfigBlockSize);
    WriteAckHeader(out, ack);
    WriteBE16(block.bytes + 2, uint16_t(registers_[0x0008]));
    WriteBE32(block.bytes + 4, registers_[0x000C]);
    std::memcpy(out + kGvcpHeaderSize, block.bytes, kIpConfigBlockSize);
    const size_t size = kGvcpHeaderSize + ack.length;
    // A host without a unicast path to the camera gets the answer as a broadcast to the port it
    // sent from.
    if (config_.unicastReachable)
        SendTo(command.from, out, size);
    else
        Broadcast(ntohs(command.from.sin_port), out, size);
}

std::vector<uint8_t> GvcpSimulator::Answer(const Received& command)
{
    if (command.header.command == kDiscoveryCmd)
        return DiscoveryAnswer(command.header.requestId);
    const uint8_t* payload = command.bytes.data() + kGvcpHeaderSize;
    // The smaller of the length claimed and the bytes received, so a cut datagram is not read past
    // its end: if 8 are claimed and 4 came, one register is read. Run lets through only commands
    // with a full header, so the subtraction cannot wrap.
    const size_t length = std::min<size_t>(command.header.length, command.bytes.size() - kGvcpHeaderSize);
    std::vector<uint8_t> out(kGvcpHeaderSize);
    tGvcpAckHeader h;
    h.ackId = command.header.requestId;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    switch (command.header.command) {
    case kReadRegCmd:
        h.answer = kReadRegAck;
        // Without concatenation just the first address is answered. A payload of 12 bytes gives
        // three values with it and one without.
        for (size_t i = 0; i + 4 <= length && (i == 0 || Concatenates()); i += 4) {
            const uint32_t a = ReadBE32(payload + i);
            out.resize(out.size() + 4);
            WriteBE32(out.data() + out.size() - 4, registers_[a]);
        }
        break;
    case kWriteRegCmd:
        h.answer = kWriteRegAck;
        for (size_t i = 0; i + 8 <= length && (i == 0 || Concatenates()); i += 8)
            registers_[ReadBE32(payload + i)] = ReadBE32(payload + i + 4);
        out.resize(12, 0);
        // Reports how many registers were written: 24 bytes are three pairs, so 3 with
        // concatenation and 1 without.
        WriteBE16(out.data() + 10, uint16_t(Concatenates() ? length / 8 : 1));
        break;
    case kReadMemCmd: {
        h.answer = kReadMemAck;
        const uint32_t a = length >= 8 ? ReadBE32(payload) : 0;
        const uint16_t count = length >= 8 ? ReadBE16(payload + 6) : 0;
        // A command too short for an address and a count is refused like one outside the block.
        // The sums are made in 64 bits so that an address near 0xFFFFFFFF cannot wrap back into
        // range.
        if (length < 8 || a < memoryBase_ || uint64_t(a) + count > uint64_t(memoryBase_) + memory_.size()) {
            h.status = kStatusInvalidAddress;
            out.resize(12, 0);
            WriteBE32(out.data() + 8, a);
            break;
        }
        out.resize(12 + count);
        WriteBE32(out.data() + 8, a);
        std::memcpy(out.data() + 12, memory_.data() + (a - memoryBase_), count);
        break;
    }
    case kWriteMemCmd: {
        h.answer = kWriteMemAck;
        const uint32_t a = length >= 4 ? ReadBE32(payload) : 0;
        const size_t n = length >= 4 ? length - 4 : 0;
        out.resize(12, 0);
        if (length < 4 || a < memoryBase_ || uint64_t(a) + n > uint64_t(memoryBase_) + memory_.size()) {
            h.status = kStatusInvalidAddress;
            break;
        }
        // A write that does not fit whole changes nothing. DiscoveryAnswer takes the user-defined
        // name from this same memory, so a name written here shows in the next discovery.
        std::memcpy(memory_.data() + (a - memoryBase_), payload + 4, n);
        WriteBE16(out.data() + 10, uint16_t(n));
        break;
    }
    default:
        // An acknowledge code is one above its command's, so even an unknown command gets a
        // matching refusal.
        h.answer = uint16_t(command.header.command + 1);
        h.status = kStatusNotImplemented;
        break;
    }
    // Set last because the cases above resize the answer; the header itself does not count.
    h.length = uint16_t(out.size() - kGvcpHeaderSize);
    WriteAckHeader(out.data(), h);
    return out;
}

// Builds an acknowledge whose length field can differ from its payload, for answers that should be
// malformed. lengthDelta changes the field and not the bytes: a payload of 4 with a delta of 4
// claims 8 while 4 follow, and a delta of 0 gives a consistent answer.
std::vector<uint8_t> MakeAck(uint16_t status, uint16_t answer, uint16_t id,
                             const std::vector<uint8_t>& payload, int lengthDelta)
{
    std::vector<uint8_t> out(kGvcpHeaderSize);
    tGvcpAckHeader h;
    h.status = status;
    h.answer = answer;
    h.ackId = id;
    h.length = uint16_t(int(payload.size()) + lengthDelta);
    WriteAckHeader(out.data(), h);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

} // namespace gige::test
