// Frames and capture through the shared library against one test producer variant
// (FRAME_PRODUCER): announce, queue, capture, wait, callbacks, revoke and ancillary data. The
// whole executable runs in a directory of its own holding the producer, started once.
#include "LorixC.h"
#include "StartedLibrary.h"
#include "Waiting.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFrameSize = sizeof(LrxFrame);
constexpr uint32_t kImageBytes = 64 * 48;
constexpr uint32_t kChunkBytes = 20;
// Camera registers of the test producer (host order).
constexpr uint64_t kTLParamsLocked = 0x118;
constexpr uint64_t kChunkMode = 0x124;
constexpr uint64_t kStartFails = 0x12C;
constexpr uint64_t kSlowStart = 0xFFFFFFE0;
// How long the producer's read of kSlowStart takes.
constexpr std::chrono::seconds kSlowStartTime{1};
// 1 holds the next new-buffer event taken from the producer on its way (2 while held), 0 lets it go.
constexpr uint64_t kHoldDelivery = 0x134;
// Whether the producer delivers new buffers on the union listener's thread.
constexpr bool kUnionDelivery = FRAME_UNIONS;

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new lrx::test::StartedLibrary(FRAME_PRODUCER));

class FrameCaptureTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(lrx::test::OpenFirstCamera(1, &camera_)); }
    void TearDown() override
    {
        if (camera_) {
            SetRegister(kHoldDelivery, 0);
            SetRegister(kChunkMode, 0);
            SetRegister(kStartFails, 0);
            EXPECT_EQ(LrxCameraClose(camera_), 0);
        }
    }
    void SetRegister(uint64_t address, uint32_t value)
    {
        uint32_t done = 0;
        EXPECT_EQ(LrxMemoryWrite(camera_, address, 4, reinterpret_cast<const char*>(&value), &done), 0);
    }
    uint32_t Register(uint64_t address)
    {
        uint32_t value = 0, done = 0;
        EXPECT_EQ(LrxMemoryRead(camera_, address, 4, reinterpret_cast<char*>(&value), &done), 0);
        return value;
    }
    // A frame over memory of the given size, announced with it.
    LrxFrame* Frame(uint32_t size)
    {
        memory_.emplace_back(size);
        frames_.emplace_back(new LrxFrame{});
        LrxFrame* frame = frames_.back().get();
        frame->buffer = memory_.back().data();
        frame->bufferSize = size;
        return frame;
    }
    void Start()
    {
        ASSERT_EQ(LrxCaptureStart(camera_), 0);
        ASSERT_EQ(LrxFeatureCommandRun(camera_, "AcquisitionStart"), 0);
    }

    LrxHandle camera_ = nullptr;
    std::vector<std::vector<uint8_t>> memory_;
    std::vector<std::unique_ptr<LrxFrame>> frames_;
};

bool PixelsOf(const LrxFrame& frame)
{
    const auto* bytes = static_cast<const uint8_t*>(frame.buffer);
    for (uint32_t i = 0; i < frame.imageSize; ++i)
        if (bytes[i] != static_cast<uint8_t>(frame.frameId + i))
            return false;
    return frame.imageSize > 0;
}

TEST_F(FrameCaptureTest, GrabsFramesEndToEnd)
{
    std::vector<LrxFrame*> frames = {Frame(kImageBytes), Frame(kImageBytes)};
    // The third frame lets the producer allocate its buffer.
    frames_.emplace_back(new LrxFrame{});
    frames.push_back(frames_.back().get());
    frames.back()->bufferSize = kImageBytes;
    for (LrxFrame* frame : frames)
        ASSERT_EQ(LrxFrameAnnounce(camera_, frame, kFrameSize), 0);
    EXPECT_NE(frames.back()->buffer, nullptr);
    for (LrxFrame* frame : frames)
        ASSERT_EQ(LrxCaptureFrameQueue(camera_, frame, nullptr), 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    uint64_t last = 0;
    for (int round = 0; round < 3; ++round) {
        for (LrxFrame* frame : frames) {
            ASSERT_EQ(LrxCaptureFrameWait(camera_, frame, 5000), 0);
            EXPECT_EQ(frame->status, LrxFrameStatusComplete);
            EXPECT_EQ(frame->filledFields, 15u);
            EXPECT_EQ(frame->width, 64u);
            EXPECT_EQ(frame->height, 48u);
            EXPECT_EQ(frame->imageSize, kImageBytes);
            EXPECT_GT(frame->frameId, last);
            last = frame->frameId;
            EXPECT_TRUE(PixelsOf(*frame)) << frame->frameId;
            ASSERT_EQ(LrxCaptureFrameQueue(camera_, frame, nullptr), 0);
        }
    }
    EXPECT_EQ(LrxFeatureCommandRun(camera_, "AcquisitionStop"), 0);
    EXPECT_EQ(LrxCaptureEnd(camera_), 0);
    EXPECT_EQ(LrxCaptureQueueFlush(camera_), 0);
    EXPECT_EQ(LrxFrameRevokeAll(camera_), 0);
    for (LrxFrame* frame : frames)
        EXPECT_EQ(LrxFrameRevoke(camera_, frame), LrxErrorNotFound);
}

TEST_F(FrameCaptureTest, FrameLifecycle)
{
    LrxFrame* a = Frame(kImageBytes);
    LrxFrame* b = Frame(kImageBytes);
    LrxFrame* c = Frame(kImageBytes);
    EXPECT_EQ(LrxFrameAnnounce(camera_, a, kFrameSize), 0);
    EXPECT_EQ(LrxFrameAnnounce(camera_, a, kFrameSize), LrxErrorOther); // 17: announced already
    EXPECT_EQ(LrxFrameAnnounce(camera_, a, kFrameSize - 1), LrxErrorInvalidStructSize);
    EXPECT_EQ(LrxFrameAnnounce(camera_, b, kFrameSize), 0);
    EXPECT_EQ(LrxFrameAnnounce(camera_, c, kFrameSize), 0);
    EXPECT_EQ(LrxCaptureFrameQueue(camera_, b, nullptr), 0);
    EXPECT_EQ(LrxCaptureFrameQueue(camera_, b, nullptr), LrxErrorOther); // 17: queued already
    EXPECT_EQ(LrxFrameRevoke(camera_, b), LrxErrorOther);                // 13: queued
    // Revoke-all stops at the first queued frame: a goes, b and c stay.
    EXPECT_EQ(LrxFrameRevokeAll(camera_), 0);
    EXPECT_EQ(LrxFrameRevoke(camera_, a), LrxErrorNotFound);
    EXPECT_EQ(LrxFrameAnnounce(camera_, c, kFrameSize), LrxErrorOther);

    // A frame never announced is announced by the queue call and gone after its delivery.
    LrxFrame* once = Frame(kImageBytes);
    EXPECT_EQ(LrxCaptureFrameQueue(camera_, once, nullptr), 0);
    EXPECT_EQ(LrxFrameRevoke(camera_, once), LrxErrorNotFound); // transient
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(LrxCaptureFrameWait(camera_, b, 5000), 0);
    EXPECT_EQ(b->status, LrxFrameStatusComplete);
    // The queue is served in order, b first; the transient frame may be gone from the map by now.
    const int32_t waited = LrxCaptureFrameWait(camera_, once, 5000);
    EXPECT_TRUE(waited == 0 || waited == LrxErrorNotFound) << waited;
    for (int i = 0; i < 250 && once->frameId == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(once->status, LrxFrameStatusComplete);
    EXPECT_TRUE(PixelsOf(*once));
    EXPECT_EQ(LrxFrameRevoke(camera_, once), LrxErrorNotFound);
    EXPECT_EQ(LrxCaptureFrameQueue(camera_, once, nullptr), 0);
    EXPECT_EQ(LrxCaptureEnd(camera_), 0);
    EXPECT_EQ(LrxCaptureEnd(camera_), LrxErrorOther); // 17: not capturing
    EXPECT_EQ(LrxCaptureQueueFlush(camera_), 0);
    EXPECT_EQ(LrxFrameRevoke(camera_, once), LrxErrorNotFound); // the flush revoked it
    EXPECT_EQ(LrxFrameRevoke(camera_, b), 0);
    EXPECT_EQ(LrxFrameRevoke(camera_, c), 0);
}

// A frame whose buffer the producer allocated is given back, at its revocation, as the caller
// made it: announced again, the same record gets a new buffer instead of naming the freed one as
// the application's own.
TEST_F(FrameCaptureTest, ARevokedFrameOfTheProducersMemoryCanBeAnnouncedAgain)
{
    for (const bool all : {false, true}) {
        frames_.emplace_back(new LrxFrame{});
        LrxFrame* frame = frames_.back().get();
        frame->bufferSize = kImageBytes;
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(LrxFrameAnnounce(camera_, frame, kFrameSize), 0) << round;
            ASSERT_NE(frame->buffer, nullptr);
            ASSERT_EQ(LrxCaptureFrameQueue(camera_, frame, nullptr), 0);
            ASSERT_NO_FATAL_FAILURE(Start());
            ASSERT_EQ(LrxCaptureFrameWait(camera_, frame, 5000), 0);
            EXPECT_TRUE(PixelsOf(*frame)) << round;
            EXPECT_EQ(LrxFeatureCommandRun(camera_, "AcquisitionStop"), 0);
            EXPECT_EQ(LrxCaptureEnd(camera_), 0);
            ASSERT_EQ(all ? LrxFrameRevokeAll(camera_) : LrxFrameRevoke(camera_, frame), 0);
            EXPECT_EQ(frame->buffer, nullptr) << (all ? "revoke all, " : "revoke, ") << round;
            EXPECT_EQ(frame->bufferSize, kImageBytes);
        }
    }
}

TEST_F(FrameCaptureTest, WaitTimesOutForAFrameNotDelivered)
{
    LrxFrame* frame = Frame(kImageBytes);
    ASSERT_EQ(LrxFrameAnnounce(camera_, frame, kFrameSize), 0);
    // Not capturing: a wait has nothing to wait for.
    EXPECT_EQ(LrxCaptureFrameWait(camera_, frame, 0), LrxErrorAborted);
    ASSERT_EQ(LrxCaptureStart(camera_), 0);
    // Announced, not queued: reported at once.
    EXPECT_EQ(LrxCaptureFrameWait(camera_, frame, 0), 0);
    ASSERT_EQ(LrxCaptureFrameQueue(camera_, frame, nullptr), 0);
    // The camera does not acquire: nothing is delivered.
    EXPECT_EQ(LrxCaptureFrameWait(camera_, frame, 0), LrxErrorTimeout);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(LrxCaptureFrameWait(camera_, frame, 100), LrxErrorTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(90));
    ASSERT_EQ(LrxFeatureCommandRun(camera_, "AcquisitionStart"), 0);
    EXPECT_EQ(LrxCaptureFrameWait(camera_, frame, 5000), 0);
    EXPECT_EQ(LrxCaptureFrameWait(camera_, frame, 0), 0);
    EXPECT_EQ(frame->status, LrxFrameStatusComplete);
    EXPECT_EQ(LrxCaptureEnd(camera_), 0);
}

// Closing the camera ends a frame wait in progress on another thread with -19: that thread holds
// the camera until its call returns, and nothing else would end the wait. The wait is limited
// only so that a wait left running fails here instead of hanging.
TEST_F(FrameCaptureTest, ClosingTheCameraEndsAWaitInProgress)
{
    LrxFrame* frame = Frame(kImageBytes);
    ASSERT_EQ(LrxFrameAnnounce(camera_, frame, kFrameSize), 0);
    ASSERT_EQ(LrxCaptureFrameQueue(camera_, frame, nullptr), 0);
    // No "AcquisitionStart": nothing is delivered, as from a camera waiting for its trigger.
    ASSERT_EQ(LrxCaptureStart(camera_), 0);
    std::atomic<pid_t> waiting{0};
    std::atomic<int32_t> result{1};
    std::thread waiter([&] {
        waiting = llk::test::ThreadId();
        result = LrxCaptureFrameWait(camera_, frame, 60000);
    });
    EXPECT_TRUE(llk::test::Eventually([&] { return waiting != 0 && llk::test::Sleeping(waiting); }));
    EXPECT_EQ(LrxCameraClose(camera_), 0);
    waiter.join();
    camera_ = nullptr;
    EXPECT_EQ(result.load(), LrxErrorAborted);
}

TEST_F(FrameCaptureTest, ASmallBufferIsDeliveredAsTooSmall)
{
    LrxFrame* frame = Frame(1000);
    ASSERT_EQ(LrxFrameAnnounce(camera_, frame, kFrameSize), 0);
    ASSERT_EQ(LrxCaptureFrameQueue(camera_, frame, nullptr), 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(LrxCaptureFrameWait(camera_, frame, 5000), 0);
    EXPECT_EQ(frame->status, LrxFrameStatusTooSmall);
    EXPECT_EQ(frame->imageSize, 1000u);
    EXPECT_EQ(LrxCaptureEnd(camera_), 0);
}

TEST_F(FrameCaptureTest, TransportParametersAreLockedWhileCapturing)
{
    EXPECT_EQ(Register(kTLParamsLocked), 0u);
    // A start that the producer refuses leaves them unlocked, and the next start works.
    SetRegister(kStartFails, 1);
    EXPECT_EQ(LrxCaptureStart(camera_), LrxErrorOther);
    EXPECT_EQ(Register(kTLParamsLocked), 0u);
    ASSERT_EQ(LrxCaptureStart(camera_), 0);
    EXPECT_EQ(Register(kTLParamsLocked), 1u);
    EXPECT_EQ(LrxCaptureStart(camera_), LrxErrorOther); // 17: capturing already
    ASSERT_EQ(LrxCaptureEnd(camera_), 0);
    EXPECT_EQ(Register(kTLParamsLocked), 0u);
}

using tClock = std::chrono::steady_clock;
std::atomic<bool> gCalledBack{false};
std::atomic<tClock::rep> gCalledBackAt{0};

void NoteCallback(const LrxHandle, LrxFrame*)
{
    gCalledBackAt = tClock::now().time_since_epoch().count();
    gCalledBack = true;
}

TEST_F(FrameCaptureTest, DeliveryNeedsTheActorOnlyWithoutUnions)
{
    gCalledBack = false;
    LrxFrame* frame = Frame(kImageBytes);
    ASSERT_EQ(LrxFrameAnnounce(camera_, frame, kFrameSize), 0);
    ASSERT_EQ(LrxCaptureFrameQueue(camera_, frame, NoteCallback), 0);
    ASSERT_EQ(LrxCaptureStart(camera_), 0);
    // This read starts the camera and keeps the camera's actor busy for kSlowStartTime: no frame
    // comes before the read is served, which ends no sooner than that time after this call.
    const tClock::time_point readCalled = tClock::now();
    uint32_t value = 0, done = 0;
    LrxMemoryRead(camera_, kSlowStart, 4, reinterpret_cast<char*>(&value), &done);
    EXPECT_EQ(LrxCaptureFrameWait(camera_, frame, 5000), 0);
    ASSERT_TRUE(llk::test::Eventually([] { return gCalledBack.load(); }, 30000)) << "no callback";
    // By the callback's own time: before the read could end, the actor was still busy with it.
    const tClock::time_point calledBack{tClock::duration{gCalledBackAt.load()}};
    const bool deliveredWhileBusy = calledBack - readCalled < kSlowStartTime;
    EXPECT_EQ(deliveredWhileBusy, kUnionDelivery)
        << std::chrono::duration_cast<std::chrono::milliseconds>(calledBack - readCalled).count()
        << " ms after the read was called";
    EXPECT_TRUE(PixelsOf(*frame));
    EXPECT_EQ(LrxCaptureEnd(camera_), 0);
}

std::mutex gOrderMutex; // protects: gOrder
std::vector<uint64_t> gOrder;
std::atomic<int> gRequeueFailures{0};
std::atomic<int> gLastRequeueCode{0};
std::atomic<int> gRefusals{0};
std::atomic<int> gRunning{0};

void RecordAndRequeue(const LrxHandle camera, LrxFrame* frame)
{
    ++gRunning;
    {
        std::lock_guard<std::mutex> lock(gOrderMutex);
        gOrder.push_back(frame->frameId);
    }
    // Calls that change the frame set are refused here; requeueing is allowed.
    if (LrxFrameRevoke(camera, frame) != LrxErrorInvalidCall || LrxCaptureEnd(camera) != LrxErrorInvalidCall)
        ++gRefusals;
    if (const int32_t code = LrxCaptureFrameQueue(camera, frame, RecordAndRequeue)) {
        gLastRequeueCode = code;
        ++gRequeueFailures;
    }
    --gRunning;
}

TEST_F(FrameCaptureTest, CallbacksRunInFrameOrder)
{
    {
        std::lock_guard<std::mutex> lock(gOrderMutex);
        gOrder.clear();
    }
    gRequeueFailures = 0;
    gRefusals = 0;
    std::vector<LrxFrame*> frames;
    for (int i = 0; i < 6; ++i) {
        frames.push_back(Frame(kImageBytes));
        ASSERT_EQ(LrxFrameAnnounce(camera_, frames.back(), kFrameSize), 0);
        ASSERT_EQ(LrxCaptureFrameQueue(camera_, frames.back(), RecordAndRequeue), 0);
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard<std::mutex> lock(gOrderMutex);
            if (gOrder.size() >= 40)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(LrxCaptureEnd(camera_), 0);
    // Capture end has waited for a callback that had started: the frames may go now.
    EXPECT_EQ(gRunning.load(), 0);
    std::lock_guard<std::mutex> lock(gOrderMutex);
    ASSERT_GE(gOrder.size(), 40u);
    EXPECT_TRUE(std::is_sorted(gOrder.begin(), gOrder.end()));
    EXPECT_EQ(std::adjacent_find(gOrder.begin(), gOrder.end()), gOrder.end());
    EXPECT_EQ(gRequeueFailures.load(), 0) << gLastRequeueCode.load();
    EXPECT_EQ(gRefusals.load(), 0);
}

std::atomic<int> gCallbacks{0};
std::atomic<bool> gHoldFirst{false};
std::atomic<bool> gFirstHeld{false};

// The first call stays until released: the frames delivered meanwhile wait for their callbacks.
void HoldFirstCallback(const LrxHandle, LrxFrame*)
{
    if (++gCallbacks != 1)
        return;
    gFirstHeld = true;
    while (gHoldFirst)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(FrameCaptureTest, CaptureEndDropsTheCallbacksNotStarted)
{
    gCallbacks = 0;
    gHoldFirst = true;
    gFirstHeld = false;
    std::vector<LrxFrame*> frames;
    for (int i = 0; i < 4; ++i) {
        frames.push_back(Frame(kImageBytes));
        ASSERT_EQ(LrxFrameAnnounce(camera_, frames.back(), kFrameSize), 0);
        ASSERT_EQ(LrxCaptureFrameQueue(camera_, frames.back(), HoldFirstCallback), 0);
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    for (int i = 0; i < 500 && !gFirstHeld; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(gFirstHeld);
    // Delivered (a frame whose callback has not started counts as delivered), callbacks pending.
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_EQ(LrxCaptureFrameWait(camera_, frames[i], 5000), 0) << i;
    // Capture end waits for the callback held in place, so it runs on a thread of its own.
    std::atomic<pid_t> ending{0};
    std::thread ender([&] {
        ending = llk::test::ThreadId();
        EXPECT_EQ(LrxCaptureEnd(camera_), 0);
    });
    // A dropped callback leaves its frame neither queued nor delivered: free to revoke (and to
    // queue again) once capture end has dropped it, while the held callback still runs.
    EXPECT_TRUE(llk::test::Eventually([&] { return LrxFrameRevoke(camera_, frames[3]) == 0; }));
    gHoldFirst = false;
    ender.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(gCallbacks.load(), 1);
    EXPECT_EQ(LrxCaptureFrameQueue(camera_, frames[2], HoldFirstCallback), 0);
    EXPECT_EQ(LrxCaptureQueueFlush(camera_), 0);
    EXPECT_EQ(LrxFrameRevokeAll(camera_), 0);
}

std::atomic<bool> gHold{false};
std::atomic<bool> gInside{false};
std::atomic<int> gHeldCalls{0};

// Stays while asked to, then reads its frame's memory (freed memory shows under the address
// sanitizer) and queues it again.
void HoldWhileAsked(const LrxHandle camera, LrxFrame* frame)
{
    gInside = true;
    ++gHeldCalls;
    while (gHold)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const volatile uint8_t* bytes = static_cast<const uint8_t*>(frame->buffer);
    if (bytes != nullptr && frame->bufferSize > 0)
        (void)bytes[frame->bufferSize - 1];
    gInside = false;
    LrxCaptureFrameQueue(camera, frame, HoldWhileAsked);
}

struct tEndingCall
{
    const char* name;
    LrxErrorType (*call)(LrxHandle camera);
    bool closes;
};

void PrintTo(const tEndingCall& call, std::ostream* out)
{
    *out << call.name;
}

class CallbackEndTest : public FrameCaptureTest, public ::testing::WithParamInterface<tEndingCall>
{
};

// A call that ends a capture, takes its frames back or closes the camera returns only once the
// frame callback that runs has returned: the application frees the frames' memory next (the
// producer frees its own at revocation). Each call runs on a thread of its own while a callback
// is held in place.
TEST_P(CallbackEndTest, ReturnsOnlyOnceTheRunningCallbackHasReturned)
{
    gHold = true;
    gInside = false;
    gHeldCalls = 0;
    for (int i = 0; i < 3; ++i) {
        LrxFrame* frame = Frame(kImageBytes);
        // Every other frame's memory is the producer's.
        if (i % 2 == 1)
            frame->buffer = nullptr;
        ASSERT_EQ(LrxFrameAnnounce(camera_, frame, kFrameSize), 0);
        ASSERT_EQ(LrxCaptureFrameQueue(camera_, frame, HoldWhileAsked), 0);
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(llk::test::Eventually([] { return gHeldCalls > 0; }));
    std::atomic<pid_t> caller{0};
    std::atomic<bool> returned{false};
    std::atomic<bool> insideAtReturn{false};
    std::atomic<int32_t> result{1};
    std::thread ending([&] {
        caller = llk::test::ThreadId();
        result = GetParam().call(camera_);
        insideAtReturn = gInside.load();
        returned = true;
    });
    // Asleep for a while (in its wait for the callback), unless it has returned.
    int asleep = 0;
    llk::test::Eventually([&] {
        asleep = caller != 0 && llk::test::Sleeping(caller) ? asleep + 1 : 0;
        return returned || asleep >= 20;
    });
    EXPECT_FALSE(returned.load());
    gHold = false;
    ending.join();
    EXPECT_FALSE(insideAtReturn.load());
    EXPECT_EQ(result.load(), 0);
    if (GetParam().closes) {
        camera_ = nullptr;
        return;
    }
    LrxCaptureEnd(camera_);
    EXPECT_EQ(LrxCaptureQueueFlush(camera_), 0);
    EXPECT_EQ(LrxFrameRevokeAll(camera_), 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, CallbackEndTest,
                         ::testing::Values(tEndingCall{"CaptureEnd", LrxCaptureEnd, false},
                                           tEndingCall{"QueueFlush", LrxCaptureQueueFlush, false},
                                           tEndingCall{"RevokeAll", LrxFrameRevokeAll, false},
                                           tEndingCall{"CameraClose", LrxCameraClose, true}),
                         [](const ::testing::TestParamInfo<tEndingCall>& info) {
                             return std::string(info.param.name);
                         });

std::atomic<LrxFrame*> gFlushedFrame{nullptr};
std::atomic<int> gFlushedCalls{0};
std::atomic<int> gOtherCalls{0};

void CountByFrame(const LrxHandle, LrxFrame* frame)
{
    ++(frame == gFlushedFrame ? gFlushedCalls : gOtherCalls);
}

// A delivery taken from the producer before a flush and served after it makes no callback: the
// frame was flushed, and the application may free its memory once the flush has returned.
TEST_F(FrameCaptureTest, ADeliveryOnItsWayWhenTheQueueIsFlushedMakesNoCallback)
{
    gFlushedCalls = 0;
    gOtherCalls = 0;
    LrxFrame* flushed = Frame(kImageBytes);
    LrxFrame* later = Frame(kImageBytes);
    gFlushedFrame = flushed;
    ASSERT_EQ(LrxFrameAnnounce(camera_, flushed, kFrameSize), 0);
    ASSERT_EQ(LrxFrameAnnounce(camera_, later, kFrameSize), 0);
    ASSERT_EQ(LrxCaptureFrameQueue(camera_, flushed, CountByFrame), 0);
    SetRegister(kHoldDelivery, 1);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(llk::test::Eventually([&] { return Register(kHoldDelivery) == 2; }));
    EXPECT_EQ(LrxCaptureQueueFlush(camera_), 0);
    SetRegister(kHoldDelivery, 0);
    // Deliveries and callbacks keep their order: once the later frame's callback has run, the
    // held delivery has been served.
    ASSERT_EQ(LrxCaptureFrameQueue(camera_, later, CountByFrame), 0);
    ASSERT_TRUE(llk::test::Eventually([] { return gOtherCalls > 0; }));
    EXPECT_EQ(gFlushedCalls.load(), 0);
    EXPECT_EQ(LrxCaptureEnd(camera_), 0);
    EXPECT_EQ(LrxCaptureQueueFlush(camera_), 0);
    EXPECT_EQ(LrxFrameRevokeAll(camera_), 0);
}

std::mutex gDeliveredMutex; // protects: gDelivered
std::vector<LrxFrame> gDelivered;
std::atomic<int> gQueueFailures{0};

void RecordAndQueueAgain(const LrxHandle camera, LrxFrame* frame)
{
    {
        std::lock_guard<std::mutex> lock(gDeliveredMutex);
        gDelivered.push_back(*frame);
    }
    if (LrxCaptureFrameQueue(camera, frame, RecordAndQueueAgain) != 0)
        ++gQueueFailures;
}

size_t DeliveredCount()
{
    std::lock_guard<std::mutex> lock(gDeliveredMutex);
    return gDelivered.size();
}

// A delivery taken from the producer before a flush and served after the frame was queued again
// is not that queueing's: the frame's next callback brings a frame the camera sent, and the
// frame stays in the rotation.
TEST_F(FrameCaptureTest, ADeliveryOnItsWayIsNotTakenForTheFramesNextQueueing)
{
    {
        std::lock_guard<std::mutex> lock(gDeliveredMutex);
        gDelivered.clear();
    }
    gQueueFailures = 0;
    LrxFrame* frame = Frame(kImageBytes);
    ASSERT_EQ(LrxFrameAnnounce(camera_, frame, kFrameSize), 0);
    ASSERT_EQ(LrxCaptureFrameQueue(camera_, frame, RecordAndQueueAgain), 0);
    SetRegister(kHoldDelivery, 1);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(llk::test::Eventually([&] { return Register(kHoldDelivery) == 2; }));
    // The buffer stays in the producer's queue until the camera acquires again.
    ASSERT_EQ(LrxFeatureCommandRun(camera_, "AcquisitionStop"), 0);
    EXPECT_EQ(LrxCaptureQueueFlush(camera_), 0);
    ASSERT_EQ(LrxCaptureFrameQueue(camera_, frame, RecordAndQueueAgain), 0);
    SetRegister(kHoldDelivery, 0);
    ASSERT_EQ(LrxFeatureCommandRun(camera_, "AcquisitionStart"), 0);
    EXPECT_TRUE(llk::test::Eventually([] { return DeliveredCount() >= 3; }));
    EXPECT_EQ(LrxCaptureEnd(camera_), 0);
    EXPECT_EQ(gQueueFailures.load(), 0);
    {
        std::lock_guard<std::mutex> lock(gDeliveredMutex);
        for (const LrxFrame& delivered : gDelivered) {
            EXPECT_GT(delivered.frameId, 0u);
            EXPECT_EQ(delivered.imageSize, kImageBytes);
        }
    }
    EXPECT_EQ(LrxCaptureQueueFlush(camera_), 0);
    EXPECT_EQ(LrxFrameRevokeAll(camera_), 0);
}

// Every thread waiting for the frame gets its answer when the camera closes, not only the last
// to begin its wait.
TEST_F(FrameCaptureTest, ClosingTheCameraEndsEveryWaitForAFrame)
{
    LrxFrame* frame = Frame(kImageBytes);
    ASSERT_EQ(LrxFrameAnnounce(camera_, frame, kFrameSize), 0);
    ASSERT_EQ(LrxCaptureFrameQueue(camera_, frame, nullptr), 0);
    ASSERT_EQ(LrxCaptureStart(camera_), 0);
    constexpr int kWaiters = 3;
    std::atomic<pid_t> waiting[kWaiters] = {};
    std::atomic<int32_t> results[kWaiters] = {};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        results[i] = 1;
        waiters.emplace_back([&, i] {
            waiting[i] = llk::test::ThreadId();
            results[i] = LrxCaptureFrameWait(camera_, frame, 20000);
        });
    }
    // All asleep steadily: a waiter held up a moment on a lock before its camera look-up would not
    // stay asleep that long.
    EXPECT_TRUE(llk::test::HoldsSteadily([&] {
        bool all = true;
        for (const auto& tid : waiting)
            all = all && tid != 0 && llk::test::Sleeping(tid);
        return all;
    }));
    EXPECT_EQ(LrxCameraClose(camera_), 0);
    camera_ = nullptr;
    for (std::thread& waiter : waiters)
        waiter.join();
    for (int i = 0; i < kWaiters; ++i)
        EXPECT_EQ(results[i].load(), LrxErrorAborted) << i;
}

// A camera closed while it captures ends the capture: the next session finds its transport
// parameters unlocked and writable.
TEST_F(FrameCaptureTest, ClosingWhileCapturingUnlocksTheTransportParameters)
{
    ASSERT_EQ(LrxCaptureStart(camera_), 0);
    EXPECT_EQ(Register(kTLParamsLocked), 1u);
    ASSERT_EQ(LrxCameraClose(camera_), 0);
    camera_ = nullptr;
    ASSERT_NO_FATAL_FAILURE(lrx::test::OpenFirstCamera(1, &camera_));
    ASSERT_NE(camera_, nullptr);
    EXPECT_EQ(Register(kTLParamsLocked), 0u);
    int64_t width = 0;
    ASSERT_EQ(LrxFeatureIntGet(camera_, "Width", &width), 0);
    EXPECT_EQ(LrxFeatureIntSet(camera_, "Width", width), 0);
}

TEST_F(FrameCaptureTest, AncillaryDataOfADeliveredFrame)
{
    SetRegister(kChunkMode, 1);
    LrxFrame* frame = Frame(kImageBytes + 8 + kChunkBytes);
    LrxFrame* plain = Frame(kImageBytes);
    ASSERT_EQ(LrxFrameAnnounce(camera_, frame, kFrameSize), 0);
    ASSERT_EQ(LrxFrameAnnounce(camera_, plain, kFrameSize), 0);
    ASSERT_EQ(LrxCaptureFrameQueue(camera_, frame, nullptr), 0);
    ASSERT_EQ(LrxCaptureFrameQueue(camera_, plain, nullptr), 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(LrxCaptureFrameWait(camera_, frame, 5000), 0);
    ASSERT_EQ(LrxCaptureFrameWait(camera_, plain, 5000), 0);
    EXPECT_EQ(LrxCaptureEnd(camera_), 0);
    EXPECT_EQ(frame->imageSize, kImageBytes);
    EXPECT_EQ(frame->chunkDataSize, kChunkBytes);
    EXPECT_TRUE(PixelsOf(*frame));

    LrxHandle data = nullptr;
    ASSERT_EQ(LrxAncillaryDataOpen(frame, &data), 0);
    LrxHandle again = nullptr;
    EXPECT_EQ(LrxAncillaryDataOpen(frame, &again), LrxErrorInvalidCall);
    int64_t count = 0;
    EXPECT_EQ(LrxFeatureIntGet(data, "ChunkAcquisitionFrameCount", &count), 0);
    EXPECT_EQ(uint64_t(count), frame->frameId);
    double gain = 0;
    EXPECT_EQ(LrxFeatureFloatGet(data, "ChunkGain", &gain), 0);
    EXPECT_DOUBLE_EQ(gain, 12.0);
    EXPECT_EQ(LrxFeatureIntSet(data, "ChunkUserValue", 1), LrxErrorOther); // no actor
    uint32_t found = 0;
    EXPECT_EQ(LrxFeaturesList(data, nullptr, 0, &found, sizeof(LrxFeatureInfo)), 0);
    EXPECT_EQ(found, 6u);
    EXPECT_EQ(LrxAncillaryDataClose(camera_), LrxErrorInvalidHandle);
    EXPECT_EQ(LrxAncillaryDataClose(data), 0);
    EXPECT_EQ(LrxFeatureIntGet(data, "ChunkAcquisitionFrameCount", &count), LrxErrorInvalidHandle);
    EXPECT_EQ(LrxAncillaryDataOpen(frame, &again), 0);
    EXPECT_EQ(LrxAncillaryDataClose(again), 0);

    // No chunk data, and chunk fields that point past the buffer.
    EXPECT_EQ(plain->chunkDataSize, 0u);
    EXPECT_EQ(LrxAncillaryDataOpen(plain, &data), LrxErrorInvalidHandle);
    frame->chunkDataSize = 0x10000;
    EXPECT_EQ(LrxAncillaryDataOpen(frame, &data), LrxErrorInvalidHandle);
}

} // namespace
