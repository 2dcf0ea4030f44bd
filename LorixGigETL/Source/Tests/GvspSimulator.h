// A small GVSP camera of our own for the stream tests: it serves the stream
// channel registers, sends frames of a known pattern from its stream source
// port (leaving out the packets it is told to lose) and answers PACKETRESEND
// with the stored packets (status 0x0100), or when told so with a header
// marking each packet unavailable. Thread-safe (one lock).
#pragma once

#include "StreamDevice.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class GvspSimulator : public gige::pStreamDevice
{
public:
    // Sends from this host address (host order), both sockets bound there.
    explicit GvspSimulator(uint32_t address);
    ~GvspSimulator() override;
    bool ok() const { return source_ >= 0 && foreign_ >= 0; }

    int32_t ReadRegisters(const uint32_t* addresses, uint32_t* values, size_t count) override;
    int32_t WriteRegisters(const uint32_t* addresses, const uint32_t* values, size_t count) override;
    bool ExtendedIds() override { return false; }
    void RequestResend(uint64_t blockId, uint32_t first, uint32_t last) override;
    // Resends from now on answer that the packets are no longer available.
    void AnswerResendsUnavailable(bool on);
    // The packets marked unavailable sent so far.
    size_t UnavailableSent();

    bool Streaming();
    void SendFrame(uint16_t block, uint32_t width, uint32_t height, const std::vector<uint32_t>& lose);
    // A well-formed leader from another port of the same host.
    void SendForeignLeader(uint16_t block, uint32_t width, uint32_t height);
    // Any bytes as one datagram from the stream source port.
    void SendDatagram(const std::vector<uint8_t>& bytes);
    // The frame's pattern equals the bytes.
    bool Matches(uint16_t block, const uint8_t* data, size_t size) const;

    static constexpr uint32_t kPacketSize = 1500;
    // Largest test packet that reaches the host (the path's limit).
    static constexpr uint32_t kPathLimit = 1400;
    uint32_t PacketSizeRegister();

private:
    void Send(int fd, const std::vector<uint8_t>& packet);
    std::mutex mutex_; // protects: frames_, destination registers, the resend answers
    int source_ = -1;
    int foreign_ = -1;
    uint32_t address_;
    uint16_t sourcePort_ = 0;
    uint32_t destination_ = 0;
    uint32_t destinationPort_ = 0;
    uint32_t scps_ = kPacketSize;
    bool unavailable_ = false;
    size_t unavailableSent_ = 0;
    std::map<uint16_t, std::vector<std::vector<uint8_t>>> frames_;
};
