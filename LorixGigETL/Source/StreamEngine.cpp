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

constexpr uint32_t kSlotExpected = 0;
constexpr uint32_t kSlotReceived = 1;
constexpr uint32_t kSlotMissing = 2;
constexpr uint32_t kRequestCountMask = 0x00FFFFFF;
constexpr size_t kPreallocatedFrames = 9;
constexpr size_t kPreallocatedSlots = 256;
constexpr size_t kFramesKept = 9;
// Packet ids a frame accepts when no buffer size bounds them.
constexpr uint32_t kUnboundedPacketIds = 0xFFFF;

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

struct cStreamEngine::tSlot {
    uint32_t packetId;
    uint32_t state;
    uint32_t requestWord;
    uint64_t nextEligible;
    uint64_t time;
    uint8_t notYetAvailable;
    tSlot* previous;
    tSlot* next;

    uint32_t Requests() const { return requestWord & kRequestCountMask; }
    void AddRequest() { requestWord = (requestWord & ~kRequestCountMask) | ((Requests() + 1) & kRequestCountMask); }
};

struct cStreamEngine::tFrame {
    uint64_t blockId;
    uint64_t frameId;
    cStreamBuffer* buffer;
    uint8_t* base;
    uint64_t size;
    tSlot* first;
    tSlot* last;
    uint32_t slotCount;
    uint32_t highestSlotCount;
    tSlot tail;
    uint32_t width, height, offsetX, offsetY, pixelFormat;
    uint32_t deliveredHeight;
    bool chunkFrame;
    uint64_t timestamp;
    bool leaderReceived;
    uint32_t received;
    uint32_t expectedTotal;
    uint32_t missing;
    uint64_t bytesCopied;
    uint32_t expectedPackets;
    bool aborted, requestsPending, giveUp, rescued;
    tFrame* newer;
    tFrame* older;
};

cStreamEngine::cStreamEngine(cStreamBufferQueue* input, cStreamBufferQueue* output, pResendTarget* device)
    : input_(input), output_(output), device_(device)
{
}

cStreamEngine::~cStreamEngine()
{
    FreeAll();
}

// ---- Pools ---------------------------------------------------------------------

cStreamEngine::tSlot* cStreamEngine::NewSlot()
{
    tSlot* slot = slotPool_;
    if (slot)
        slotPool_ = slot->next;
    else
        slot = new (std::nothrow) tSlot;
    if (slot)
        *slot = tSlot{};
    return slot;
}

void cStreamEngine::FreeSlot(tSlot* slot)
{
    slot->next = slotPool_;
    slotPool_ = slot;
}

void cStreamEngine::ReturnSlots(tFrame* frame)
{
    tSlot* slot = frame->first;
    while (slot) {
        tSlot* next = slot->next;
        FreeSlot(slot);
        slot = next;
    }
    frame->first = frame->last = nullptr;
    frame->slotCount = 0;
}

void cStreamEngine::FreeAll()
{
    for (tFrame* frame = newest_; frame;) {
        tFrame* older = frame->older;
        ReturnSlots(frame);
        delete frame;
        frame = older;
    }
    newest_ = oldest_ = nullptr;
    frameCount_ = 0;
    while (framePool_) {
        tFrame* next = framePool_->older;
        delete framePool_;
        framePool_ = next;
    }
    while (slotPool_) {
        tSlot* next = slotPool_->next;
        delete slotPool_;
        slotPool_ = next;
    }
}

// ---- Slot lists ------------------------------------------------------------------

cStreamEngine::tSlot* cStreamEngine::FindSlot(tFrame* frame, uint32_t packetId, bool* below) const
{
    *below = false;
    if (!frame->first)
        return nullptr;
    if (packetId < frame->first->packetId) {
        *below = true;
        return nullptr;
    }
    if (packetId > frame->last->packetId)
        return nullptr;
    // Unresolved packets sit near the end of the trimmed list.
    for (tSlot* slot = frame->last; slot; slot = slot->previous) {
        if (slot->packetId == packetId)
            return slot;
        if (slot->packetId < packetId)
            break;
    }
    return nullptr;
}

cStreamEngine::tSlot* cStreamEngine::InsertSlotBefore(tFrame* frame, tSlot* before, uint32_t packetId,
                                                      uint32_t state, uint64_t time)
{
    tSlot* slot = NewSlot();
    if (!slot)
        return nullptr;
    slot->packetId = packetId;
    slot->state = state;
    slot->time = time;
    slot->next = before;
    slot->previous = before ? before->previous : frame->last;
    if (slot->previous)
        slot->previous->next = slot;
    else
        frame->first = slot;
    if (before)
        before->previous = slot;
    else
        frame->last = slot;
    ++frame->slotCount;
    frame->highestSlotCount = std::max(frame->highestSlotCount, frame->slotCount);
    return slot;
}

cStreamEngine::tSlot* cStreamEngine::InsertSlot(tFrame* frame, uint32_t packetId, uint32_t state, uint64_t time,
                                                bool fromEnd)
{
    tSlot* before = nullptr;
    if (fromEnd) {
        tSlot* after = frame->last;
        while (after && after->packetId > packetId)
            after = after->previous;
        before = after ? after->next : frame->first;
    } else {
        before = frame->first;
        while (before && before->packetId < packetId)
            before = before->next;
    }
    return InsertSlotBefore(frame, before, packetId, state, time);
}

void cStreamEngine::UnlinkSlot(tFrame* frame, tSlot* slot)
{
    if (slot->previous)
        slot->previous->next = slot->next;
    else
        frame->first = slot->next;
    if (slot->next)
        slot->next->previous = slot->previous;
    else
        frame->last = slot->previous;
    --frame->slotCount;
    FreeSlot(slot);
}

// ---- Frames ---------------------------------------------------------------------

cStreamEngine::tFrame* cStreamEngine::FindFrame(uint64_t blockId) const
{
    for (tFrame* frame = newest_; frame; frame = frame->older)
        if (frame->blockId == blockId)
            return frame;
    return nullptr;
}

cStreamEngine::tFrame* cStreamEngine::NewFrame(uint64_t blockId)
{
    ++frameCounter_;
    tFrame* frame = framePool_;
    if (frame)
        framePool_ = frame->older;
    else
        frame = new (std::nothrow) tFrame;
    if (!frame)
        return nullptr;
    *frame = tFrame{};
    frame->tail.state = kSlotMissing;
    if (!InsertSlotBefore(frame, nullptr, 0, kSlotExpected, 0)) {
        frame->older = framePool_;
        framePool_ = frame;
        return nullptr;
    }
    frame->blockId = blockId;
    frame->frameId = frameCounter_;
    frame->older = newest_;
    if (newest_)
        newest_->newer = frame;
    else
        oldest_ = frame;
    newest_ = frame;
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
    --frameCount_;
    frame->newer = nullptr;
    frame->older = framePool_;
    framePool_ = frame;
}

bool cStreamEngine::AttachBuffer(tFrame* frame)
{
    cStreamBuffer* buffer = input_->TakeFirst();
    if (!buffer) {
        ++stats_.frameUnderrun;
        return false;
    }
    frame->buffer = buffer;
    frame->base = buffer->Base();
    frame->size = buffer->Size();
    frame->expectedPackets = 0;
    if (bytesPerPacket_) {
        const uint64_t packets = (frame->size + bytesPerPacket_ - 1) / bytesPerPacket_ + 1;
        frame->expectedPackets = uint32_t(std::min<uint64_t>(packets, 0xFFFFFFFFu));
    }
    ++stats_.framesInProgress;
    buffer->SetFlags(kBufferIsAcquiring, 0);
    return true;
}

uint32_t cStreamEngine::PacketIdLimit(const tFrame* frame) const
{
    // No packet of a frame can lie beyond the buffer's last payload packet and
    // the trailer after it; bounding ids bounds the slots gap fill may create.
    return frame->expectedPackets ? frame->expectedPackets : kUnboundedPacketIds;
}

// ---- Start and stop ----------------------------------------------------------------

int32_t cStreamEngine::Start(uint32_t packetSize, bool extendedIds)
{
    FreeAll();
    extended_ = extendedIds;
    const uint32_t overhead = kGvspIpUdpOverhead + uint32_t(GvspHeaderSize(extendedIds));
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
    for (size_t i = 0; i < kPreallocatedSlots; ++i) {
        tSlot* slot = new (std::nothrow) tSlot{};
        if (!slot)
            return 2;
        FreeSlot(slot);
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

void cStreamEngine::AbortFrames()
{
    for (tFrame* frame = oldest_; frame; frame = frame->newer)
        if (frame->buffer)
            DeliverFrame(frame, kBufferStatusCanceled, Count::Shoved);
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
    ++clock_;
    const uint16_t status = header.status;
    if (IsUnavailable(status))
        ++stats_.packetUnavailable;

    tFrame* frame = FindFrame(header.blockId);
    if (frame) {
        if (frame->giveUp)
            return;
        if (status == kGvspPacketUnavailable &&
            ((frame->expectedPackets && header.packetId > frame->expectedPackets) ||
             (frame->tail.state == kSlotReceived && header.packetId > 0)))
            return;
    } else {
        if (status == kGvspPacketUnavailable)
            return;
        frame = NewFrame(header.blockId);
        if (!frame)
            return;
    }
    if (frame->aborted)
        return;
    if (!frame->buffer) {
        if (frame != newest_ || !AttachBuffer(frame)) {
            frame->aborted = true;
            ReturnSlots(frame);
            return;
        }
    }

    bool below = false;
    tSlot* slot = FindSlot(frame, header.packetId, &below);
    if (below)
        return;

    const size_t headerSize = GvspHeaderSize(extended_);
    if (status == kGvspPacketNotYetAvailable) {
        NotYetAvailable(frame, slot, header.flags, header.packetId, datagram, length);
    } else if (IsUnavailable(status)) {
        if (!slot || slot->state != kSlotReceived)
            frame->giveUp = true;
    } else if (!slot || slot->state != kSlotReceived) {
        // A duplicate of a received packet is not copied again, so bytes
        // copied keeps counting each packet once.
        const bool wasMissing = slot && slot->state == kSlotMissing;
        if (wasMissing)
            --clock_;
        const int32_t handled = HandleFormat(frame, header.format, status, header.packetId,
                                             datagram + headerSize, length - headerSize);
        if (handled == 0) {
            frame->tail.time = clock_;
            if (!slot) {
                if (!InsertSlot(frame, header.packetId, kSlotReceived, clock_, true)) {
                    frame->aborted = true;
                } else {
                    ++frame->received;
                    ++stats_.packetReceived;
                }
            } else {
                slot->state = kSlotReceived;
                slot->time = clock_;
                ++frame->received;
                ++stats_.packetReceived;
                if (wasMissing) {
                    if (frame->missing)
                        --frame->missing;
                    frame->rescued = true;
                    ++stats_.packetResent;
                }
            }
        }
        frame->requestsPending = false;
    }
    if (frame->aborted)
        ReturnSlots(frame);
}

void cStreamEngine::NotYetAvailable(tFrame* frame, tSlot* slot, uint16_t flags, uint32_t packetId,
                                    const uint8_t* datagram, size_t length)
{
    const bool hasRange = extended_ && (flags & kGvspFlagRangeEnd) && length >= kGvspExtendedHeaderSize + 4;
    const uint32_t rangeEnd = hasRange ? ReadBE32(datagram + kGvspExtendedHeaderSize) : 0;
    if (slot) {
        slot->notYetAvailable = 1;
        if (!hasRange)
            return;
        const uint32_t end = frame->expectedPackets ? std::min(rangeEnd, frame->expectedPackets) : rangeEnd;
        for (tSlot* s = slot->next; s && s->packetId <= end; s = s->next)
            if (s->state == kSlotMissing && s->packetId > packetId)
                s->notYetAvailable = 1;
    } else if (hasRange && rangeEnd == frame->expectedPackets) {
        frame->tail.notYetAvailable = 1;
    }
}

int32_t cStreamEngine::HandleFormat(tFrame* frame, uint8_t format, uint16_t status, uint32_t packetId,
                                    const uint8_t* payload, size_t length)
{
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
        // The trailer tells how many lines were sent; it never raises the
        // leader's height (0 means the camera did not say).
        if (trailer.sizeY != 0 && trailer.sizeY < frame->deliveredHeight)
            frame->deliveredHeight = trailer.sizeY;
    } else if (IsChunkPayloadType(trailer.payloadType)) {
        frame->chunkFrame = true;
    }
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
        uint64_t blocks = blockId - previousBlock_;
        if (blockId < previousBlock_)
            blocks = extended_ ? blockId - previousBlock_ - 1 : blockId + 0xFFFF - previousBlock_;
        uint64_t ticks = timestamp - previousTimestamp_;
        if (timestamp < previousTimestamp_)
            ticks = timestamp - previousTimestamp_ - 1;
        double device = double(ticks) * limits_.msPerTick;
        double host = (now - previousHostTime_) * 1000.0;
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
    if (!buffer)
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
        b.flags &= ~uint32_t(kBufferIsAcquiring);
    }
    output_->Append(buffer);
    --stats_.framesInProgress;
    stats_.packetMissed += frame->missing;
    frame->buffer = nullptr;
    frame->aborted = true;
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

void cStreamEngine::DeliverOlder(tFrame* frame)
{
    for (tFrame* older = frame->older; older; older = older->older)
        if (older->buffer)
            DeliverFrame(older, kBufferStatusIncomplete, Count::Shoved);
}

// ---- Missing packets --------------------------------------------------------------

uint32_t cStreamEngine::FillGaps(tFrame* frame, uint64_t lookBack)
{
    if (clock_ <= lookBack)
        return 0;
    const uint64_t threshold = clock_ - lookBack;
    uint32_t missing = 0;
    for (tSlot* slot = frame->first; slot && slot->next;) {
        tSlot* following = slot->next;
        if (slot->time < threshold) {
            if (slot->state == kSlotExpected)
                slot->state = kSlotMissing;
            if (slot->state == kSlotMissing)
                ++missing;
            for (uint64_t id = uint64_t(slot->packetId) + 1; id < following->packetId; ++id) {
                if (!InsertSlotBefore(frame, following, uint32_t(id), kSlotMissing, 0))
                    return missing;
                ++missing;
            }
        }
        slot = following;
    }
    return missing;
}

bool cStreamEngine::RequestMissing(tFrame* frame, bool timeoutForm)
{
    const uint32_t limit = settings_.maxRequests;
    if (limit == 0 || !frame->first)
        return false;
    const uint64_t c = clock_;
    const uint64_t wait = timeoutForm ? 0 : settings_.maxWaitSize;
    const auto eligible = [&](const tSlot* s) {
        return s->state == kSlotMissing && s->Requests() < limit &&
               (timeoutForm || (!s->notYetAvailable && c >= s->nextEligible));
    };
    uint32_t newlyRequested = 0;
    bool any = false;
    tSlot* slot = frame->first;
    while (slot) {
        if (slot->state != kSlotMissing) {
            slot = slot->next;
            continue;
        }
        if (!timeoutForm && slot->notYetAvailable) {
            slot->notYetAvailable = 0;
            slot->nextEligible = c + wait;
            slot = slot->next;
            continue;
        }
        if (!eligible(slot)) {
            slot = slot->next;
            continue;
        }
        const uint32_t first = slot->packetId;
        uint32_t last = first;
        do {
            if (slot->Requests() == 0)
                ++newlyRequested;
            slot->AddRequest();
            slot->nextEligible = c + wait;
            last = slot->packetId;
            slot = slot->next;
        } while (slot && slot->packetId == last + 1 && eligible(slot));
        if (device_)
            device_->RequestResend(frame->blockId, first, last);
        any = true;
    }

    tSlot& tail = frame->tail;
    const uint64_t lookBack = settings_.maxLookBack;
    const bool stale = c > lookBack && c - lookBack > tail.time;
    if (tail.state == kSlotMissing && (timeoutForm || stale || frame->requestsPending)) {
        if (!timeoutForm && tail.notYetAvailable) {
            tail.notYetAvailable = 0;
            tail.nextEligible = c + wait;
        } else if (tail.Requests() < limit && (timeoutForm || tail.Requests() == 0 || c >= tail.nextEligible)) {
            const uint32_t first = frame->last->packetId + 1;
            const uint32_t last = frame->expectedPackets ? frame->expectedPackets : 0xFFFFFFFFu;
            if (first != 0 && first <= last) {
                if (device_)
                    device_->RequestResend(frame->blockId, first, last);
                tail.AddRequest();
                tail.nextEligible = c + wait;
                any = true;
            }
        }
    }
    stats_.packetRequested += newlyRequested;
    return any;
}

void cStreamEngine::Trim(tFrame* frame)
{
    while (frame->first && frame->first->next && frame->first->state == kSlotReceived &&
           frame->first->next->state == kSlotReceived && frame->first->next->packetId == frame->first->packetId + 1)
        UnlinkSlot(frame, frame->first);
}

uint32_t cStreamEngine::ExhaustedMissing(const tFrame* frame) const
{
    uint32_t count = 0;
    for (const tSlot* slot = frame->first; slot; slot = slot->next)
        if (slot->state == kSlotMissing && slot->Requests() >= settings_.maxRequests)
            ++count;
    return count;
}

void cStreamEngine::AfterBurst()
{
    for (tFrame* frame = oldest_; frame; frame = frame->newer) {
        if (!frame->aborted && frame->expectedTotal && frame->received == frame->expectedTotal) {
            DeliverOlder(frame);
            DeliverFrame(frame, kBufferStatusComplete, Count::Dropped);
        } else if (frame->giveUp && !frame->aborted) {
            DeliverOlder(frame);
            DeliverFrame(frame, kBufferStatusCanceled, Count::Dropped);
        } else if (settings_.missingSize && ExhaustedMissing(frame) > settings_.missingSize) {
            DeliverOlder(frame);
            DeliverFrame(frame, kBufferStatusIncomplete, frame->missing ? Count::Dropped : Count::Shoved);
        } else if (settings_.tiltingSize && frame->received >= settings_.tiltingSize) {
            DeliverOlder(frame);
        }
    }
    for (tFrame* frame = oldest_; frame; frame = frame->newer) {
        if (frame->aborted)
            continue;
        Trim(frame);
        if ((settings_.maxRequests || settings_.missingSize) && frame->first)
            frame->missing = FillGaps(frame, settings_.maxLookBack);
        RequestMissing(frame, false);
    }
    if (frameCount_ > kFramesKept) {
        tFrame* kept = newest_;
        for (size_t i = 1; i < kFramesKept; ++i)
            kept = kept->older;
        for (tFrame* frame = kept->older; frame;) {
            tFrame* older = frame->older;
            if (frame->buffer)
                DeliverFrame(frame, kBufferStatusIncomplete, Count::Shoved);
            RecycleFrame(frame);
            frame = older;
        }
    }
}

void cStreamEngine::OnStreamTimeout()
{
    for (tFrame* frame = oldest_; frame; frame = frame->newer) {
        if (frame->aborted)
            continue;
        frame->missing = FillGaps(frame, 0);
        if (!RequestMissing(frame, true))
            DeliverFrame(frame, kBufferStatusIncomplete, Count::Dropped);
        else
            frame->requestsPending = true;
    }
    for (tFrame* frame = oldest_; frame && frame != newest_;) {
        tFrame* newer = frame->newer;
        if (frame->aborted)
            RecycleFrame(frame);
        frame = newer;
    }
}

} // namespace gige
