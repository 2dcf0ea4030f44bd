// The data-stream operations over a test stream that keeps its buffers in a
// BasicBufferQueue.
#include "TestLayer.h"

#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/BasicBufferQueue.h"
#include "KPX/TransportLayer/Base/BasicTransportLayer.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <string>

namespace {

using namespace KPX::TransportLayer::Base;
using KpxTest::HandleOf;
using KpxTest::LastError;
using KpxTest::TestLayer;
typedef KPX::System::SharedMutexGuard Guard;
typedef boost::shared_ptr<Buffer> BufferPtr;

// Passes each call on to the queue with the queue's mutex held, since the queue's callers do the
// locking. This lets the tests below go through the layer's C-style calls down to real buffer
// handling.
struct QueueStream : KpxFakes::FakeDataStream
{
    boost::shared_ptr<BasicBufferQueue> queue = boost::make_shared<BasicBufferQueue>(
        "U3V", BasicBufferQueue::InfoIds{3, 9, 16});

    BufferPtr AnnounceBuffer(void* memory, std::size_t size, void* user) override
    {
        Guard guard(queue->GetMutex());
        return queue->AnnounceBuffer(memory, size, user);
    }
    BufferPtr GetBufferID(std::uint32_t index) override
    {
        Guard guard(queue->GetMutex());
        return queue->GetBufferID(index);
    }
    void QueueBuffer(const BufferPtr& buffer) override
    {
        Guard guard(queue->GetMutex());
        queue->QueueBuffer(buffer);
    }
    void RevokeBuffer(const BufferPtr& buffer, void** memory, void** user) override
    {
        Guard guard(queue->GetMutex());
        queue->RevokeBuffer(buffer, memory, user);
    }
    boost::shared_ptr<const Info> GetBufferInfo(const BufferPtr& buffer, BUFFER_INFO_CMD command) override
    {
        Guard guard(queue->GetMutex());
        return queue->GetBufferInfo(buffer, command);
    }
    std::size_t GetBufferInfo(const BufferPtr& buffer, BUFFER_INFO_CMD command, INFO_DATATYPE* type) override
    {
        Guard guard(queue->GetMutex());
        return queue->GetBufferInfo(buffer, command, type);
    }
    // The methods above use the queue without testing it, so once this has run the layer has to
    // turn down calls before they reach the stream.
    void Close() override { queue.reset(); }
};


class DataStreamCalls : public ::testing::Test
{
protected:
    // The layer is initialised here and not in a constructor, because ASSERT_EQ leaves the
    // function with a return on failure, which a constructor does not allow.
    void SetUp() override
    {
        ASSERT_EQ(layer.GCInitLib(), GC_ERR_SUCCESS);
        streamHandle = HandleOf(stream);
    }

    void* Announce(std::size_t offset)
    {
        // Each buffer takes 32 bytes of the 128 available, so offsets have to be distinct
        // multiples of 32 up to 96; anything closer would be refused as an overlap.
        void* buffer = nullptr;
        EXPECT_EQ(layer.DSAnnounceBuffer(streamHandle, memory + offset, 32, nullptr, &buffer), GC_ERR_SUCCESS);
        return buffer;
    }

    TestLayer layer;
    const boost::shared_ptr<QueueStream> stream = boost::make_shared<QueueStream>();
    void* streamHandle = nullptr;
    char memory[128] = {};
};

TEST_F(DataStreamCalls, AnnouncedBuffersKeepTheirHandlesAndRevokeShiftsIndexes)
{
    void* buffer = nullptr;
    // Both the stream handle and the place for the result are null here, and the error names the
    // latter, so that check comes first.
    EXPECT_EQ(layer.DSAnnounceBuffer(nullptr, memory, 32, nullptr, nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(LastError(layer), "-1009: No buffer handle passed. - Error: Invalid Parameter (-1009)");
    void* const first = Announce(0);
    void* const second = Announce(32);
    EXPECT_EQ(layer.DSGetBufferID(streamHandle, 0, &buffer), GC_ERR_SUCCESS);
    EXPECT_EQ(buffer, first);
    // No delivery is needed before this revoke: a newly announced buffer starts in the delivered
    // pool.
    EXPECT_EQ(layer.DSRevokeBuffer(streamHandle, first, nullptr, nullptr), GC_ERR_SUCCESS);
    EXPECT_EQ(layer.DSGetBufferID(streamHandle, 0, &buffer), GC_ERR_SUCCESS);
    EXPECT_EQ(buffer, second);
    EXPECT_EQ(layer.DSGetBufferID(streamHandle, 1, &buffer), GC_ERR_INVALID_INDEX);
    EXPECT_EQ(LastError(layer), "-1017: Buffer index out of range. - Error: Invalid Index (-1017)");
}

TEST_F(DataStreamCalls, SwappedHandlesAreNotImplemented)
{
    void* const buffer = Announce(0);
    // The roles of the two arguments are fixed. A buffer in the stream's place, or the stream in
    // the buffer's, gives GC_ERR_NOT_IMPLEMENTED and not GC_ERR_INVALID_HANDLE, although both
    // handles are alive.
    EXPECT_EQ(layer.DSQueueBuffer(buffer, buffer), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(layer.DSQueueBuffer(streamHandle, streamHandle), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(layer.DSQueueBuffer(streamHandle, buffer), GC_ERR_SUCCESS);
    // The buffer is now queued and thus no longer in the delivered pool, so it cannot be revoked.
    EXPECT_EQ(layer.DSRevokeBuffer(streamHandle, buffer, nullptr, nullptr), GC_ERR_BUSY);
}

// A buffer is a module that is never opened: it offers no event.
TEST_F(DataStreamCalls, BufferIsNoEventSource)
{
    void* const buffer = Announce(0);
    void* event = nullptr;
    EXPECT_EQ(layer.GCRegisterEvent(buffer, EVENT_NEW_BUFFER, &event), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(LastError(layer), "-1006: Module is not available. - Error: Invalid Handle (-1006)");
    EXPECT_EQ(event, nullptr);
    EXPECT_EQ(layer.GCUnregisterEvent(buffer, EVENT_NEW_BUFFER), GC_ERR_INVALID_HANDLE);
}

TEST_F(DataStreamCalls, BufferInfoAndPartsFollowTheInfoRules)
{
    void* const buffer = Announce(0);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    std::size_t size = 0;
    // A null destination asks for the size and type alone; the 176 is the full length of the 1001
    // block.
    EXPECT_EQ(layer.DSGetBufferInfo(streamHandle, buffer, 1001, &type, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, 176u);
    EXPECT_EQ(type, INFO_DATATYPE_BUFFER);

    std::uint32_t parts = 0;
    // Bad arguments get codes of their own: a missing result pointer is an invalid parameter, a
    // null buffer an invalid handle. Only the call with everything in place gets as far as
    // GC_ERR_NOT_IMPLEMENTED.
    EXPECT_EQ(layer.DSGetNumBufferParts(streamHandle, buffer, nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(layer.DSGetNumBufferParts(streamHandle, nullptr, &parts), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(layer.DSGetNumBufferParts(streamHandle, buffer, &parts), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(LastError(layer), "-1003: Could not get number of buffer parts. - Error: Not Implemented (-1003)");
    EXPECT_EQ(layer.DSGetBufferPartInfo(streamHandle, buffer, 0, 0, &type, nullptr, &size), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(LastError(layer), "-1003: Could not get buffer part info size. - Error: Not Implemented (-1003)");
    char out[8];
    size = sizeof out;
    // Passing a destination turns the size query above into a data query. The code is the same,
    // but the message tells the two apart.
    EXPECT_EQ(layer.DSGetBufferPartInfo(streamHandle, buffer, 0, 0, &type, out, &size), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(LastError(layer), "-1003: Could not get buffer part info. - Error: Not Implemented (-1003)");

    // From here on a null type pointer is an error, and it is reported ahead of the two null
    // handles in the same call.
    layer.SetTolerateTypeNullptr(false);
    EXPECT_EQ(layer.DSGetBufferInfo(nullptr, nullptr, 1001, nullptr, nullptr, &size), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(LastError(layer), "-1009: No datatype passed. - Error: Invalid Parameter (-1009)");
}

TEST_F(DataStreamCalls, BufferHandlesGoWithTheStream)
{
    void* const buffer = Announce(0);
    ASSERT_EQ(layer.DSClose(streamHandle), GC_ERR_SUCCESS);
    INFO_DATATYPE type;
    std::size_t size = 0;
    // Both variables still hold their old values after the close, so the layer itself has to
    // recognise them as dead. It must do so before calling the stream, whose queue is gone by now.
    EXPECT_EQ(layer.DSGetBufferInfo(streamHandle, buffer, BUFFER_INFO_SIZE, &type, nullptr, &size),
              GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(LastError(layer), "-1006: Invalid handle passed. - Error: Invalid Handle (-1006)");
}

} // namespace
