// cDeviceAgent: the thread that owns one device's GVCP control channel. It
// keeps exactly one command in flight, resends it after each command timeout,
// waits longer on PENDING_ACK, cuts long register and memory transfers into
// chunks, sends the heartbeat that keeps the control privilege, receives the
// device's events on the message channel and sends packet-resend requests.
//
// Work arrives as activities (tags below, posted with Perform or Post) and as
// requests (tags below, answered at once without the network). Everything of
// the agent's state is touched only on its own thread, but for the control
// channel's idle state (SendResendIfIdle); callers wait on the activity or
// request they posted. Replies are accepted only from the device's address and
// only for the request id in flight.
#pragma once

#include "Agent.h"
#include "ControlState.h"
#include "DiscoveredDevice.h"

#include <GenTL.h>
#include <atomic>
#include <chrono>
#include <gige/Gvcp.h>
#include <llk/Registery.h>
#include <mutex>

namespace llk::gige {
class cDescriptorMailbox;
class cUDPPort;
class cTimer;
} // namespace llk::gige

namespace gige {

// Activity tags. A read or write stack (250, 251) answers "count", the
// entries done (a WRITEREG's refused entry counts), and what the device took:
// "taken" whole entries, then "part" bytes of the entry after them.
enum DeviceActivity : int32_t {
    kActHeartbeat = 10,
    kActReadHeartbeatTimeout = 11,
    kActWriteTimeoutChanged = 12,
    kActWriteCcp = 240,
    kActReadPendingTimeout = 241,
    kActReadStack = 250,
    kActWriteStack = 251,
    kActPacketResend = 252,
    kActMessageChannel = 253,
    kActIpConfig = 254,
    kActWriteHeartbeatTimeout = 255,
};

// Request tags.
enum DeviceRequest : int32_t {
    kDevReqRegisterEvent = 11,
    kDevReqUnregisterEvent = 12,
    kDevReqEventInfo = 13,
    kDevReqReadOwn = 14,
    kDevReqWriteOwn = 15,
    kDevReqRetryEnable = 3840,
};

// Data of the requests 14 and 15: entries and their count (in: entries given,
// out: entries done).
struct tStackArgs
{
    PORT_REGISTER_STACK_ENTRY* entries = nullptr;
    size_t count = 0;
};

// Data of request 13.
struct tEventInfoArgs
{
    EVENT_INFO_CMD command = 0;
    INFO_DATATYPE* type = nullptr;
    void* buffer = nullptr;
    size_t* size = nullptr;
};

class cDeviceAgent : public llk::gige::pAgent, public llk::cRegistery::pDelegate
{
public:
    // Own register offsets (from 0xF0000000).
    enum OwnRegister : uint32_t {
        kRegHeartbeatTimeout = 0x00,
        kRegCommandTimeout = 0x04,
        kRegCommandRetries = 0x08,
        kRegDeviceIp = 0x0C,
        kRegSubnetMask = 0x10,
        kRegGateway = 0x14,
        kRegMac = 0x18,
        kRegHeartbeatInterval = 0x20,
        kRegTimeoutMin = 0x24,
        kRegTimeoutMax = 0x28,
        kRegStreamSelector = 0x2C,
    };

    // A new agent (autoreleased, not started) or null. The device record is
    // copied; controlPort receives the control socket's local port.
    static cDeviceAgent* Create(uint32_t localAddress, const tDiscoveredDevice& device,
                                uint32_t* controlPort);

    uint32_t Init() override { return 8; }
    uint32_t ClassCode() const override { return 4100; }
    const char* ClassName() const override { return "cDeviceAgent"; }
    ~cDeviceAgent() override;

    // Any thread. PACKETRESEND has no acknowledge: while no command awaits
    // one and no activity waits for the agent, the caller sends it on the
    // control socket itself, with the next request id. False when the channel
    // is busy (or the command cannot be built): post it as an activity.
    bool SendResendIfIdle(uint64_t blockId, uint32_t firstPacket, uint32_t lastPacket, bool extendedIds);
    uint32_t RequestStop(uint32_t timeout = 0) override;

    // Control of the camera once it is open. A heartbeat that finds the
    // privilege free while one is held takes it back at once; so does the
    // first answer after a silence, to tell whether another application holds
    // it with our privilege. A write refused for access reads the privilege
    // first: read as ours, it is written again to tell the same, and a success
    // is no take-back (the camera kept its stream set-up). While watched,
    // control counts as lost in the shared state when it cannot be taken back
    // (the write is refused, or goes unanswered for longer than the heartbeat
    // timeout or three times: from then on only a camera found free is taken
    // back), a heartbeat is refused, or the camera has not answered for
    // longer than the heartbeat timeout; a take-back ends the loss and is
    // counted there. A release (CCP 0) of a camera lost so,
    // watched or not, sends nothing. Set the state before the agent starts;
    // watching may change on any thread.
    void SetControlState(SharedControlState state) { controlState_ = std::move(state); }
    void WatchControl(bool on)
    {
        if (on)
            lettingGo_.store(false, std::memory_order_release);
        watching_.store(on, std::memory_order_release);
    }
    // The close has begun: control is no longer watched, and nothing is taken
    // back from now on (a close that skips its release, the camera listed
    // missing, would leave the camera held by a device that is gone). Any
    // thread.
    void LetGo()
    {
        watching_.store(false, std::memory_order_release);
        lettingGo_.store(true, std::memory_order_release);
    }

    // Own registers (agent thread): offsets and codes as GenTL.
    uint32_t WriteRange(uint64_t rangeStart, uint64_t offset, const void* buffer, uint64_t length) override;
    uint32_t ReadRange(uint64_t rangeStart, uint64_t offset, void* buffer, uint64_t length) override;

protected:
    friend struct llk::tFactory;
    cDeviceAgent() = default;

    int32_t OnStart() override;
    int32_t OnStop(int32_t result) override;
    bool OnRequest(llk::gige::cRequest* request) override;
    void OnPulse() override;
    void OnActivity() override;
    void OnData(int32_t port) override;
    void OnTick(int32_t timer) override;

private:
    struct Slot
    {
        llk::gige::cDescriptorMailbox* mailbox = nullptr; // retained
        uint64_t fired = 0;
    };

    uint32_t Setup(uint32_t localAddress, const tDiscoveredDevice& device, uint32_t* controlPort);
    void PostActivity(int32_t tag, uint8_t priority);
    void RunDispatcher();
    bool Prepare(llk::gige::cActivity* activity);
    // Builds the command for the current activity; false ends it with failure_.
    bool BuildCommand();
    bool BuildStackChunk();
    // The next command of the activity in flight (new request id, the attempts
    // go on); false when it cannot be built.
    bool SendNextChunk();
    void SendCommand();
    void StartCommandTimer();
    void OnAck(const uint8_t* data, size_t size);
    // False ends a stacked activity.
    bool HandleStackAck(const uint8_t* data, size_t size, const tGvcpAckHeader& header);
    void CompleteCommand();
    // Writes "count", "taken" and "part" of a stack activity.
    void ReportStack(llk::gige::cActivity* activity) const;
    void OnCommandTimer();
    // Posts one write of the held privilege unless one is on its way; free:
    // the camera was found with no controller; check: found with ours, after
    // a write refused for access (a success is then no take-back).
    void PostTakeBack(bool free, bool check = false);
    // After a command: the take-back's outcome and the camera's silence.
    void FollowControl(uint16_t status, bool tookBack);
    void SetLost(bool lost);
    void RecomputeTimings();
    void OnMessagePacket(const uint8_t* data, size_t size, const sockaddr_in& sender);
    void DeliverEvents(const uint8_t* data, size_t size);
    // The device's address, from any port: its message channel sends from a port of its choice.
    bool FromDevice(const sockaddr_in& sender) const;
    void SendKeepAlive();
    int32_t EventInfo(int32_t type, const tEventInfoArgs& args);
    int32_t OwnStack(tStackArgs& args, bool write);

    Slot slots_[2];
    llk::gige::cUDPPort* control_ = nullptr; // retained
    llk::gige::cUDPPort* message_ = nullptr; // retained
    llk::gige::cUDPPort* raw_ = nullptr;     // retained; null for a device reachable by unicast
    llk::gige::cTimer* commandTimer_ = nullptr;
    llk::gige::cTimer* keepAliveTimer_ = nullptr;
    sockaddr_in destination_{};
    sockaddr_in messagePeer_{};
    tDiscoveredDevice device_;

    uint8_t transmit_[kGvcpMaxDatagram] = {};
    size_t transmitLength_ = 0;
    tGvcpPacket receive_;

    // One command at a time: the agent starts a command (takes an activity,
    // sets busy_, sends) and clears busy_ under channelMutex_, and another
    // thread sends only under it while !busy_ and nothing is pending. While
    // busy_ the channel and requestId_ are the agent thread's alone.
    std::mutex channelMutex_; // protects: channelOpen_, busy_ and requestId_ changes, sends while idle
    bool channelOpen_ = false; // started and not asked to stop
    uint16_t requestId_ = 0;
    uint16_t nextMessageId_ = 0; // 0: any id is accepted
    bool busy_ = false;
    bool responsive_ = true;
    uint32_t heldPrivilege_ = 0;
    SharedControlState controlState_;
    std::atomic<bool> watching_{false};
    std::atomic<bool> lettingGo_{false};
    bool takeBackPosted_ = false;
    bool takeBackCheck_ = false; // the take-back in progress is such a check
    bool checkPending_ = false;  // a write was refused for access: the next heartbeat's read decides
    // Take-backs that went unanswered in a row, since the first one's start;
    // given up (refused, or unanswered too long), only a camera found free is
    // taken back.
    uint32_t unansweredTakeBacks_ = 0;
    std::chrono::steady_clock::time_point takeBackStart_{};
    std::chrono::steady_clock::time_point unansweredSince_{};
    bool takeBackGivenUp_ = false;
    bool heldElsewhere_ = false; // the last heartbeat read another controller's privilege
    // The camera no longer has this host as its controller (the loss above,
    // watched or not): a release sends nothing.
    bool controlGone_ = false;
    std::chrono::steady_clock::time_point lastAnswer_{}; // the device's last answer to a command

    // Per activity; cleared when one starts.
    llk::gige::cActivity* activity_ = nullptr;
    int32_t tag_ = 0;
    uint32_t attempts_ = 0;
    uint16_t status_ = 0;
    uint16_t command_ = 0;
    uint16_t expectedAnswer_ = 0;
    uint32_t entryIndex_ = 0;
    uint64_t bytesDone_ = 0;
    uint32_t refused_ = 0; // entries counted in entryIndex_ that the device refused (a failed WRITEREG)
    PORT_REGISTER_STACK_ENTRY* stack_ = nullptr;
    uint32_t entryCount_ = 0;
    uint32_t ccpRead_ = 0;
    bool ccpValid_ = false;
    uint16_t expectedAckId_ = 0;
    uint32_t chunkEntries_ = 0; // entries (READREG/WRITEREG) or bytes (memory) of the chunk in flight
    int32_t failure_ = 0;       // a GenTL code that overrides the status
    bool ended_ = false;
    bool oneRegister_ = false; // the stack goes one register per command (no concatenation)
    bool takeBack_ = false;    // a CCP write that takes the held privilege back
    bool unsent_ = false;      // the activity needs no command and ends with 0

    int32_t heartbeatTimeout_ = 8000;
    int32_t heartbeatInterval_ = 5000;
    int32_t commandTimeout_ = 250;
    int32_t retries_ = 5;
    llk::cRegistery* registers_ = nullptr; // retained
    uint16_t pendingMs_ = 0;
    uint8_t retryEnable_ = 1;
    uint32_t controlPort_ = 0;
    uint32_t keys_ = 0;
};

} // namespace gige
