// Announce, queue, revoke and flush of a stream's buffers, and the hand-out
// of filled buffers as NEW_BUFFER records.
#include "Descriptor.h"
#include "EventMailbox.h"
#include "Ref.h"
#include "ResultCodes.h"
#include "StreamBuffer.h"
#include "StreamBufferPool.h"
#include "StreamEngine.h"

#include <gtest/gtest.h>
#include <llk/AutoreleasePool.h>

#include <thread>
#include <vector>

using namespace gige;

namespace {

// Gives each test a pool with four announced but unqueued buffers. Tests name buffers by their
// index, which is also the order of announcement. TearDown releases the test's references while
// the pool still exists, since the pool goes only with the fixture.
class StreamBufferPoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < 4; ++i) {
            // The user pointer is the address of the vector itself, which stays the same while the
            // vector grows; the hand-out test expects to get it back.
            buffers.push_back(cStreamBuffer::NewAllocated(64, &buffers));
            buffers.back()->SetHandle(0x0600000000000001ull + i);
            // The second argument tells the pool whether an acquisition is running, here and in
            // Revoke.
            ASSERT_EQ(pool.Announce(buffers.back(), false), 0);
        }
    }
    void TearDown() override
    {
        for (cStreamBuffer* b : buffers)
            b->Release();
    }

    // Follows the links from buffer to buffer without changing the queue and gives their indices,
    // for example {3, 2, 0}. A buffer that is not the fixture's would show as 4, one past the last
    // index.
    std::vector<size_t> Order(cStreamBufferQueue& queue)
    {
        std::vector<size_t> order;
        for (cStreamBuffer* b = queue.First(); b; b = b->next)
            order.push_back(size_t(std::find(buffers.begin(), buffers.end(), b) - buffers.begin()));
        return order;
    }

    // Declared first and so destroyed last, after the pool.
    llk::cAutoreleasePool autorelease;
    cStreamBufferPool pool;
    std::vector<cStreamBuffer*> buffers;
};

TEST_F(StreamBufferPoolTest, QueueAndRevokeRules)
{
    EXPECT_EQ(pool.Queue(buffers[0]), 0);
    EXPECT_EQ(pool.Queue(buffers[0]), GC_ERR_RESOURCE_IN_USE);
    // Two separate reasons for kBusy: buffer 0 is queued, while buffer 1 is free but an
    // acquisition is said to be running.
    EXPECT_EQ(pool.Revoke(buffers[0], false), kBusy);
    EXPECT_EQ(pool.Revoke(buffers[1], true), kBusy);
    EXPECT_EQ(pool.Announce(buffers[1], true), kBusy);
    EXPECT_EQ(pool.Revoke(buffers[1], false), 0);
    EXPECT_EQ(pool.Revoke(buffers[1], false), kNotFound);
    // A buffer that is no longer announced gets the same code as one queued twice.
    EXPECT_EQ(pool.Queue(buffers[1]), GC_ERR_RESOURCE_IN_USE);
    cStreamBuffer* at = nullptr;
    // Positions close up after a revoke: buffers 0, 2 and 3 are left, so position 1 is buffer 2
    // and position 3 no longer exists.
    EXPECT_EQ(pool.BufferAt(1, &at), 0);
    EXPECT_EQ(at, buffers[2]);
    EXPECT_EQ(pool.BufferAt(3, &at), GC_ERR_INVALID_ID);
    EXPECT_EQ(pool.Flush(5, nullptr, nullptr), GC_ERR_INVALID_PARAMETER);
    // Mode word 1 lets announcing and revoking go on while acquiring.
    cStreamBufferPool lenient(1);
    EXPECT_EQ(lenient.Announce(buffers[3], true), 0);
    EXPECT_EQ(lenient.Revoke(buffers[3], true), 0);
}

TEST_F(StreamBufferPoolTest, AllToInputDuringAcquisitionRestoresAnnouncementOrder)
{
    cStreamEngine engine(&pool.Input(), &pool.Output(), nullptr);
    ASSERT_EQ(engine.Start(1500, false), 0);
    // Buffer 2 is queued before buffer 0, so the engine takes it for the first frame. The order
    // also differs from that of the announcement, which the flush has to restore.
    ASSERT_EQ(pool.Queue(buffers[2]), 0);
    ASSERT_EQ(pool.Queue(buffers[0]), 0);
    // A frame starts filling buffer 2.
    uint8_t leader[40] = {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1};
    // Only a leader is sent, so the frame stays open and its buffer stays with the engine.
    engine.ProcessPacket(leader, sizeof(leader));
    EXPECT_TRUE(buffers[2]->Flags() & kBufferIsAcquiring);
    // The engine is passed along because one buffer is in its hands and in neither queue. Buffers
    // 1 and 3, never queued, have to come in as well.
    ASSERT_EQ(pool.Flush(ACQ_QUEUE_ALL_TO_INPUT, &engine, nullptr), 0);
    EXPECT_EQ(Order(pool.Input()), (std::vector<size_t>{0, 1, 2, 3}));
    EXPECT_EQ(pool.Output().Count(), 0u);
    // Exactly the queued flag must be left; buffer 2 must have lost its acquiring flag.
    for (cStreamBuffer* b : buffers)
        EXPECT_EQ(b->Flags() & (kBufferIsQueued | kBufferIsAcquiring), uint32_t(kBufferIsQueued));
    ASSERT_EQ(pool.Flush(ACQ_QUEUE_ALL_DISCARD, &engine, nullptr), 0);
    EXPECT_EQ(pool.Input().Count(), 0u);
    // Discarding leaves the buffers announced, so all four count as unqueued and come back.
    ASSERT_EQ(pool.Flush(ACQ_QUEUE_UNQUEUED_TO_INPUT, nullptr, nullptr), 0);
    EXPECT_EQ(pool.Input().Count(), 4u);
    engine.Stop();
}

// Even where revoking may go on while acquiring, the buffer a frame is
// being written into stays.
TEST_F(StreamBufferPoolTest, BufferTheEngineFillsIsNeverRevoked)
{
    cStreamBufferPool lenient(1);
    cStreamBuffer* b = cStreamBuffer::NewAllocated(64, nullptr);
    ASSERT_EQ(lenient.Announce(b, false), 0);
    cStreamEngine engine(&lenient.Input(), &lenient.Output(), nullptr);
    ASSERT_EQ(engine.Start(1500, false), 0);
    ASSERT_EQ(lenient.Queue(b), 0);
    uint8_t leader[40] = {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1};
    engine.ProcessPacket(leader, sizeof(leader));
    // The engine has taken the buffer off the input queue, so the refusal below cannot come from
    // its being queued there.
    ASSERT_EQ(lenient.Input().Count(), 0u);
    EXPECT_EQ(lenient.Revoke(b, true), kBusy);
    engine.Stop();
    // The buffer may be in the output queue after the stop, so it is unlinked before its last use
    // here, the release.
    lenient.Output().UnlinkAll();
    b->Release();
}

// Buffers given back from another thread keep the rules and their order, and
// join the input queue only when the agent's thread takes them over.
TEST_F(StreamBufferPoolTest, HandedBuffersJoinTheInputInOrder)
{
    // Queued directly, so it comes before everything handed over later.
    ASSERT_EQ(pool.Queue(buffers[3]), 0);
    std::thread consumer([&] {
        EXPECT_EQ(pool.Hand(buffers[2]), 0);
        EXPECT_EQ(pool.Hand(buffers[0]), 0);
        EXPECT_EQ(pool.Hand(buffers[0]), GC_ERR_RESOURCE_IN_USE);
        EXPECT_EQ(pool.Hand(buffers[3]), GC_ERR_RESOURCE_IN_USE);
    });
    // The checks below read the pool from this thread, so the other one has to be finished first.
    consumer.join();
    EXPECT_EQ(Order(pool.Input()), (std::vector<size_t>{3}));
    // Waiting to be taken over counts as queued.
    EXPECT_EQ(pool.Revoke(buffers[2], false), kBusy);
    EXPECT_TRUE(buffers[0]->Flags() & kBufferIsQueued);
    // Arrivals go behind what is already queued, in the order they were handed over: 3, then 2 and
    // 0.
    pool.TakeArrivals();
    EXPECT_EQ(Order(pool.Input()), (std::vector<size_t>{3, 2, 0}));
    // A call on the agent's thread takes them over first, keeping the order.
    ASSERT_EQ(pool.Hand(buffers[1]), 0);
    ASSERT_EQ(pool.Revoke(buffers[1], false), kBusy);
    // A buffer that was never announced is refused by Hand just as by Queue.
    cStreamBuffer* stranger = cStreamBuffer::NewAllocated(64, nullptr);
    EXPECT_EQ(pool.Hand(stranger), GC_ERR_RESOURCE_IN_USE);
    stranger->Release();
    ASSERT_EQ(pool.Flush(ACQ_QUEUE_INPUT_TO_OUTPUT, nullptr, nullptr), 0);
    // Buffer 1 was never taken over by an explicit TakeArrivals, yet it is here, and last.
    EXPECT_EQ(Order(pool.Output()), (std::vector<size_t>{3, 2, 0, 1}));
    ASSERT_EQ(pool.Flush(ACQ_QUEUE_OUTPUT_DISCARD, nullptr, nullptr), 0);
}

TEST_F(StreamBufferPoolTest, HandOutPostsHandleAndUserPointer)
{
    llk::gige::Ref<llk::gige::cDescriptorMailbox> mailbox =
        llk::gige::Ref<llk::gige::cDescriptorMailbox>::Share(llk::gige::cDescriptorMailbox::New(4));
    ASSERT_EQ(pool.Queue(buffers[1]), 0);
    ASSERT_EQ(pool.Queue(buffers[3]), 0);
    // Without a registered event the buffers wait in the output queue.
    ASSERT_EQ(pool.Flush(ACQ_QUEUE_INPUT_TO_OUTPUT, nullptr, nullptr), 0);
    EXPECT_EQ(pool.Output().Count(), 2u);
    // Returns how many buffers were posted; each becomes one record in the mailbox.
    EXPECT_EQ(pool.HandOutNewBuffers(mailbox.get()), 2u);
    EXPECT_EQ(mailbox->Count(), 2u);
    llk::gige::cDescriptor* record = nullptr;
    ASSERT_EQ(mailbox->TryTake(&record), 0);
    uint64_t handle = 0;
    size_t size = sizeof(handle);
    ASSERT_TRUE(record->GetData(0, &handle, &size));
    // Records keep the queue's order, so the first one is for buffer 1. Item 0 is the handle and
    // item 1 the user pointer.
    EXPECT_EQ(handle, buffers[1]->Handle());
    void* user = nullptr;
    size = sizeof(user);
    ASSERT_TRUE(record->GetData(1, &user, &size));
    EXPECT_EQ(user, &buffers);
    // A buffer handed to the user no longer counts as queued, so it may be queued again.
    EXPECT_FALSE(buffers[1]->Flags() & kBufferIsQueued);
    // Given the mailbox, the discard also removes records nobody has taken: of the two posted, the
    // one for buffer 3 was still there.
    ASSERT_EQ(pool.Flush(ACQ_QUEUE_OUTPUT_DISCARD, nullptr, mailbox.get()), 0);
    EXPECT_EQ(mailbox->Count(), 0u);
}

} // namespace
