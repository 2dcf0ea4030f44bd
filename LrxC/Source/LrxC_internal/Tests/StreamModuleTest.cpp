// The stream module on the test producer, driven through its proxy: the test opens a camera of
// the producer itself and stands in for the camera's remote device module with a fake that
// records what is written to "TLParamsLocked".
#include "Actor.h"
#include "Aggregate.h"
#include "CallbackMarker.h"
#include "FeatureRequests.h"
#include "Global.h"
#include "Helper.h"
#include "KeptFrameThreads.h"
#include "ModuleCreation.h"
#include "Producer.h"
#include "RequestIds.h"
#include "StreamBuffer.h"
#include "StreamProxy.h"
#include "TestFiles.h"
#include "TestProducerFaults.h"
#include "llk/AutoreleasePool.h"
#include "llk/Request.h"
#include "llk/Semaphore.h"
#include "llk/String.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace lrx;
using Stream::StreamProxy;
using namespace std::chrono_literals;

// Camera registers of the test producer.
constexpr uint64_t kAcquisitionStart = 0x110;
constexpr uint64_t kAcquisitionStop = 0x114;
constexpr uint64_t kStartFails = 0x12C;
constexpr uint64_t kChunkMode = 0x124;
constexpr uint32_t kProducerChunkList = 2; // the stream's chunk adapter kind that asks the producer
constexpr uint32_t kPayload = 64 * 48;

// The camera's remote device module as far as the stream needs it.
class cFakeCameraActor : public EnableableActor
{
public:
    static cFakeCameraActor* New(pProxy* owner, pActorHost* host)
    {
        return llk::tFactory::Make<cFakeCameraActor>(
            [&](cFakeCameraActor* actor) { return actor->InitQueues(owner, host); });
    }
    bool CanEnable(llk::cRequest*) override { return true; }
    void OnEvent(uint64_t, const uint8_t*, uint64_t) override {}

    std::vector<int64_t> Locks()
    {
        std::lock_guard<std::mutex> guard(lock);
        return locks;
    }

protected:
    bool ServeFeatureRequest(llk::cRequest* request) override
    {
        auto* data = static_cast<Request::FeatureSetData*>(request->Data());
        if (request->SubTag() != Request::kFeatureSetTag || std::strcmp(data->name, "TLParamsLocked") != 0) {
            request->SetResult(5u);
            return true;
        }
        std::lock_guard<std::mutex> guard(lock);
        locks.push_back(*static_cast<const int64_t*>(data->value));
        request->SetResult(0u);
        return true;
    }
    cFakeCameraActor() = default;
    friend struct llk::tFactory;

private:
    std::mutex lock; // protects: locks
    std::vector<int64_t> locks;
};

class cFakeCamera : public EnableableProxy
{
public:
    static cFakeCamera* New(cAggregate* aggregate)
    {
        return llk::tFactory::Make<cFakeCamera>([&](cFakeCamera* camera) {
            camera->Setup(nullptr, nullptr, aggregate);
            camera->actor = llk::Retained(cFakeCameraActor::New(camera, aggregate));
            if (!camera->actor)
                return llk::kNoMemory;
            return aggregate->Helper()->ScheduleActor(camera->actor, 0);
        });
    }
    ~cFakeCamera() override
    {
        if (!actor)
            return;
        RetireActor(static_cast<cAggregate*>(Host())->Helper(), actor);
        llk::ReleaseField(actor);
    }
    uint32_t ClassCode() const override { return kClassRemoteDeviceProxy; }
    pActor* Actor() const override { return actor; }

    cFakeCameraActor* actor = nullptr;

protected:
    cFakeCamera() = default;
    friend struct llk::tFactory;
};

// A frame record over a buffer of its own.
struct tFrame
{
    tFrame() : bytes(kPayload + 64)
    {
        frame.buffer = bytes.data();
        frame.bufferSize = static_cast<uint32_t>(bytes.size());
    }
    std::vector<uint8_t> bytes;
    LrxFrame frame{};
};

// One opened camera of the test producer with its stream.
struct tCamera
{
    DEV_HANDLE device = nullptr;
    PORT_HANDLE port = nullptr;
    cFakeCamera* remote = nullptr;
    LrxHandle handle = 0;
    StreamProxy* stream = nullptr;
    LrxHandle streamHandle = 0;
};

class StreamModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::WriteText(dir / "LrxC.xml", "<Settings/>");
        int32_t code = -1;
        global = llk::Retained(cGlobal::Create((dir / "LrxC.xml").c_str(), &code));
        ASSERT_EQ(code, 0);
        const std::string path = std::string(TP_DIR) + "/TestProducerU3V.cti";
        aggregate = llk::Retained(cAggregate::Create(path.c_str(), global, &code));
        ASSERT_EQ(code, 0);
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr);
        ASSERT_TRUE(aggregate->Producer()->TLOpenInterface("TestInterface0", &interface));
        ASSERT_NO_FATAL_FAILURE(Open("DEV_TP0001", &camera));
    }

    void TearDown() override
    {
        Close(&other);
        Close(&camera);
        // As the library's stop does: a stream ended on a callback thread left its thread kept.
        KeptFrameThreads::Instance().JoinAll();
        if (interface)
            aggregate->Producer()->IFClose(interface);
        if (library)
            dlclose(library);
        llk::ReleaseField(aggregate);
        llk::ReleaseField(global);
        pool.Drain();
    }

    void Open(const char* id, tCamera* c, uint32_t chunkAdapterKind = 0)
    {
        const cProducer& producer = *aggregate->Producer();
        ASSERT_TRUE(producer.IFOpenDevice(interface, id, DEVICE_ACCESS_EXCLUSIVE, &c->device));
        ASSERT_TRUE(producer.DevGetPort(c->device, &c->port));
        c->remote = llk::Retained(cFakeCamera::New(aggregate));
        ASSERT_NE(c->remote, nullptr);
        ASSERT_EQ(global->AddProxy(c->remote, &c->handle), 0);
        int32_t code = -1;
        EnableableProxy* made =
            CreateStreamModule(nullptr, llk::cString::New("Stream0", false), 0, aggregate, c->device,
                               c->handle, LrxAccessModeFull, chunkAdapterKind, &code);
        ASSERT_EQ(code, 0);
        c->stream = llk::Retained(dynamic_cast<StreamProxy*>(made));
        ASSERT_NE(c->stream, nullptr);
        ASSERT_EQ(global->AddProxy(c->stream, &c->streamHandle), 0);
        ASSERT_EQ(c->stream->Enable(), 0);
        ASSERT_EQ(Write(*c, kAcquisitionStart, 1), GC_ERR_SUCCESS);
    }

    void Close(tCamera* c)
    {
        if (c->stream) {
            global->RemoveProxy(c->stream);
            llk::ReleaseField(c->stream);
        }
        if (c->remote) {
            global->RemoveProxy(c->remote);
            llk::ReleaseField(c->remote);
        }
        // The stream modules were made autoreleased: they close their data streams before the device goes.
        pool.Drain();
        if (c->device)
            aggregate->Producer()->DevClose(c->device);
        *c = tCamera();
    }

    GC_ERROR Write(const tCamera& c, uint64_t address, uint32_t value)
    {
        size_t size = sizeof value;
        GC_ERROR code = GC_ERR_SUCCESS;
        aggregate->Producer()->GCWritePort(c.port, address, &value, &size, &code);
        return code;
    }

    // Whether the producer's stream is acquiring.
    bool Grabbing(const tCamera& c)
    {
        auto info = reinterpret_cast<PDSGetInfo>(dlsym(library, "DSGetInfo"));
        bool8_t grabbing = 0;
        size_t size = sizeof grabbing;
        INFO_DATATYPE type = 0;
        return info && info(c.stream->Actor()->ModuleHandle(), STREAM_INFO_IS_GRABBING, &type, &grabbing, &size) ==
                           GC_ERR_SUCCESS && grabbing;
    }

    int32_t Wait(LrxFrame* frame, uint32_t timeout)
    {
        return camera.stream->Wait(frame, timeout, StreamProxy::tClock::now());
    }

    llk::cAutoreleasePool pool;
    test::TempDir dir;
    cGlobal* global = nullptr;
    cAggregate* aggregate = nullptr;
    void* library = nullptr;
    IF_HANDLE interface = nullptr;
    tCamera camera;
    tCamera other;
};

TEST_F(StreamModule, AFrameOrABufferIsAnnouncedOnceAcrossStreams)
{
    ASSERT_NO_FATAL_FAILURE(Open("DEV_TP0002", &other));
    tFrame a;
    LrxFrame sameBuffer = a.frame;
    EXPECT_EQ(camera.stream->Announce(&a.frame), 0);
    EXPECT_EQ(camera.stream->Announce(&a.frame), 17);
    EXPECT_EQ(other.stream->Announce(&a.frame), 17);
    EXPECT_EQ(other.stream->Announce(&sameBuffer), 17);
    LrxFrame empty = a.frame;
    empty.bufferSize = 0;
    EXPECT_EQ(camera.stream->Announce(&empty), 18);
    EXPECT_EQ(camera.stream->Revoke(&a.frame), 0);
    EXPECT_EQ(other.stream->Announce(&sameBuffer), 0);
    EXPECT_EQ(camera.stream->Revoke(&a.frame), 5) << "a revoked frame is not the stream's";
    EXPECT_EQ(other.stream->RevokeAll(), 0);
}

TEST_F(StreamModule, AClosedStreamGivesBackItsFrames)
{
    tFrame a, b;
    ASSERT_EQ(camera.stream->Announce(&a.frame), 0);
    ASSERT_EQ(camera.stream->Announce(&b.frame), 0);
    ASSERT_EQ(camera.stream->Queue(&b.frame, nullptr), 0);
    ASSERT_EQ(camera.stream->StartCapture(), 0);
    Close(&camera);
    ASSERT_NO_FATAL_FAILURE(Open("DEV_TP0002", &other));
    EXPECT_EQ(other.stream->Announce(&a.frame), 0);
    EXPECT_EQ(other.stream->Announce(&b.frame), 0);
    EXPECT_EQ(other.stream->RevokeAll(), 0);
}

TEST_F(StreamModule, AFrameWithoutBufferGetsTheProducersAndGivesItBack)
{
    // The size comes from the producer in 8 bytes: the 4 bytes behind the record's size field
    // must stay as they were.
    LrxFrame frame;
    std::memset(&frame, 0xA5, sizeof frame);
    frame.buffer = nullptr;
    frame.bufferSize = kPayload;
    ASSERT_EQ(camera.stream->Announce(&frame), 0);
    ASSERT_NE(frame.buffer, nullptr);
    EXPECT_EQ(frame.bufferSize, kPayload);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&frame);
    for (size_t i = offsetof(LrxFrame, bufferSize) + sizeof frame.bufferSize; i < offsetof(LrxFrame, context); ++i)
        EXPECT_EQ(bytes[i], 0xA5) << i;
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(frame.context)[0], 0xA5);
    // The producer's buffer is announced: a record carrying it is refused.
    LrxFrame borrowed{};
    borrowed.buffer = frame.buffer;
    borrowed.bufferSize = kPayload;
    EXPECT_EQ(camera.stream->Announce(&borrowed), 17);
    EXPECT_EQ(camera.stream->Revoke(&frame), 0);
    // Given back as announced: no buffer, the size asked for.
    EXPECT_EQ(frame.buffer, nullptr);
    EXPECT_EQ(frame.bufferSize, kPayload);
}

TEST_F(StreamModule, AQueuedFrameIsRevokedOnlyAfterAFlush)
{
    tFrame a;
    ASSERT_EQ(camera.stream->Announce(&a.frame), 0);
    ASSERT_EQ(camera.stream->Queue(&a.frame, nullptr), 0);
    EXPECT_EQ(camera.stream->Queue(&a.frame, nullptr), 17);
    EXPECT_EQ(camera.stream->Revoke(&a.frame), 13);
    EXPECT_EQ(camera.stream->RevokeAll(), 13);
    EXPECT_EQ(camera.stream->Flush(), 0);
    EXPECT_EQ(camera.stream->Revoke(&a.frame), 0);
    tFrame unknown;
    EXPECT_EQ(camera.stream->Queue(&unknown.frame, nullptr), 5);
}

// Two chunk accesses of one frame that overlap: the frame stays in use until the last one ends.
TEST_F(StreamModule, AFrameStaysInChunkUseUntilItsLastAccessEnds)
{
    tFrame a;
    ASSERT_EQ(camera.stream->Announce(&a.frame), 0);
    ASSERT_EQ(camera.stream->Queue(&a.frame, nullptr), 0);
    ASSERT_EQ(camera.stream->StartCapture(), 0);
    ASSERT_EQ(Wait(&a.frame, 5000), 0);
    Request::Stream::ChunkDataContext first, second;
    first.frame = second.frame = &a.frame;
    ASSERT_EQ(camera.stream->AttachChunks(&first), 0);
    ASSERT_EQ(camera.stream->AttachChunks(&second), 0);
    ASSERT_EQ(camera.stream->DetachChunks(&first), 0);
    EXPECT_EQ(camera.stream->Queue(&a.frame, nullptr), 13);
    EXPECT_EQ(camera.stream->EndCapture(), 0);
    EXPECT_EQ(camera.stream->Revoke(&a.frame), 13);
    EXPECT_EQ(camera.stream->RevokeAll(), 13);
    ASSERT_EQ(camera.stream->DetachChunks(&second), 0);
    EXPECT_EQ(camera.stream->Revoke(&a.frame), 0);
}

// A stream that takes its chunks from the producer's list: a frame without chunk data has none,
// and a list the producer counts longer than the room it was given is read within that room.
TEST_F(StreamModule, ChunkListsOfTheProducerAreReadWithinTheirRoom)
{
    Close(&camera);
    ASSERT_NO_FATAL_FAILURE(Open("DEV_TP0001", &camera, kProducerChunkList));
    const auto setFaults =
        reinterpret_cast<testproducer::tSetInfoFaults>(dlsym(library, "TestProducerSetInfoFaults"));
    ASSERT_NE(setFaults, nullptr);
    tFrame a;
    ASSERT_EQ(camera.stream->Announce(&a.frame), 0);
    ASSERT_EQ(camera.stream->StartCapture(), 0);
    for (const bool chunkMode : {false, true}) {
        ASSERT_EQ(Write(camera, kChunkMode, chunkMode ? 1 : 0), GC_ERR_SUCCESS);
        ASSERT_EQ(camera.stream->Queue(&a.frame, nullptr), 0);
        ASSERT_EQ(Wait(&a.frame, 5000), 0);
        Request::Stream::ChunkDataContext chunks;
        chunks.frame = &a.frame;
        if (!chunkMode) {
            EXPECT_EQ(camera.stream->AttachChunks(&chunks), LrxErrorNoChunkData);
            continue;
        }
        // Counts beyond the room.
        setFaults("DSGetBufferChunkData", testproducer::kInfoEveryCommand, testproducer::kInfoSizeOverstated,
                  0);
        ASSERT_EQ(camera.stream->AttachChunks(&chunks), 0);
        setFaults(nullptr, testproducer::kInfoEveryCommand, 0, 0);
        ASSERT_EQ(chunks.count, 1u);
        EXPECT_EQ(chunks.chunks[0].ChunkID, 0xC0DEu);
        EXPECT_EQ(chunks.chunks[0].ChunkOffset, ptrdiff_t(kPayload + 8));
        EXPECT_EQ(chunks.chunks[0].ChunkLength, 20u);
        ASSERT_EQ(camera.stream->DetachChunks(&chunks), 0);
    }
    ASSERT_EQ(Write(camera, kChunkMode, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(camera.stream->EndCapture(), 0);
}

TEST_F(StreamModule, AFailedStartUnlocksTheCameraAndASecondStartIsRefused)
{
    ASSERT_EQ(Write(camera, kStartFails, 1), GC_ERR_SUCCESS);
    EXPECT_EQ(camera.stream->StartCapture(), GC_ERR_ERROR);
    EXPECT_EQ(camera.remote->actor->Locks(), (std::vector<int64_t>{1, 0}));
    ASSERT_EQ(Write(camera, kStartFails, 2), GC_ERR_SUCCESS);
    EXPECT_EQ(camera.stream->StartCapture(), LrxErrorInvalidBuffer);
    ASSERT_EQ(camera.stream->StartCapture(), 0);
    EXPECT_EQ(camera.stream->StartCapture(), 17);
    EXPECT_EQ(camera.stream->RevokeAll(), 13);
    EXPECT_EQ(camera.stream->Flush(), 13);
    EXPECT_EQ(camera.remote->actor->Locks(), (std::vector<int64_t>{1, 0, 1, 0, 1, 1}));
    EXPECT_EQ(camera.stream->EndCapture(), 0);
    EXPECT_EQ(camera.stream->EndCapture(), 17);
    EXPECT_EQ(camera.remote->actor->Locks().back(), 0);
}

TEST_F(StreamModule, WaitsReportFilledFramesOnceAndTimeOutsKeepTheCompletion)
{
    tFrame a, b;
    ASSERT_EQ(camera.stream->Announce(&a.frame), 0);
    ASSERT_EQ(camera.stream->Announce(&b.frame), 0);
    ASSERT_EQ(camera.stream->Queue(&a.frame, nullptr), 0);
    EXPECT_EQ(Wait(&a.frame, 100), llk::kClosed) << "no capture";
    ASSERT_EQ(camera.stream->StartCapture(), 0);
    EXPECT_EQ(Wait(&b.frame, 100), llk::kNotFound) << "neither queued nor filled";
    ASSERT_EQ(Wait(&a.frame, 5000), 0);
    EXPECT_EQ(a.frame.receiveStatus, LrxFrameStatusComplete);
    EXPECT_EQ(a.frame.width, 64u);
    EXPECT_EQ(a.frame.height, 48u);
    EXPECT_NE(a.frame.frameId, 0u);
    EXPECT_EQ(a.frame.imageData, a.frame.buffer);
    EXPECT_EQ(a.frame.payloadType, uint32_t(LrxPayloadTypeImage));
    EXPECT_EQ(a.frame.receiveFlags & 0x3F, 0x3Fu);
    EXPECT_EQ(a.bytes[1], static_cast<uint8_t>(a.frame.frameId + 1));
    EXPECT_EQ(Wait(&a.frame, 100), 17) << "the completion was reported already";

    // A filled frame waited for with time-out 0: a time-out, and the next wait still gets it.
    const uint64_t before = a.frame.frameId;
    ASSERT_EQ(camera.stream->Queue(&a.frame, nullptr), 0);
    ASSERT_EQ(Wait(&b.frame, 0), llk::kNotFound);
    std::this_thread::sleep_for(100ms); // the producer fills a frame every 5 ms
    EXPECT_EQ(Wait(&a.frame, 0), llk::kTimedOut);
    EXPECT_EQ(Wait(&a.frame, 0), llk::kTimedOut);
    EXPECT_EQ(Wait(&a.frame, 5000), 0);
    EXPECT_GT(a.frame.frameId, before);
    EXPECT_EQ(Wait(&a.frame, 1000), 17);

    // A wait that timed out leaves nothing behind: the later completion waits for the next wait.
    ASSERT_EQ(Write(camera, kAcquisitionStop, 1), GC_ERR_SUCCESS);
    ASSERT_EQ(camera.stream->Queue(&a.frame, nullptr), 0);
    EXPECT_EQ(Wait(&a.frame, 30), llk::kTimedOut);
    ASSERT_EQ(Write(camera, kAcquisitionStart, 1), GC_ERR_SUCCESS);
    EXPECT_EQ(Wait(&a.frame, 5000), 0);

    // Frames queued with a callback are not waited for. The producer stops first: a frame it fills
    // before the wait arrives has been reported through its callback already (17).
    ASSERT_EQ(Write(camera, kAcquisitionStop, 1), GC_ERR_SUCCESS);
    ASSERT_EQ(camera.stream->Queue(&b.frame, [](LrxHandle, LrxHandle, LrxFrame*) {}), 0);
    EXPECT_EQ(Wait(&b.frame, 100), 13);
    EXPECT_EQ(camera.stream->EndCapture(), 0);
}

// A wait that the stream has registered but whose thread has not gone to sleep yet when the stream
// ends it (the stream is disabled: its camera closes, or the library shuts down) still ends: the
// end stays in the waiter's semaphore instead of reaching only the threads asleep at that moment.
TEST_F(StreamModule, AWaitEndedBeforeItsThreadSleepsStillEnds)
{
    tFrame a;
    ASSERT_EQ(camera.stream->Announce(&a.frame), 0);
    ASSERT_EQ(camera.stream->StartCapture(), 0);
    ASSERT_EQ(Write(camera, kAcquisitionStop, 1), GC_ERR_SUCCESS);
    ASSERT_EQ(camera.stream->Queue(&a.frame, nullptr), 0);
    llk::cSemaphore* semaphore = llk::Retained(llk::cSemaphore::New());
    ASSERT_NE(semaphore, nullptr);
    // The first half of StreamProxy::Wait: the registration, made before the thread waits.
    Request::Stream::FrameGrabContext context;
    context.frame = &a.frame;
    context.semaphore = semaphore;
    context.waitId = 1;
    ASSERT_EQ(camera.stream->SendRequest(Request::kFrameUid, Request::kFrameWaitTag, &context,
                                         Request::PriorityOf(Request::kFrameUid, Request::kFrameWaitTag), 0),
              0);
    ASSERT_EQ(camera.stream->Disable(), 0);
    uint32_t none = 0;
    EXPECT_EQ(semaphore->WaitFor(Stream::kWaitEnded, none), llk::kOK) << "value " << int(semaphore->Value());
    semaphore->Release();
}

// Frame callbacks of the tests, one set at a time.
struct tCallbacks
{
    std::mutex lock; // protects: everything below
    std::condition_variable changed;
    std::vector<LrxFrame*> frames;
    std::vector<std::thread::id> threads;
    LrxHandle camera = 0, stream = 0;
    bool hold = false;
    std::atomic<int> returned{0}; // the callbacks done with this record
};
tCallbacks* gCallbacks = nullptr;

void OnFrame(const LrxHandle camera, const LrxHandle stream, LrxFrame* frame)
{
    tCallbacks* calls = gCallbacks;
    {
        std::unique_lock<std::mutex> lock(calls->lock);
        calls->frames.push_back(frame);
        calls->threads.push_back(std::this_thread::get_id());
        calls->camera = camera;
        calls->stream = stream;
        calls->changed.notify_all();
        calls->changed.wait(lock, [calls] { return !calls->hold; });
    }
    calls->returned.fetch_add(1);
}

class StreamCallbacks : public StreamModule
{
protected:
    // Announces and queues the frames with OnFrame, starts the capture and waits for `count` calls.
    void CaptureWithCallbacks(tFrame (&frames)[3], tCallbacks* calls, size_t count)
    {
        for (tFrame& f : frames) {
            ASSERT_EQ(camera.stream->Announce(&f.frame), 0);
            ASSERT_EQ(camera.stream->Queue(&f.frame, &OnFrame), 0);
        }
        ASSERT_EQ(camera.stream->StartCapture(), 0);
        std::unique_lock<std::mutex> lock(calls->lock);
        ASSERT_TRUE(calls->changed.wait_for(lock, 5s, [&] { return calls->frames.size() == count; }));
    }
    // The same, with the first callback held until Release; the other frames complete meanwhile.
    void CaptureHoldingTheFirstCallback(tFrame (&frames)[3], tCallbacks* calls)
    {
        gCallbacks = calls;
        calls->hold = true;
        ASSERT_NO_FATAL_FAILURE(CaptureWithCallbacks(frames, calls, 1));
    }
    static void Release(tCallbacks* calls)
    {
        {
            std::lock_guard<std::mutex> guard(calls->lock);
            calls->hold = false;
        }
        calls->changed.notify_all();
    }
};

TEST_F(StreamCallbacks, RunInCompletionOrderOnTheFrameThread)
{
    tCallbacks calls;
    gCallbacks = &calls;
    tFrame frames[3];
    ASSERT_NO_FATAL_FAILURE(CaptureWithCallbacks(frames, &calls, 3));
    {
        std::lock_guard<std::mutex> lock(calls.lock);
        EXPECT_EQ(calls.frames, (std::vector<LrxFrame*>{&frames[0].frame, &frames[1].frame, &frames[2].frame}));
        EXPECT_NE(calls.threads[0], std::this_thread::get_id());
        EXPECT_EQ(calls.threads[0], calls.threads[2]);
        EXPECT_EQ(calls.camera, camera.handle);
        EXPECT_EQ(calls.stream, camera.streamHandle);
    }
    EXPECT_LT(frames[0].frame.frameId, frames[2].frame.frameId);
    EXPECT_EQ(camera.stream->EndCapture(), 0);
    gCallbacks = nullptr;
}

TEST_F(StreamCallbacks, CaptureEndDropsThoseNotStartedAndWaitsForTheRunningOne)
{
    tCallbacks calls;
    tFrame frames[3];
    ASSERT_NO_FATAL_FAILURE(CaptureHoldingTheFirstCallback(frames, &calls));
    std::this_thread::sleep_for(50ms); // the other two frames complete meanwhile
    std::atomic<int32_t> ended{-1};
    std::thread ender([&] {
        // The API's call frame gives every calling thread a pool; this thread calls the module directly.
        llk::cAutoreleasePool threadPool;
        ended = camera.stream->EndCapture();
    });
    for (int i = 0; i < 500 && Grabbing(camera); ++i)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ended.load(), -1) << "capture end waits for the running callback";
    Release(&calls);
    ender.join();
    EXPECT_EQ(ended.load(), 0);
    {
        std::lock_guard<std::mutex> guard(calls.lock);
        EXPECT_EQ(calls.frames.size(), 1u);
    }
    // The dropped frames are no longer busy.
    EXPECT_EQ(camera.stream->Flush(), 0);
    EXPECT_EQ(camera.stream->RevokeAll(), 0);
    gCallbacks = nullptr;
}

// A stream that ends on a thread running another callback (the exit-time stop on another
// camera's frame thread) leaves its running callback to finish by itself: that callback may wait
// for the thread that would wait for it. Capture end still waits for it where it may.
TEST_F(StreamCallbacks, AStreamEndedOnAnotherCallbackThreadDoesNotWaitForItsCallback)
{
    tCallbacks calls;
    tFrame frames[3];
    ASSERT_NO_FATAL_FAILURE(CaptureHoldingTheFirstCallback(frames, &calls));
    std::atomic<bool> released{false};
    StreamProxy* stream = camera.stream;
    camera.stream = nullptr;
    pool.Drain(); // the test's reference is the last but the registry's
    std::thread ender([&] {
        llk::cAutoreleasePool threadPool;
        cCallbackMarkerScope marker(kFrameThreadMarker);
        global->RemoveProxy(stream);
        stream->Release();
        threadPool.Drain();
        released = true;
    });
    for (int i = 0; i < 300 && !released.load(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(released.load()) << "the stream's end waited for a callback on a callback thread";
    Release(&calls);
    ender.join();
    // Nothing waits for the callback: it must be done with the test's records before they go.
    for (int i = 0; i < 500 && calls.returned.load() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(calls.returned.load(), 1);
    Close(&camera);
    gCallbacks = nullptr;
}

// The application lets go of the stream from within a frame callback while the camera's other
// holders are gone: the stream ends on the frame thread, which must then leave its loop without
// touching what the stream owned.
struct tLastRelease
{
    std::mutex lock; // protects: everything below
    std::condition_variable changed;
    bool called = false;
    bool released = false;
    StreamProxy* stream = nullptr; // the last reference, given up in the callback
    cGlobal* global = nullptr;
};
tLastRelease* gLastRelease = nullptr;

void ReleaseStreamInCallback(LrxHandle, LrxHandle, LrxFrame*)
{
    llk::cAutoreleasePool threadPool;
    std::unique_lock<std::mutex> lock(gLastRelease->lock);
    if (gLastRelease->called)
        return;
    gLastRelease->called = true;
    gLastRelease->changed.notify_all();
    gLastRelease->changed.wait(lock, [] { return gLastRelease->stream != nullptr; });
    gLastRelease->global->RemoveProxy(gLastRelease->stream);
    llk::ReleaseField(gLastRelease->stream);
    threadPool.Drain();
    gLastRelease->released = true;
    gLastRelease->changed.notify_all();
}

TEST_F(StreamCallbacks, AStreamReleasedInItsOwnFrameCallbackEndsCleanly)
{
    tLastRelease last;
    last.global = global;
    gLastRelease = &last;
    tFrame frames[3];
    for (tFrame& f : frames) {
        ASSERT_EQ(camera.stream->Announce(&f.frame), 0);
        ASSERT_EQ(camera.stream->Queue(&f.frame, &ReleaseStreamInCallback), 0);
    }
    ASSERT_EQ(camera.stream->StartCapture(), 0);
    {
        std::unique_lock<std::mutex> lock(last.lock);
        ASSERT_TRUE(last.changed.wait_for(lock, 5s, [&] { return last.called; }));
    }
    // Only the callback holds the stream from here on.
    pool.Drain();
    {
        std::unique_lock<std::mutex> lock(last.lock);
        last.stream = camera.stream;
        camera.stream = nullptr;
        last.changed.notify_all();
        ASSERT_TRUE(last.changed.wait_for(lock, 5s, [&] { return last.released; }));
    }
    // The frame thread left its loop on its own; the frames are the test's again once the producer
    // no longer streams into them.
    Close(&camera);
    gLastRelease = nullptr;
}

} // namespace
