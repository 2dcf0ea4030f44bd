// The GVSP engine of one stream channel: turns the datagrams of the stream
// socket into filled buffers. It takes empty buffers from the input queue,
// copies leader, payload and trailer data into them at their final offsets,
// finds missing packets and asks the camera for them again, decides when a
// frame is complete, incomplete or superseded, writes the buffer's facts and
// appends it to the output queue. It keeps the stream statistics.
//
// Threads: bound to the stream agent's thread (no lock); only the facts of a
// buffer are written under the buffer's own lock, for API threads reading them.
// Never fails on input: malformed datagrams are counted as packet errors.
#pragma once

#include <llk/Object.h>

#include <cstddef>
#include <cstdint>

namespace gige {

class cStreamBuffer;
class cStreamBufferQueue;

// The six settings the engine works with, in the agent's order.
struct tStreamEngineSettings {
    uint32_t maxLookBack = 30;
    uint32_t maxRequests = 1;
    uint32_t missingSize = 256;
    uint32_t tiltingSize = 100;
    uint32_t maxWaitSize = 100;
    uint32_t timeoutMs = 70;
};
static_assert(sizeof(tStreamEngineSettings) == 24, "six 32-bit settings");

// Sixteen 32-bit fields, zeroed at start.
struct tStreamStatistics {
    uint32_t frameDelivered;
    uint32_t frameDropped;
    uint32_t frameUnderrun;
    uint32_t frameShoved;
    uint32_t framesInProgress; // frames holding a buffer
    uint32_t frameRescued;
    uint32_t packetReceived;
    uint32_t packetMissed;
    uint32_t packetErrors;
    uint32_t packetRequested;
    uint32_t packetResent;
    float devicePeriodMs; // frame period from device timestamps
    float hostPeriodMs;   // frame period from the host clock
    uint32_t packetUnavailable;
    uint32_t noneContiguousBuffers;
    uint32_t nonePendingBufferLists;
};
static_assert(sizeof(tStreamStatistics) == 64, "the statistics block is 64 bytes");

// Largest image (0 = no limit) and the camera's timestamp tick.
struct tStreamLimits {
    uint32_t maxWidth = 0;
    uint32_t maxHeight = 0;
    double msPerTick = 0;
};
static_assert(sizeof(tStreamLimits) == 16, "the limits are 16 bytes");

// Where resend requests go (the device module sends PACKETRESEND without
// waiting for an answer). Called on the stream agent's thread.
class pResendTarget
{
public:
    virtual ~pResendTarget() = default;
    virtual void RequestResend(uint64_t blockId, uint32_t firstPacketId, uint32_t lastPacketId) = 0;
};

class cStreamEngine : public llk::pObject
{
public:
    // Borrows the queues and the target; they outlive the engine.
    cStreamEngine(cStreamBufferQueue* input, cStreamBufferQueue* output, pResendTarget* device);
    ~cStreamEngine() override;
    uint32_t ClassCode() const override { return 4107; }
    const char* ClassName() const override { return "cStreamEngine"; }

    tStreamEngineSettings GetSettings() const { return settings_; }
    void SetSettings(const tStreamEngineSettings& settings);
    tStreamStatistics GetStatistics() const { return stats_; }
    tStreamLimits GetLimits() const { return limits_; }
    void SetLimits(const tStreamLimits& limits) { limits_ = limits; }

    // Packet size of the channel (IP and UDP headers included); extendedIds
    // selects 64-bit block ids and 32-bit packet ids. 0, or 2 without memory
    // for the preallocated frames and slots.
    int32_t Start(uint32_t packetSize, bool extendedIds);
    // Hands out the frames in progress as canceled and frees every record.
    int32_t Stop();
    // Hands out every frame holding a buffer as canceled (counted shoved).
    void AbortFrames();

    // One datagram as received (header first).
    void ProcessPacket(const uint8_t* datagram, size_t length);
    void AfterBurst();
    void OnStreamTimeout();

    // Payload bytes of one payload packet (0 before Start).
    uint32_t BytesPerPacket() const { return bytesPerPacket_; }

    struct tSlot;
    struct tFrame;

private:
    enum class Count { Dropped, Shoved };

    tFrame* FindFrame(uint64_t blockId) const;
    tFrame* NewFrame(uint64_t blockId);
    void RecycleFrame(tFrame* frame);
    bool AttachBuffer(tFrame* frame);
    int32_t HandleFormat(tFrame* frame, uint8_t format, uint16_t status, uint32_t packetId,
                         const uint8_t* payload, size_t length);
    int32_t HandleLeader(tFrame* frame, const uint8_t* payload, size_t length);
    int32_t HandlePayload(tFrame* frame, uint32_t packetId, const uint8_t* payload, size_t length);
    int32_t HandleTrailer(tFrame* frame, uint16_t status, uint32_t packetId, const uint8_t* payload,
                          size_t length);
    void Accept(tFrame* frame, uint32_t packetId, uint8_t state);
    void NotYetAvailable(tFrame* frame, uint32_t packetId, uint16_t flags, const uint8_t* datagram,
                         size_t length);
    void UpdateRates(uint64_t blockId, uint64_t timestamp);
    void MarkDirty(tFrame* frame);
    void Decide(tFrame* frame);
    // Writes the buffer's facts; the buffer joins the output queue once every
    // older frame is finished, so that frames leave in the order they began.
    void DeliverFrame(tFrame* frame, int32_t status, Count count);
    void DeliverOlder(tFrame* frame);
    void ReleaseFinished();
    // Fills the gaps old enough and sends the frame's resend ranges; false
    // when none could be built. Also counts the frame's exhausted slots and
    // schedules its next pass.
    bool Resend(tFrame* frame, bool timeoutForm);
    void Schedule(tFrame* frame, uint64_t at);
    uint32_t PacketIdLimit(const tFrame* frame) const;

    // Slot tables (one entry per packet id of the buffer).
    bool ReserveSlots(tFrame* frame, uint32_t count);
    void ReturnSlots(tFrame* frame);
    void FreeFrame(tFrame* frame);
    void FreeAll();

    cStreamBufferQueue* input_;
    cStreamBufferQueue* output_;
    pResendTarget* device_;
    tStreamEngineSettings settings_{};
    tStreamLimits limits_{};
    tStreamStatistics stats_{};

    bool extended_ = false;
    bool started_ = false;
    uint32_t bytesPerPacket_ = 0;
    uint64_t clock_ = 0;
    uint64_t frameCounter_ = 0;
    bool haveRates_ = false;
    uint64_t previousBlock_ = 0;
    uint64_t previousTimestamp_ = 0;
    double previousHostTime_ = 0;

    tFrame* newest_ = nullptr;
    tFrame* oldest_ = nullptr;
    size_t frameCount_ = 0;
    tFrame* framePool_ = nullptr;
    // Frames by the low bits of their block id; a miss falls back to the list.
    static constexpr size_t kFrameTableSize = 16;
    tFrame* frameTable_[kFrameTableSize] = {};
    // Frames that changed since the last pass, and the earliest packet clock
    // at which a frame has gaps to fill or packets to request.
    size_t dirtyCount_ = 0;
    tFrame* dirty_ = nullptr;
    uint64_t earliestDue_ = 0;
    bool finished_ = false; // a frame waits in line for the output queue
};

} // namespace gige
