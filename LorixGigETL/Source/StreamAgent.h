// The thread of one GigE data stream: it owns the stream socket, the buffer
// pool, the GVSP engine and the camera's stream channel. It sets the channel
// up (unicast, multicast, or read-only on a group another host set up),
// starts and stops acquisition, reads datagrams in bursts (only from the
// camera's stream source), hands filled buffers to the NEW_BUFFER event and
// serves the stream's live registers at 0xF0000000 and above.
//
// Threads: callers post requests (Call) and wait; everything else runs on the
// agent thread. Results: 0, GenTL codes, or internal codes of ResultCodes.h;
// a stopped agent thread answers GC_ERR_NOT_AVAILABLE.
// Ownership: New returns a reference the caller owns; the device is borrowed
// and must outlive the agent.
#pragma once

#include "Agent.h"
#include "PacketRing.h"
#include "BufferRing.h"
#include "Ref.h"
#include "StreamBufferPool.h"
#include "StreamDevice.h"
#include "StreamEngine.h"
#include "Timer.h"
#include "UdpPort.h"

#include <GenTL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <llk/Registery.h>

namespace llk::gige {
class cDescriptorMailbox;
}

namespace gige {

// Configuration the stream module hands over at creation.
struct tStreamAgentSettings {
    tStreamEngineSettings engine{};
    uint32_t burstSize = 1;
    uint32_t hostReceiveBufferSize = 67108864;
    uint32_t packetSize = 0; // 0: keep the camera's
    bool extendedStats = false;
};

enum StreamRequestTag : int32_t {
    kStreamInfo = 10,
    kStreamRegisterEvent = 11,
    kStreamUnregisterEvent = 12,
    kStreamEventInfo = 13,
    kStreamReadRegisters = 14,
    kStreamWriteRegisters = 15,
    kStreamBuffers = 26,     // sub-tags 1 announce, 2 revoke, 3 buffer at index
    kStreamQueues = 42,      // sub-tags 1 announce and queue, 4 queue, 5 flush
    kStreamAcquisition = 58, // sub-tags 6 start, 7 stop
    kStreamStatistics = 74,
};

struct tStreamInfoRequest {
    int32_t command;
    INFO_DATATYPE* type;
    void* buffer;
    size_t* size;
};
struct tStreamBufferRequest {
    cStreamBuffer* buffer;
    uint64_t index;
    // The handle of the buffer at the index, read on the agent thread: the
    // buffer itself may be revoked as soon as the request has returned.
    uint64_t foundHandle;
    int32_t operation;
};
struct tStreamAcquisitionRequest {
    uint64_t frames; // start: all ones or 0 = unlimited
    uint32_t stopFlags;
};
struct tStreamRegisterRequest {
    PORT_REGISTER_STACK_ENTRY* entries;
    size_t count;
    size_t done;
};
struct tStreamEventRequest {
    llk::gige::cDescriptorMailbox* mailbox; // register: retained by the agent
    int32_t command;
    INFO_DATATYPE* type;
    void* buffer;
    size_t* size;
};
// The statistics a stream module publishes.
struct tStreamStatisticsSnapshot {
    uint32_t frameDelivered, frameDropped, frameUnderrun, frameShoved, framesInProgress, frameRescued;
    uint32_t packetReceived, packetMissed, packetErrors, packetRequested, packetResent;
    float frameRate, localRate;
    double elapsedSeconds;
    uint32_t packetUnavailable, noneContiguousBuffers, nonePendingBufferLists;
};

class cStreamAgent : public llk::gige::pAgent, public llk::cRegistery::pDelegate
{
public:
    // Reads the camera's packet size and applies the settings; null with the
    // reason in *code (the device's code, or kNoMemory).
    static cStreamAgent* New(uint32_t localAddress, int32_t accessMode, pStreamDevice* device,
                             const tStreamAgentSettings& settings, int32_t modeWord, int32_t* code);
    ~cStreamAgent() override;
    uint32_t ClassCode() const override { return 4104; }
    const char* ClassName() const override { return "cStreamAgent"; }

    // Posts a request and waits for it: its result, or GC_ERR_NOT_AVAILABLE
    // when the thread takes no work.
    int32_t Call(int32_t tag, int32_t subTag, void* data);

protected:
    cStreamAgent() = default;
    int32_t OnStart() override;
    int32_t OnStop(int32_t result) override;
    bool OnRequest(llk::cRequest* request) override;
    void OnData(int32_t tag) override;
    void OnTick(int32_t tag) override;

private:
    static constexpr int32_t kSocketTag = 1;
    static constexpr int32_t kStreamTimerTag = 2;
    static constexpr int32_t kKeepAliveTag = 3;

    int32_t Setup(uint32_t localAddress, int32_t accessMode, pStreamDevice* device,
                  const tStreamAgentSettings& settings, int32_t modeWord);
    int32_t HandleRequest(llk::cRequest* request);
    int32_t StreamInfo(const tStreamInfoRequest& r);
    int32_t EventInfo(int32_t type, const tStreamEventRequest& r);
    int32_t StartAcquisition(uint64_t frames);
    int32_t StopAcquisition();
    int32_t OpenStreamSocket(uint32_t address, uint16_t port);
    // The port of the destination (this host's address or the stream's
    // multicast group) the camera's stream channel was left open to by a
    // controller that did not stop it; 0 when there is none.
    uint16_t PortLeftOpenTo(uint32_t destination);
    // Opens the stream socket on the address. A camera left acquiring may go
    // on sending to where its stream started and take a new destination only
    // when its acquisition restarts: a port it was left open to is taken when
    // free; one that cannot be taken closes the channel and answers
    // GC_ERR_RESOURCE_IN_USE. With the channel closed, the port the device's
    // streams last used on that address since control was last taken back (a
    // stop or a close of a stream closed the channel, and the camera may have
    // gone on), refused the same way once when another socket holds it now;
    // otherwise a port of the system's choice. When those streams used
    // another address (multicast switched, another group), refused while the
    // camera still sends there.
    int32_t OpenLeftOrOwnPort(uint32_t address);
    // Whether the camera sends to the address and port (host order): a
    // datagram of its own arrives there within a short time.
    bool CameraSendsTo(uint32_t address, uint16_t port);
    void CloseStreamSocket();
    // After control of the camera was taken back: sets the stream channel up
    // again when the camera dropped it with its controller, and keeps it as
    // the device's last destination.
    void RestoreChannel();
    // The stream channel's destination and port as this stream sets them up
    // (a socket is open).
    void ChannelSetUp(uint32_t setup[2]) const;
    // Data came: its time, and the longest time the camera went without sending.
    void NoteData();
    // How long a channel set up again after a take-back waits for data, and
    // how recent the camera's data must have been when it went silent for
    // the wait to count: a slow camera is given its time.
    int64_t RestoredChannelQuietMs() const;
    // Control of the camera is lost: the frames in progress end as canceled,
    // or, without any, one waiting buffer comes back empty and incomplete.
    void HandOutLoss();
    void SendKeepAlive();
    void SetReceiveBuffer(uint32_t bytes);
    void RunTimer(llk::gige::cTimer* timer, uint32_t periodMs);
    // Hands out the new buffers; without wake the consumer is woken later by
    // WakeConsumer.
    void AfterData(bool wake = true);
    void WakeConsumer();
    void EndBurst();
    void PostFeatureInvalidate(const char* name);
    bool FromCamera(const sockaddr_in& sender) const;
    bool FromCamera(uint32_t address, uint16_t port) const;
    void OpenPacketRing(uint32_t address, uint16_t port);
    void ClosePacketRing();
    void RingData();
    void Refresh(bool always);
    // The register map's delegate: offsets from 0xF0000000.
    uint32_t ReadRange(uint64_t start, uint64_t offset, void* buffer, uint64_t length) override;
    uint32_t WriteRange(uint64_t start, uint64_t offset, const void* buffer, uint64_t length) override;
    int32_t ReadRegister(uint32_t offset, uint8_t* out, size_t size);
    int32_t WriteRegister(uint32_t offset, const uint8_t* in, size_t size);
    int32_t ApplyPacketSize(uint32_t size);
    int32_t AdjustPacketSize();
    void FirePacketSizeTest();
    void PacketSizeHit();
    void PacketSizeTick();
    void FinishPacketSizeTest(uint32_t result);
    bool ReadOnly() const { return accessMode_ == 2; }

    // From the start of the thread's OnStart to its OnStop: the queue call
    // checks it on every frame instead of asking the system whether the
    // thread lives (two system calls).
    std::atomic<bool> takingWork_{false};
    pStreamDevice* device_ = nullptr;
    tStreamAgentSettings settings_{};
    uint32_t packetSize_ = 0;
    uint32_t localAddress_ = 0;
    int32_t accessMode_ = 0;
    int32_t modeWord_ = 0;
    uint32_t driver_ = 0;
    bool multicastEnable_ = false;
    uint32_t multicastAddress_ = 0xEFFF0F31;
    bool joined_ = false;
    uint32_t joinedGroup_ = 0;

    // Packet size test: bisection between the bounds by test packets.
    bool testRunning_ = false;
    uint32_t testLower_ = 0, testUpper_ = 0, testSize_ = 0, testHits_ = 0, testTicks_ = 0;

    bool acquiring_ = false;
    uint64_t delivered_ = 0;
    uint64_t toDeliver_ = 0;
    double startTime_ = 0;
    std::chrono::steady_clock::time_point lastData_{};
    uint32_t cameraAddress_ = 0;
    uint16_t cameraPort_ = 0;
    uint32_t regainedSeen_ = 0; // the device's take-backs when the channel was last set up
    bool lossSeen_ = false;     // control lost, told with a buffer
    // The channel was set up anew after a take-back at restoredAt_, and no
    // data has come since.
    bool restoredSilent_ = false;
    std::chrono::steady_clock::time_point restoredAt_{};
    std::chrono::steady_clock::time_point startedAt_{}; // the acquisition's start
    std::chrono::steady_clock::duration longestGap_{};   // between data, since the start
    std::chrono::steady_clock::time_point channelCheckedAt_{}; // the channel last read back

    tStreamStatistics stats_{};
    float frameRate_ = 0;
    float localRate_ = 0;
    int64_t lastRefresh_ = -1;

    llk::gige::Ref<llk::gige::cDescriptorMailbox> events_[3];
    uint64_t posted_[3] = {};

    cStreamBufferPool* pool_ = nullptr;
    cStreamEngine* engine_ = nullptr;
    llk::gige::Ref<llk::cRegistery> registers_;
    llk::gige::Ref<llk::gige::cUDPPort> socket_;
    llk::gige::Ref<llk::gige::cPacketRing> packetRing_; // while acquiring as root
    llk::gige::Ref<llk::gige::cTimer> streamTimer_;
    llk::gige::Ref<llk::gige::cTimer> keepAlive_;
    llk::gige::Ref<llk::gige::cBufferRing> ring_;
};

} // namespace gige
