/*
 * Talks GVCP to a camera without the producer, so that a test can compare the two. Each function
 * opens one Exchange, builds a command with the next request id and hands it to Ask, which sends
 * it and returns once an answer matches and the caller's lambda accepts it. Ask checks against the
 * id given out last, so NextId and Ask must alternate, one command at a time.
 */
#include "DirectGvcp.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <gige/Gvcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gige::test {

namespace {

// A socket that sends to the camera's control port and, per command, waits
// for the acknowledge that answers it (five tries of 500 ms).
class Exchange
{
public:
    explicit Exchange(uint32_t camera) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        to_.sin_family = AF_INET;
        to_.sin_addr.s_addr = htonl(camera);
        to_.sin_port = htons(kGvcpPort);
    }
    ~Exchange()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // take(answer, size) is true once the answer is used.
    template <class Take> bool Ask(const uint8_t* command, size_t length, uint16_t ackCode, Take take)
    {
        // Without a socket the loop is skipped and the result is false. Each try sends the same
        // bytes with the same id, so a late answer to an earlier try still counts.
        for (int attempt = 0; fd_ >= 0 && attempt < 5; ++attempt) {
            ::sendto(fd_, command, length, 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
            pollfd p{fd_, POLLIN, 0};
            // A datagram that does not match starts a new 500 ms wait and does not use up a try.
            while (::poll(&p, 1, 500) > 0) {
                uint8_t answer[kGvcpMaxDatagram];
                const ssize_t got = ::recv(fd_, answer, sizeof answer, 0);
                const AckCheck check = got > 0 ? CheckAck(answer, size_t(got), id_, ackCode) : AckCheck{};
                if (check.verdict == AckVerdict::Answer && take(answer, size_t(got)))
                    return true;
            }
        }
        return false;
    }
    uint16_t NextId() { return ++id_; }

private:
    int fd_;
    sockaddr_in to_{};
    uint16_t id_ = 0x4000;
};

} // namespace

bool ReadMemoryDirectly(uint32_t camera, uint32_t address, uint8_t* out, size_t size)
{
    Exchange exchange(camera);
    for (size_t done = 0; done < size;) {
        const uint16_t n = uint16_t(MemoryChunkSize(size - done));
        uint8_t command[kGvcpMaxDatagram];
        const size_t length = BuildReadMemCmd(command, exchange.NextId(), uint32_t(address + done), n);
        const bool ok = exchange.Ask(command, length, kReadMemAck, [&](const uint8_t* answer, size_t got) {
            const uint8_t* data = ReadMemAckData(answer, got, uint32_t(address + done), n);
            // The chunk may be larger than what is left, as only whole words are read: with 2
            // bytes to go, 4 are asked for and 2 copied.
            if (data)
                std::memcpy(out + done, data, std::min<size_t>(n, size - done));
            return data != nullptr;
        });
        if (!ok)
            return false;
        done += n;
    }
    return true;
}

bool ReadRegisterDirectly(uint32_t camera, uint32_t address, uint32_t* value)
{
    Exchange exchange(camera);
    uint8_t command[kGvcpMaxDatagram];
    const size_t length = BuildReadRegCmd(command, exchange.NextId(), &address, 1);
    return exchange.Ask(command, length, kReadRegAck, [&](const uint8_t* answer, size_t got) {
        uint8_t raw[4] = {};
        // False sends Ask back to waiting, so the value is set only from a usable answer.
        if (!ReadRegAckValues(answer, got, 1, raw))
            return false;
        *value = ReadBE32(raw);
        return true;
    });
}

bool WriteRegistersDirectly(uint32_t camera, const std::vector<std::pair<uint32_t, uint32_t>>& writes)
{
    Exchange exchange(camera);
    for (const auto& [address, value] : writes) {
        uint8_t raw[4];
        WriteBE32(raw, value);
        uint8_t command[kGvcpMaxDatagram];
        const size_t length = BuildWriteRegCmd(command, exchange.NextId(), &address, raw, 1);
        bool success = false;
        const bool answered = exchange.Ask(command, length, kWriteRegAck, [&](const uint8_t* answer, size_t got) {
            tGvcpAckHeader header;
            success = ReadAckHeader(answer, got, header) && header.status == 0;
            // An answer with an error status ends the wait too: a refusal is final, and success
            // carries it out.
            return true;
        });
        // Writes acknowledged before this one stay in effect.
        if (!answered || !success)
            return false;
    }
    return true;
}

} // namespace gige::test
