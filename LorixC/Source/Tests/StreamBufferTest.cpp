// Stream-buffer records and the frame-callback job: flags around a callback, the thread marker,
// dropped jobs, and records given back to the pool only when nobody else holds them.
#include "StreamBuffer.h"

#include "CallFrame.h"
#include "CoreFixture.h"

namespace lrx::test {
namespace {

struct tSeen
{
    bool refused = false;
    bool queuedDuring = true;
    LrxHandle camera = nullptr;
    LrxFrame* frame = nullptr;
    bool requeue = false;
    cStreamBuffer* record = nullptr;
};
tSeen gSeen;

void Callback(const LrxHandle camera, LrxFrame* frame)
{
    gSeen.refused = Refused(eRefusal::kFrameThread);
    gSeen.queuedDuring = gSeen.record->queued;
    gSeen.camera = camera;
    gSeen.frame = frame;
    // As LrxCaptureFrameQueue would from inside the callback.
    if (gSeen.requeue)
        gSeen.record->queued = true;
}

class StreamBufferTest : public CoreTest
{
protected:
    cStreamBuffer* Delivered(bool requeue)
    {
        cStreamBuffer* record = TakeStreamBuffer(global_);
        record->frame = &frame_;
        record->callback = Callback;
        record->queued = true;
        record->delivered = true;
        record->transient = true;
        gSeen = tSeen{};
        gSeen.requeue = requeue;
        gSeen.record = record;
        return record;
    }
    LrxFrame frame_{};
};

TEST_F(StreamBufferTest, ACallbackRunsMarkedAndLeavesItsFrameAnnounced)
{
    cStreamBuffer* record = Delivered(false);
    auto* job = new thread_prm(record, 321);
    job->Run();
    delete job;
    EXPECT_TRUE(gSeen.refused);
    EXPECT_FALSE(gSeen.queuedDuring);
    EXPECT_EQ(gSeen.camera, reinterpret_cast<LrxHandle>(321));
    EXPECT_EQ(gSeen.frame, &frame_);
    EXPECT_FALSE(Refused(eRefusal::kFrameThread));
    EXPECT_FALSE(record->queued);
    EXPECT_FALSE(record->delivered);
    EXPECT_FALSE(record->transient);
}

TEST_F(StreamBufferTest, AFrameQueuedAgainInsideItsCallbackStaysQueued)
{
    cStreamBuffer* record = Delivered(true);
    auto* job = new thread_prm(record, 1);
    job->Run();
    delete job;
    EXPECT_TRUE(record->queued);
}

TEST_F(StreamBufferTest, ADroppedJobLeavesItsFrameNeitherQueuedNorDelivered)
{
    cStreamBuffer* record = Delivered(false);
    delete new thread_prm(record, 1);
    EXPECT_FALSE(record->queued);
    EXPECT_FALSE(record->delivered);
    EXPECT_FALSE(record->transient);
    EXPECT_EQ(gSeen.frame, nullptr);
}

TEST_F(StreamBufferTest, ARecordAJobStillHoldsIsNotPooled)
{
    cStreamBuffer* held = llk::Retained(Delivered(false));
    pool_.Drain();
    auto* job = new thread_prm(held, 1);
    ReturnStreamBuffer(global_, llk::Retained(held));
    EXPECT_EQ(held->frame, &frame_); // not cleared for another frame
    delete job;
    ReturnStreamBuffer(global_, held);
    cStreamBuffer* again = TakeStreamBuffer(global_);
    EXPECT_EQ(again, held);
    EXPECT_EQ(again->frame, nullptr);
    EXPECT_FALSE(again->queued);
}

} // namespace
} // namespace lrx::test
