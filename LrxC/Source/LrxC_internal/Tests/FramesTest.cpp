// Frames through libLrxC.so and its public header only: a camera of the test producer opened by
// identifier, its payload size, frames announced, queued, filled and waited for, capture start
// and end with the camera's parameter lock, and chunk access callbacks.
#include "GrabSupport.h"
#include "LrxC.h"
#include "TestFiles.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kStartFailsRegister = 0x12C;
constexpr uint32_t kPayload = 64 * 48;

class Frames : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        const std::string configuration = dir / "LrxC.xml";
        lrx::test::WriteText(
            configuration,
            "<Settings><TlLoading><TlVendor vendor-type='*' active='true'/></TlLoading></Settings>");
        const std::string producer = dir / (std::string(GetParam()) + ".cti");
        fs::copy_file(std::string(TP_DIR) + "/" + GetParam() + ".cti", producer);
        ASSERT_EQ(LrxStartup((configuration + ":" + producer).c_str()), 0);
        ASSERT_EQ(LrxCameraOpen("DEV_TP0001", LrxAccessModeFull, &camera), 0);
    }
    void TearDown() override
    {
        if (camera) {
            EXPECT_EQ(LrxCameraClose(camera), 0);
        }
        LrxShutdown();
    }

    struct tFrame
    {
        std::vector<uint8_t> bytes = std::vector<uint8_t>(kPayload + 64);
        LrxFrame frame = MakeFrame();
        LrxFrame MakeFrame()
        {
            LrxFrame f{};
            f.buffer = bytes.data();
            f.bufferSize = static_cast<uint32_t>(bytes.size());
            return f;
        }
    };

    int64_t ParametersLocked()
    {
        int64_t value = -1;
        EXPECT_EQ(LrxFeatureIntGet(camera, "TLParamsLocked", &value), 0);
        return value;
    }

    lrx::test::TempDir dir;
    LrxHandle camera = 0;
};

TEST_P(Frames, CameraHandleGrabsFramesAndLocksTheCameraWhileCapturing)
{
    uint32_t payload = 0;
    ASSERT_EQ(LrxPayloadSizeGet(camera, &payload), 0);
    EXPECT_EQ(payload, kPayload);
    EXPECT_EQ(LrxPayloadSizeGet(camera, nullptr), LrxErrorInvalidParameter);
    EXPECT_EQ(LrxPayloadSizeGet(0x6000000000000999ull, &payload), LrxErrorInvalidHandle);

    tFrame frames[2];
    EXPECT_EQ(LrxFrameAnnounce(camera, &frames[0].frame, sizeof(LrxFrame) - 1), LrxErrorInvalidStructSize);
    EXPECT_EQ(LrxFrameAnnounce(camera, nullptr, 0), LrxErrorInvalidParameter);
    EXPECT_EQ(LrxFrameAnnounce(0, nullptr, 0), LrxErrorInvalidHandle);
    // A wait needs a frame with room to fill.
    EXPECT_EQ(LrxCaptureFrameWait(camera, nullptr, 0), LrxErrorInvalidParameter);
    LrxFrame unfillable{};
    unfillable.bufferSize = kPayload;
    EXPECT_EQ(LrxCaptureFrameWait(camera, &unfillable, 0), LrxErrorInvalidParameter);
    tFrame empty;
    empty.frame.bufferSize = 0;
    EXPECT_EQ(LrxCaptureFrameWait(camera, &empty.frame, 0), LrxErrorInvalidParameter);
    for (tFrame& f : frames)
        ASSERT_EQ(LrxFrameAnnounce(camera, &f.frame, sizeof(LrxFrame)), 0);
    EXPECT_EQ(LrxFrameAnnounce(camera, &frames[0].frame, sizeof(LrxFrame)), LrxErrorAlready);

    // A start that the producer refuses leaves the camera unlocked.
    const uint32_t fails = 1;
    uint32_t written = 0;
    ASSERT_EQ(LrxMemoryWrite(camera, kStartFailsRegister, sizeof fails, reinterpret_cast<const char*>(&fails),
                             &written),
              0);
    EXPECT_EQ(LrxCaptureStart(camera), LrxErrorGenTLUnspecified);
    EXPECT_EQ(ParametersLocked(), 0);

    ASSERT_EQ(LrxCaptureStart(camera), 0);
    EXPECT_EQ(ParametersLocked(), 1);
    EXPECT_EQ(LrxCaptureStart(camera), LrxErrorAlready);
    ASSERT_EQ(LrxFeatureCommandRun(camera, "AcquisitionStart"), 0);
    for (int round = 0; round < 3; ++round) {
        for (tFrame& f : frames)
            ASSERT_EQ(LrxCaptureFrameQueue(camera, &f.frame, nullptr), 0);
        for (tFrame& f : frames) {
            ASSERT_EQ(LrxCaptureFrameWait(camera, &f.frame, 5000), 0);
            EXPECT_EQ(f.frame.receiveStatus, LrxFrameStatusComplete);
            EXPECT_EQ(f.frame.width, 64u);
            EXPECT_EQ(f.frame.imageData, f.frame.buffer);
        }
        EXPECT_LT(frames[0].frame.frameId, frames[1].frame.frameId);
    }
    EXPECT_EQ(LrxCaptureFrameWait(camera, &frames[0].frame, 0), LrxErrorAlready);
    EXPECT_EQ(LrxFrameRevokeAll(camera), LrxErrorInUse);
    ASSERT_EQ(LrxCaptureEnd(camera), 0);
    EXPECT_EQ(ParametersLocked(), 0);
    EXPECT_EQ(LrxCaptureFrameWait(camera, &frames[0].frame, 100), LrxErrorAborted);
    EXPECT_EQ(LrxFrameRevoke(camera, &frames[0].frame), 0);
    EXPECT_EQ(LrxFrameRevoke(camera, &frames[0].frame), LrxErrorNotFound);
    EXPECT_EQ(LrxFrameRevokeAll(camera), 0);
}

// A frame whose buffer the producer allocated is given back, at its revocation, as the caller
// made it (no buffer, the size it asked for): announced again, the same record works.
TEST_P(Frames, ARevokedFrameOfTheProducersMemoryCanBeAnnouncedAgain)
{
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "revoke all" : "revoke");
        LrxFrame frame{};
        frame.bufferSize = kPayload + 64;
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(LrxFrameAnnounce(camera, &frame, sizeof(LrxFrame)), 0) << round;
            ASSERT_NE(frame.buffer, nullptr);
            ASSERT_EQ(LrxCaptureFrameQueue(camera, &frame, nullptr), 0);
            ASSERT_EQ(LrxCaptureStart(camera), 0);
            ASSERT_EQ(LrxFeatureCommandRun(camera, "AcquisitionStart"), 0);
            ASSERT_EQ(LrxCaptureFrameWait(camera, &frame, 5000), 0);
            EXPECT_EQ(frame.receiveStatus, LrxFrameStatusComplete);
            ASSERT_EQ(LrxCaptureEnd(camera), 0);
            ASSERT_EQ(all ? LrxFrameRevokeAll(camera) : LrxFrameRevoke(camera, &frame), 0);
            EXPECT_EQ(frame.buffer, nullptr) << round;
            EXPECT_EQ(frame.bufferSize, kPayload + 64) << round;
        }
    }
}

// Frame callbacks held in place: the first queues its frame again and waits until let go, the
// second waits too; later ones return at once.
struct tHeldCallbacks
{
    std::mutex lock; // protects: calls, letGo
    std::condition_variable changed;
    int calls = 0;
    int letGo = 0; // calls allowed to return
};
tHeldCallbacks* gHeld = nullptr;

void HeldCallback(const LrxHandle camera, const LrxHandle, LrxFrame* frame)
{
    std::unique_lock<std::mutex> lock(gHeld->lock);
    const int call = ++gHeld->calls;
    if (call == 1) {
        lock.unlock();
        EXPECT_EQ(LrxCaptureFrameQueue(camera, frame, &HeldCallback), 0);
        lock.lock();
    }
    gHeld->changed.notify_all();
    gHeld->changed.wait_for(lock, std::chrono::seconds(30), [&] { return call > 2 || gHeld->letGo >= call; });
}

// A frame whose next completion is already waiting for the callback thread while its callback
// still runs: its revocation is refused as long as either callback runs, since the application
// frees the frame once the revocation has succeeded.
TEST_P(Frames, ARevocationIsRefusedWhileTheFramesNextCallbackRuns)
{
    tHeldCallbacks held;
    gHeld = &held;
    const auto letGo = [&](int calls) {
        std::lock_guard<std::mutex> guard(held.lock);
        held.letGo = calls;
        held.changed.notify_all();
    };
    const auto entered = [&](int calls) {
        std::unique_lock<std::mutex> lock(held.lock);
        return held.changed.wait_for(lock, std::chrono::seconds(10), [&] { return held.calls >= calls; });
    };
    tFrame frame;
    tFrame marker; // queued after the frame: once it is filled, so is the frame again
    ASSERT_EQ(LrxFrameAnnounce(camera, &frame.frame, sizeof(LrxFrame)), 0);
    ASSERT_EQ(LrxFrameAnnounce(camera, &marker.frame, sizeof(LrxFrame)), 0);
    ASSERT_EQ(LrxCaptureFrameQueue(camera, &frame.frame, &HeldCallback), 0);
    ASSERT_EQ(LrxCaptureStart(camera), 0);
    ASSERT_EQ(LrxFeatureCommandRun(camera, "AcquisitionStart"), 0);
    ASSERT_TRUE(entered(1));
    ASSERT_EQ(LrxCaptureFrameQueue(camera, &marker.frame, nullptr), 0);
    EXPECT_EQ(LrxCaptureFrameWait(camera, &marker.frame, 5000), 0);
    EXPECT_EQ(LrxFrameRevoke(camera, &frame.frame), LrxErrorInUse) << "the first callback runs";
    letGo(1);
    ASSERT_TRUE(entered(2));
    EXPECT_EQ(LrxFrameRevoke(camera, &frame.frame), LrxErrorInUse) << "the second callback runs";
    letGo(2);
    ASSERT_EQ(LrxCaptureEnd(camera), 0);
    EXPECT_EQ(LrxFrameRevoke(camera, &frame.frame), 0);
    EXPECT_EQ(LrxFrameRevoke(camera, &marker.frame), 0);
    gHeld = nullptr;
}

LrxErrorType ReadsWidthAndAnswersFive(const LrxHandle handle, void* context)
{
    *static_cast<LrxHandle*>(context) = handle;
    int64_t width = 0;
    if (LrxFeatureIntGet(handle, "Width", &width) != 0 || width != 64)
        return -100;
    // Refused on the chunk callback's thread.
    if (LrxCaptureStart(handle) != LrxErrorInvalidCall)
        return -101;
    return 5;
}

LrxErrorType Throws(const LrxHandle, void*)
{
    throw std::runtime_error("application bug");
}

// The chunk layout the test writes is GigE Vision's.
class ChunkFrames : public Frames
{
};

TEST_P(ChunkFrames, ChunkCallbacksAnswerThroughAndTheirHandleEndsWithThem)
{
    tFrame f;
    ASSERT_EQ(LrxFrameAnnounce(camera, &f.frame, sizeof(LrxFrame)), 0);
    LrxHandle seen = 0;
    EXPECT_EQ(LrxChunkDataAccess(&f.frame, &ReadsWidthAndAnswersFive, &seen), LrxErrorNoChunkData)
        << "never filled";
    ASSERT_EQ(LrxCaptureFrameQueue(camera, &f.frame, nullptr), 0);
    ASSERT_EQ(LrxCaptureStart(camera), 0);
    ASSERT_EQ(LrxFeatureCommandRun(camera, "AcquisitionStart"), 0);
    ASSERT_EQ(LrxCaptureFrameWait(camera, &f.frame, 5000), 0);
    ASSERT_EQ(LrxCaptureEnd(camera), 0);

    // The whole buffer as one GigE Vision chunk: data, then its id and length, big-endian.
    const uint32_t length = f.frame.bufferSize - 8;
    const uint8_t trailer[8] = {
        0x12,           0x34, 0x56, 0x78, uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8),
        uint8_t(length)};
    std::memcpy(f.bytes.data() + length, trailer, sizeof trailer);

    EXPECT_EQ(LrxChunkDataAccess(&f.frame, nullptr, nullptr), LrxErrorInvalidParameter);
    EXPECT_EQ(LrxChunkDataAccess(nullptr, &ReadsWidthAndAnswersFive, &seen), LrxErrorInvalidParameter);
    ASSERT_EQ(LrxChunkDataAccess(&f.frame, &ReadsWidthAndAnswersFive, &seen), 5);
    EXPECT_EQ(seen >> 60, 8u);
    int64_t width = 0;
    EXPECT_EQ(LrxFeatureIntGet(seen, "Width", &width), LrxErrorInvalidHandle);
    EXPECT_EQ(LrxChunkDataAccess(&f.frame, &Throws, nullptr), LrxErrorUserCallbackException);
    LrxHandle second = 0;
    ASSERT_EQ(LrxChunkDataAccess(&f.frame, &ReadsWidthAndAnswersFive, &second), 5);
    EXPECT_NE(second, seen) << "a temporary handle is never given twice";

    LrxFrame stray = f.frame;
    EXPECT_EQ(LrxChunkDataAccess(&stray, &ReadsWidthAndAnswersFive, &seen), LrxErrorNotFound);
    LrxFrame flagged = f.frame;
    flagged.receiveFlags |= LrxFrameFlagsChunkDataPresent;
    flagged.chunkDataPresent = 0;
    EXPECT_EQ(LrxChunkDataAccess(&flagged, &ReadsWidthAndAnswersFive, &seen), LrxErrorNoChunkData);
}

// Two chunk accesses of one frame, the second attached while the first callback still runs.
struct tOverlap
{
    const uint8_t* bytes = nullptr; // the frame's buffer as it was when the accesses began
    size_t size = 0;
    std::atomic<bool> firstEntered{false};
    std::atomic<bool> secondEntered{false};
    std::atomic<bool> released{false};
};

uint32_t Checksum(const uint8_t* bytes, size_t size)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum = sum * 31 + bytes[i];
    return sum;
}

// Returns once the second access holds the next temporary handle: it attaches to the frame next,
// on the stream, while this callback still holds the camera.
LrxErrorType HoldsUntilTheSecondAccessComes(const LrxHandle handle, void* context)
{
    static_cast<tOverlap*>(context)->firstEntered = true;
    int64_t width = 0;
    return lrx::test::WaitUntil([&] { return LrxFeatureIntGet(handle + 1, "Width", &width) == 0; }) ? 0
                                                                                                    : -100;
}

// Reads the frame's buffer while the test tries to hand it back to the producer.
LrxErrorType HoldsUntilReleased(const LrxHandle, void* context)
{
    auto* overlap = static_cast<tOverlap*>(context);
    const uint32_t before = Checksum(overlap->bytes, overlap->size);
    overlap->secondEntered = true;
    if (!lrx::test::WaitUntil([&] { return overlap->released.load(); }))
        return -101;
    return Checksum(overlap->bytes, overlap->size) == before ? 0 : -102;
}

TEST_P(ChunkFrames, AFrameStaysInUseUntilTheLastOfTwoOverlappingAccessesEnds)
{
    for (const bool revoke : {false, true}) {
        SCOPED_TRACE(revoke ? "revoke" : "re-queue");
        // The producer's own buffer: a revocation frees it.
        LrxFrame frame{};
        frame.bufferSize = kPayload + 64;
        ASSERT_EQ(LrxFrameAnnounce(camera, &frame, sizeof(LrxFrame)), 0);
        ASSERT_NE(frame.buffer, nullptr);
        ASSERT_EQ(LrxCaptureFrameQueue(camera, &frame, nullptr), 0);
        ASSERT_EQ(LrxCaptureStart(camera), 0);
        ASSERT_EQ(LrxFeatureCommandRun(camera, "AcquisitionStart"), 0);
        ASSERT_EQ(LrxCaptureFrameWait(camera, &frame, 5000), 0);
        auto* bytes = static_cast<uint8_t*>(frame.buffer);
        const uint32_t length = frame.bufferSize - 8;
        const uint8_t trailer[8] = {0x12,
                                    0x34,
                                    0x56,
                                    0x78,
                                    uint8_t(length >> 24),
                                    uint8_t(length >> 16),
                                    uint8_t(length >> 8),
                                    uint8_t(length)};
        std::memcpy(bytes + length, trailer, sizeof trailer);

        tOverlap overlap;
        overlap.bytes = bytes;
        overlap.size = frame.bufferSize;
        LrxErrorType firstResult = -1, secondResult = -1;
        std::thread first(
            [&] { firstResult = LrxChunkDataAccess(&frame, &HoldsUntilTheSecondAccessComes, &overlap); });
        if (!lrx::test::WaitUntil([&] { return overlap.firstEntered.load(); })) {
            first.join();
            FAIL() << "the first callback never ran: " << firstResult;
        }
        std::thread second([&] { secondResult = LrxChunkDataAccess(&frame, &HoldsUntilReleased, &overlap); });
        // The first access has ended, detach included, before the second callback is asked to end.
        first.join();
        const bool entered = lrx::test::WaitUntil([&] { return overlap.secondEntered.load(); });
        const LrxErrorType during = !entered ? LrxErrorType(-1)
                                    : revoke ? LrxFrameRevoke(camera, &frame)
                                             : LrxCaptureFrameQueue(camera, &frame, nullptr);
        overlap.released = true;
        second.join();
        EXPECT_TRUE(entered);
        EXPECT_EQ(firstResult, 0);
        EXPECT_EQ(during, LrxErrorInUse);
        EXPECT_EQ(secondResult, 0) << "the buffer changed under the callback";

        ASSERT_EQ(LrxCaptureEnd(camera), 0);
        ASSERT_EQ(LrxCaptureQueueFlush(camera), 0);
        // Free again once both accesses ended.
        EXPECT_EQ(LrxFrameRevoke(camera, &frame), 0);
        EXPECT_EQ(frame.buffer, nullptr);
    }
}

// A stream whose module event the producer registers but the listener cannot take fails the
// camera's opening instead of opening without stream features.
TEST(StreamOpening, AModuleEventThatCannotBeListenedToFailsTheOpening)
{
    lrx::test::TempDir dir;
    const std::string configuration = dir / "LrxC.xml";
    lrx::test::WriteText(
        configuration,
        "<Settings><TlLoading><TlVendor vendor-type='*' active='true'/></TlLoading></Settings>");
    const std::string producer = dir / "TestProducerStreamEventUnreadable.cti";
    fs::copy_file(std::string(TP_DIR) + "/TestProducerStreamEventUnreadable.cti", producer);
    ASSERT_EQ(LrxStartup((configuration + ":" + producer).c_str()), 0);
    LrxHandle camera = 0;
    const LrxErrorType opened = LrxCameraOpen("DEV_TP0001", LrxAccessModeFull, &camera);
    EXPECT_NE(opened, 0);
    if (opened == 0) {
        uint32_t payload = 0;
        std::fprintf(stderr, "opened; the stream's payload size answers %d\n",
                     LrxPayloadSizeGet(camera, &payload));
        LrxCameraClose(camera);
    }
    LrxShutdown();
}

// Invalidation callbacks of the camera's features, through the public functions only.
class InvalidationCallbacks : public Frames
{
};

struct tCaptureFromCallback
{
    LrxHandle camera = 0;
    std::atomic<int32_t> start{1};
    std::atomic<int32_t> end{1};
    std::atomic<int> calls{0};
};

void StartsAndEndsCapture(const LrxHandle, const char*, void* context)
{
    auto* seen = static_cast<tCaptureFromCallback*>(context);
    if (seen->calls.fetch_add(1) != 0)
        return;
    seen->start = LrxCaptureStart(seen->camera);
    seen->end = LrxCaptureEnd(seen->camera);
}

TEST_P(InvalidationCallbacks, CaptureStartAndEndAreRefusedOnTheirThread)
{
    tFrame f;
    ASSERT_EQ(LrxFrameAnnounce(camera, &f.frame, sizeof(LrxFrame)), 0);
    tCaptureFromCallback seen;
    seen.camera = camera;
    ASSERT_EQ(LrxFeatureInvalidationRegister(camera, "Width", &StartsAndEndsCapture, &seen), 0);
    ASSERT_EQ(LrxFeatureIntSet(camera, "Width", 32), 0);
    // Both calls answer (they used to wait for the callback run that is their own caller).
    ASSERT_TRUE(lrx::test::WaitUntil([&] { return seen.end.load() != 1; }));
    EXPECT_EQ(seen.start.load(), LrxErrorInvalidCall);
    EXPECT_EQ(seen.end.load(), LrxErrorInvalidCall);
    EXPECT_EQ(LrxFeatureInvalidationUnregister(camera, "Width", &StartsAndEndsCapture), 0);
    // The camera still captures from the application's own thread.
    ASSERT_EQ(LrxCaptureStart(camera), 0);
    EXPECT_EQ(ParametersLocked(), 1);
    ASSERT_EQ(LrxCaptureEnd(camera), 0);
    EXPECT_EQ(ParametersLocked(), 0);
}

std::atomic<int> gThrowingCalls{0};
std::atomic<int> gQuietCalls{0};

void ThrowsFromInvalidation(const LrxHandle, const char*, void*)
{
    gThrowingCalls++;
    throw std::runtime_error("application bug");
}

void CountsInvalidation(const LrxHandle, const char*, void*)
{
    gQuietCalls++;
}

TEST_P(InvalidationCallbacks, ACallbackThatThrowsLeavesTheProcessAndLaterCallbacksRunning)
{
    gThrowingCalls = 0;
    gQuietCalls = 0;
    ASSERT_EQ(LrxFeatureInvalidationRegister(camera, "Width", &ThrowsFromInvalidation, nullptr), 0);
    ASSERT_EQ(LrxFeatureIntSet(camera, "Width", 32), 0);
    ASSERT_TRUE(lrx::test::WaitUntil([] { return gThrowingCalls.load() >= 1; }));
    ASSERT_EQ(LrxFeatureInvalidationUnregister(camera, "Width", &ThrowsFromInvalidation), 0);
    ASSERT_EQ(LrxFeatureInvalidationRegister(camera, "Width", &CountsInvalidation, nullptr), 0);
    ASSERT_EQ(LrxFeatureIntSet(camera, "Width", 48), 0);
    ASSERT_TRUE(lrx::test::WaitUntil([] { return gQuietCalls.load() >= 1; }));
    EXPECT_EQ(LrxFeatureInvalidationUnregister(camera, "Width", &CountsInvalidation), 0);
    int64_t width = 0;
    EXPECT_EQ(LrxFeatureIntSet(camera, "Width", 64), 0);
    EXPECT_EQ(LrxFeatureIntGet(camera, "Width", &width), 0);
    EXPECT_EQ(width, 64);
}

INSTANTIATE_TEST_SUITE_P(TestProducer, InvalidationCallbacks, ::testing::Values("TestProducerU3V"));

// Besides the two flavours: a producer with the GenTL 1.6 stacked buffer information, one that
// exports it but answers GC_ERR_NOT_IMPLEMENTED, and one that overwrites the entries' types and
// sizes before it answers so.
INSTANTIATE_TEST_SUITE_P(TestProducer, Frames,
                         ::testing::Values("TestProducerU3V", "TestProducerGEV", "TestProducerStackedInfo",
                                           "TestProducerStackedInfoNotImplemented",
                                           "TestProducerStackedInfoScribbled"));
INSTANTIATE_TEST_SUITE_P(TestProducer, ChunkFrames, ::testing::Values("TestProducerGEV"));

} // namespace
