/*
 * Plays the device end of a GigE Vision control channel over one UDP socket. Start binds the
 * socket and launches the thread in Run, which records what it can parse as a command or an
 * acknowledge, then answers commands that ask for it with the responder's bytes or, when there are
 * none, with those of Answer. Tests set registers, memory and delays and read the records from
 * their own threads; mutex_ guards that shared state and changed_ wakes WaitFor. Stop joins the
 * thread before it closes the socket.
 */
#include "ControlSimulator.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gige::test {

ControlSimulator::ControlSimulator(uint32_t address, uint16_t port) : port_(port), address_(address) {}

ControlSimulator::~ControlSimulator()
{
    Stop();
}

sockaddr_in ControlSimulator::Address() const
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address_);
    a.sin_port = htons(port_);
    return a;
}

bool ControlSimulator::Start()
{
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return false;
    sockaddr_in local = Address();
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return false;
    // With port 0 the system picks the port during bind. Reading the name back stores the real one
    // in port_, so Port() and Address() are right once Start has returned.
    socklen_t length = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
    thread_ = std::thread([this] { Run(); });
    return true;
}

void ControlSimulator::Stop()
{
    // Run tests stop_ between polls of at most 20 ms, so the join is short unless a responder or a
    // pending delay is still running. The socket is closed after the join because Run uses fd_
    // without a lock.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void ControlSimulator::SetRegister(uint32_t address, uint32_t value)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    registers_[address] = value;
}

uint32_t ControlSimulator::Register(uint32_t address)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = registers_.find(address);
    // find, unlike operator[], leaves the table as it was when the register has never been set.
    return it == registers_.end() ? 0 : it->second;
}

void ControlSimulator::SetMemory(uint32_t base, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    memoryBase_ = base;
    memory_ = std::move(bytes);
}

std::vector<uint8_t> ControlSimulator::Memory()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return memory_;
}

void ControlSimulator::SetPending(uint16_t ms, uint32_t delayMs)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    pendingMs_ = ms;
    pendingDelayMs_ = delayMs;
}

void ControlSimulator::SetResponder(Responder responder)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    responder_ = std::move(responder);
}

std::vector<ControlSimulator::Received> ControlSimulator::Commands()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return commands_;
}

// Counts commands as received, those left unanswered included.
size_t ControlSimulator::CountOf(uint16_t command)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    size_t n = 0;
    for (const Received& r : commands_)
        n += r.header.command == command;
    return n;
}

std::vector<tGvcpAckHeader> ControlSimulator::Acks()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return acks_;
}

bool ControlSimulator::WaitFor(const std::function<bool(const std::vector<Received>&)>& done, uint32_t ms)
{
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    // The wait releases the mutex so that Run can add commands, and holds it again whenever the
    // predicate runs. It releases one level of the recursive lock, so the caller must not already
    // hold the mutex. On timeout the result is the predicate's last value.
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done(commands_); });
}

void ControlSimulator::SendTo(const sockaddr_in& to, const uint8_t* data, size_t size)
{
    (void)::sendto(fd_, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void ControlSimulator::Run()
{
    uint8_t buffer[2048];
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        Received r;
        socklen_t length = sizeof r.from;
        const ssize_t n =
            ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&r.from), &length);
        if (n < 8)
            continue;
        // Commands and acknowledges arrive on the same socket. What does not parse as a command is
        // tried as an acknowledge, such as the reply to an event sent with SendTo, and gets no
        // answer.
        if (!ReadCmdHeader(buffer, size_t(n), r.header)) {
            tGvcpAckHeader ack;
            if (ReadAckHeader(buffer, size_t(n), ack)) {
                std::lock_guard<std::recursive_mutex> lock(mutex_);
                acks_.push_back(ack);
            }
            continue;
        }
        r.bytes.assign(buffer, buffer + n);
        Responder responder;
        uint16_t pendingMs = 0;
        uint32_t delayMs = 0;
        {
            // The command is recorded before it is answered, so a test that has its answer also
            // finds it in Commands(). The settings are copied so that neither the responder nor
            // the sleep below holds the lock; a change made meanwhile counts from the next
            // command.
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            commands_.push_back(r);
            responder = responder_;
            pendingMs = pendingMs_;
            delayMs = pendingDelayMs_;
        }
        changed_.notify_all();
        if (silent_ || !(r.header.flags & kFlagAckRequired))
            continue;
        std::vector<uint8_t> answer = responder ? responder(r) : std::vector<uint8_t>{};
        // A lone 0xFF cannot be an acknowledge, which has at least a header, so it can serve as
        // the sign for no answer.
        if (answer.size() == 1 && answer[0] == 0xFF)
            continue;
        if (answer.empty())
            answer = Answer(r);
        // The PENDING_ACK carries the request id of the command, and its time in ms at offset 10
        // after two zero bytes. The real answer is already built, so registers set during the
        // sleep do not show in it; later commands wait in the socket meanwhile.
        if (pendingMs != 0) {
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
}

std::vector<uint8_t> ControlSimulator::Answer(const Received& command)
{
    const uint8_t* payload = command.bytes.data() + kGvcpHeaderSize;
    const size_t length = command.header.length;
    std::vector<uint8_t> out(kGvcpHeaderSize);
    tGvcpAckHeader h;
    h.ackId = command.header.requestId;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    switch (command.header.command) {
    case kReadRegCmd:
        h.answer = kReadRegAck;
        // One value per 4-byte address: a payload of 8 gives two values and an answer of 16 bytes.
        // An incomplete address at the end is ignored, and an unknown register reads as 0.
        for (size_t i = 0; i + 4 <= length; i += 4) {
            const uint32_t a = ReadBE32(payload + i);
            out.resize(out.size() + 4);
            WriteBE32(out.data() + out.size() - 4, registers_[a]);
        }
        break;
    case kWriteRegCmd:
        h.answer = kWriteRegAck;
        // The payload holds pairs of address and value, 8 bytes each. Two pairs are 16 bytes, and
        // the answer reports 2 at offset 10.
        for (size_t i = 0; i + 8 <= length; i += 8)
            registers_[ReadBE32(payload + i)] = ReadBE32(payload + i + 4);
        out.resize(12, 0);
        WriteBE16(out.data() + 10, uint16_t(length / 8));
        break;
    case kReadMemCmd: {
        h.answer = kReadMemAck;
        const uint32_t a = ReadBE32(payload);
        const uint16_t count = ReadBE16(payload + 6);
        // The sums are made in 64 bits so that an address near the top of the range cannot wrap.
        // With a base of 0x1000 and 256 bytes, 16 bytes from 0x10F0 end exactly at the limit and
        // pass, while 17 are refused.
        if (a < memoryBase_ || uint64_t(a) + count > uint64_t(memoryBase_) + memory_.size()) {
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
        const uint32_t a = ReadBE32(payload);
        const size_t n = length - 4;
        out.resize(12, 0);
        if (a < memoryBase_ || uint64_t(a) + n > uint64_t(memoryBase_) + memory_.size()) {
            h.status = kStatusInvalidAddress;
            break;
        }
        std::memcpy(memory_.data() + (a - memoryBase_), payload + 4, n);
        WriteBE16(out.data() + 10, uint16_t(n));
        break;
    }
    default:
        // An acknowledge code is one above the code of its command.
        h.answer = uint16_t(command.header.command + 1);
        h.status = kStatusNotImplemented;
        break;
    }
    // The length field leaves out the header, and is set last because the cases above resize the
    // answer.
    h.length = uint16_t(out.size() - kGvcpHeaderSize);
    WriteAckHeader(out.data(), h);
    return out;
}

} // namespace gige::test
