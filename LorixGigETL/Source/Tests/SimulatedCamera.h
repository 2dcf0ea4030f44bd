// A GigE Vision camera of our own for grabs through the exports: the control
// channel (GvcpSimulator on the GVCP port, with the bootstrap registers a
// stream needs and full answers to multi-register reads) and the stream
// channel (GvspSimulator) on the camera's address. It sends frames of a known
// pattern to where the producer set the stream channel, and answers the
// producer's PACKETRESEND commands with the stored packets.
//
// Make it on the camera side of a test bed: its sockets stay in the network
// namespace they were made in. Thread-safe as its two parts are.
#pragma once

#include "GvspSimulator.h"
#include "Simulator/GvcpSimulator.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace gige::test {

class SimulatedCamera
{
public:
    // Camera address in host order.
    explicit SimulatedCamera(uint32_t address);
    bool Start();

    // True once the producer has written the stream channel's destination.
    bool Streaming();
    // Sends one frame, leaving out the listed packets; then resends what the
    // producer asks for within ms. The number of PACKETRESEND commands seen
    // for the block.
    size_t SendFrame(uint16_t block, uint32_t width, uint32_t height, const std::vector<uint32_t>& lose,
                     uint32_t ms);
    // A camera left acquiring by a controller that ended without stopping it:
    // its stream channel points at that port (host order), and, as cameras
    // that take a new destination only when their acquisition restarts, it
    // goes on sending there whatever the next controller writes.
    void LeftStreamingTo(uint32_t address, uint16_t port);
    // Its heartbeat timeout ran out (it could not be reached for a while): it
    // drops its controller and, as cameras do, the stream channel set up by it.
    void DropController();
    uint32_t Privilege() { return control_.Register(0x0A00); }
    // Another application controls it now (0: nobody).
    void SetPrivilege(uint32_t value) { control_.SetPrivilege(value); }
    // Unplugged: it answers nothing (true) until plugged in again.
    void SetSilent(bool silent) { control_.SetSilent(silent); }
    // How it treats the producer while another application controls it:
    // writes taken (as from its controller), left unanswered (as the fake
    // camera does to a host that is not its controller) or refused with
    // ACCESS_DENIED, or every command refused so (an exclusive controller).
    enum class Refusal { kNone, kWritesUnanswered, kWritesDenied, kAllDenied };
    void Refuse(Refusal refusal);
    // Its heartbeat timeout (the producer reads it when it opens the camera).
    void SetHeartbeatTimeout(uint32_t ms) { control_.SetRegister(0x0938, ms); }
    // The register writes (WRITEREG and WRITEMEM commands) it has received.
    size_t Writes() { return control_.CountOf(kWriteRegCmd) + control_.CountOf(kWriteMemCmd); }
    // Whether a register write comes within ms from now.
    bool WrittenWithin(uint32_t ms);
    // Writes of the register refused with ACCESS_DENIED (a feature locked
    // while it acquires), the rest taken; Refuse(kNone) ends it.
    void Lock(uint32_t address);
    // The writes of the control privilege (CCP) it has received, and whether
    // there are as many as wanted within ms.
    size_t PrivilegeWrites();
    bool PrivilegeWritesReach(size_t wanted, uint32_t ms);
    // Its acquisition stopped: it sends to the stream channel as set up when
    // it starts again.
    void StopAcquisition() { latched_ = false; }
    // Where the producer set the stream channel (host order).
    void StreamChannel(uint32_t* address, uint32_t* port)
    {
        *address = control_.Register(kRegStreamDestination);
        *port = control_.Register(kRegStreamHostPort) & 0xFFFF;
    }
    // A well-formed leader from another port of the camera's address.
    void SendForeignLeader(uint16_t block, uint32_t width, uint32_t height)
    {
        stream_.SendForeignLeader(block, width, height);
    }
    // Resends answer that the packets are no longer available; the count of
    // packets so marked.
    void AnswerResendsUnavailable(bool on) { stream_.AnswerResendsUnavailable(on); }
    size_t UnavailableSent() { return stream_.UnavailableSent(); }
    bool Matches(uint16_t block, const uint8_t* data, size_t size) const
    {
        return stream_.Matches(block, data, size);
    }

private:
    // Resends for every PACKETRESEND of the block from command index start on.
    size_t ServeResends(uint16_t block, size_t start);

    GvcpSimulator control_;
    GvspSimulator stream_;
    std::atomic<bool> latched_{false}; // sends to where the stream was left
};

} // namespace gige::test
