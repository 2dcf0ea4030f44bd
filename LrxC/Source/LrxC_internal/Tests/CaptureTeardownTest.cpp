// A camera closed, or the library shut down, while it captures with frame callbacks: the calls
// return, no callback runs afterwards, the old handles are refused, the camera's parameters are
// unlocked and the same frame records can be announced again.
#include "ExitOptions.h"
#include "GrabSupport.h"
#include "LrxC.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint32_t kTeardownPayload = 64 * 48;
constexpr size_t kFrames = 3;

std::atomic<int> gCalls{0};
std::atomic<int32_t> gCloseFromCallback{1};

// Re-queues its frame and, the first time, tries to close its own camera.
void Requeue(const LrxHandle camera, const LrxHandle, LrxFrame* frame)
{
    if (gCalls.fetch_add(1) == 0)
        gCloseFromCallback = LrxCameraClose(camera);
    std::this_thread::sleep_for(2ms); // a callback is likely running when the camera goes
    LrxCaptureFrameQueue(camera, frame, &Requeue);
}

// A frame wait that asks again while WaitRegistered's own look holds the frame (refused as
// already waited for); any other answer is the wait's, within 30 s.
LrxErrorType WaitForFrame(const LrxHandle camera, LrxFrame* frame, uint32_t timeout)
{
    const auto end = std::chrono::steady_clock::now() + 30s;
    LrxErrorType answer = LrxCaptureFrameWait(camera, frame, timeout);
    while (answer == LrxErrorAlready && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1ms);
        answer = LrxCaptureFrameWait(camera, frame, timeout);
    }
    return answer;
}

// True once a wait for the frame (WaitForFrame on another thread) is registered with its stream,
// up to 30 s: a wait of the test's own for the same frame is then refused as already waited for.
// Before that, this look waits no time and takes its registration back.
bool WaitRegistered(const LrxHandle camera, LrxFrame* frame)
{
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
        if (LrxCaptureFrameWait(camera, frame, 0) == LrxErrorAlready)
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

class CaptureTeardown : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        gCalls = 0;
        gCloseFromCallback = 1;
        configuration = dir / "LrxC.xml";
        lrx::test::WriteText(configuration,
                             "<Settings><TlLoading><TlVendor vendor-type='*' active='true'/></TlLoading></Settings>");
        producer = dir / (std::string(GetParam()) + ".cti");
        fs::copy_file(std::string(TP_DIR) + "/" + GetParam() + ".cti", producer);
        ASSERT_NO_FATAL_FAILURE(StartAndOpen());
    }
    void TearDown() override
    {
        if (camera) {
            LrxFrameRevokeAll(camera);
            EXPECT_EQ(LrxCameraClose(camera), 0);
        }
        LrxShutdown();
    }

    void StartAndOpen()
    {
        ASSERT_EQ(LrxStartup((configuration + ":" + producer.string()).c_str()), 0);
        ASSERT_EQ(LrxCameraOpen("DEV_TP0001", LrxAccessModeFull, &camera), 0);
    }

    // Announces the frames, queues them with Requeue and captures until callbacks run.
    void CaptureWithCallbacks()
    {
        for (LrxFrame& f : frames.frames) {
            ASSERT_EQ(LrxFrameAnnounce(camera, &f, sizeof f), 0);
            ASSERT_EQ(LrxCaptureFrameQueue(camera, &f, &Requeue), 0);
        }
        ASSERT_EQ(LrxCaptureStart(camera), 0);
        ASSERT_EQ(LrxFeatureCommandRun(camera, "AcquisitionStart"), 0);
        ASSERT_TRUE(lrx::test::WaitUntil([] { return gCalls.load() >= 6; }));
        EXPECT_EQ(gCloseFromCallback.load(), LrxErrorInvalidCall);
    }

    // No callback runs any more.
    static void ExpectCallbacksOver()
    {
        const int calls = gCalls.load();
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(gCalls.load(), calls);
    }

    // The (re)opened camera's parameters are not left locked by the capture that was running.
    void ExpectParametersUnlocked()
    {
        int64_t locked = -1;
        EXPECT_EQ(LrxFeatureIntGet(camera, "TLParamsLocked", &locked), 0);
        EXPECT_EQ(locked, 0);
        int64_t width = 0;
        ASSERT_EQ(LrxFeatureIntGet(camera, "Width", &width), 0);
        EXPECT_EQ(LrxFeatureIntSet(camera, "Width", width), 0);
    }

    // The same records, announced to the (re)opened camera, grab again.
    void ExpectFramesAnnouncedAgain()
    {
        for (LrxFrame& f : frames.frames)
            ASSERT_EQ(LrxFrameAnnounce(camera, &f, sizeof f), 0);
        ASSERT_EQ(LrxCaptureFrameQueue(camera, &frames.frames[0], nullptr), 0);
        ASSERT_EQ(LrxCaptureStart(camera), 0);
        ASSERT_EQ(LrxFeatureCommandRun(camera, "AcquisitionStart"), 0);
        EXPECT_EQ(LrxCaptureFrameWait(camera, &frames.frames[0], 5000), 0);
        EXPECT_EQ(LrxCaptureEnd(camera), 0);
        EXPECT_EQ(LrxCaptureQueueFlush(camera), 0);
        EXPECT_EQ(LrxFrameRevokeAll(camera), 0);
    }

    lrx::test::TempDir dir;
    std::string configuration;
    fs::path producer;
    LrxHandle camera = 0;
    lrx::test::tAnnouncedFrames frames{kFrames, kTeardownPayload + 64};
};

TEST_P(CaptureTeardown, ClosingTheCameraEndsItsCaptureAndGivesBackItsFrames)
{
    ASSERT_NO_FATAL_FAILURE(CaptureWithCallbacks());
    const LrxHandle closed = camera;
    camera = 0;
    ASSERT_EQ(LrxCameraClose(closed), 0);
    ExpectCallbacksOver();

    LrxFrame& first = frames.frames[0];
    EXPECT_EQ(LrxCameraClose(closed), LrxErrorInvalidHandle);
    EXPECT_EQ(LrxCaptureStart(closed), LrxErrorInvalidHandle);
    EXPECT_EQ(LrxCaptureEnd(closed), LrxErrorInvalidHandle);
    EXPECT_EQ(LrxFrameAnnounce(closed, &first, sizeof first), LrxErrorInvalidHandle);
    EXPECT_EQ(LrxCaptureFrameQueue(closed, &first, nullptr), LrxErrorInvalidHandle);
    int64_t width = 0;
    EXPECT_EQ(LrxFeatureIntGet(closed, "Width", &width), LrxErrorInvalidHandle);
    EXPECT_EQ(LrxChunkDataAccess(&first, [](LrxHandle, void*) { return LrxErrorType(0); }, nullptr),
              LrxErrorNotFound)
        << "the frame left the registry with its stream";

    ASSERT_EQ(LrxCameraOpen("DEV_TP0001", LrxAccessModeFull, &camera), 0);
    EXPECT_NE(camera, closed) << "a handle is never given twice";
    ASSERT_NO_FATAL_FAILURE(ExpectParametersUnlocked());
    ASSERT_NO_FATAL_FAILURE(ExpectFramesAnnouncedAgain());
}

TEST_P(CaptureTeardown, ShutdownEndsTheCaptureOfOpenCamerasAndGivesBackTheirFrames)
{
    ASSERT_NO_FATAL_FAILURE(CaptureWithCallbacks());
    const LrxHandle old = camera;
    camera = 0;
    LrxShutdown();
    ExpectCallbacksOver();
    EXPECT_EQ(LrxCaptureEnd(old), LrxErrorNotStarted);

    ASSERT_NO_FATAL_FAILURE(StartAndOpen());
    ASSERT_NO_FATAL_FAILURE(ExpectParametersUnlocked());
    ASSERT_NO_FATAL_FAILURE(ExpectFramesAnnouncedAgain());
}

TEST_P(CaptureTeardown, SettingsLoadedWhileCapturingLeaveTheCaptureRunning)
{
    const std::string file = dir / "camera.xml";
    ASSERT_EQ(LrxSettingsSave(camera, file.c_str(), nullptr, 0), 0);
    ASSERT_NO_FATAL_FAILURE(CaptureWithCallbacks());
    // The camera's parameters are locked: whatever the load answers, the capture goes on.
    const LrxErrorType loaded = LrxSettingsLoad(camera, file.c_str(), nullptr, 0);
    EXPECT_LE(loaded, 0);
    const int calls = gCalls.load();
    EXPECT_TRUE(lrx::test::WaitUntil([&] { return gCalls.load() >= calls + 3; }));
    EXPECT_EQ(LrxCaptureEnd(camera), 0);
    ExpectCallbacksOver();
    int64_t locked = -1;
    EXPECT_EQ(LrxFeatureIntGet(camera, "TLParamsLocked", &locked), 0);
    EXPECT_EQ(locked, 0);
    EXPECT_EQ(LrxSettingsLoad(camera, file.c_str(), nullptr, 0), 0);
}

TEST_P(CaptureTeardown, AWaitEndsWhenTheCameraOrTheLibraryGoes)
{
    const std::function<void(LrxHandle)> enders[] = {[](LrxHandle c) { EXPECT_EQ(LrxCameraClose(c), 0); },
                                                     [](LrxHandle) { LrxShutdown(); }};
    for (const auto& end : enders) {
        if (!camera) {
            ASSERT_EQ(LrxCameraOpen("DEV_TP0001", LrxAccessModeFull, &camera), 0);
        }
        LrxFrame& f = frames.frames[0];
        ASSERT_EQ(LrxFrameAnnounce(camera, &f, sizeof f), 0);
        ASSERT_EQ(LrxCaptureFrameQueue(camera, &f, nullptr), 0);
        ASSERT_EQ(LrxCaptureStart(camera), 0); // the camera itself sends nothing
        std::atomic<int32_t> waited{1};
        const LrxHandle c = camera;
        std::thread waiter([&] { waited = WaitForFrame(c, &f, 30000); });
        EXPECT_TRUE(WaitRegistered(c, &f)) << "the wait never began";
        camera = 0;
        end(c);
        EXPECT_TRUE(lrx::test::WaitUntil([&] { return waited.load() != 1; })) << "the wait outlives its stream";
        waiter.join();
        EXPECT_EQ(waited.load(), LrxErrorAborted);
    }
}

// A frame callback that stops the camera, queues another frame and waits for it without a limit:
// nothing fills that frame. The capture end ends the wait (as a flush would) before it waits for
// the callback, which then returns. In a child: the wait used to hold the capture end for ever.
LrxFrame* gOther = nullptr;
std::atomic<bool> gWaiting{false};
std::atomic<int32_t> gWaitAnswer{1};

void WaitsForAnotherFrame(const LrxHandle camera, const LrxHandle, LrxFrame*)
{
    if (gWaiting.exchange(true))
        return;
    LrxFeatureCommandRun(camera, "AcquisitionStop");
    LrxCaptureFrameQueue(camera, gOther, nullptr);
    gWaitAnswer = WaitForFrame(camera, gOther, 0xFFFFFFFFu);
}

TEST_P(CaptureTeardown, CaptureEndEndsTheWaitOfACallbackForAFrameOfItsCamera)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child ends the process with the camera open, the library's threads running.
    const ExitOptionsScope options;
    EXPECT_EXIT(
        {
            alarm(20);
            gOther = &frames.frames[1];
            for (LrxFrame& f : frames.frames)
                if (LrxFrameAnnounce(camera, &f, sizeof f) != 0)
                    _exit(2);
            if (LrxCaptureFrameQueue(camera, &frames.frames[0], &WaitsForAnotherFrame) != 0 ||
                LrxCaptureStart(camera) != 0 || LrxFeatureCommandRun(camera, "AcquisitionStart") != 0 ||
                !lrx::test::WaitUntil([] { return gWaiting.load(); }) || !WaitRegistered(camera, gOther))
                _exit(3);
            const LrxErrorType ended = LrxCaptureEnd(camera);
            std::fprintf(stderr, "capture end %d, the callback's wait %d\n", ended, gWaitAnswer.load());
            _exit(ended == 0 && gWaitAnswer.load() == LrxErrorAborted ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A second shutdown, on another thread, returns only once the first one is over: its caller may
// then free what the callbacks of the first one's cameras use.
std::atomic<bool> gSlowInside{false};
std::atomic<bool> gSecondShutdownCalled{false};
std::atomic<bool> gSlowReturned{false};

// Returns only once the second shutdown has been called, and a while after: a second shutdown
// that did not wait returns before it.
void SlowCallback(const LrxHandle, const LrxHandle, LrxFrame*)
{
    if (gSlowInside.exchange(true))
        return;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!gSecondShutdownCalled.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(300ms);
    gSlowReturned = true;
}

TEST_P(CaptureTeardown, ASecondShutdownReturnsWhenTheFirstIsOver)
{
    gSlowInside = false;
    gSecondShutdownCalled = false;
    gSlowReturned = false;
    for (LrxFrame& f : frames.frames) {
        ASSERT_EQ(LrxFrameAnnounce(camera, &f, sizeof f), 0);
        ASSERT_EQ(LrxCaptureFrameQueue(camera, &f, &SlowCallback), 0);
    }
    ASSERT_EQ(LrxCaptureStart(camera), 0);
    ASSERT_EQ(LrxFeatureCommandRun(camera, "AcquisitionStart"), 0);
    ASSERT_TRUE(lrx::test::WaitUntil([] { return gSlowInside.load(); }));
    camera = 0;
    std::thread first([] { LrxShutdown(); });
    uint32_t found = 0;
    EXPECT_TRUE(lrx::test::WaitUntil(
        [&] { return LrxCamerasList(nullptr, 0, &found, sizeof(LrxCameraInfo)) == LrxErrorInvalidCall; }))
        << "the first shutdown never began";
    gSecondShutdownCalled = true;
    LrxShutdown();
    EXPECT_TRUE(gSlowReturned.load()) << "the second shutdown returned while a callback still ran";
    first.join();
}

// A shutdown ends every camera before it waits for any: the callbacks not started of all open
// cameras are dropped before the first running one is waited for. Each camera's first callback
// sleeps while its other frames complete, one camera's longer than the other's (and the other way
// round in the second round, whichever camera the shutdown waits for first): no callback starts
// once the shutdown has begun. The first callbacks count their time from the shutdown's beginning,
// however late the test's thread gets to it.
struct tSleepy
{
    std::atomic<int> calls{0};
    std::chrono::milliseconds first{0};
};
std::atomic<bool> gShutdownBegun{false};
std::atomic<int> gStartedLate{0};

void SleepsFirst(const LrxHandle, const LrxHandle, LrxFrame* frame)
{
    if (gShutdownBegun.load())
        gStartedLate++;
    auto* sleepy = static_cast<tSleepy*>(frame->context[0]);
    if (sleepy->calls.fetch_add(1) == 0) {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!gShutdownBegun.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(sleepy->first);
    }
}

TEST_P(CaptureTeardown, AShutdownDropsTheCallbacksOfEveryCameraBeforeItWaitsForAny)
{
    lrx::test::tAnnouncedFrames secondFrames{kFrames, kTeardownPayload + 64};
    for (int round = 0; round < 2; ++round) {
        if (round > 0) {
            ASSERT_NO_FATAL_FAILURE(StartAndOpen());
        }
        LrxHandle second = 0;
        ASSERT_EQ(LrxCameraOpen("DEV_TP0002", LrxAccessModeFull, &second), 0);
        tSleepy sleepy[2];
        sleepy[0].first = round == 0 ? 1500ms : 300ms;
        sleepy[1].first = round == 0 ? 300ms : 1500ms;
        gShutdownBegun = false;
        gStartedLate = 0;
        const std::pair<LrxHandle, std::vector<LrxFrame>*> cameras[] = {{camera, &frames.frames},
                                                                         {second, &secondFrames.frames}};
        for (size_t i = 0; i < 2; ++i) {
            for (LrxFrame& f : *cameras[i].second) {
                f.context[0] = &sleepy[i];
                ASSERT_EQ(LrxFrameAnnounce(cameras[i].first, &f, sizeof f), 0);
                ASSERT_EQ(LrxCaptureFrameQueue(cameras[i].first, &f, &SleepsFirst), 0);
            }
            ASSERT_EQ(LrxCaptureStart(cameras[i].first), 0);
            ASSERT_EQ(LrxFeatureCommandRun(cameras[i].first, "AcquisitionStart"), 0);
        }
        ASSERT_TRUE(lrx::test::WaitUntil([&] { return sleepy[0].calls.load() > 0 && sleepy[1].calls.load() > 0; }));
        std::this_thread::sleep_for(100ms); // the other frames complete: their callbacks wait
        camera = 0;
        gShutdownBegun = true;
        LrxShutdown();
        EXPECT_EQ(gStartedLate.load(), 0) << "round " << round << ": callbacks started during the shutdown";
    }
}

INSTANTIATE_TEST_SUITE_P(TestProducer, CaptureTeardown, ::testing::Values("TestProducerU3V", "TestProducerGEV"));

} // namespace
