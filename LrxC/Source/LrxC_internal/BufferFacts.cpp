/*
 * Reads a completed buffer's facts from the producer and turns such facts into the application's
 * frame fields. The table ties each query entry to a member of its own facts, and each query marks
 * as known the entries that succeeded. Filling a record consults these marks before the values,
 * because a value whose entry failed may be left from an earlier buffer.
 */
#include "BufferFacts.h"

#include "Producer.h"

#include <cstring>

namespace lrx {

namespace {

uint32_t Low32(uint64_t value)
{
    // Keeps the lower half: 0x100000780 becomes 0x780, which is 1920.
    return static_cast<uint32_t>(value);
}

} // namespace

uint32_t FramePayloadType(uint64_t genTLType)
{
    // Chunk data counts as raw here; FillFrameRecord keeps the difference in chunkDataPresent. The
    // plain numbers pass unchanged, so 7 stays 7, while an unlisted one such as 10 becomes
    // unknown.
    switch (genTLType) {
    case PAYLOAD_TYPE_IMAGE: return LrxPayloadTypeImage;
    case PAYLOAD_TYPE_RAW_DATA:
    case PAYLOAD_TYPE_CHUNK_DATA: return LrxPayloadTypeRaw;
    case 3: case 5: case 6: case 7: case 8: case 9: case 11: return static_cast<uint32_t>(genTLType);
    default: return LrxPayloadTypeUnknown;
    }
}

void FillFrameRecord(const BufferFacts& f, LrxFrame* frame)
{
    // Cleared first because the steps below only add bits, and a reused record would keep old
    // ones.
    frame->receiveFlags = 0;
    frame->chunkDataPresent = 0;
    // The order ranks the facts: an incomplete buffer is reported as incomplete even if it is also
    // too large or holds an image. With none of the three known and set, the frame is invalid.
    if (f.Known(kFactIncomplete) && f.incomplete)
        frame->receiveStatus = LrxFrameStatusIncomplete;
    else if (f.Known(kFactLarger) && f.larger)
        frame->receiveStatus = LrxFrameStatusTooSmall;
    else if (f.Known(kFactImagePresent) && f.imagePresent)
        frame->receiveStatus = LrxFrameStatusComplete;
    else
        frame->receiveStatus = LrxFrameStatusInvalid;

    frame->payloadType = LrxPayloadTypeUnknown;
    if (f.Known(kFactPayloadType)) {
        frame->payloadType = FramePayloadType(f.payloadType);
        frame->receiveFlags |= LrxFrameFlagsPayloadType;
        if (f.payloadType == PAYLOAD_TYPE_CHUNK_DATA) {
            frame->chunkDataPresent = 1;
            frame->receiveFlags |= LrxFrameFlagsChunkDataPresent;
        }
    }

    // The producer's explicit answer wins, so a raw payload can carry an image; without it only
    // the image payload type counts.
    const bool image = f.Known(kFactImagePresent) ? f.imagePresent != 0
                                                   : frame->payloadType == LrxPayloadTypeImage;
    // An unknown offset means the image starts at the buffer's first byte. With a buffer size of
    // 64, offset 63 passes the test below and 64 gives null.
    const uint64_t offset = f.Known(kFactImageOffset) ? f.imageOffset : 0;
    frame->imageData = nullptr;
    // The offset comes from the producer: it must lie inside the buffer the frame describes.
    if (image && frame->buffer && offset < frame->bufferSize) {
        frame->imageData = static_cast<uint8_t*>(frame->buffer) + offset;
        frame->receiveFlags |= LrxFrameFlagsImageData;
    }

    // Must follow the payload type step: the explicit fact overrides what that derived, also back
    // to 0.
    if (f.Known(kFactChunkData)) {
        frame->chunkDataPresent = f.chunkData ? 1 : 0;
        frame->receiveFlags |= LrxFrameFlagsChunkDataPresent;
    }
    frame->timestamp = f.Known(kFactTimestamp) ? f.timestamp : 0;
    if (f.Known(kFactTimestamp))
        frame->receiveFlags |= LrxFrameFlagsTimestamp;
    // Width and height count only as a pair: if one is unknown, both become 0 and the flag stays
    // off. The offsets work the same way.
    const bool size = f.Known(kFactWidth) && f.Known(kFactHeight);
    frame->width = size ? Low32(f.width) : 0;
    frame->height = size ? Low32(f.height) : 0;
    if (size)
        frame->receiveFlags |= LrxFrameFlagsDimension;
    const bool offsets = f.Known(kFactXOffset) && f.Known(kFactYOffset);
    frame->offsetX = offsets ? Low32(f.xOffset) : 0;
    frame->offsetY = offsets ? Low32(f.yOffset) : 0;
    if (offsets)
        frame->receiveFlags |= LrxFrameFlagsOffset;
    frame->frameId = f.Known(kFactFrameId) ? f.frameId : 0;
    if (f.Known(kFactFrameId))
        frame->receiveFlags |= LrxFrameFlagsFrameID;
    // An unknown format leaves the record's earlier value in place, where the fields above are set
    // to 0.
    if (f.Known(kFactPixelFormat))
        frame->pixelFormat = Low32(f.pixelFormat);
}

BufferInfoTable::BufferInfoTable()
{
    std::memset(mEntries, 0, sizeof mEntries);
    // Rows must stand in eBufferFact order, since the row index later serves as the fact's bit
    // number. The pointers lead into this object, so a copied table would write into the
    // original's facts.
    const struct
    {
        BUFFER_INFO_CMD command;
        void* value;
        size_t size;
    } layout[kFactCount] = {
        {BUFFER_INFO_TIMESTAMP, &mFacts.timestamp, 8},
        {BUFFER_INFO_IS_INCOMPLETE, &mFacts.incomplete, 1},
        {BUFFER_INFO_WIDTH, &mFacts.width, 8},
        {BUFFER_INFO_HEIGHT, &mFacts.height, 8},
        {BUFFER_INFO_XOFFSET, &mFacts.xOffset, 8},
        {BUFFER_INFO_YOFFSET, &mFacts.yOffset, 8},
        {BUFFER_INFO_FRAMEID, &mFacts.frameId, 8},
        {BUFFER_INFO_IMAGEPRESENT, &mFacts.imagePresent, 1},
        {BUFFER_INFO_PIXELFORMAT, &mFacts.pixelFormat, 8},
        {BUFFER_INFO_DATA_LARGER_THAN_BUFFER, &mFacts.larger, 1},
        {BUFFER_INFO_IMAGEOFFSET, &mFacts.imageOffset, 8},
        {BUFFER_INFO_PAYLOADTYPE, &mFacts.payloadType, 8},
        {BUFFER_INFO_CONTAINS_CHUNKDATA, &mFacts.chunkData, 1},
    };
    for (uint32_t i = 0; i < kFactCount; ++i) {
        mEntries[i].iInfoCmd = layout[i].command;
        mEntries[i].pBuffer = layout[i].value;
        mSizes[i] = layout[i].size;
    }
}

bool BufferInfoTable::Query(const cProducer& producer, DS_HANDLE stream, BUFFER_HANDLE buffer)
{
    for (uint32_t i = 0; i < kFactCount; ++i) {
        // The producer writes the size it used back: every query starts from the field sizes.
        mEntries[i].iSize = mSizes[i];
        mEntries[i].iType = INFO_DATATYPE_UNKNOWN;
        // Preset to an error, so an entry the producer leaves untouched does not count as known.
        mEntries[i].iResult = GC_ERR_ERROR;
    }
    // Cleared before the query, so that after a failed one no old value passes as known.
    mFacts.known = 0;
    if (!producer.GetBufferInfo(stream, buffer, mEntries, kFactCount))
        return false;
    // Single failures are tolerated: if only the width fails, the query still answers true and the
    // frame merely lacks its dimensions.
    for (uint32_t i = 0; i < kFactCount; ++i)
        if (mEntries[i].iResult == GC_ERR_SUCCESS)
            mFacts.SetKnown(static_cast<eBufferFact>(i));
    return true;
}

} // namespace lrx
