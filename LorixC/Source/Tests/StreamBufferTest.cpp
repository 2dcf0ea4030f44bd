// Stream-buffer records and the frame-callback job: flags around a callback, the thread marker,
// dropped jobs, and records given back to the pool only when nobody else holds them.
#include "StreamBuffer.h"

#include "CallFrame.h"
#include "CoreFixture.h"
#include "llk/Semaphore.h"

namespace lrx::test {
namespace {

// Callback is a plain function with no context argument, so what it finds during a run travels
// through the one global gSeen. requeue and record are set before the run and steer Callback; the
// other fields are its findings. Their defaults are the opposite of what a good run stores, so a
// callback that never ran can't pass for one that did.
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

// The camera's side of a job, as the camera actor does it (without its lock): a job of another
// round is refused.
class cGate final : public pCallbackGate
{
public:
    bool BeginCallback(cStreamBuffer* record, uint64_t round) override
    {
        // With round_ at 1, a job built with round 0 gets false here: its record keeps its flags
        // and its callback isn't called.
        if (round != round_)
            return false;
        record->CallbackStarts();
        return true;
    }
    void EndCallback(cStreamBuffer* record) override { record->CallbackEnded(); }
    void ExitCallback(cStreamBuffer* record) override { record->CallbackEnded(); }
    uint64_t round_ = 1;
};

void Callback(const LrxHandle camera, LrxFrame* frame)
{
    // The refusal is asked for from inside the callback, because the marker holds only while a job
    // runs its callback on this thread.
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
    // Builds a record whose callback is still pending. gSeen is reset before requeue and record
    // are filled in, and this must happen before a job runs, since Callback dereferences
    // gSeen.record.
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
    cGate gate_;
};

TEST_F(StreamBufferTest, ACallbackRunsMarkedAndLeavesItsFrameAnnounced)
{
    cStreamBuffer* record = Delivered(false);
    auto* job = new thread_prm(&gate_, record, 321, 1);
    // Run calls the callback on the test's own thread, so gSeen can be read right after it, and
    // the later Refused check shows that the marker was taken off again.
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
    auto* job = new thread_prm(&gate_, record, 1, 1);
    job->Run();
    delete job;
    // The flag is cleared before the callback starts, so true here comes from Callback setting it;
    // ending the callback must not clear it again.
    EXPECT_TRUE(record->queued);
}

TEST_F(StreamBufferTest, ADroppedCallbackLeavesItsFrameNeitherQueuedNorDeliveredAndNeverRuns)
{
    cStreamBuffer* record = Delivered(false);
    record->DropPendingCallback();
    EXPECT_FALSE(record->queued);
    EXPECT_FALSE(record->delivered);
    auto* job = new thread_prm(&gate_, record, 1, 0);
    job->Run();
    delete job;
    EXPECT_EQ(gSeen.frame, nullptr);
    EXPECT_FALSE(record->running);
}

TEST_F(StreamBufferTest, AFrameIsRunningOnlyWhileItsCallbackRuns)
{
    cStreamBuffer* record = Delivered(false);
    record->CallbackStarts();
    EXPECT_TRUE(record->running);
    EXPECT_FALSE(record->queued);
    // Not pending any more: a new round leaves it as it is.
    record->DropPendingCallback();
    // CallbackStarts has already cleared queued, so the drop finds nothing pending. delivered
    // stays set until CallbackEnded.
    EXPECT_TRUE(record->delivered);
    record->CallbackEnded();
    EXPECT_FALSE(record->running);
    EXPECT_FALSE(record->delivered);
}

TEST_F(StreamBufferTest, EveryWaiterOfAFrameIsWoken)
{
    cStreamBuffer* record = Delivered(false);
    llk::cSemaphore* first = llk::Retained(llk::cSemaphore::New());
    llk::cSemaphore* second = llk::Retained(llk::cSemaphore::New());
    llk::cSemaphore* leaving = llk::Retained(llk::cSemaphore::New());
    first->Signal(0);
    second->Signal(0);
    leaving->Signal(0);
    ASSERT_TRUE(record->AddWaiter(first));
    // Added between the other two, so taking it out must leave both neighbours registered.
    ASSERT_TRUE(record->AddWaiter(leaving));
    ASSERT_TRUE(record->AddWaiter(second));
    record->RemoveWaiter(leaving);
    record->WakeWaiter(kWaitEnded);
    for (llk::cSemaphore* waiter : {first, second, leaving}) {
        uint8_t outcome = 0;
        uint32_t look = 0;
        const uint32_t code = waiter->WaitWhile(0, look, &outcome);
        // The removed waiter must come back with a non-zero code; the other two need code 0 and
        // the outcome passed to WakeWaiter.
        EXPECT_EQ(waiter == leaving ? code != 0 : code == 0 && outcome == kWaitEnded, true);
        waiter->Release();
    }
}

TEST_F(StreamBufferTest, ARecordAJobStillHoldsIsNotPooled)
{
    // The test takes its own reference before the pool drains, so the record outlives the drain.
    cStreamBuffer* held = llk::Retained(Delivered(false));
    pool_.Drain();
    auto* job = new thread_prm(&gate_, held, 1, 1);
    // The extra Retained supplies the reference that is given back here. The test's own one is
    // left for the second return, after the job has let go.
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
