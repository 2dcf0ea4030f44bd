// Frame completion without a producer: how buffer facts fill a frame record, the announced-frame
// list, and the frame-callback thread.
#include "AnnouncedFrameList.h"
#include "BufferFacts.h"
#include "CallbackMarker.h"
#include "StreamActor.h"
#include "StreamBuffer.h"

#include "llk/AutoreleasePool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace lrx;
using lrx::Stream::StreamBuffer;
using BufferProducer = lrx::Stream::StreamActorProxyInterface::BufferProducer;

// An image buffer whose every fact the producer answered.
BufferFacts CompleteImage()
{
    // The baseline for the record tests: each changes a value or clears a bit in known, so that a
    // difference in the record comes from that one fact.
    BufferFacts f;
    f.timestamp = 77;
    f.width = 64;
    f.height = 48;
    f.xOffset = 2;
    f.yOffset = 3;
    f.frameId = 9;
    f.imagePresent = 1;
    f.pixelFormat = 0x01080001;
    f.imageOffset = 16;
    f.payloadType = PAYLOAD_TYPE_IMAGE;
    // Sets the lowest kFactCount bits, one per fact; a count of 3 would give binary 111. Facts not
    // assigned above are thus known too, with their default values.
    f.known = (1u << kFactCount) - 1;
    return f;
}

struct tFrame
{
    // The member initializers, among them frame{}, run before this body, so the pointer and size
    // set here survive. A copied tFrame would still point into the original's bytes.
    tFrame() { frame.buffer = bytes; frame.bufferSize = sizeof bytes; }
    uint8_t bytes[256] = {};
    LrxFrame frame{};
};

TEST(FrameRecord, ACompleteImageFillsEveryField)
{
    tFrame t;
    FillFrameRecord(CompleteImage(), &t.frame);
    EXPECT_EQ(t.frame.receiveStatus, LrxFrameStatusComplete);
    // 0x7F is the seven lowest flags, all set.
    EXPECT_EQ(t.frame.receiveFlags, 0x7Fu);
    // The image address is the buffer's start plus imageOffset, 16 here.
    EXPECT_EQ(t.frame.imageData, t.bytes + 16);
    EXPECT_EQ(t.frame.timestamp, 77u);
    EXPECT_EQ(t.frame.frameId, 9u);
    EXPECT_EQ(t.frame.width, 64u);
    EXPECT_EQ(t.frame.height, 48u);
    EXPECT_EQ(t.frame.offsetX, 2u);
    EXPECT_EQ(t.frame.offsetY, 3u);
    EXPECT_EQ(t.frame.pixelFormat, 0x01080001u);
    EXPECT_EQ(t.frame.payloadType, uint32_t(LrxPayloadTypeImage));
    EXPECT_EQ(t.frame.chunkDataPresent, 0);
}

TEST(FrameRecord, PayloadTypesMapAndChunkDataFollows)
{
    struct
    {
        uint64_t genTL;
        uint32_t expected;
    } const cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 2}, {5, 5}, {6, 6}, {7, 7}, {8, 8},
                       {9, 9}, {10, 0}, {11, 11}, {12, 0}, {1000, 0}};
    for (const auto& c : cases) {
        BufferFacts f = CompleteImage();
        f.payloadType = c.genTL;
        // With the fact itself unknown, the presence of chunk data has to be derived from the
        // payload type.
        f.known &= ~(1u << kFactChunkData);
        tFrame t;
        FillFrameRecord(f, &t.frame);
        EXPECT_EQ(t.frame.payloadType, c.expected) << c.genTL;
        // The flag says that the type was answered, so it is set even where the type maps to 0.
        EXPECT_TRUE(t.frame.receiveFlags & LrxFrameFlagsPayloadType) << c.genTL;
        EXPECT_EQ(t.frame.chunkDataPresent, c.genTL == 4 ? 1 : 0) << c.genTL;
        EXPECT_EQ(bool(t.frame.receiveFlags & LrxFrameFlagsChunkDataPresent), c.genTL == 4) << c.genTL;
    }
    // A known CONTAINS_CHUNKDATA decides, also against payload type 4.
    BufferFacts f = CompleteImage();
    f.payloadType = PAYLOAD_TYPE_CHUNK_DATA;
    f.chunkData = 0;
    tFrame t;
    FillFrameRecord(f, &t.frame);
    EXPECT_EQ(t.frame.chunkDataPresent, 0);
    EXPECT_TRUE(t.frame.receiveFlags & LrxFrameFlagsChunkDataPresent);
}

TEST(FrameRecord, UnknownFactsLeaveTheirFieldsEmpty)
{
    // No IMAGEPRESENT: invalid status, but an image payload still points at the image.
    BufferFacts f = CompleteImage();
    f.known &= ~(1u << kFactImagePresent);
    tFrame t;
    FillFrameRecord(f, &t.frame);
    EXPECT_EQ(t.frame.receiveStatus, LrxFrameStatusInvalid);
    EXPECT_EQ(t.frame.imageData, t.bytes + 16);
    // Without IMAGEPRESENT only an image payload type justifies an image pointer. The record is
    // filled a second time here, so the pointer and flag of the first filling must be cleared.
    f.payloadType = PAYLOAD_TYPE_RAW_DATA;
    FillFrameRecord(f, &t.frame);
    EXPECT_EQ(t.frame.imageData, nullptr);
    EXPECT_FALSE(t.frame.receiveFlags & LrxFrameFlagsImageData);

    // Width without height: neither.
    f = CompleteImage();
    // A width alone is of no use, so the known one is withheld as well and the dimension flag
    // stays off.
    f.known &= ~(1u << kFactHeight);
    FillFrameRecord(f, &t.frame);
    EXPECT_EQ(t.frame.width, 0u);
    EXPECT_EQ(t.frame.height, 0u);
    EXPECT_FALSE(t.frame.receiveFlags & LrxFrameFlagsDimension);

    // Pixel format unknown: the record keeps what it had.
    f = CompleteImage();
    f.known &= ~(1u << kFactPixelFormat);
    t.frame.pixelFormat = 0x1234;
    FillFrameRecord(f, &t.frame);
    EXPECT_EQ(t.frame.pixelFormat, 0x1234u);

    // Incomplete beats larger beats present.
    f = CompleteImage();
    // imagePresent is still 1, so larger has to win over it; incomplete is then set on top of
    // both, which tests the whole ranking.
    f.larger = 1;
    FillFrameRecord(f, &t.frame);
    EXPECT_EQ(t.frame.receiveStatus, LrxFrameStatusTooSmall);
    f.incomplete = 1;
    FillFrameRecord(f, &t.frame);
    EXPECT_EQ(t.frame.receiveStatus, LrxFrameStatusIncomplete);
}

TEST(FrameRecord, AnImageOffsetOutsideTheBufferGivesNoImage)
{
    BufferFacts f = CompleteImage();
    tFrame t;
    // 256 is the first offset past the end, so the limit itself is already outside.
    f.imageOffset = sizeof t.bytes;
    FillFrameRecord(f, &t.frame);
    EXPECT_EQ(t.frame.imageData, nullptr);
    EXPECT_FALSE(t.frame.receiveFlags & LrxFrameFlagsImageData);
    // Added to a 64-bit address this offset wraps around to one byte before the buffer, so
    // comparing the sum with the buffer's end would let it pass.
    f.imageOffset = ~0ull;
    FillFrameRecord(f, &t.frame);
    EXPECT_EQ(t.frame.imageData, nullptr);
}

TEST(AnnouncedFrames, ARecordOrABufferIsAnnouncedOnce)
{
    // The list is a single instance for the whole process, so the test has to revoke everything it
    // announced; the records are on its stack.
    AnnouncedFrameList& list = AnnouncedFrameList::Instance();
    tFrame a, b;
    // Another record with the same buffer address: the list must refuse a duplicate of either.
    LrxFrame sameBuffer = a.frame;
    LrxFrame noBuffer{};
    EXPECT_EQ(list.Announce(nullptr), 12);
    EXPECT_EQ(list.Announce(&a.frame), 0);
    EXPECT_EQ(list.Announce(&a.frame), 17);
    EXPECT_EQ(list.Announce(&sameBuffer), 17);
    EXPECT_EQ(list.Announce(&b.frame), 0);
    // A record without a buffer is accepted and then recognized by its own address, which is why
    // the second attempt is refused.
    EXPECT_EQ(list.Announce(&noBuffer), 0);
    EXPECT_EQ(list.Announce(&noBuffer), 17);
    // The producer's allocation is recorded once, and never an address already listed.
    EXPECT_EQ(list.RecordBuffer(&noBuffer), 12);
    noBuffer.buffer = a.bytes;
    EXPECT_EQ(list.RecordBuffer(&noBuffer), 5);
    static uint8_t producerBytes[8];
    noBuffer.buffer = producerBytes;
    EXPECT_EQ(list.RecordBuffer(&noBuffer), 0);
    EXPECT_EQ(list.Announce(&sameBuffer), 17);
    EXPECT_EQ(list.Revoke(&a.frame), 0);
    EXPECT_EQ(list.Revoke(&a.frame), 5);
    // Revoking the first record freed its buffer address too, so the record that was refused above
    // is now accepted.
    EXPECT_EQ(list.Announce(&sameBuffer), 0);
    EXPECT_EQ(list.Revoke(&sameBuffer), 0);
    // The record is not read again on revoking: what it holds by then does not matter.
    b.frame.buffer = nullptr;
    EXPECT_EQ(list.Revoke(&b.frame), 0);
    LrxFrame reusing{};
    // Accepting this address proves that the revocation removed the address b had when it was
    // announced, not the null it held later.
    reusing.buffer = b.bytes;
    EXPECT_EQ(list.Announce(&reusing), 0);
    EXPECT_EQ(list.Revoke(&reusing), 0);
    EXPECT_EQ(list.Revoke(&noBuffer), 0);
}

// Callbacks record the frames they were given and the thread they ran on.
struct tCalls
{
    std::mutex lock; // protects: everything below
    std::condition_variable changed;
    std::vector<LrxFrame*> frames;
    std::vector<std::thread::id> threads;
    std::vector<uintptr_t> markers;
    bool hold = false;
    size_t letGo = 0; // calls that return while hold is set
};
// LrxFrameCallback has no context argument, so the callbacks reach the current test's record
// through this pointer, which the fixture sets and clears.
tCalls* gCalls = nullptr;

void Record(const LrxHandle camera, const LrxHandle stream, LrxFrame* frame)
{
    std::unique_lock<std::mutex> lock(gCalls->lock);
    EXPECT_EQ(camera, 5u);
    EXPECT_EQ(stream, 6u);
    gCalls->frames.push_back(frame);
    gCalls->threads.push_back(std::this_thread::get_id());
    gCalls->markers.push_back(CallbackMarker());
    // Calls are numbered from 1 under the lock. While hold is set, call n returns only once letGo
    // has reached n.
    const size_t call = gCalls->frames.size();
    gCalls->changed.notify_all();
    // Waiting releases the lock, so the test can look at the record and change hold or letGo
    // meanwhile. There is no time limit: a held call must be let go before the thread can end.
    gCalls->changed.wait(lock, [call] { return !gCalls->hold || call <= gCalls->letGo; });
}

void Throw(const LrxHandle, const LrxHandle, LrxFrame*)
{
    // Leaves no entry in gCalls, so a test must not count this call in WaitForCalls.
    throw 42;
}

class FrameCallbacks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gCalls = &calls;
        // Buffer i belongs to frame i. Each is retained, so it outlives the pool's hold on it and
        // is released by TearDown.
        for (auto& t : frames)
            buffers.push_back(llk::Retained(StreamBuffer::New(&t.frame)));
    }
    void TearDown() override
    {
        // The thread may still be using buffers and gCalls, so it is stopped before either is
        // given up.
        producer.Stop();
        for (StreamBuffer* b : buffers)
            b->Release();
        gCalls = nullptr;
    }
    BufferProducer::Pending Completion(size_t i, LrxFrameCallback callback = &Record)
    {
        // 5 and 6 are the camera and stream handles that Record expects to be given.
        return BufferProducer::Pending(buffers[i], 5, 6, callback);
    }
    bool WaitForCalls(size_t count)
    {
        std::unique_lock<std::mutex> lock(calls.lock);
        // The condition is checked before sleeping, so calls that came earlier count as well.
        // False means that five seconds passed without enough of them.
        return calls.changed.wait_for(lock, std::chrono::seconds(5), [&] { return calls.frames.size() >= count; });
    }

    llk::cAutoreleasePool pool;
    tCalls calls;
    tFrame frames[4];
    std::vector<StreamBuffer*> buffers;
    // Declared last and so destroyed first, while the buffers, frames and call record still exist.
    BufferProducer producer;
};

TEST_F(FrameCallbacks, RunInCompletionOrderOnOneMarkedThread)
{
    ASSERT_TRUE(producer.Start());
    // A second start is refused while the thread exists.
    EXPECT_FALSE(producer.Start());
    producer.Post(Completion(0, &Throw)); // a throwing callback does not end the thread
    // The order 2, 1, 3 differs from that of the frames in memory, so only completion order can
    // produce the expected list.
    for (size_t i : {2, 1, 3})
        producer.Post(Completion(i));
    // Four completions were posted, but the throwing one is not recorded.
    ASSERT_TRUE(WaitForCalls(3));
    // The thread lets each frame go after its callback returned.
    producer.Stop();
    for (StreamBuffer* b : buffers)
        EXPECT_FALSE(b->CallbackPending());
    std::lock_guard<std::mutex> guard(calls.lock);
    EXPECT_EQ(calls.frames, (std::vector<LrxFrame*>{&frames[2].frame, &frames[1].frame, &frames[3].frame}));
    EXPECT_NE(calls.threads[0], std::this_thread::get_id());
    EXPECT_EQ(calls.threads[0], calls.threads[2]);
    EXPECT_EQ(calls.markers, std::vector<uintptr_t>(3, kFrameThreadMarker));
}

TEST_F(FrameCallbacks, StopDropsWhatHasNotStartedAndSignalsAfterTheRunningOne)
{
    ASSERT_TRUE(producer.Start());
    // Set without the lock, since no completion has been posted yet and so no callback can be
    // reading it.
    calls.hold = true;
    producer.Post(Completion(0));
    ASSERT_TRUE(WaitForCalls(1));
    producer.Post(Completion(1));
    producer.Post(Completion(2));
    std::shared_future<void> ended;
    ASSERT_TRUE(producer.RequestStop(&ended));
    // The waiting completions are dropped by the request itself, although the running callback has
    // not returned; only frame 0 stays pending.
    EXPECT_FALSE(buffers[1]->CallbackPending());
    EXPECT_FALSE(buffers[2]->CallbackPending());
    EXPECT_TRUE(buffers[0]->CallbackPending());
    EXPECT_FALSE(producer.JoinIfEnded()) << "the first callback still runs";
    EXPECT_EQ(ended.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    {
        std::lock_guard<std::mutex> guard(calls.lock);
        // Changed under the lock, so the callback cannot miss it between testing its condition and
        // going to sleep.
        calls.hold = false;
    }
    calls.changed.notify_all();
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Once the end has been signalled the thread can be joined, and afterwards the producer has
    // none.
    EXPECT_TRUE(producer.JoinIfEnded());
    EXPECT_FALSE(producer.Exists());
    // After the stop a completion is dropped, not run.
    producer.Post(Completion(3));
    EXPECT_FALSE(buffers[3]->CallbackPending());
    std::lock_guard<std::mutex> guard(calls.lock);
    // Only the held callback ever ran: neither the two dropped completions nor the late one was
    // recorded.
    EXPECT_EQ(calls.frames.size(), 1u);
}

// A callback may queue its frame again, and the frame complete again before that callback
// returns: the frame stays pending until the last of its callbacks has returned.
TEST_F(FrameCallbacks, AFrameStaysPendingUntilItsLastCallbackReturned)
{
    ASSERT_TRUE(producer.Start());
    calls.hold = true;
    producer.Post(Completion(0));
    ASSERT_TRUE(WaitForCalls(1));
    // The same frame now has two completions outstanding, one running and one waiting, so a simple
    // yes-or-no mark would be cleared too early.
    producer.Post(Completion(0));
    const auto letGo = [&](size_t count) {
        std::lock_guard<std::mutex> guard(calls.lock);
        calls.letGo = count;
        calls.changed.notify_all();
    };
    // Lets call 1 return but holds call 2, so the frame is observed exactly between the end of its
    // first callback and the end of its second.
    letGo(1);
    ASSERT_TRUE(WaitForCalls(2));
    EXPECT_TRUE(buffers[0]->CallbackPending()) << "its second callback runs";
    letGo(2);
    producer.Stop();
    EXPECT_FALSE(buffers[0]->CallbackPending());
    // A completion dropped unrun counts no more either.
    producer.Post(Completion(0));
    EXPECT_FALSE(buffers[0]->CallbackPending());
}

} // namespace
