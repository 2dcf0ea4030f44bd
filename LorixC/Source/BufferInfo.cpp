/*
 * Gathers a delivered buffer's facts into one fixed block and turns that block into the
 * application's frame record. ReadBufferInfo first asks for the whole block and, if that fails,
 * rebuilds the same layout from single queries, so FillFrameRecord does not need to know which way
 * was taken. The mask at offset 0 links the two halves: a reader sets a bit for each fact
 * obtained, and the record's optional fields are filled only when their bits are set.
 * ReadBufferInfoAndRevoke also takes the buffer back from the stream, waiting while it is busy.
 */
#include "BufferInfo.h"

#include "Producer.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace lrx {

namespace {

using namespace buffer_info;

// Twenty pauses of 50 ms mean up to 21 attempts and about one second of waiting, spent on the
// calling thread.
constexpr int kBusyRetries = 20;
constexpr auto kBusyPause = std::chrono::milliseconds(50);

// One single query: the command to ask, the byte offset in the block where its answer goes, and
// the mask bit that marks it present.
struct tFact
{
    BUFFER_INFO_CMD command;
    uint32_t offset;
    uint64_t bit;
};

// The facts asked one by one when information 1001 fails, in the order asked.
constexpr tFact kFacts[] = {
    {BUFFER_INFO_BASE, 8, 0x1},
    {BUFFER_INFO_SIZE, 16, 0x2},
    {BUFFER_INFO_USER_PTR, 24, 0x4},
    {BUFFER_INFO_TIMESTAMP, 32, kTimestamp},
    {BUFFER_INFO_FRAMEID, 40, 0x10},
    {BUFFER_INFO_SIZE_FILLED, 56, kSizeFilled},
    {BUFFER_INFO_WIDTH, 64, kWidth},
    {BUFFER_INFO_HEIGHT, 72, kHeight},
    {BUFFER_INFO_XOFFSET, 80, kOffsetX},
    {BUFFER_INFO_YOFFSET, 88, kOffsetY},
    {BUFFER_INFO_XPADDING, 96, 0x10000},
    {BUFFER_INFO_YPADDING, 104, 0x20000},
    {BUFFER_INFO_IMAGEOFFSET, 112, 0x40000},
    {BUFFER_INFO_CMD(1000), 120, kImageSize},
    {BUFFER_INFO_PAYLOADTYPE, 128, 0x100000},
    {BUFFER_INFO_PIXELFORMAT, 136, 0x200000},
    {BUFFER_INFO_PIXELFORMAT_NAMESPACE, 144, 0x400000},
    {BUFFER_INFO_DELIVERED_IMAGEHEIGHT, 152, 0x800000},
    {BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE, 160, kChunkSize},
    {BUFFER_INFO_CHUNKLAYOUTID, 168, 0x2000000},
};

uint64_t Get64(const uint8_t* block, uint32_t offset)
{
    uint64_t value;
    // The block is a plain byte array, so memcpy is used rather than a cast that would assume
    // alignment.
    std::memcpy(&value, block + offset, 8);
    return value;
}

void Put64(uint8_t* block, uint32_t offset, uint64_t value)
{
    std::memcpy(block + offset, &value, 8);
}

bool Flag(const cProducer* producer, DS_HANDLE stream, BUFFER_HANDLE buffer, BUFFER_INFO_CMD command)
{
    uint8_t value = 0;
    size_t size = 1;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    // A failed query reads as false, so callers cannot tell "no" from "unknown".
    return producer->DSGetBufferInfo(stream, buffer, command, &type, &value, &size) && value != 0;
}

bool ReadAll(const cProducer* producer, DS_HANDLE stream, BUFFER_HANDLE buffer, uint8_t* block)
{
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size_t size = kBufferInfoAllSize;
    return producer->DSGetBufferInfo(stream, buffer, kBufferInfoAll, &type, block, &size);
}

bool ReadFacts(const cProducer* producer, DS_HANDLE stream, BUFFER_HANDLE buffer, uint8_t* block)
{
    // Clears whatever the failed whole-block query may have left, so that unanswered facts read as
    // zero.
    std::memset(block, 0, kBufferInfoAllSize);
    // Incomplete wins over image present. The start value -4 stays when neither flag is set, and
    // FillFrameRecord reports it as incomplete, just like -1.
    int32_t status = -4;
    if (Flag(producer, stream, buffer, BUFFER_INFO_IS_INCOMPLETE))
        status = -1;
    else if (Flag(producer, stream, buffer, BUFFER_INFO_IMAGEPRESENT))
        status = 0;
    uint64_t mask = 0;
    for (const tFact& fact : kFacts) {
        // Zeroed beforehand so that a producer answering with fewer than 8 bytes still gives the
        // right value on a little-endian machine.
        uint64_t value = 0;
        size_t size = 8;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        if (!producer->DSGetBufferInfo(stream, buffer, fact.command, &type, &value, &size))
            continue;
        Put64(block, fact.offset, value);
        mask |= fact.bit;
    }
    // The status alone does not count as information: without one answered fact the read fails and
    // the mask stays 0.
    if (mask == 0)
        return false;
    std::memcpy(block + 52, &status, 4);
    Put64(block, 0, mask | kStatus);
    return true;
}

bool Busy(int32_t code)
{
    return code == GC_ERR_RESOURCE_IN_USE || code == GC_ERR_BUSY;
}

} // namespace

bool IsBufferQueued(const cProducer* producer, DS_HANDLE stream, BUFFER_HANDLE buffer)
{
    return Flag(producer, stream, buffer, BUFFER_INFO_IS_QUEUED);
}

bool ReadBufferInfo(const cProducer* producer, DS_HANDLE stream, BUFFER_HANDLE buffer,
                    uint8_t (&block)[kBufferInfoAllSize])
{
    return ReadAll(producer, stream, buffer, block) || ReadFacts(producer, stream, buffer, block);
}

bool ReadBufferInfoAndRevoke(const cProducer* producer, DS_HANDLE stream, BUFFER_HANDLE buffer,
                             uint8_t (&block)[kBufferInfoAllSize])
{
    int32_t code = 0;
    if (producer->HasEntryPoint(kEntryDSGetBufferInfoAndRevoke)) {
        for (int attempt = 0;; ++attempt) {
            if (producer->GetBufferInfoAndRevoke(stream, buffer, block, &code))
                return true;
            // Any code other than the two busy ones ends the attempts at once, as waiting would
            // not change it.
            if (!Busy(code) || attempt == kBusyRetries)
                return false;
            std::this_thread::sleep_for(kBusyPause);
        }
    }
    // The information is read before the revoke, because the buffer handle is no longer valid
    // afterwards. Only the whole-block query is used here, with no fall-back to single facts.
    const bool read = ReadAll(producer, stream, buffer, block);
    for (int attempt = 0; !producer->DSRevokeBuffer(stream, buffer, nullptr, nullptr, &code) && Busy(code) &&
                          attempt < kBusyRetries;
         ++attempt)
        std::this_thread::sleep_for(kBusyPause);
    // A failed revoke also gives false, even if the block was filled.
    return read && code == 0;
}

void FillFrameRecord(const uint8_t (&block)[kBufferInfoAllSize], LrxFrame* frame)
{
    const uint64_t mask = Get64(block, 0);
    // Demands every bit asked for, so a pair such as width and height counts only when both are
    // present.
    const auto has = [mask](uint64_t bits) { return (mask & bits) == bits; };
    uint64_t imageSize = Get64(block, 120);
    const uint64_t chunkSize = Get64(block, 160);
    // Without an image size of its own, the image is what was filled minus the chunk data: 1100
    // filled with 100 of chunk gives 1000. The comparison keeps the unsigned subtraction from
    // wrapping.
    if (!has(kImageSize) && has(kSizeFilled | kChunkSize) && chunkSize <= Get64(block, 56))
        imageSize = Get64(block, 56) - chunkSize;

    frame->frameId = Get64(block, 40);
    // This assignment drops flags left from an earlier use of the record, so it must come before
    // the flags added below.
    frame->filledFields = LrxFrameFlagsFrameID;
    frame->imageSize = static_cast<uint32_t>(imageSize);
    frame->chunkDataSize = static_cast<uint32_t>(chunkSize);
    frame->pixelFormat = static_cast<uint32_t>(Get64(block, 136));
    if (has(kWidth | kHeight)) {
        frame->filledFields |= LrxFrameFlagsDimension;
        frame->width = static_cast<uint32_t>(Get64(block, 64));
        frame->height = static_cast<uint32_t>(Get64(block, 72));
    }
    if (has(kOffsetX | kOffsetY)) {
        frame->filledFields |= LrxFrameFlagsOffset;
        frame->offsetX = static_cast<uint32_t>(Get64(block, 80));
        frame->offsetY = static_cast<uint32_t>(Get64(block, 88));
    }
    if (has(kTimestamp)) {
        frame->filledFields |= LrxFrameFlagsTimestamp;
        frame->timestamp = Get64(block, 32);
    }
    int32_t status;
    std::memcpy(&status, block + 52, 4);
    // Only 0 is complete and only -10001 is too small; every other value, known or not, becomes
    // incomplete.
    frame->status = status == kSizeMismatch ? LrxFrameStatusTooSmall
                    : status == 0           ? LrxFrameStatusComplete
                                            : LrxFrameStatusIncomplete;
}

} // namespace lrx
