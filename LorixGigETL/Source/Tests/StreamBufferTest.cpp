// Facts of a stream buffer: availability of the conditional facts, the
// 176-byte information block, sizes and types of every answer, and the queue.
#include "StreamBuffer.h"
#include "StreamBufferQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

using namespace gige;

namespace {

// Gives up the test's reference with Release, so that a test that returns early on a failed
// assertion still does it.
struct BufferDeleter {
    void operator()(cStreamBuffer* b) const { b->Release(); }
};
using BufferPtr = std::unique_ptr<cStreamBuffer, BufferDeleter>;

TEST(StreamBuffer, QueuedBufferHasOnlyItsMemoryFacts)
{
    int user = 0;
    BufferPtr buffer(cStreamBuffer::NewAllocated(4096, &user));
    ASSERT_TRUE(buffer);
    // Puts the buffer into the state it has while waiting for a frame: the queued flag set and the
    // mask of available facts empty.
    buffer->ResetForQueue();
    const tBufferInfoBlock b = buffer->Snapshot();
    EXPECT_EQ(b.mask, 0u);
    EXPECT_EQ(b.size, 4096u);
    EXPECT_EQ(b.userPointer, reinterpret_cast<uintptr_t>(&user));
    EXPECT_EQ(b.flags, uint32_t(kBufferIsQueued));
    uint64_t value = 0;
    size_t size = sizeof(value);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    for (int32_t cmd : std::vector<int32_t>{BUFFER_INFO_FRAMEID, BUFFER_INFO_SIZE_FILLED, BUFFER_INFO_HEIGHT, BUFFER_INFO_PAYLOADTYPE,
                        kBufferInfoImageLength}) {
        // Set anew for each command, because GetBufferInfo writes to it. Facts about a frame must
        // be refused as not available while no frame has arrived, instead of being answered with
        // 0.
        size = sizeof(value);
        EXPECT_EQ(buffer->GetBufferInfo(cmd, &type, &value, &size), GC_ERR_NOT_AVAILABLE) << cmd;
    }
    void* user2 = nullptr;
    size = sizeof(user2);
    ASSERT_EQ(buffer->GetBufferInfo(BUFFER_INFO_USER_PTR, &type, &user2, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(type, INFO_DATATYPE_PTR);
    EXPECT_EQ(user2, &user);
    uint8_t queued = 0;
    size = 1;
    ASSERT_EQ(buffer->GetBufferInfo(BUFFER_INFO_IS_QUEUED, &type, &queued, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(type, INFO_DATATYPE_BOOL8);
    EXPECT_EQ(queued, 1);
    // Room for the three letters and the closing zero, and not a byte more.
    char tl[4];
    size = sizeof(tl);
    ASSERT_EQ(buffer->GetBufferInfo(BUFFER_INFO_TLTYPE, &type, tl, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(tl, "GEV");
}

TEST(StreamBuffer, InformationBlockSizes)
{
    BufferPtr buffer(cStreamBuffer::NewAllocated(16, nullptr));
    {
        // The facts are written under their lock. The braces release it before the buffer is asked
        // anything below.
        std::lock_guard<std::mutex> guard(buffer->FactsLock());
        // Fills in facts without touching the mask, as for a frame whose leader never came.
        buffer->Block().frameId = 42;
        buffer->Block().status = kBufferStatusIncomplete;
        buffer->Block().sizeFilled = 9;
    }
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size_t size = 0;
    // A null destination only asks for the type and the size needed.
    ASSERT_EQ(buffer->GetBufferInfo(kBufferInfoBlockCmd, &type, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(type, INFO_DATATYPE_BUFFER);
    EXPECT_EQ(size, 176u);
    uint8_t raw[176];
    // One byte too few. The call fails but writes the needed 176 into size, and the next call
    // relies on that value.
    size = 175;
    EXPECT_EQ(buffer->GetBufferInfo(kBufferInfoBlockCmd, &type, raw, &size), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 176u);
    ASSERT_EQ(buffer->GetBufferInfo(kBufferInfoBlockCmd, &type, raw, &size), GC_ERR_SUCCESS);
    tBufferInfoBlock block;
    std::memcpy(&block, raw, sizeof(block));
    // A frame without a leader: the block still tells what arrived.
    EXPECT_EQ(block.frameId, 42u);
    EXPECT_EQ(block.sizeFilled, 9u);
    EXPECT_EQ(block.status, kBufferStatusIncomplete);
    uint64_t filled = 0;
    size = sizeof(filled);
    // The same 9 bytes that the block reports are refused when asked for singly, because no leader
    // made that fact available.
    EXPECT_EQ(buffer->GetBufferInfo(BUFFER_INFO_SIZE_FILLED, &type, &filled, &size), GC_ERR_NOT_AVAILABLE);
}

TEST(StreamBuffer, UnsupportedCommands)
{
    BufferPtr buffer(cStreamBuffer::NewAllocated(16, nullptr));
    struct Case {
        int32_t cmd;
        INFO_DATATYPE type;
        size_t size;
    };
    // Known commands the buffer does not support. Each must still report the type and size its
    // answer would have.
    const Case cases[] = {
        {BUFFER_INFO_FILENAME, INFO_DATATYPE_STRING, 0},
        {BUFFER_INFO_PIXEL_ENDIANNESS, INFO_DATATYPE_INT32, 4},
        {BUFFER_INFO_DATA_SIZE, INFO_DATATYPE_SIZET, 8},
        {BUFFER_INFO_TIMESTAMP_NS, INFO_DATATYPE_UINT64, 8},
        {BUFFER_INFO_DATA_LARGER_THAN_BUFFER, INFO_DATATYPE_BOOL8, 1},
    };
    for (const Case& c : cases) {
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        // 99 is none of the expected sizes, so a call that leaves size alone fails the check, even
        // for the file name with its size 0.
        size_t size = 99;
        uint64_t value;
        EXPECT_EQ(buffer->GetBufferInfo(c.cmd, &type, &value, &size), GC_ERR_NOT_IMPLEMENTED);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);
    }
    size_t size = 8;
    uint64_t value;
    // The type pointer may be null, and a command outside the table above is refused in the same
    // way.
    EXPECT_EQ(buffer->GetBufferInfo(31, nullptr, &value, &size), GC_ERR_NOT_IMPLEMENTED);
    uint8_t flag;
    // A size of 0 with a real destination counts as a bad parameter, not as a buffer that is too
    // small.
    size = 0;
    EXPECT_EQ(buffer->GetBufferInfo(BUFFER_INFO_CONTAINS_CHUNKDATA, nullptr, &flag, &size),
              GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(buffer->GetChunkData(nullptr, nullptr), GC_ERR_INVALID_PARAMETER);
}

// The link to the next buffer is a member of the buffer itself, so a buffer can be in one queue at
// a time. Append therefore refuses it both in the same queue and in another.
TEST(StreamBuffer, QueueKeepsOrderAndRefusesDoubleQueuing)
{
    BufferPtr a(cStreamBuffer::NewAllocated(8, nullptr));
    BufferPtr b(cStreamBuffer::NewAllocated(8, nullptr));
    cStreamBufferQueue queue;
    cStreamBufferQueue other;
    EXPECT_TRUE(queue.Append(a.get()));
    EXPECT_TRUE(queue.Append(b.get()));
    EXPECT_FALSE(queue.Append(a.get()));
    EXPECT_FALSE(other.Append(b.get()));
    EXPECT_EQ(queue.Count(), 2u);
    EXPECT_TRUE(queue.Contains(b.get()));
    EXPECT_EQ(queue.TakeFirst(), a.get());
    // Works now because TakeFirst has unlinked the buffer from the first queue.
    EXPECT_TRUE(other.Append(a.get()));
    // Both queues are emptied while the buffers still exist; an empty queue then gives null.
    queue.UnlinkAll();
    other.UnlinkAll();
    EXPECT_EQ(queue.TakeFirst(), nullptr);
    EXPECT_EQ(queue.Count(), 0u);
    // Neither memory at null nor a size of 0 makes a buffer; both give null.
    EXPECT_EQ(cStreamBuffer::NewAround(nullptr, 8, nullptr), nullptr);
    EXPECT_EQ(cStreamBuffer::NewAllocated(0, nullptr), nullptr);
}

} // namespace
