// The calls that end something, against two cameras of the test producer, each scenario in a
// process of its own (ApiProcess.h): a stop ends every camera before it waits for any callback,
// a call made on a callback thread waits for no callback, a second stop returns once the first
// is over, and capture end ends the frame waits of its camera. A scenario that hangs is ended by
// an alarm, and its process's signal fails the test.
#include "ApiProcess.h"
#include "ExitOptions.h"
#include "LorixC.h"
#include "Waiting.h"

#include <atomic>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace lrx::test;
using llk::test::Eventually;

constexpr unsigned kAlarmSeconds = 90;
constexpr int64_t kLongMs = 30000;
constexpr uint32_t kForever = 0xFFFFFFFFu;
constexpr uint32_t kFramesPerCamera = 2;

struct tCamera
{
    LrxHandle handle = nullptr;
    std::vector<uint8_t> memory[kFramesPerCamera];
    LrxFrame frames[kFramesPerCamera] = {};
};

// The cameras of a scenario; statics, so that the callbacks find them (one scenario per process).
tCamera gCameras[2];

// Starts the library, opens the first `count` listed cameras in list order, announces each
// camera's frames over memory of its own and starts capturing (the camera acquires nothing
// before its "AcquisitionStart").
std::string OpenCapturing(uint32_t count)
{
    alarm(kAlarmSeconds);
    CHECK(LrxStartup() == 0);
    LrxCameraInfo infos[4];
    uint32_t found = 0;
    CHECK(LrxCamerasList(infos, 4, &found, sizeof(LrxCameraInfo)) == 0 && found >= count);
    for (uint32_t c = 0; c < count; ++c) {
        tCamera& camera = gCameras[c];
        CHECK(LrxCameraOpen(infos[c].cameraId, LrxAccessModeFull, &camera.handle) == 0);
        int64_t payload = 0;
        // The feature map is built on a worker after the open.
        CHECK(Eventually([&] { return LrxFeatureIntGet(camera.handle, "PayloadSize", &payload) == 0; }));
        CHECK(payload > 0);
        for (uint32_t f = 0; f < kFramesPerCamera; ++f) {
            camera.memory[f].resize(static_cast<size_t>(payload));
            camera.frames[f].buffer = camera.memory[f].data();
            camera.frames[f].bufferSize = static_cast<uint32_t>(payload);
            CHECK(LrxFrameAnnounce(camera.handle, &camera.frames[f], sizeof(LrxFrame)) == 0);
        }
        CHECK(LrxCaptureStart(camera.handle) == 0);
    }
    return std::string();
}

std::string Acquire(const tCamera& camera)
{
    CHECK(LrxFeatureCommandRun(camera.handle, "AcquisitionStart") == 0);
    return std::string();
}

std::atomic<int> gInside{0};

// `count` cameras capturing, the last one into the callback, which has started (it counts itself
// in gInside).
std::string CallbackRunning(uint32_t count, LrxFrameCallback callback)
{
    if (std::string failure = OpenCapturing(count); !failure.empty())
        return failure;
    tCamera& camera = gCameras[count - 1];
    CHECK(LrxCaptureFrameQueue(camera.handle, &camera.frames[0], callback) == 0);
    if (std::string failure = Acquire(camera); !failure.empty())
        return failure;
    CHECK(Eventually([] { return gInside == 1; }, kLongMs));
    return std::string();
}

std::string OneCallbackRunning(LrxFrameCallback callback)
{
    return CallbackRunning(1, callback);
}

// What the callbacks report.
std::atomic<pid_t> gCallbackThread{0};
std::atomic<int> gResults[2] = {{1}, {1}};
std::atomic<int> gReturned{0};

// A thread asleep in the kernel for a while, as one blocked in a wait is; false once `gone`.
template <class Gone> bool AsleepAWhile(const std::atomic<pid_t>& thread, Gone gone)
{
    int asleep = 0;
    Eventually(
        [&] {
            asleep = thread != 0 && llk::test::Sleeping(thread) ? asleep + 1 : 0;
            return gone() || asleep >= 20;
        },
        kLongMs);
    return !gone() && asleep >= 20;
}

// Camera 0's callback waits without a limit for a frame of camera 1, which acquires nothing.
void WaitForTheOtherCamera(const LrxHandle, LrxFrame*)
{
    gCallbackThread = llk::test::ThreadId();
    ++gInside;
    gResults[0] = LrxCaptureFrameWait(gCameras[1].handle, &gCameras[1].frames[0], kForever);
    ++gReturned;
}

TEST(StopProtocolTest, ShutdownEndsEveryCameraBeforeItWaitsForACallback)
{
    InOwnProcess(ProducerInDirectory("TestProducerU3V"), [](const fs::path&) {
        if (std::string failure = OpenCapturing(2); !failure.empty())
            return failure;
        CHECK(LrxCaptureFrameQueue(gCameras[1].handle, &gCameras[1].frames[0], nullptr) == 0);
        CHECK(LrxCaptureFrameQueue(gCameras[0].handle, &gCameras[0].frames[0], WaitForTheOtherCamera) == 0);
        if (std::string failure = Acquire(gCameras[0]); !failure.empty())
            return failure;
        CHECK(Eventually([] { return gInside == 1; }, kLongMs));
        CHECK(AsleepAWhile(gCallbackThread, [] { return gReturned != 0; }));
        LrxShutdown();
        CHECK(gReturned == 1);
        CHECK(gResults[0] == LrxErrorAborted);
        return std::string();
    });
}

// Each camera's callback flushes the other camera's queue once both callbacks run.
void FlushTheOtherCamera(const LrxHandle camera, LrxFrame*)
{
    const int self = camera == gCameras[0].handle ? 0 : 1;
    ++gInside;
    Eventually([] { return gInside >= 2; }, kLongMs);
    gResults[self] = LrxCaptureQueueFlush(gCameras[1 - self].handle);
    ++gReturned;
}

TEST(StopProtocolTest, CallbacksOfTwoCamerasFlushEachOthersQueue)
{
    InOwnProcess(ProducerInDirectory("TestProducerU3V"), [](const fs::path&) {
        if (std::string failure = OpenCapturing(2); !failure.empty())
            return failure;
        for (tCamera& camera : gCameras)
            CHECK(LrxCaptureFrameQueue(camera.handle, &camera.frames[0], FlushTheOtherCamera) == 0);
        for (const tCamera& camera : gCameras)
            if (std::string failure = Acquire(camera); !failure.empty())
                return failure;
        CHECK(Eventually([] { return gReturned == 2; }, kLongMs));
        CHECK(gResults[0] == 0 && gResults[1] == 0);
        return std::string();
    });
}

// The callback stops its camera's acquisition, queues the other frame and waits for it without
// a limit: nothing delivers it any more.
void WaitForAnOwnFrame(const LrxHandle camera, LrxFrame*)
{
    if (LrxFeatureCommandRun(camera, "AcquisitionStop") != 0 ||
        LrxCaptureFrameQueue(camera, &gCameras[0].frames[1], nullptr) != 0) {
        ++gReturned;
        return;
    }
    gCallbackThread = llk::test::ThreadId();
    ++gInside;
    gResults[0] = LrxCaptureFrameWait(camera, &gCameras[0].frames[1], kForever);
    ++gReturned;
}

TEST(StopProtocolTest, CaptureEndEndsTheWaitOfACallbackForItsOwnCamera)
{
    InOwnProcess(ProducerInDirectory("TestProducerU3V"), [](const fs::path&) {
        if (std::string failure = OpenCapturing(1); !failure.empty())
            return failure;
        const LrxHandle camera = gCameras[0].handle;
        CHECK(LrxCaptureFrameQueue(camera, &gCameras[0].frames[0], WaitForAnOwnFrame) == 0);
        if (std::string failure = Acquire(gCameras[0]); !failure.empty())
            return failure;
        CHECK(Eventually([] { return gInside == 1 || gReturned != 0; }, kLongMs));
        CHECK(AsleepAWhile(gCallbackThread, [] { return gReturned != 0; }));
        CHECK(LrxCaptureEnd(camera) == 0);
        // Capture end has returned after the callback, whose wait it ended.
        CHECK(gReturned == 1);
        CHECK(gResults[0] == LrxErrorAborted);
        CHECK(LrxCaptureQueueFlush(camera) == 0);
        CHECK(LrxFrameRevokeAll(camera) == 0);
        return std::string();
    });
}

std::atomic<int> gRelease{0};

void HoldUntilReleased(const LrxHandle, LrxFrame*)
{
    ++gInside;
    Eventually([] { return gRelease != 0; }, kLongMs);
    ++gReturned;
}

// A stop is under way when the calls that reach their state check are refused.
bool StopUnderWay()
{
    uint32_t found = 0;
    return LrxCamerasList(nullptr, 0, &found, sizeof(LrxCameraInfo)) == LrxErrorInvalidCall;
}

struct tHeldStop
{
    bool waited = false;      // it slept a while, the callback held
    int returnedAtReturn = 0; // gReturned when it returned
};

// LrxShutdown on a thread of its own while the callback is held; the callback is released once
// the stop has slept a while (or returned).
tHeldStop ShutdownWhileHeld()
{
    std::atomic<pid_t> stopper{0};
    std::atomic<int> stopped{0};
    std::atomic<int> returnedAtReturn{0};
    std::thread stop([&] {
        stopper = llk::test::ThreadId();
        LrxShutdown();
        returnedAtReturn = gReturned.load();
        stopped = 1;
    });
    tHeldStop result;
    result.waited = AsleepAWhile(stopper, [&] { return stopped != 0; });
    gRelease = 1;
    stop.join();
    result.returnedAtReturn = returnedAtReturn;
    return result;
}

TEST(StopProtocolTest, ASecondShutdownReturnsOnlyOnceTheFirstHas)
{
    InOwnProcess(ProducerInDirectory("TestProducerU3V"), [](const fs::path&) {
        if (std::string failure = OneCallbackRunning(HoldUntilReleased); !failure.empty())
            return failure;
        std::thread first([] { LrxShutdown(); });
        const bool underWay = Eventually(StopUnderWay, kLongMs);
        const tHeldStop second = ShutdownWhileHeld();
        first.join();
        CHECK(underWay);
        CHECK(second.waited);
        CHECK(second.returnedAtReturn == 1);
        return std::string();
    });
}

// Camera 1's callback, held until released, then uses its camera's handle, closed meanwhile.
void HoldThenUseTheCamera(const LrxHandle camera, LrxFrame*)
{
    ++gInside;
    Eventually([] { return gRelease != 0; }, kLongMs);
    int64_t width = 0;
    gResults[1] = LrxFeatureIntGet(camera, "Width", &width);
    ++gReturned;
}

std::atomic<int> gClosed{0};

// Camera 0's invalidation callback closes camera 1, once.
void CloseTheOtherCamera(const LrxHandle, const char*, void*)
{
    if (gClosed.exchange(1) != 0)
        return;
    gResults[0] = LrxCameraClose(gCameras[1].handle);
    gClosed = 2;
}

// Makes camera 0's invalidation callback run, which closes camera 1.
std::string InvalidateOnCameraZero()
{
    // The test camera sends its device's invalidation event for the register named at 0x1A0.
    const LrxHandle camera = gCameras[0].handle;
    CHECK(LrxFeatureInvalidationRegister(camera, "Width", CloseTheOtherCamera, nullptr) == 0);
    int64_t width = 0;
    CHECK(LrxFeatureIntGet(camera, "Width", &width) == 0);
    const char name[] = "WidthReg";
    const uint32_t one = 1;
    uint32_t done = 0;
    CHECK(LrxMemoryWrite(camera, 0x1A0, sizeof name, name, &done) == 0);
    CHECK(LrxMemoryWrite(camera, 0x184, 4, reinterpret_cast<const char*>(&one), &done) == 0);
    return std::string();
}

// An invalidation callback of camera 0 closes camera 1 while camera 1's frame callback runs: the
// close waits for no callback, and the callback, which outlasts the close, still finds what its
// camera owns. With `stopWhileRunning`, a stop comes while it still runs and waits for it.
std::string CloseInAnInvalidationCallback(bool stopWhileRunning)
{
    if (std::string failure = CallbackRunning(2, HoldThenUseTheCamera); !failure.empty())
        return failure;
    if (std::string failure = InvalidateOnCameraZero(); !failure.empty())
        return failure;
    CHECK(Eventually([] { return gClosed == 2; }, kLongMs));
    CHECK(gResults[0] == 0);
    CHECK(gReturned == 0);
    if (!stopWhileRunning) {
        gRelease = 1;
        CHECK(Eventually([] { return gReturned == 1; }, kLongMs));
        CHECK(gResults[1] == LrxErrorInvalidHandle);
        LrxShutdown();
        return std::string();
    }
    const tHeldStop stop = ShutdownWhileHeld();
    CHECK(stop.waited);
    CHECK(stop.returnedAtReturn == 1);
    return std::string();
}

TEST(StopProtocolTest, ACloseInAnInvalidationCallbackLeavesTheRunningFrameCallbackItsCamera)
{
    InOwnProcess(ProducerInDirectory("TestProducerU3V"),
                 [](const fs::path&) { return CloseInAnInvalidationCallback(false); });
}

TEST(StopProtocolTest, AStopWaitsForTheFrameCallbackOfACameraClosedInAnInvalidationCallback)
{
    InOwnProcess(ProducerInDirectory("TestProducerU3V"),
                 [](const fs::path&) { return CloseInAnInvalidationCallback(true); });
}

// The settings load opens the file, a pipe here, before it reads: the open waits for a writer.
const char kHeldFile[] = "held.xml";

// The load on camera 1 in camera 0's frame callback.
std::atomic<pid_t> gLoader{0};
std::atomic<int> gLoaded{0};

// Camera 1's callback, inside a settings load of its own camera until the pipe is opened, then
// uses the camera's handle, closed meanwhile.
void LoadThenUseTheCamera(const LrxHandle camera, LrxFrame*)
{
    gLoader = llk::test::ThreadId();
    ++gInside;
    LrxCameraSettingsLoad(camera, kHeldFile, nullptr, 0);
    int64_t width = 0;
    gResults[1] = LrxFeatureIntGet(camera, "Width", &width);
    ++gReturned;
}

// Camera 0's callback, inside a settings load of camera 1 until the pipe is opened.
void LoadTheOtherCamera(const LrxHandle, LrxFrame*)
{
    gLoader = llk::test::ThreadId();
    LrxCameraSettingsLoad(gCameras[1].handle, kHeldFile, nullptr, 0);
    ++gLoaded;
}

struct tLastReleaseCase
{
    const char* name;
    // The call on camera 1 that outlasts its close runs in camera 1's own frame callback, or in
    // camera 0's while camera 1's callback is held.
    bool inTheClosedCamerasCallback;
};

// An invalidation callback of camera 0 closes camera 1 while camera 1's frame callback runs and a
// frame callback is inside a call on camera 1: the close waits for no callback, and the call,
// which outlasts it, lets go of the camera's last reference on a frame-callback thread. Camera
// 1's callback, which outlasts both, still finds what its camera owns, and the stop at the end
// joins its thread.
std::string LastReleaseOnAFrameCallbackThread(const tLastReleaseCase& scenario)
{
    CHECK(mkfifo(kHeldFile, 0600) == 0);
    const bool own = scenario.inTheClosedCamerasCallback;
    if (std::string failure = CallbackRunning(2, own ? LoadThenUseTheCamera : HoldThenUseTheCamera);
        !failure.empty())
        return failure;
    if (!own) {
        CHECK(LrxCaptureFrameQueue(gCameras[0].handle, &gCameras[0].frames[0], LoadTheOtherCamera) == 0);
        if (std::string failure = Acquire(gCameras[0]); !failure.empty())
            return failure;
    }
    // The call holds camera 1 until the pipe has a writer.
    CHECK(Eventually([] { return gLoader != 0 && llk::test::SleepingIn(gLoader, SYS_openat); }, kLongMs));
    if (std::string failure = InvalidateOnCameraZero(); !failure.empty())
        return failure;
    CHECK(Eventually([] { return gClosed == 2; }, kLongMs));
    CHECK(gResults[0] == 0);
    CHECK(gReturned == 0);
    // The load finds no file it can read and returns.
    const int pipe = open(kHeldFile, O_WRONLY | O_CLOEXEC);
    CHECK(pipe >= 0);
    close(pipe);
    if (!own) {
        CHECK(Eventually([] { return gLoaded == 1; }, kLongMs));
        CHECK(gReturned == 0);
        gRelease = 1;
    }
    CHECK(Eventually([] { return gReturned == 1; }, kLongMs));
    CHECK(gResults[1] == LrxErrorInvalidHandle);
    LrxShutdown();
    return std::string();
}

class LastReleaseTest : public ::testing::TestWithParam<tLastReleaseCase>
{
};

TEST_P(LastReleaseTest, TheRunningFrameCallbackKeepsItsClosedCamera)
{
    const tLastReleaseCase scenario = GetParam();
    InOwnProcess(ProducerInDirectory("TestProducerU3V"),
                 [scenario](const fs::path&) { return LastReleaseOnAFrameCallbackThread(scenario); });
}

INSTANTIATE_TEST_SUITE_P(StopProtocolTest, LastReleaseTest,
                         ::testing::Values(tLastReleaseCase{"InItsOwnCallback", true},
                                           tLastReleaseCase{"InAnotherCamerasCallback", false}),
                         [](const ::testing::TestParamInfo<tLastReleaseCase>& info) {
                             return std::string(info.param.name);
                         });

fs::path gDirectory;

// Ends the process from inside the callback once the scenario lets it.
void ExitWhenReleased(const LrxHandle, LrxFrame*)
{
    ++gInside;
    if (!Eventually([] { return gRelease != 0; }, kLongMs))
        return;
    fs::remove_all(gDirectory);
    std::exit(0);
}

TEST(StopProtocolTest, ExitInACallbackWhileAnotherThreadShutsDownEndsTheProcess)
{
    const ExitOptionsScope options;
    InOwnProcess(ProducerInDirectory("TestProducerU3V"), [](const fs::path& directory) {
        gDirectory = directory;
        if (std::string failure = OneCallbackRunning(ExitWhenReleased); !failure.empty())
            return failure;
        std::thread([] { LrxShutdown(); }).detach();
        CHECK(Eventually(StopUnderWay, kLongMs));
        gRelease = 1;
        // The callback ends the process; this thread waits for that, bounded.
        llk::test::SleepMs(kLongMs);
        return std::string("the process did not end in the callback");
    });
}

std::atomic<pid_t> gEnder{0};

// A capture end on another thread waits for the callback that ends the process.
TEST(StopProtocolTest, ExitInACallbackThatACaptureEndWaitsForEndsTheProcess)
{
    const ExitOptionsScope options;
    InOwnProcess(ProducerInDirectory("TestProducerU3V"), [](const fs::path& directory) {
        gDirectory = directory;
        if (std::string failure = OneCallbackRunning(ExitWhenReleased); !failure.empty())
            return failure;
        std::thread([] {
            gEnder = llk::test::ThreadId();
            LrxCaptureEnd(gCameras[0].handle);
        }).detach();
        CHECK(AsleepAWhile(gEnder, [] { return false; }));
        gRelease = 1;
        llk::test::SleepMs(kLongMs);
        return std::string("the process did not end in the callback");
    });
}

} // namespace
