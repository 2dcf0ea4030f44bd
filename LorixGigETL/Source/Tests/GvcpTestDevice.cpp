/*
 * Turns each register access into one UDP command to the camera and waits for the acknowledgement
 * that carries the same request id, sending again when none comes. Reads and writes both go
 * through Exchange, and the constructor's control write and the heartbeat thread take that path
 * too, so all of them share one lock, one socket and one id counter. Resend requests use the same
 * counter but wait for no reply. Check ok() after construction, since a failed socket or a refused
 * control write only shows there.
 */
#include "GvcpTestDevice.h"

#include <GenTL.h>
#include <gige/Gvcp.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

using namespace gige;

GvcpTestDevice::GvcpTestDevice(uint32_t camera, bool takeControl) : camera_(camera)
{
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    // Without control there is no heartbeat either; the flag is set so that ok() depends on the
    // socket alone.
    if (!takeControl) {
        controlled_ = true;
        return;
    }
    controlled_ = Write(0x0A00, 2) == 0; // control privilege
    if (!controlled_)
        return;
    heartbeat_ = std::thread([this] {
        // Bounded by the owner's lifetime; a read every 500 ms keeps control.
        while (!stop_) {
            // The half second is slept in ten slices of 50 ms, so the destructor's join waits for
            // about one slice, not the whole pause.
            for (int i = 0; i < 10 && !stop_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            uint32_t v = 0;
            if (!stop_)
                Read(0x0A00, &v);
        }
    });
}

GvcpTestDevice::~GvcpTestDevice()
{
    // The thread has to be gone before the socket closes, or its next read would use a closed
    // descriptor.
    stop_ = true;
    if (heartbeat_.joinable())
        heartbeat_.join();
    if (controlled_ && fd_ >= 0)
        Write(0x0A00, 0);
    if (fd_ >= 0)
        ::close(fd_);
}

// The caller holds mutex_ and gives a reply buffer of kGvcpMaxDatagram bytes. With a silent
// camera, five attempts of 200 ms end in GC_ERR_TIMEOUT after about a second; an answer with a
// nonzero status ends it at once with GC_ERR_IO.
int32_t GvcpTestDevice::Exchange(const uint8_t* command, size_t length, uint16_t id, uint16_t answer,
                                 uint8_t* reply, size_t* replyLength)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kGvcpPort);
    to.sin_addr.s_addr = htonl(camera_);
    for (int attempt = 0; attempt < 5; ++attempt) {
        ::sendto(fd_, command, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        pollfd p{fd_, POLLIN, 0};
        while (::poll(&p, 1, 200) > 0) {
            const ssize_t n = ::recv(fd_, reply, kGvcpMaxDatagram, 0);
            if (n <= 0)
                break;
            // A datagram that is not the awaited answer is passed over, and the poll starts its
            // 200 ms again within the same attempt.
            const AckCheck check = CheckAck(reply, size_t(n), id, answer);
            if (check.verdict == AckVerdict::Answer) {
                *replyLength = size_t(n);
                return check.header.status == 0 ? 0 : GC_ERR_IO;
            }
        }
    }
    return GC_ERR_TIMEOUT;
}

int32_t GvcpTestDevice::ReadRegisters(const uint32_t* addresses, uint32_t* values, size_t count)
{
    std::lock_guard<std::mutex> guard(mutex_);
    for (size_t i = 0; i < count; ++i) {
        uint8_t command[kGvcpMaxDatagram];
        // One id serves all attempts for this register, so a late acknowledgement of the first
        // attempt still counts.
        const uint16_t id = nextId_;
        NextRequestId(nextId_);
        const size_t n = BuildReadRegCmd(command, id, &addresses[i], 1);
        uint8_t reply[kGvcpMaxDatagram];
        size_t length = 0;
        if (int32_t r = Exchange(command, n, id, kReadRegAck, reply, &length))
            return r;
        uint8_t raw[4];
        if (!ReadRegAckValues(reply, length, 1, raw))
            return GC_ERR_IO;
        values[i] = ReadBE32(raw);
    }
    return 0;
}

int32_t GvcpTestDevice::WriteRegisters(const uint32_t* addresses, const uint32_t* values, size_t count)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Stops at the first failure; registers written before it keep their new values.
    for (size_t i = 0; i < count; ++i) {
        uint8_t command[kGvcpMaxDatagram];
        const uint16_t id = nextId_;
        NextRequestId(nextId_);
        uint8_t raw[4];
        WriteBE32(raw, values[i]);
        const size_t n = BuildWriteRegCmd(command, id, &addresses[i], raw, 1);
        uint8_t reply[kGvcpMaxDatagram];
        size_t length = 0;
        if (int32_t r = Exchange(command, n, id, kWriteRegAck, reply, &length))
            return r;
    }
    return 0;
}

void GvcpTestDevice::RequestResend(uint64_t blockId, uint32_t first, uint32_t last)
{
    std::lock_guard<std::mutex> guard(mutex_);
    uint8_t command[kGvcpMaxDatagram];
    const uint16_t id = nextId_;
    NextRequestId(nextId_);
    const size_t n = BuildPacketResendCmd(command, id, blockId, first, last, false);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kGvcpPort);
    to.sin_addr.s_addr = htonl(camera_);
    ::sendto(fd_, command, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ++resends_;
}
