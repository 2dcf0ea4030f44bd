/*
 * Plays the camera's side of a stream: register writes set where packets go, SendFrame cuts a
 * computed pattern into packets, sends them and keeps them by block, and RequestResend replays
 * from that store. Matches computes the pattern again, so received bytes can be checked without a
 * stored image. The destination address and port have to be written before anything is sent.
 * Public methods that touch shared state take the lock themselves, while Send expects it to be
 * held.
 */
#include "GvspSimulator.h"

#include <gige/Gvsp.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

using namespace gige;

namespace {

// The port stays zero in the bind, so the system picks a free one and getsockname reads it back. A
// null port means the caller does not need the number; any failure gives -1 with no socket left
// open.
int BoundSocket(uint32_t address, uint16_t* port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    socklen_t length = sizeof local;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        ::close(fd);
        return -1;
    }
    if (port)
        *port = ntohs(local.sin_port);
    return fd;
}

// The last term changes every 512 bytes; without it the pattern would repeat every 256 bytes and
// data shifted by such a step would still match. For block 2 and i = 600 the sum is 7800 + 14 + 1
// = 7815, which leaves 135 in a byte.
uint8_t Pattern(uint16_t block, size_t i)
{
    return uint8_t(i * 13 + block * 7 + (i >> 9));
}

} // namespace

GvspSimulator::GvspSimulator(uint32_t address) : address_(address)
{
    source_ = BoundSocket(address, &sourcePort_);
    // Same address but a port of its own, so only the source port tells its packets from the
    // stream's.
    foreign_ = BoundSocket(address, nullptr);
}

GvspSimulator::~GvspSimulator()
{
    if (source_ >= 0)
        ::close(source_);
    if (foreign_ >= 0)
        ::close(foreign_);
}

int32_t GvspSimulator::ReadRegisters(const uint32_t* addresses, uint32_t* values, size_t count)
{
    std::lock_guard<std::mutex> guard(mutex_);
    for (size_t i = 0; i < count; ++i) {
        switch (addresses[i]) {
        case kRegCurrentIp: values[i] = address_; break;
        case kRegStreamSourcePort: values[i] = sourcePort_; break;
        case kRegStreamPacketSize: values[i] = scps_; break;
        case kRegTickFrequencyLow: values[i] = 1000000000; break;
        case kRegStreamDestination: values[i] = destination_; break;
        case kRegStreamHostPort: values[i] = destinationPort_; break;
        // Registers not served here read as zero and the call still succeeds.
        default: values[i] = 0; break;
        }
    }
    return 0;
}

int32_t GvspSimulator::WriteRegisters(const uint32_t* addresses, const uint32_t* values, size_t count)
{
    std::lock_guard<std::mutex> guard(mutex_);
    for (size_t i = 0; i < count; ++i) {
        if (addresses[i] == kRegStreamDestination)
            destination_ = values[i];
        if (addresses[i] == kRegStreamHostPort)
            destinationPort_ = values[i];
        if (addresses[i] == kRegStreamPacketSize) {
            // The fire bit only triggers the test packet and is not stored, so a later read gives
            // the size without it.
            scps_ = values[i] & ~kPacketSizeFireTest;
            // The size counts the IP and UDP headers, which the payload leaves out; the lower
            // bound keeps that subtraction from wrapping. A size of 1400 is sent, 1401 is silently
            // dropped.
            const uint32_t size = values[i] & 0xFFFF;
            // A test packet of the size, when the path lets it through.
            if ((values[i] & kPacketSizeFireTest) && size > kGvspIpUdpOverhead && size <= kPathLimit &&
                destination_ && destinationPort_)
                Send(source_, std::vector<uint8_t>(size - kGvspIpUdpOverhead, 0x5A));
        }
    }
    return 0;
}

uint32_t GvspSimulator::PacketSizeRegister()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return scps_;
}

bool GvspSimulator::Streaming()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return destination_ != 0 && destinationPort_ != 0;
}

void GvspSimulator::Send(int fd, const std::vector<uint8_t>& packet)
{
    // Under mutex_.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(destination_);
    to.sin_port = htons(uint16_t(destinationPort_));
    ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void GvspSimulator::SendFrame(uint16_t block, uint32_t width, uint32_t height, const std::vector<uint32_t>& lose)
{
    // Widened before multiplying, so a large frame does not overflow 32 bits; the image has one
    // byte per pixel.
    const size_t size = size_t(width) * height;
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i)
        image[i] = Pattern(block, i);
    tGvspLeader l;
    l.payloadType = kGvspPayloadImage;
    l.pixelFormat = 0x01080001;
    l.sizeX = width;
    l.sizeY = height;
    // At the tick frequency ReadRegisters gives, blocks lie 40 ms apart: block 3 is stamped
    // 120000000.
    l.timestamp = uint64_t(block) * 40000000;
    auto packets = PacketizeGvspImage(block, l, image.data(), size, kPacketSize, false);

    // Held from the first packet until the frame is stored, so a resend request prompted by an
    // early packet waits and then finds the block.
    std::lock_guard<std::mutex> guard(mutex_);
    for (size_t i = 0; i < packets.size(); ++i)
        if (std::find(lose.begin(), lose.end(), uint32_t(i)) == lose.end())
            Send(source_, packets[i]);
    // Packets left out above are stored too, which is what lets a resend deliver them. A block
    // number used again replaces the older frame.
    frames_[block] = std::move(packets);
}

void GvspSimulator::SendDatagram(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> guard(mutex_);
    Send(source_, bytes);
}

void GvspSimulator::SendForeignLeader(uint16_t block, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> leader(kGvspStandardHeaderSize + kGvspLeaderSize);
    tGvspHeader h;
    h.blockId = block;
    h.format = kGvspFormatLeader;
    WriteGvspHeader(leader.data(), h);
    tGvspLeader l;
    l.payloadType = kGvspPayloadImage;
    l.pixelFormat = 0x01080001;
    l.sizeX = width;
    l.sizeY = height;
    WriteGvspLeader(leader.data() + kGvspStandardHeaderSize, l);
    std::lock_guard<std::mutex> guard(mutex_);
    // This leader is not put in frames_, so it cannot be asked for again.
    Send(foreign_, leader);
}

void GvspSimulator::RequestResend(uint64_t blockId, uint32_t first, uint32_t last)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Blocks are stored under 16-bit numbers, so only the low 16 bits of the id count; an unknown
    // block gets no answer at all.
    auto frame = frames_.find(uint16_t(blockId));
    if (frame == frames_.end())
        return;
    // Bounded by the frame's packets, whatever range was asked for.
    for (uint64_t id = first; id <= last && id < frame->second.size(); ++id) {
        // A copy, because the status and length change below while the stored packet must stay
        // whole for later requests.
        std::vector<uint8_t> packet = frame->second[size_t(id)];
        const uint16_t status = unavailable_ ? kGvspPacketUnavailable : kGvspPacketResend;
        // The status fills the first two header bytes, high byte first: 0x0100 becomes 1, 0.
        packet[0] = uint8_t(status >> 8);
        packet[1] = uint8_t(status);
        // Unavailable: the header alone, as a camera says it.
        if (unavailable_) {
            packet.resize(kGvspStandardHeaderSize);
            ++unavailableSent_;
        }
        Send(source_, packet);
    }
}

void GvspSimulator::AnswerResendsUnavailable(bool on)
{
    std::lock_guard<std::mutex> guard(mutex_);
    unavailable_ = on;
}

size_t GvspSimulator::UnavailableSent()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return unavailableSent_;
}

// Needs no lock, as the pattern depends on the arguments alone. Empty data counts as no match, so
// a frame that never arrived cannot pass.
bool GvspSimulator::Matches(uint16_t block, const uint8_t* data, size_t size) const
{
    for (size_t i = 0; i < size; ++i)
        if (data[i] != Pattern(block, i))
            return false;
    return size > 0;
}
