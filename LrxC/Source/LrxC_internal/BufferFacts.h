// What the stream reads about a completed buffer: thirteen facts in one stacked buffer-information
// query (one query per fact when the producer lacks the stacked form), and how they fill the
// application's frame record.
//
// Threads: a table belongs to its stream actor's worker.
#pragma once

#include "GenTL.h"
#include "LrxC.h"

#include <cstddef>
#include <cstdint>

namespace lrx {

class cProducer;

// Entries of the table in query order.
enum eBufferFact : uint32_t {
    kFactTimestamp, kFactIncomplete, kFactWidth, kFactHeight, kFactXOffset, kFactYOffset, kFactFrameId,
    kFactImagePresent, kFactPixelFormat, kFactLarger, kFactImageOffset, kFactPayloadType, kFactChunkData,
    kFactCount
};

// The values as the producer wrote them (8 or 1 bytes each); a fact is known when its bit is set.
struct BufferFacts
{
    uint64_t timestamp = 0;
    bool8_t incomplete = 0;
    uint64_t width = 0, height = 0, xOffset = 0, yOffset = 0;
    uint64_t frameId = 0;
    bool8_t imagePresent = 0;
    uint64_t pixelFormat = 0;
    bool8_t larger = 0;
    uint64_t imageOffset = 0;
    uint64_t payloadType = 0;
    bool8_t chunkData = 0;
    uint32_t known = 0;

    bool Known(eBufferFact fact) const { return (known >> fact) & 1u; }
    void SetKnown(eBufferFact fact) { known |= 1u << fact; }
};

// The frame record's payload type for a GenTL payload type.
uint32_t FramePayloadType(uint64_t genTLType);

// Fills the delivered fields of the frame from the facts; the frame's buffer and buffer size are
// the ones the facts describe. An image offset outside the buffer gives no image data.
void FillFrameRecord(const BufferFacts& facts, LrxFrame* frame);

// The table of one stream, made once and reused: its value pointers lead into `facts`.
class BufferInfoTable
{
public:
    BufferInfoTable();
    BufferInfoTable(const BufferInfoTable&) = delete;
    BufferInfoTable& operator=(const BufferInfoTable&) = delete;

    // One query for the buffer; false when the query as a whole failed.
    bool Query(const cProducer& producer, DS_HANDLE stream, BUFFER_HANDLE buffer);
    const BufferFacts& Facts() const { return mFacts; }

private:
    BufferFacts mFacts;
    DS_BUFFER_INFO_STACKED mEntries[kFactCount];
    size_t mSizes[kFactCount];
};

} // namespace lrx
