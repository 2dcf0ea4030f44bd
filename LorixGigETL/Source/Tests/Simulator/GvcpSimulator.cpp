#include "GvcpSimulator.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gige::test {

namespace {

uint32_t RegisterValue(const GvcpSimulator::Config& c, uint32_t privilege, uint32_t address)
{
    switch (address) {
    case 0x0000:
        return 0x00020000;
    case 0x0008:
        return c.macHigh;
    case 0x000C:
        return c.macLow;
    case 0x0024:
        return c.ip;
    case 0x0034:
        return 0xFFFFFF00;
    case 0x0958:
        return c.pendingTimeoutMs;
    case 0x0A00:
        return privilege;
    default:
        break;
    }
    // The manufacturer and model texts, big-endian words.
    auto word = [&](const std::string& text, uint32_t first) {
        uint8_t bytes[4] = {};
        for (uint32_t i = 0; i < 4; ++i) {
            const size_t at = address - first + i;
            bytes[i] = at < text.size() ? uint8_t(text[at]) : 0;
        }
        return ReadBE32(bytes);
    };
    if (address >= 0x0048 && address < 0x0068)
        return word(c.maker, 0x0048);
    if (address >= 0x0068 && address < 0x0088)
        return word(c.model, 0x0068);
    return 0;
}

} // namespace

bool GvcpSimulator::Start(const std::string& netns, const Config& config)
{
    config_ = config;
    privilege_ = config.privilege;
    stop_ = false;
    ready_ = 0;
    thread_ = std::thread(&GvcpSimulator::Run, this, netns);
    for (int i = 0; i < 500 && ready_ == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ready_ == 1;
}

void GvcpSimulator::Stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

std::vector<std::vector<uint8_t>> GvcpSimulator::Received(uint16_t command)
{
    std::lock_guard<std::mutex> l(mutex_);
    std::vector<std::vector<uint8_t>> out;
    for (const auto& d : received_)
        if (d.size() >= kGvcpHeaderSize && ReadBE16(d.data() + 2) == command)
            out.push_back(d);
    return out;
}

void GvcpSimulator::Run(std::string netns)
{
    if (!netns.empty()) {
        const int ns = open(("/var/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
        const bool entered = ns >= 0 && setns(ns, CLONE_NEWNET) == 0;
        if (ns >= 0)
            close(ns);
        if (!entered) {
            ready_ = -1;
            return;
        }
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kGvcpPort);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        if (fd >= 0)
            close(fd);
        ready_ = -1;
        return;
    }
    ready_ = 1;
    while (!stop_) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        uint8_t data[2048];
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        const ssize_t n = recvfrom(fd, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&sender), &length);
        if (n < ssize_t(kGvcpHeaderSize))
            continue;
        {
            std::lock_guard<std::mutex> l(mutex_);
            received_.emplace_back(data, data + n);
        }
        if (answering_)
            Serve(fd, data, size_t(n), &sender);
    }
    close(fd);
}

void GvcpSimulator::Serve(int fd, const uint8_t* data, size_t size, const void* from)
{
    const sockaddr_in& sender = *static_cast<const sockaddr_in*>(from);
    tGvcpCmdHeader cmd;
    if (!ReadCmdHeader(data, size, cmd))
        return;
    uint8_t out[kGvcpMaxDatagram];
    size_t n = 0;
    tGvcpAckHeader ack;
    ack.ackId = cmd.requestId;
    switch (cmd.command) {
    case kDiscoveryCmd: {
        tDiscoveryAck d;
        d.specMajor = 2;
        d.macHigh = config_.macHigh;
        d.macLow = config_.macLow;
        d.ipAddress = config_.ip;
        d.subnetMask = 0xFFFFFF00;
        std::strncpy(d.manufacturer, config_.maker.c_str(), sizeof d.manufacturer - 1);
        std::strncpy(d.model, config_.model.c_str(), sizeof d.model - 1);
        std::strncpy(d.serialNumber, "SIM0001", sizeof d.serialNumber);
        n = BuildDiscoveryAck(out, cmd.requestId, d);
        break;
    }
    case kReadRegCmd: {
        const size_t count = cmd.length / 4;
        if (count == 0 || count > kMaxReadRegCount || size < kGvcpHeaderSize + 4 * count)
            return;
        ack.answer = kReadRegAck;
        ack.length = uint16_t(4 * count);
        WriteAckHeader(out, ack);
        for (size_t i = 0; i < count; ++i)
            WriteBE32(out + 8 + 4 * i,
                      RegisterValue(config_, privilege_, ReadBE32(data + kGvcpHeaderSize + 4 * i)));
        n = kGvcpHeaderSize + 4 * count;
        break;
    }
    case kForceIpCmd: {
        if (config_.forceIp == ForceIpAnswer::kNone)
            return;
        ack.answer = kForceIpAck;
        WriteAckHeader(out, ack);
        if (config_.forceIp == ForceIpAnswer::kUnicast) {
            n = kGvcpHeaderSize;
            break;
        }
        // Broadcast from an address outside the host's subnet.
        const int other = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(other, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(kGvcpPort);
        local.sin_addr.s_addr = htonl(config_.otherSubnetAddress);
        setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(other, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) {
            sockaddr_in to = sender;
            to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
            sendto(other, out, kGvcpHeaderSize, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        close(other);
        return;
    }
    default:
        return;
    }
    sendto(fd, out, n, 0, reinterpret_cast<const sockaddr*>(&sender), sizeof sender);
}

} // namespace gige::test
