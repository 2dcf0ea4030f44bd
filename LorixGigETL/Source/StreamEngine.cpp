/*
 * Assembles image frames from GVSP datagrams that may come out of order, twice or not at all.
 * ProcessPacket finds or opens the frame of a block, takes a buffer from the input queue and
 * copies the payload to its place. AfterBurst, run after a batch of datagrams, decides which
 * frames are done and requests missing packets; OnStreamTimeout does so without new datagrams. A
 * finished buffer stays with its frame until the older ones are finished, then joins the output
 * queue. Look-back and waits are counted in packets, not in seconds.
 */
#include "StreamEngine.h"

#include "StreamBuffer.h"
#include "StreamBufferQueue.h"

#include <gige/Gvcp.h>
#include <gige/Gvsp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>

namespace gige {

namespace {

// Slot states; "none" is an id the frame has no slot for (not yet seen).
constexpr uint8_t kSlotNone = 0;
// Slot 0 alone gets this state: AttachBuffer expects the leader before any packet has shown its
// absence.
constexpr uint8_t kSlotExpected = 1;
constexpr uint8_t kSlotReceived = 2;
constexpr uint8_t kSlotMissing = 3;
constexpr uint32_t kRequestCountMask = 0x00FFFFFF;
constexpr size_t kPreallocatedFrames = 9;
// AfterBurst ends and recycles frames older than the newest nine, so a stalled frame cannot hold
// its buffer without limit.
constexpr size_t kFramesKept = 9;
// Packet ids a frame accepts when no buffer size bounds them.
constexpr uint32_t kUnboundedPacketIds = 0xFFFF;
constexpr uint64_t kNever = ~uint64_t(0);

constexpr int32_t kHandlerCanceled = -10000;

double HostSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool IsUnavailable(uint16_t status)
{
    return status == kGvspPacketUnavailable || status == kGvspPacketAndPrevRemoved ||
           status == kGvspPacketRemoved;
}

} // namespace


namespace {

// The resend requests made for a packet (low 24 bits; the high bits are kept).
struct tRequestWord {
    uint32_t requestWord;

    uint32_t Requests() const { return requestWord & kRequestCountMask; }
    void AddRequest() { requestWord = (requestWord & ~kRequestCountMask) | ((Requests() + 1) & kRequestCountMask); }
};

// The packets after the highest one a frame received.
struct tTail : tRequestWord {
    uint64_t time;         // packet clock of the frame's last accepted packet
    uint64_t nextEligible; // packet clock from which it may be requested again
    uint8_t state;
    uint8_t notYetAvailable;
};

// The first id in [from, end) whose bit is clear, else end.
uint32_t NextClear(const uint64_t* bits, uint32_t from, uint32_t end)
{
    // The shift brings in zeros at the top, so a result of 0 means no clear bit is left in this
    // word, and the search goes on at the next multiple of 64. With ids 60 to 70 received and from
    // 60, word 0 gives 0, from becomes 64, and 7 trailing zeros lead to id 71.
    while (from < end) {
        const uint64_t word = ~bits[from >> 6] >> (from & 63);
        if (word) {
            const uint32_t id = from + uint32_t(__builtin_ctzll(word));
            return id < end ? id : end;
        }
        from = (from | 63) + 1;
    }
    return end;
}

} // namespace

// One packet id of a frame. `clock` is the packet clock at arrival for a
// received packet and the clock from which a missing one may be requested
// again; 0 for a slot made for a gap.
struct cStreamEngine::tSlot : tRequestWord {
    uint8_t state;
    uint8_t notYetAvailable;
    uint64_t clock;
};
static_assert(sizeof(cStreamEngine::tSlot) == 16, "slots stay small: one per packet id");

// The record of one block. Without a buffer and not aborted it is new; finished with a buffer it
// waits in line; aborted without a buffer it stays only to swallow late packets of its block,
// which would otherwise open a new frame and use up another buffer. The older link also chains the
// records in the pool.
struct cStreamEngine::tFrame {
    uint64_t blockId;
    uint64_t frameId;
    cStreamBuffer* buffer;
    uint8_t* base;
    uint64_t size;
    // Ids first..last hold slots (expected, received, missing, or none for a
    // gap not filled yet); ids below first were received and trimmed.
    bool hasSlots;
    uint32_t first, last;
    uint32_t gapIds;
    uint32_t missingSlots;
    uint32_t exhausted; // missing slots without requests left
    tTail tail;
    uint32_t width, height, offsetX, offsetY, pixelFormat;
    uint32_t deliveredHeight;
    bool chunkFrame;
    uint64_t timestamp;
    bool leaderReceived;
    uint32_t received;
    // The trailer's id plus 1; 0 until the trailer is accepted, and the frame cannot complete
    // before that.
    uint32_t expectedTotal;
    uint32_t missing;
    uint64_t bytesCopied;
    uint32_t expectedPackets;
    bool aborted, requestsPending, giveUp, rescued;
    bool finished; // handed out, its buffer waiting for the older frames
    bool dirty;
    uint64_t due; // packet clock of the next gap fill or request pass
    tFrame* newer;
    tFrame* older;
    // Kept when the record goes back to the pool: a slot and a received bit
    // per packet id.
    tSlot* slots;
    uint64_t* receivedBits;
    uint32_t capacity;

    bool Received(uint32_t id) const { return (receivedBits[id >> 6] >> (id & 63)) & 1; }
    uint64_t PredecessorTime(uint32_t id) const
    {
        // 0 reads as long ago: a gap behind a slot that never arrived waits no longer than the
        // first look-back of the stream.
        return slots[id].state == kSlotReceived ? slots[id].clock : 0;
    }
};

cStreamEngine::cStreamEngine(cStreamBufferQueue* input, cStreamBufferQueue* output, pResendTarget* device)
    : input_(input), output_(output), device_(device)
{
}

cStreamEngine::~cStreamEngine()
{
    FreeAll();
}

void cStreamEngine::SetSettings(const tStreamEngineSettings& settings)
{
    settings_ = settings;
    // Every decision and request pass looks at the frames again.
    for (tFrame* frame = oldest_; frame; frame = frame->newer) {
        MarkDirty(frame);
        frame->due = 0;
    }
    earliestDue_ = 0;
}

// ---- Slot tables ------------------------------------------------------------------

bool cStreamEngine::ReserveSlots(tFrame* frame, uint32_t count)
{
    if (frame->capacity >= count)
        return true;
    // The old contents are lost, so this runs only before a frame has taken a packet. A table
    // already large enough is used as it is, so ReturnSlots must have zeroed it.
    delete[] frame->slots;
    delete[] frame->receivedBits;
    frame->capacity = 0;
    frame->slots = new (std::nothrow) tSlot[count]();
    frame->receivedBits = new (std::nothrow) uint64_t[(size_t(count) + 63) / 64]();
    if (!frame->slots || !frame->receivedBits) {
        delete[] frame->slots;
        delete[] frame->receivedBits;
        frame->slots = nullptr;
        frame->receivedBits = nullptr;
        return false;
    }
    frame->capacity = count;
    return true;
}

void cStreamEngine::ReturnSlots(tFrame* frame)
{
    // Only ids up to the last slot were ever touched.
    if (frame->hasSlots && frame->capacity) {
        std::memset(static_cast<void*>(frame->slots), 0, (size_t(frame->last) + 1) * sizeof(tSlot));
        std::memset(frame->receivedBits, 0, (size_t(frame->last) / 64 + 1) * sizeof(uint64_t));
    }
    frame->hasSlots = false;
    frame->first = frame->last = 0;
    frame->gapIds = frame->missingSlots = frame->exhausted = 0;
    frame->due = kNever;
}

void cStreamEngine::FreeFrame(tFrame* frame)
{
    delete[] frame->slots;
    delete[] frame->receivedBits;
    delete frame;
}

// Frees the records only. Buffers still attached are not handed out, so Stop runs AbortFrames
// first.
void cStreamEngine::FreeAll()
{
    for (tFrame* frame = newest_; frame;) {
        tFrame* older = frame->older;
        FreeFrame(frame);
        frame = older;
    }
    newest_ = oldest_ = nullptr;
    frameCount_ = 0;
    while (framePool_) {
        tFrame* next = framePool_->older;
        FreeFrame(framePool_);
        framePool_ = next;
    }
    std::fill(std::begin(frameTable_), std::end(frameTable_), nullptr);
    dirtyCount_ = 0;
    dirty_ = nullptr;
    earliestDue_ = kNever;
    finished_ = false;
}

// ---- Frames ---------------------------------------------------------------------

cStreamEngine::tFrame* cStreamEngine::FindFrame(uint64_t blockId) const
{
    // The table holds one frame per remainder, and a newer block with the same remainder takes the
    // entry over. The walk below then still finds the older frame.
    tFrame* hit = frameTable_[blockId % kFrameTableSize];
    if (hit && hit->blockId == blockId)
        return hit;
    for (tFrame* frame = newest_; frame; frame = frame->older)
        if (frame->blockId == blockId)
            return frame;
    return nullptr;
}

// Frames are linked in the order their first packet arrived, not by block id, and that order
// decides the order of hand-out. Null without memory; the frame counter has moved on even then, so
// the lost frame shows as a jump in the frame ids.
cStreamEngine::tFrame* cStreamEngine::NewFrame(uint64_t blockId)
{
    ++frameCounter_;
    tFrame* frame = framePool_;
    if (frame)
        framePool_ = frame->older;
    else
        frame = new (std::nothrow) tFrame{};
    if (!frame)
        return nullptr;
    // The tables outlive the reset of the record: they are already zeroed, and keeping them saves
    // an allocation when the next buffer needs no more slots.
    tSlot* slots = frame->slots;
    uint64_t* bits = frame->receivedBits;
    const uint32_t capacity = frame->capacity;
    *frame = tFrame{};
    frame->slots = slots;
    frame->receivedBits = bits;
    frame->capacity = capacity;
    // The end of the frame counts as missing until a trailer is accepted, which lets Resend ask
    // for it.
    frame->tail.state = kSlotMissing;
    // The leader's slot; its table entry is set once the buffer bounds the ids.
    frame->hasSlots = true;
    frame->due = kNever;
    frame->blockId = blockId;
    frame->frameId = frameCounter_;
    frame->older = newest_;
    if (newest_)
        newest_->newer = frame;
    else
        oldest_ = frame;
    newest_ = frame;
    frameTable_[blockId % kFrameTableSize] = frame;
    ++frameCount_;
    return frame;
}

void cStreamEngine::RecycleFrame(tFrame* frame)
{
    ReturnSlots(frame);
    if (frame->newer)
        frame->newer->older = frame->older;
    else
        newest_ = frame->older;
    if (frame->older)
        frame->older->newer = frame->newer;
    else
        oldest_ = frame->newer;
    // A newer block with the same remainder may own the entry by now; then it must stay.
    if (frameTable_[frame->blockId % kFrameTableSize] == frame)
        frameTable_[frame->blockId % kFrameTableSize] = nullptr;
    if (frame->dirty) {
        frame->dirty = false;
        --dirtyCount_;
        if (dirty_ == frame)
            dirty_ = nullptr;
    }
    --frameCount_;
    frame->newer = nullptr;
    frame->older = framePool_;
    framePool_ = frame;
}

bool cStreamEngine::AttachBuffer(tFrame* frame)
{
    // Only looked at here and taken after ReserveSlots has succeeded, so that a failure leaves the
    // buffer at the head of the queue.
    cStreamBuffer* buffer = input_->First();
    if (!buffer) {
        ++stats_.frameUnderrun;
        return false;
    }
    uint32_t expected = 0;
    if (bytesPerPacket_) {
        // Rounds up to whole payload packets and adds the trailer: 10000 bytes at 1000 per packet
        // give 10 + 1 = 11, the highest id, and with the leader as id 0 that makes 12 slots. The
        // cap keeps the + 1 for the table from wrapping to 0 in 32 bits.
        const uint64_t packets = (uint64_t(buffer->Size()) + bytesPerPacket_ - 1) / bytesPerPacket_ + 1;
        expected = uint32_t(std::min<uint64_t>(packets, 0xFFFFFFFEu));
    }
    // One slot per id the buffer can take: found by id, never searched.
    if (!ReserveSlots(frame, (expected ? expected : kUnboundedPacketIds) + 1))
        return false;
    input_->TakeFirst();
    frame->buffer = buffer;
    frame->base = buffer->Base();
    frame->size = buffer->Size();
    frame->expectedPackets = expected;
    frame->slots[0].state = kSlotExpected;
    ++stats_.framesInProgress;
    buffer->SetFlags(kBufferIsAcquiring, 0);
    // The tail is looked at once the frame has been quiet for the look-back.
    Schedule(frame, clock_ + settings_.maxLookBack + 1);
    return true;
}

uint32_t cStreamEngine::PacketIdLimit(const tFrame* frame) const
{
    // No packet of a frame can lie beyond the buffer's last payload packet and
    // the trailer after it; bounding ids bounds the slot table.
    return frame->expectedPackets ? frame->expectedPackets : kUnboundedPacketIds;
}

// Only moves a due time earlier. Resend sets due back to kNever before it works out the next one,
// and AfterBurst does the same with earliestDue_.
void cStreamEngine::Schedule(tFrame* frame, uint64_t at)
{
    frame->due = std::min(frame->due, at);
    earliestDue_ = std::min(earliestDue_, at);
}

void cStreamEngine::MarkDirty(tFrame* frame)
{
    if (frame->dirty)
        return;
    frame->dirty = true;
    ++dirtyCount_;
    dirty_ = frame;
}

// ---- Start and stop ----------------------------------------------------------------

int32_t cStreamEngine::Start(uint32_t packetSize, bool extendedIds)
{
    FreeAll();
    extended_ = extendedIds;
    const uint32_t overhead = kGvspIpUdpOverhead + uint32_t(GvspHeaderSize(extendedIds));
    // 0 for a packet size that leaves no room for payload; AttachBuffer then has no packet count
    // to bound the ids with.
    bytesPerPacket_ = packetSize > overhead ? packetSize - overhead : 0;
    clock_ = 0;
    frameCounter_ = 0;
    previousBlock_ = 0;
    haveRates_ = false;
    stats_ = tStreamStatistics{};
    for (size_t i = 0; i < kPreallocatedFrames; ++i) {
        tFrame* frame = new (std::nothrow) tFrame{};
        if (!frame)
            return 2;
        frame->older = framePool_;
        framePool_ = frame;
    }
    started_ = true;
    return 0;
}

int32_t cStreamEngine::Stop()
{
    AbortFrames();
    FreeAll();
    started_ = false;
    return 0;
}

// Ends every open frame as canceled and moves the buffers to the output queue in frame order. The
// newest record stays, so further packets of its block meet an aborted frame and are dropped
// instead of drawing a new buffer.
void cStreamEngine::AbortFrames()
{
    for (tFrame* frame = oldest_; frame; frame = frame->newer)
        DeliverFrame(frame, kBufferStatusCanceled, Count::Shoved);
    ReleaseFinished();
    for (tFrame* frame = oldest_; frame && frame != newest_;) {
        tFrame* newer = frame->newer;
        if (frame->aborted)
            RecycleFrame(frame);
        frame = newer;
    }
}

// ---- Per datagram ---------------------------------------------------------------

void cStreamEngine::ProcessPacket(const uint8_t* datagram, size_t length)
{
    tGvspHeader header;
    if (!started_ || !ReadGvspHeader(datagram, length, extended_, header)) {
        ++stats_.packetErrors;
        return;
    }
    // Counts datagrams; this is the time base for the look-back, the waits and the due times.
    ++clock_;
    const uint16_t status = header.status;
    if (IsUnavailable(status))
        ++stats_.packetUnavailable;

    tFrame* frame = FindFrame(header.blockId);
    if (frame) {
        if (frame->giveUp)
            return;
        // Resend asks for the tail up to the last id the buffer could take, or without an upper
        // bound, so the camera may answer for ids that never existed. Such answers must not end
        // the frame; once the trailer is in, only one about the leader still counts.
        if (status == kGvspPacketUnavailable &&
            ((frame->expectedPackets && header.packetId > frame->expectedPackets) ||
             (frame->tail.state == kSlotReceived && header.packetId > 0)))
            return;
    } else {
        // A refusal may concern a block whose record is long recycled; opening a frame for it
        // would take a buffer that nothing fills.
        if (status == kGvspPacketUnavailable)
            return;
        frame = NewFrame(header.blockId);
        if (!frame)
            return;
    }
    if (frame->aborted)
        return;
    if (!frame->buffer) {
        // A frame that gets no buffer with its first packet is lost for good, even if one is
        // queued a moment later: the aborted check above drops the rest of its packets.
        if (frame != newest_ || !AttachBuffer(frame)) {
            frame->aborted = true;
            ReturnSlots(frame);
            return;
        }
    }

    const uint32_t id = header.packetId;
    // Below the first slot: received before and trimmed.
    if (id < frame->first)
        return;
    const uint8_t state = id <= frame->last ? frame->slots[id].state : kSlotNone;
    MarkDirty(frame);

    const size_t headerSize = GvspHeaderSize(extended_);
    if (status == kGvspPacketNotYetAvailable) {
        NotYetAvailable(frame, id, header.flags, datagram, length);
    } else if (IsUnavailable(status)) {
        if (state != kSlotReceived)
            frame->giveUp = true;
    } else if (state != kSlotReceived) {
        // A duplicate of a received packet is not copied again, so bytes
        // copied keeps counting each packet once.
        if (state == kSlotMissing)
            --clock_;
        // The clock was taken back above for a packet that fills a missing slot, so resent packets
        // do not age the other gaps. A refused packet is not accepted: its slot stays open and can
        // be requested again.
        const int32_t handled =
            HandleFormat(frame, header.format, status, id, datagram + headerSize, length - headerSize);
        if (handled == 0) {
            frame->tail.time = clock_;
            Accept(frame, id, state);
        }
        frame->requestsPending = false;
    }
    if (frame->aborted)
        ReturnSlots(frame);
}

// Books a packet whose id HandleFormat has checked against the table. With last 4, id 8 opens a
// gap of 8 - 4 - 1 = 3 ids; when 6 comes, gapIds falls to 2. Trimming keeps later scans short:
// with 3, 5 and 6 received, first 3 and last 6, the arrival of 4 makes NextClear return 7, and
// first becomes 6, itself a received slot.
void cStreamEngine::Accept(tFrame* frame, uint32_t id, uint8_t state)
{
    tSlot& slot = frame->slots[id];
    if (state == kSlotNone) {
        if (id > frame->last) {
            if (id > frame->last + 1) {
                // A gap opens behind the last slot; it is filled once the
                // look-back has passed since that slot arrived.
                frame->gapIds += id - frame->last - 1;
                Schedule(frame, frame->PredecessorTime(frame->last) + settings_.maxLookBack + 1);
            }
            frame->last = id;
        } else {
            --frame->gapIds;
        }
    } else if (state == kSlotMissing) {
        --frame->missingSlots;
        if (slot.Requests() >= settings_.maxRequests && frame->exhausted)
            --frame->exhausted;
        if (frame->missing)
            --frame->missing;
        frame->rescued = true;
        ++stats_.packetResent;
    }
    slot.state = kSlotReceived;
    slot.clock = clock_;
    frame->receivedBits[id >> 6] |= uint64_t(1) << (id & 63);
    ++frame->received;
    ++stats_.packetReceived;
    // Trim: the first slot moves up over the received run that follows it.
    if (id <= frame->first + 1 && frame->Received(frame->first))
        frame->first = NextClear(frame->receivedBits, frame->first + 1, frame->last + 1) - 1;
}

// Notes the camera's answer that a packet is not ready. The mark makes the next burst pass of
// Resend put off the request by maxWaitSize without using one up. With extended ids the answer can
// name a range, whose missing slots are marked too; a range that starts at an id without a slot
// and ends at the last possible id stands for the tail.
void cStreamEngine::NotYetAvailable(tFrame* frame, uint32_t id, uint16_t flags, const uint8_t* datagram,
                                    size_t length)
{
    const bool hasRange = extended_ && (flags & kGvspFlagRangeEnd) && length >= kGvspExtendedHeaderSize + 4;
    const uint32_t rangeEnd = hasRange ? ReadBE32(datagram + kGvspExtendedHeaderSize) : 0;
    if (id <= frame->last && frame->slots[id].state != kSlotNone) {
        frame->slots[id].notYetAvailable = 1;
        Schedule(frame, clock_);
        if (!hasRange)
            return;
        const uint32_t end =
            std::min(frame->expectedPackets ? std::min(rangeEnd, frame->expectedPackets) : rangeEnd, frame->last);
        for (uint32_t i = NextClear(frame->receivedBits, id + 1, end + 1); i <= end;
             i = NextClear(frame->receivedBits, i + 1, end + 1))
            if (frame->slots[i].state == kSlotMissing)
                frame->slots[i].notYetAvailable = 1;
    } else if (hasRange && rangeEnd == frame->expectedPackets) {
        frame->tail.notYetAvailable = 1;
        Schedule(frame, clock_);
    }
}

int32_t cStreamEngine::HandleFormat(tFrame* frame, uint8_t format, uint16_t status, uint32_t packetId,
                                    const uint8_t* payload, size_t length)
{
    // Accept indexes the tables by this id, so it must lie within what AttachBuffer reserved. A
    // result other than 0 keeps the packet from being accepted.
    if (packetId > PacketIdLimit(frame)) {
        ++stats_.packetErrors;
        return GC_ERR_INVALID_BUFFER;
    }
    const bool good = status == kGvspSuccess || status == kGvspPacketResend;
    switch (format) {
    case kGvspFormatLeader:
        if (!good) {
            ++stats_.packetErrors;
            return GC_ERR_ERROR;
        }
        return HandleLeader(frame, payload, length);
    case kGvspFormatPayload:
        // Id 0 belongs to the leader, and HandlePayload computes the offset from id - 1.
        if (!good || packetId == 0) {
            ++stats_.packetErrors;
            return GC_ERR_ERROR;
        }
        return HandlePayload(frame, packetId, payload, length);
    case kGvspFormatTrailer:
        if (status != kGvspDataOverrun && !good) {
            ++stats_.packetErrors;
            return GC_ERR_ERROR;
        }
        return HandleTrailer(frame, status, packetId, payload, length);
    default:
        // Other formats count as received; their data is not interpreted.
        return 0;
    }
}

int32_t cStreamEngine::HandleLeader(tFrame* frame, const uint8_t* payload, size_t length)
{
    tGvspLeader leader;
    if (!ReadGvspLeader(payload, length, leader) || !IsAcceptedPayloadType(leader.payloadType)) {
        ++stats_.packetErrors;
        return GC_ERR_ERROR;
    }
    // A limit of 0 means none. The sum is taken in 64 bits so that a huge offset cannot wrap; size
    // 1000 at offset 100 gives 1100 and exceeds a limit of 1024.
    const auto exceeds = [](uint32_t size, uint32_t offset, uint32_t limit) {
        return limit != 0 && (size > limit || uint64_t(offset) + size > limit);
    };
    if (exceeds(leader.sizeX, leader.offsetX, limits_.maxWidth) ||
        exceeds(leader.sizeY, leader.offsetY, limits_.maxHeight)) {
        ++stats_.packetErrors;
        return GC_ERR_ERROR;
    }
    frame->width = leader.sizeX;
    frame->height = leader.sizeY;
    frame->deliveredHeight = leader.sizeY;
    frame->offsetX = leader.offsetX;
    frame->offsetY = leader.offsetY;
    frame->pixelFormat = leader.pixelFormat;
    frame->chunkFrame = IsChunkPayloadType(leader.payloadType);
    frame->timestamp = leader.timestamp;
    UpdateRates(frame->blockId, leader.timestamp);
    frame->leaderReceived = true;
    return 0;
}

int32_t cStreamEngine::HandlePayload(tFrame* frame, uint32_t packetId, const uint8_t* payload, size_t length)
{
    // The place follows from the id alone, so packets may come in any order: with 1000 bytes per
    // packet, id 3 goes to offset 2000.
    const uint64_t offset = uint64_t(packetId - 1) * bytesPerPacket_;
    if (length == 0)
        return 0;
    if (offset >= frame->size || length > frame->size - offset) {
        ++stats_.packetErrors;
        return GC_ERR_INVALID_BUFFER;
    }
    std::memcpy(frame->base + offset, payload, length);
    frame->bytesCopied += length;
    return 0;
}

int32_t cStreamEngine::HandleTrailer(tFrame* frame, uint16_t status, uint32_t packetId, const uint8_t* payload,
                                     size_t length)
{
    if (status == kGvspDataOverrun) {
        frame->giveUp = true;
        ++stats_.packetErrors;
        return kHandlerCanceled;
    }
    tGvspTrailer trailer;
    if (!ReadGvspTrailer(payload, length, trailer)) {
        ++stats_.packetErrors;
        return GC_ERR_ERROR;
    }
    if (trailer.payloadType == kGvspPayloadImage) {
        // The trailer tells how many lines were sent (a frame of variable
        // length ended early): the buffer's height is what it holds. It never
        // raises the leader's height, which sized the buffer, and 0 means the
        // camera did not say.
        if (trailer.sizeY != 0 && trailer.sizeY < frame->deliveredHeight)
            frame->height = frame->deliveredHeight = trailer.sizeY;
    } else if (IsChunkPayloadType(trailer.payloadType)) {
        frame->chunkFrame = true;
    }
    // Ids start with the leader at 0: a trailer with id 11 means 12 packets, and Decide compares
    // this with the number received.
    frame->expectedTotal = packetId + 1;
    frame->tail.state = kSlotReceived;
    return 0;
}

void cStreamEngine::UpdateRates(uint64_t blockId, uint64_t timestamp)
{
    const double now = HostSeconds();
    if (!haveRates_) {
        haveRates_ = true;
        stats_.devicePeriodMs = 0;
    } else {
        // Ids skip 0 when they wrap. With 16 bits, 65535 followed by 1 gives 1 + 65535 - 65535 =
        // 1; with 64 bits the unsigned difference is one too large, hence the - 1.
        uint64_t blocks = blockId - previousBlock_;
        if (blockId < previousBlock_)
            blocks = extended_ ? blockId - previousBlock_ - 1 : blockId + 0xFFFF - previousBlock_;
        uint64_t ticks = timestamp - previousTimestamp_;
        if (timestamp < previousTimestamp_)
            ticks = timestamp - previousTimestamp_ - 1;
        double device = double(ticks) * limits_.msPerTick;
        double host = (now - previousHostTime_) * 1000.0;
        // Periods are per frame even across lost blocks: from block 10 to 13 with 90 ms between
        // the leaders, the result is 30 ms.
        if (blocks > 1) {
            device /= double(blocks);
            host /= double(blocks);
        }
        stats_.devicePeriodMs = float(device);
        stats_.hostPeriodMs = float(host);
    }
    previousBlock_ = blockId;
    previousTimestamp_ = timestamp;
    previousHostTime_ = now;
}


// ---- Hand-out ------------------------------------------------------------------

void cStreamEngine::DeliverFrame(tFrame* frame, int32_t status, Count count)
{
    cStreamBuffer* buffer = frame->buffer;
    if (!buffer || frame->finished)
        return;
    {
        std::lock_guard<std::mutex> guard(buffer->FactsLock());
        tBufferInfoBlock& b = buffer->Block();
        if (frame->leaderReceived) {
            b.timestamp = frame->timestamp;
            b.width = frame->width;
            b.height = frame->height;
            b.xOffset = frame->offsetX;
            b.yOffset = frame->offsetY;
            b.pixelFormat = frame->pixelFormat;
            b.deliveredImageHeight = frame->deliveredHeight;
        }
        b.mask = kBufferFactsAll;
        b.frameId = frame->frameId;
        // Packets longer than the nominal payload overlap, and the sum of their lengths could
        // exceed the buffer.
        const uint64_t filled = std::min(frame->bytesCopied, frame->size);
        b.sizeFilled = filled;
        b.payloadType = frame->chunkFrame ? 4 : 1;
        b.status = status;
        const uint32_t present = filled ? (kBufferNewData | kBufferImagePresent) : 0;
        b.imageLength = filled;
        b.deliveredChunkPayloadSize = 0;
        b.chunkLayoutId = 0;
        if (status == kBufferStatusComplete) {
            b.flags |= present;
            if (frame->chunkFrame) {
                // Chunks are read only from a complete frame, as lost packets leave holes in the
                // data the walk follows. With 10000 bytes filled and a first chunk of 9000, the
                // chunk payload is the remaining 1000 less one tag.
                size_t chunks = 0;
                tGvspChunk first;
                if (WalkGvspChunks(frame->base, filled, nullptr, 0, &chunks, &first)) {
                    b.imageLength = first.length;
                    b.deliveredChunkPayloadSize = filled - kGvspChunkTagSize - first.length;
                } else {
                    b.imageLength = 0;
                }
            }
        } else {
            b.flags |= kBufferIsIncomplete | present;
        }
        b.imageOffset = 0;
        // IS_QUEUED stays set: the buffer may still wait for older frames, and the pool refuses to
        // queue or revoke it until it is handed out.
        b.flags &= ~uint32_t(kBufferIsAcquiring);
    }
    --stats_.framesInProgress;
    stats_.packetMissed += frame->missing;
    frame->finished = true;
    frame->aborted = true;
    finished_ = true;
    if (status == kBufferStatusComplete) {
        ++stats_.frameDelivered;
        if (frame->rescued)
            ++stats_.frameRescued;
    } else if (count == Count::Dropped) {
        ++stats_.frameDropped;
    } else {
        ++stats_.frameShoved;
    }
}

// Gives up on older frames rather than waiting for their packets; otherwise ReleaseFinished would
// hold back the frame about to be delivered.
void cStreamEngine::DeliverOlder(tFrame* frame)
{
    // Oldest first, so that the output queue keeps the order of the frames.
    // A frame past the tilting size comes here after each of its packets and
    // mostly finds every older one handed out: those are only looked at.
    for (tFrame* older = oldest_; older && older != frame; older = older->newer)
        if (older->buffer && !older->finished)
            DeliverFrame(older, kBufferStatusIncomplete, Count::Shoved);
}

void cStreamEngine::ReleaseFinished()
{
    if (!finished_)
        return;
    // Cleared even if an unfinished frame stops the walk. With frame 5 still filling and 6
    // finished, 6 waits, and the delivery of 5 sets the flag again so that both go out in order.
    finished_ = false;
    for (tFrame* frame = oldest_; frame; frame = frame->newer) {
        if (!frame->buffer)
            continue;
        // A frame still being filled holds back every newer one.
        if (!frame->finished)
            return;
        output_->Append(frame->buffer);
        frame->buffer = nullptr;
    }
}

// ---- Decisions and missing packets -----------------------------------------------------

void cStreamEngine::Decide(tFrame* frame)
{
    // Completeness is tested first, so a frame with all its packets is delivered whole even when
    // it was given up. The missing limit must be exceeded, not just reached: with missingSize 3
    // the fourth exhausted packet ends the frame. Reaching tiltingSize closes only the older
    // frames; this one goes on.
    if (!frame->aborted && frame->expectedTotal && frame->received == frame->expectedTotal) {
        DeliverOlder(frame);
        DeliverFrame(frame, kBufferStatusComplete, Count::Dropped);
    } else if (frame->giveUp && !frame->aborted) {
        DeliverOlder(frame);
        DeliverFrame(frame, kBufferStatusCanceled, Count::Dropped);
    } else if (settings_.missingSize && frame->exhausted > settings_.missingSize) {
        DeliverOlder(frame);
        DeliverFrame(frame, kBufferStatusIncomplete, frame->missing ? Count::Dropped : Count::Shoved);
    } else if (settings_.tiltingSize && frame->received >= settings_.tiltingSize) {
        DeliverOlder(frame);
    }
}

// Walks the ids without a received bit, turns gaps into missing slots once they are old enough,
// and requests neighbouring missing ids as one range: 5, 6 and 9 make the requests 5 to 6 and 9 to
// 9. The timeout form drops look-back and waits, but not the limit on requests. Returns whether a
// request was made, which OnStreamTimeout takes as a reason to keep the frame.
bool cStreamEngine::Resend(tFrame* frame, bool timeoutForm)
{
    frame->due = kNever;
    if (!frame->hasSlots || !frame->capacity)
        return false;
    const uint64_t c = clock_;
    const uint32_t limit = settings_.maxRequests;
    const uint64_t lookBack = timeoutForm ? 0 : settings_.maxLookBack;
    const uint64_t wait = timeoutForm ? 0 : settings_.maxWaitSize;
    // Gaps are filled in the burst pass only when something uses them.
    const bool fills = timeoutForm || limit || settings_.missingSize;
    // With clock 100 and look-back 10 the threshold is 90: a gap whose predecessor arrived at 89
    // is filled now, one whose predecessor arrived at 90 is due at 90 + 10 + 1 = 101.
    const uint64_t threshold = c > lookBack ? c - lookBack : 0;
    tSlot* const slots = frame->slots;
    uint64_t due = kNever;
    uint32_t exhausted = 0;
    uint32_t newlyRequested = 0;
    bool any = false;
    bool open = false;
    uint32_t rangeFirst = 0, rangeLast = 0;
    const auto send = [&] {
        if (!open)
            return;
        if (device_)
            device_->RequestResend(frame->blockId, rangeFirst, rangeLast);
        any = true;
        open = false;
    };

    // A missing slot either has no request left or is due again later.
    const auto settle = [&](const tSlot& slot) {
        if (slot.Requests() >= limit)
            ++exhausted;
        else
            due = std::min(due, slot.clock);
    };

    // Only the unresolved ids are visited; the last slot is never examined
    // (reordered packets may still arrive after it) and is never missing.
    const uint32_t end = frame->last;
    for (uint32_t id = NextClear(frame->receivedBits, frame->first, end); id < end;
         id = NextClear(frame->receivedBits, id + 1, end)) {
        tSlot& slot = slots[id];
        if (slot.state == kSlotNone) {
            uint32_t runEnd = id;
            while (runEnd + 1 < end && slots[runEnd + 1].state == kSlotNone)
                ++runEnd;
            // Slot 0 is at least expected, so id is above 0 here. The whole run shares its
            // predecessor's age.
            const uint64_t before = frame->PredecessorTime(id - 1);
            if (!fills || before >= threshold) {
                if (fills)
                    due = std::min(due, before + lookBack + 1);
                send();
                id = runEnd;
                continue;
            }
            for (uint32_t i = id; i <= runEnd; ++i)
                slots[i] = tSlot{{0}, kSlotMissing, 0, 0};
            frame->gapIds -= runEnd - id + 1;
            frame->missingSlots += runEnd - id + 1;
        } else if (slot.state == kSlotExpected) {
            if (!fills || threshold == 0) {
                if (fills)
                    due = std::min(due, lookBack + 1);
                send();
                continue;
            }
            slot.state = kSlotMissing;
            ++frame->missingSlots;
        }
        if (limit && !timeoutForm && slot.notYetAvailable) {
            slot.notYetAvailable = 0;
            slot.clock = c + wait;
            settle(slot);
            send();
            continue;
        }
        // With maxRequests 0 every missing slot counts as exhausted at once, so missingSize can
        // end a frame without any request.
        if (slot.Requests() >= limit) {
            ++exhausted;
            send();
            continue;
        }
        if (!timeoutForm && c < slot.clock) {
            due = std::min(due, slot.clock);
            send();
            continue;
        }
        if (!open || id != rangeLast + 1) {
            send();
            open = true;
            rangeFirst = id;
        }
        rangeLast = id;
        if (slot.Requests() == 0)
            ++newlyRequested;
        slot.AddRequest();
        slot.clock = c + wait;
        settle(slot);
    }
    send();
    if (timeoutForm)
        frame->missing = frame->missingSlots;
    else if (fills)
        frame->missing = c > lookBack ? frame->missingSlots : 0;
    // AfterBurst decides before it calls this, so a changed count is acted on at the next
    // AfterBurst.
    if (exhausted != frame->exhausted) {
        frame->exhausted = exhausted;
        MarkDirty(frame);
    }

    tTail& tail = frame->tail;
    const uint32_t tailFirst = frame->last + 1;
    const uint32_t tailLast = frame->expectedPackets ? frame->expectedPackets : 0xFFFFFFFFu;
    if (limit && tail.state == kSlotMissing && tailFirst != 0 && tailFirst <= tailLast) {
        // The tail is requested once the frame has been quiet: a last packet at clock 200 with
        // look-back 20 makes it stale at 221. After a timeout request with no packet since,
        // staleness no longer matters, only nextEligible.
        const uint64_t staleAt = tail.time + settings_.maxLookBack + 1;
        if (timeoutForm || c >= staleAt || frame->requestsPending) {
            if (!timeoutForm && tail.notYetAvailable) {
                tail.notYetAvailable = 0;
                tail.nextEligible = c + wait;
            } else if (tail.Requests() < limit &&
                       (timeoutForm || tail.Requests() == 0 || c >= tail.nextEligible)) {
                if (device_)
                    device_->RequestResend(frame->blockId, tailFirst, tailLast);
                tail.AddRequest();
                tail.nextEligible = c + wait;
                any = true;
            }
        }
        if (tail.notYetAvailable || tail.Requests() < limit) {
            const uint64_t from = frame->requestsPending ? 0 : staleAt;
            const uint64_t eligible = tail.notYetAvailable || tail.Requests() == 0 ? 0 : tail.nextEligible;
            // At least one packet later, so that a tail that could not be settled now does not
            // come due again at the same clock.
            due = std::min(due, std::max(std::max(from, eligible), c + 1));
        }
    }
    stats_.packetRequested += newlyRequested;
    if (timeoutForm)
        due = c + 1;
    Schedule(frame, due);
    return any;
}

// Decisions come before requests, so a frame that just completed or was given up asks for nothing
// more.
void cStreamEngine::AfterBurst()
{
    // Decisions for the frames that changed (the others decided before).
    if (dirtyCount_ == 1 && dirty_ && dirty_->dirty) {
        dirty_->dirty = false;
        Decide(dirty_);
    } else if (dirtyCount_) {
        for (tFrame* frame = oldest_; frame; frame = frame->newer) {
            if (frame->dirty) {
                frame->dirty = false;
                Decide(frame);
            }
        }
    }
    dirtyCount_ = 0;
    dirty_ = nullptr;

    // Gap fill and resend requests for the frames that have something due.
    if (clock_ >= earliestDue_) {
        earliestDue_ = kNever;
        for (tFrame* frame = oldest_; frame; frame = frame->newer) {
            if (frame->aborted)
                continue;
            if (clock_ >= frame->due)
                Resend(frame, false);
            earliestDue_ = std::min(earliestDue_, frame->due);
        }
    }

    // Keeps the newest nine: of 11 frames, eight steps back from the newest reach the ninth, and
    // the two older ones are closed. ReleaseFinished must come before the recycling, which would
    // lose the buffers still attached to their records.
    if (frameCount_ > kFramesKept) {
        tFrame* kept = newest_;
        for (size_t i = 1; i < kFramesKept; ++i)
            kept = kept->older;
        DeliverOlder(kept);
        ReleaseFinished();
        for (tFrame* frame = oldest_; frame != kept;) {
            tFrame* newer = frame->newer;
            RecycleFrame(frame);
            frame = newer;
        }
    }
    ReleaseFinished();
}

// Acts without the packet clock, which stands still when no datagrams arrive. Open frames ask for
// the missing packets that have requests left; one with nothing to ask for is delivered
// incomplete. The newest record stays to catch late packets of its block.
void cStreamEngine::OnStreamTimeout()
{
    for (tFrame* frame = oldest_; frame; frame = frame->newer) {
        if (frame->aborted)
            continue;
        if (!Resend(frame, true)) {
            DeliverFrame(frame, kBufferStatusIncomplete, Count::Dropped);
        } else {
            frame->requestsPending = true;
        }
    }
    ReleaseFinished();
    for (tFrame* frame = oldest_; frame && frame != newest_;) {
        tFrame* newer = frame->newer;
        // A frame handed out keeps its record while its buffer waits in line.
        if (frame->aborted && !frame->buffer)
            RecycleFrame(frame);
        frame = newer;
    }
}

} // namespace gige
