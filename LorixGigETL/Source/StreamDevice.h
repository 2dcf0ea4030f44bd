// What a stream agent needs of its camera's device module: the bootstrap
// registers of the stream channel, the id mode the camera streams in, and
// resend requests (PACKETRESEND, sent without waiting for an answer, possibly
// held until SendResends).
//
// Called on the stream agent's thread; the device module serialises the
// GVCP exchange on its own agent.
#pragma once

#include "StreamEngine.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace gige {

// Camera registers the stream channel uses.
enum StreamRegister : uint32_t {
    kRegCurrentIp = 0x0024,
    kRegTickFrequencyHigh = 0x093C,
    kRegTickFrequencyLow = 0x0940,
    kRegStreamHostPort = 0x0D00,     // SCP0
    kRegStreamPacketSize = 0x0D04,   // SCPS0
    kRegStreamDestination = 0x0D18,  // SCDA0
    kRegStreamSourcePort = 0x0D1C,   // SCSP0
    kRegMaxWidth = 0x00011024,
    kRegMaxHeight = 0x00011028,
};

constexpr uint32_t kPacketSizeDoNotFragment = 0x40000000;
constexpr uint32_t kPacketSizeFireTest = 0x80000000;

class pStreamDevice : public pResendTarget
{
public:
    // Values in host order; all or nothing: 0, or the device's code.
    virtual int32_t ReadRegisters(const uint32_t* addresses, uint32_t* values, size_t count) = 0;
    virtual int32_t WriteRegisters(const uint32_t* addresses, const uint32_t* values, size_t count) = 0;
    // True when the camera streams with 64-bit block ids and 32-bit packet ids.
    virtual bool ExtendedIds() = 0;
    // Counts the times control of the camera was taken back after the camera
    // had dropped it (and perhaps its stream set-up with it).
    virtual uint32_t ControlRegained() { return 0; }
    // Whether control of the camera is lost (frames will not come until it
    // is back), or a stream found its channel silent.
    virtual bool ControlLost() { return false; }
    // Whether this host controls the camera (its registers are ours to write).
    virtual bool ControlHeld() { return !ControlLost(); }
    // A stream channel set up again after a take-back brings nothing (the
    // camera took another destination with the privilege): the camera counts
    // as lost until control is taken back again or a stream starts anew.
    virtual void SetChannelSilent(bool) {}
    // The camera's last answer before it last went silent (never: the clock's epoch).
    virtual std::chrono::steady_clock::time_point QuietSince() { return {}; }
    // The stream channel reads back set up for another destination: another
    // application controls the camera (with the privilege this host held, as
    // the control register does not tell). Lost until control is taken back.
    virtual void NoteChannelTaken() {}
    // Resend requests that could not leave at once may be held until this
    // call, once per batch of datagrams, so that a batch with several costs
    // the device one wake-up.
    virtual void SendResends() {}

    // Where a stream of this device last had the camera send (address and
    // port, host order; port 0: nowhere known). Kept by the device, which
    // outlives its streams: a camera whose acquisition went on through a
    // stream's stop or close may still send there. Forgotten once control is
    // taken back: the camera that dropped this host dropped that stream
    // set-up and acquisition with it (a stream that sets its channel up again
    // keeps it anew).
    void KeepDestination(uint32_t address, uint16_t port)
    {
        const uint64_t takeBacks = ControlRegained() & 0xFFFF;
        destination_.store(takeBacks << 48 | uint64_t(address) << 16 | port, std::memory_order_relaxed);
    }
    void LastDestination(uint32_t* address, uint16_t* port)
    {
        const uint64_t d = destination_.load(std::memory_order_relaxed);
        const bool current = d >> 48 == (ControlRegained() & 0xFFFF);
        *address = current ? uint32_t(d >> 16) : 0;
        *port = current ? uint16_t(d) : 0;
    }

private:
    std::atomic<uint64_t> destination_{0};
};

} // namespace gige
