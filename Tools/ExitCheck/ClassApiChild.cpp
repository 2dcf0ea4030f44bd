// An application of the class API that ends without Shutdown. It starts the API over the
// producers of GENICAM_GENTL64_PATH with a camera-list observer (so the API's own threads are
// busy). Without an argument it lists the cameras a few times (both Lorix producers loaded) and
// returns from main. With a capture scenario's mode as argument (CaptureScenario.h) it opens the
// test producer's first camera through the API and captures from the second through
// libLorixC.so (an exit scenario of ExitScenarios.def also from the third), leaving the scenario
// running. With "observer-exit" it captures so and a feature observer of the first camera calls
// exit. With "observer-exit-while-close", "…-while-unregister" or "…-while-shutdown" that observer
// calls exit while another thread closes its camera, unregisters it or shuts the API down, each
// waiting for the observer; an exit handler registered before the start-up joins that thread. With
// "observer-waits-for-main-exit" main calls exit holding a mutex the observer waits for; with
// "observer-in-capture-end-while-frame-callback-exits" the observer ends the capture of the third
// camera (through libLorixC.so) while that capture's frame callback calls exit; with
// "observer-exit-holding-frame-callback-while-capture-end" the observer calls exit holding a mutex
// that frame callback waits for, while another thread's capture end waits for the callback. 0 when
// it got that far; the process's status tells how its end went. With a fork scenario's mode
// (ForkScenario.h) it forks over the started API. With "fork-during-first-use" another thread forks
// while the API's system object is being made (as the API registers its fork handler, before
// anything is started): the child, which has only that thread, must come out of the fork and end.
// With "fork-during-exit-registration" another thread forks, a child that calls exit at once,
// while the API's first start-up registers its exit handler (the program's registration hook hands
// over to it there). With "exit-after-restarts" it starts and shuts the API down a few dozen times first, then runs
// the capture scenario its second argument names ("capture" when none): the process's exit
// handlers may not grow over the restarts.
#include "CaptureScenario.h"
#include "ExitHandlerCount.h"
#include "ForkRegistrationHook.h"
#include "ForkScenario.h"
#include "ScenarioSteps.h"
#include "LorixC.h"
#include "LorixCPP/LorixSystem.h"
#include "LorixCPP/Observers.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

class Listener : public KPX::LrxAPI::ICameraListObserver
{
public:
    void CameraListChanged(KPX::LrxAPI::CameraPtr, KPX::LrxAPI::UpdateTriggerType) override {}
};

// A thread that ends what the exiting observer belongs to while the observer runs.
std::atomic<bool> gObserverRunning{false};
std::atomic<int> gEnderTid{0};
pthread_t gEnder;
std::atomic<bool> gEnderStarted{false};

class ExitingObserver : public KPX::LrxAPI::IFeatureObserver
{
public:
    explicit ExitingObserver(bool waitsForEnder) : m_WaitsForEnder(waitsForEnder) {}
    void FeatureChanged(const KPX::LrxAPI::FeaturePtr&) override
    {
        if (m_WaitsForEnder) {
            gObserverRunning = true;
            for (int i = 0; i < 3000 && gEnderTid.load() == 0; ++i)
                SleepMs(10);
            if (gEnderTid.load() != 0)
                HoldsSleeping(gEnderTid.load());
        }
        std::exit(0);
    }

private:
    const bool m_WaitsForEnder;
};

// The process lives on past the exit's first handlers until the ending call has returned.
void JoinEnder()
{
    if (gEnderStarted.load())
        pthread_join(gEnder, nullptr);
}

struct tEnding
{
    const char* mode;
    void (*end)(const KPX::LrxAPI::CameraPtr& camera, const KPX::LrxAPI::FeaturePtr& feature,
                const KPX::LrxAPI::IFeatureObserverPtr& observer);
};

const tEnding kEndings[] = {
    {"observer-exit-while-close",
     [](const KPX::LrxAPI::CameraPtr& camera, const KPX::LrxAPI::FeaturePtr&, const KPX::LrxAPI::IFeatureObserverPtr&) {
         camera->Close();
     }},
    {"observer-exit-while-unregister",
     [](const KPX::LrxAPI::CameraPtr&, const KPX::LrxAPI::FeaturePtr& feature,
        const KPX::LrxAPI::IFeatureObserverPtr& observer) { feature->UnregisterObserver(observer); }},
    {"observer-exit-while-shutdown",
     [](const KPX::LrxAPI::CameraPtr&, const KPX::LrxAPI::FeaturePtr&, const KPX::LrxAPI::IFeatureObserverPtr&) {
         KPX::LrxAPI::LorixSystem::GetInstance().Shutdown();
     }},
};

const tEnding* FindEnding(const char* mode)
{
    for (const tEnding& ending : kEndings)
        if (std::strcmp(mode, ending.mode) == 0)
            return &ending;
    return nullptr;
}

struct tEnderWork
{
    const tEnding* ending;
    KPX::LrxAPI::CameraPtr camera;
    KPX::LrxAPI::FeaturePtr feature;
    KPX::LrxAPI::IFeatureObserverPtr observer;
};

void* EndWhileObserving(void* argument)
{
    tEnderWork* work = static_cast<tEnderWork*>(argument);
    gEnderTid = static_cast<int>(syscall(SYS_gettid));
    work->ending->end(work->camera, work->feature, work->observer);
    return nullptr;
}

// Frames flow on the second camera while an observer of the first camera's feature ends the
// process; a failure's status otherwise.
int ExitInObserver(const KPX::LrxAPI::CameraPtr& camera, const tEnding* ending)
{
    if (const int code = RunCaptureScenario("capture", 1))
        return code;
    KPX::LrxAPI::FeaturePtr height;
    KPX::LrxAPI::IFeatureObserverPtr observer(new ExitingObserver(ending != nullptr));
    if (camera->GetFeatureByName("Height", height) != LrxErrorSuccess || !height ||
        height->RegisterObserver(observer) != LrxErrorSuccess || height->SetValue(64) != LrxErrorSuccess)
        return 7;
    if (ending != nullptr) {
        for (int i = 0; i < 3000 && !gObserverRunning.load(); ++i)
            SleepMs(10);
        // Kept to the process's end: the ending thread may still use it in the exit.
        auto* work = new tEnderWork{ending, camera, height, observer};
        if (!gObserverRunning.load() || pthread_create(&gEnder, nullptr, EndWhileObserving, work) != 0)
            return 9;
        gEnderStarted = true;
    }
    // The observer ends the process; this thread only waits for that, bounded.
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 8;
}

// The exit while a callback waits for what the exiting thread holds (the application's own mutex),
// with an observer as the exiting thread or the waiting one, or an observer in a call that waits
// for the exiting frame callback. The frames come from the test producer's third camera through
// libLorixC.so.
pthread_mutex_t gApplicationMutex = PTHREAD_MUTEX_INITIALIZER;
LrxHandle gFrameCamera = nullptr;
LrxFrame gFrames[4];
std::atomic<int> gDelivered{0};
// The frame callback waits for the mutex, or holds its camera's capture end until the exit.
std::atomic<bool> gFrameWaitsNow{false};
std::atomic<bool> gFrameHoldsNow{false};
std::atomic<int> gFrameTid{0};
// The observer that holds the mutex, or waits in a call; the thread of a call beside.
std::atomic<int> gObserverTid{0};
std::atomic<bool> gHolding{false};
std::atomic<bool> gExitNow{false};
std::atomic<int> gBesideTid{0};

int ThreadId()
{
    return static_cast<int>(syscall(SYS_gettid));
}

// Up to 30 s for the thread to be named, and 30 s for it to come to its wait.
bool Waits(const std::atomic<int>& tid)
{
    for (int i = 0; i < 3000 && tid.load() == 0; ++i)
        SleepMs(10);
    return tid.load() != 0 && HoldsSleeping(tid.load());
}

bool WaitFor(const std::atomic<bool>& flag)
{
    for (int i = 0; i < 3000 && !flag.load(); ++i)
        SleepMs(10);
    return flag.load();
}

void WaitForApplicationMutex(std::atomic<int>& tid)
{
    tid = ThreadId();
    pthread_mutex_lock(&gApplicationMutex);
    pthread_mutex_unlock(&gApplicationMutex);
}

void OnFrame(const LrxHandle camera, LrxFrame* frame)
{
    if (++gDelivered >= 6 && gFrameWaitsNow.exchange(false))
        WaitForApplicationMutex(gFrameTid);
    // The observer's capture end of this camera waits for this callback: it calls exit then.
    if (gDelivered >= 6 && gFrameHoldsNow.exchange(false)) {
        gFrameTid = ThreadId();
        Waits(gObserverTid);
        std::exit(0);
    }
    LrxCaptureFrameQueue(camera, frame, OnFrame);
}

int CaptureFrames()
{
    int code = OpenCamera(2, &gFrameCamera);
    if (code == 0)
        code = AnnounceAndStart(gFrameCamera, gFrames, 4);
    for (int i = 0; code == 0 && i < 4; ++i)
        code = LrxCaptureFrameQueue(gFrameCamera, &gFrames[i], OnFrame) == LrxErrorSuccess ? 0 : 14;
    return code == 0 && LrxFeatureCommandRun(gFrameCamera, "AcquisitionStart") != LrxErrorSuccess ? 14 : code;
}

class CallingObserver : public KPX::LrxAPI::IFeatureObserver
{
public:
    explicit CallingObserver(void (*call)()) : m_Call(call) {}
    void FeatureChanged(const KPX::LrxAPI::FeaturePtr&) override
    {
        // A change reported twice runs the call once.
        if (!m_Called.exchange(true))
            m_Call();
    }

private:
    void (*const m_Call)();
    std::atomic<bool> m_Called{false};
};

// The observer of the first camera's Height runs the call.
int ObserveHeight(const KPX::LrxAPI::CameraPtr& camera, void (*call)())
{
    KPX::LrxAPI::FeaturePtr height;
    KPX::LrxAPI::IFeatureObserverPtr observer(new CallingObserver(call));
    if (camera->GetFeatureByName("Height", height) != LrxErrorSuccess || !height ||
        height->RegisterObserver(observer) != LrxErrorSuccess || height->SetValue(64) != LrxErrorSuccess)
        return 7;
    return 0;
}

void* EndCaptureBeside(void*)
{
    gBesideTid = ThreadId();
    LrxCaptureEnd(gFrameCamera);
    return nullptr;
}

// main holds the mutex that the observer waits for, and calls exit.
int ObserverWaitsForMainExit(const KPX::LrxAPI::CameraPtr& camera)
{
    pthread_mutex_lock(&gApplicationMutex);
    int code = ObserveHeight(camera, [] { WaitForApplicationMutex(gObserverTid); });
    if (code == 0 && !Waits(gObserverTid))
        code = 9;
    if (code == 0)
        std::exit(0);
    return code;
}

// The observer ends the frame camera's capture, which waits for the frame callback that calls exit.
int ObserverInCaptureEndWhileFrameCallbackExits(const KPX::LrxAPI::CameraPtr& camera)
{
    gFrameHoldsNow = true;
    int code = CaptureFrames();
    if (code == 0)
        code = ObserveHeight(camera, [] {
            for (int i = 0; i < 3000 && gFrameTid.load() == 0; ++i)
                SleepMs(10);
            gObserverTid = ThreadId();
            LrxCaptureEnd(gFrameCamera);
        });
    if (code != 0)
        return code;
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 8;
}

// The observer calls exit holding the mutex that the frame callback waits for, while another
// thread's capture end waits for that callback.
int ObserverExitHoldingFrameCallbackWhileCaptureEnd(const KPX::LrxAPI::CameraPtr& camera)
{
    int code = CaptureFrames();
    if (code == 0)
        code = ObserveHeight(camera, [] {
            pthread_mutex_lock(&gApplicationMutex);
            gHolding = true;
            WaitFor(gExitNow);
            std::exit(0);
        });
    if (code == 0 && !WaitFor(gHolding))
        code = 9;
    if (code == 0) {
        gFrameWaitsNow = true;
        if (!Waits(gFrameTid))
            code = 9;
    }
    pthread_t beside;
    if (code == 0 && (pthread_create(&beside, nullptr, EndCaptureBeside, nullptr) != 0 ||
                      pthread_detach(beside) != 0 || !Waits(gBesideTid)))
        code = 9;
    if (code != 0)
        return code;
    gExitNow = true;
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 8;
}

struct tHoldingScenario
{
    const char* mode;
    int (*run)(const KPX::LrxAPI::CameraPtr& camera);
};

const tHoldingScenario kHoldingScenarios[] = {
    {"observer-waits-for-main-exit", ObserverWaitsForMainExit},
    {"observer-in-capture-end-while-frame-callback-exits", ObserverInCaptureEndWhileFrameCallbackExits},
    {"observer-exit-holding-frame-callback-while-capture-end",
     ObserverExitHoldingFrameCallbackWhileCaptureEnd},
};

const tHoldingScenario* FindHoldingScenario(const char* mode)
{
    for (const tHoldingScenario& scenario : kHoldingScenarios)
        if (std::strcmp(mode, scenario.mode) == 0)
            return &scenario;
    return nullptr;
}

KPX::LrxAPI::CameraPtr gForkCamera;

int Expect(const char* call, LrxErrorType answer, LrxErrorType expected)
{
    if (answer == expected)
        return 0;
    std::fprintf(stderr, "in the forked child %s answered %d\n", call, static_cast<int>(answer));
    return kForkWrongAnswer;
}

// The fork scenario's child, over the API started in its parent (ForkScenario.h).
int ForkOfApi(ForkAction action, bool withCamera)
{
    KPX::LrxAPI::LorixSystem& system = KPX::LrxAPI::LorixSystem::GetInstance();
    if (withCamera) {
        KPX::LrxAPI::CameraPtr cameras[1];
        unsigned int count = 1;
        if (system.GetCameras(cameras, count) != LrxErrorSuccess || count < 1 ||
            cameras[0]->Open(LrxAccessModeFull) != LrxErrorSuccess)
            return kForkNoChild;
        gForkCamera = cameras[0];
        // Frames flow through libLorixC.so on the next camera meanwhile.
        if (const int code = RunCaptureScenario("capture", 1))
            return code;
    }
    switch (action) {
    case kForkShutdown:
        return ForkAndAwait([] {
            KPX::LrxAPI::LorixSystem::GetInstance().Shutdown();
            return 0;
        }, nullptr);
    case kForkCall:
        return ForkAndAwait([] {
            KPX::LrxAPI::LorixSystem& forked = KPX::LrxAPI::LorixSystem::GetInstance();
            unsigned int listed = 0;
            int code = Expect("GetCameras", forked.GetCameras(nullptr, listed), LrxErrorInvalidCall);
            KPX::LrxAPI::FeaturePtr width;
            if (code == 0 && gForkCamera)
                code = Expect("GetFeatureByName", gForkCamera->GetFeatureByName("Width", width), LrxErrorInvalidCall);
            if (code == 0)
                code = Expect("Startup", forked.Startup(), LrxErrorInvalidCall);
            return code;
        }, nullptr);
    case kForkAfterShutdown:
        system.Shutdown();
        return ForkAndAwait([] {
            KPX::LrxAPI::LorixSystem& forked = KPX::LrxAPI::LorixSystem::GetInstance();
            unsigned int listed = 0;
            return forked.Startup() == LrxErrorSuccess && forked.GetCameras(nullptr, listed) == LrxErrorSuccess
                       ? 0
                       : static_cast<int>(kForkNoRestart);
        }, nullptr);
    default:
        return ForkAndAwait([] { return 0; }, nullptr);
    }
}

// "fork-during-first-use": the API's registration of its fork handler hands over to a thread that
// forks, and goes on once that fork has returned in the parent.
std::atomic<bool> gForkAtRegistration{false};
std::atomic<int> gForkStep{0}; // 1 asked, 2 forked
int gForkResult = 0;

void ForkWhenAsked(int (*child)())
{
    for (int i = 0; i < 30000 && gForkStep.load() != 1; ++i)
        SleepMs(1);
    if (gForkStep.load() != 1) {
        gForkResult = kForkNoChild;
        return;
    }
    gForkResult = ForkAndAwait(child, [] { gForkStep.store(2); });
}

// After a fork handler's registration: the first one asked for hands over to the forking thread,
// and goes on once that fork has returned in the parent.
void HandOverAtRegistration()
{
    if (gForkAtRegistration.exchange(false)) {
        gForkStep.store(1);
        for (int i = 0; i < 30000 && gForkStep.load() != 2; ++i)
            SleepMs(1);
    }
}

int ForkDuringFirstUse()
{
    SetAfterForkRegistration(HandOverAtRegistration);
    std::thread forker(ForkWhenAsked, [] { return 0; });
    gForkAtRegistration.store(true);
    KPX::LrxAPI::LorixSystem::GetInstance();
    forker.join();
    return gForkResult;
}

// "fork-during-exit-registration": the API's first start-up registers its exit handler while
// another thread forks a child that calls exit at once. The registration hands over to the
// forking thread inside the lock that stands for the C library's lock of its exit handlers
// (ExitHandlerCount.h), and goes on once that fork has returned in the parent, or kForkBoundMs
// after the fork began: a fork that waits for the API's registration waits for this very thread.
// The child takes that lock as its exit takes the C library's; forked in the middle of the
// registration it waits there for ever, and so does the program.
constexpr int kForkBoundMs = 3000;
std::atomic<bool> gForkBegun{false};

void MarkForkBegun()
{
    gForkBegun.store(true);
}

void HandOverAtApiRegistration(void* module)
{
    Dl_info info;
    if (dladdr(module, &info) == 0 || info.dli_fname == nullptr || std::strstr(info.dli_fname, "LorixCPP") == nullptr ||
        !gForkAtRegistration.exchange(false))
        return;
    gForkStep.store(1);
    for (int i = 0; i < 30000 && !gForkBegun.load(); ++i)
        SleepMs(1);
    for (int i = 0; i < kForkBoundMs && gForkStep.load() != 2; ++i)
        SleepMs(1);
}

int ForkDuringExitRegistration()
{
    // Registered after the API's handlers: it runs before them when a fork begins.
    pthread_atfork(MarkForkBegun, nullptr, nullptr);
    SetDuringExitRegistration(HandOverAtApiRegistration);
    std::thread forker(ForkWhenAsked, [] {
        TakeExitHandlerLock();
        return 0;
    });
    gForkAtRegistration.store(true);
    const LrxErrorType started = KPX::LrxAPI::LorixSystem::GetInstance().Startup();
    forker.join();
    return started != LrxErrorSuccess ? 2 : gForkResult;
}

constexpr int kWarmUpRestarts = 5;
constexpr int kRestarts = 40;

int RestartApi()
{
    KPX::LrxAPI::LorixSystem& system = KPX::LrxAPI::LorixSystem::GetInstance();
    if (system.Startup() != LrxErrorSuccess)
        return 2;
    return system.Shutdown() == LrxErrorSuccess ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : nullptr;
    if (mode != nullptr && std::strcmp(mode, "fork-during-first-use") == 0)
        return ForkDuringFirstUse();
    if (mode != nullptr && std::strcmp(mode, "fork-during-exit-registration") == 0)
        return ForkDuringExitRegistration();
    const bool restarts = mode != nullptr && std::strcmp(mode, "exit-after-restarts") == 0;
    if (restarts)
        mode = argc > 2 ? argv[2] : "capture";
    if (mode != nullptr)
        PrepareCaptureExit();
    if (restarts) {
        if (const int code = ExitHandlersHoldOverRestarts(RestartApi, kWarmUpRestarts, kRestarts))
            return code;
    }
    const tEnding* ending = mode != nullptr ? FindEnding(mode) : nullptr;
    if (ending != nullptr)
        std::atexit(JoinEnder);
    KPX::LrxAPI::LorixSystem& system = KPX::LrxAPI::LorixSystem::GetInstance();
    if (system.Startup() != LrxErrorSuccess)
        return 2;
    if (mode == nullptr) {
        uint32_t interfaces = 0;
        // An interface of each producer: both are loaded.
        if (LrxInterfacesList(nullptr, 0, &interfaces, sizeof(LrxInterfaceInfo)) != LrxErrorSuccess ||
            interfaces < 2)
            return 3;
    }
    if (system.RegisterCameraListObserver(KPX::LrxAPI::ICameraListObserverPtr(new Listener())) != LrxErrorSuccess)
        return 4;
    unsigned int count = 0;
    for (int i = 0; i < 5; ++i) {
        if (system.GetCameras(nullptr, count) != LrxErrorSuccess)
            return 5;
    }
    if (mode == nullptr)
        return 0;
    ForkAction forkAction = kForkExit;
    int forkCamera = 0;
    if (IsForkScenario(mode, &forkAction, &forkCamera))
        return ForkOfApi(forkAction, forkCamera != 0);
    KPX::LrxAPI::CameraPtr cameras[2];
    count = 2;
    if (system.GetCameras(cameras, count) != LrxErrorSuccess || count < 2 ||
        cameras[0]->Open(LrxAccessModeFull) != LrxErrorSuccess)
        return 6;
    if (std::strcmp(mode, "observer-exit") == 0 || ending != nullptr)
        return ExitInObserver(cameras[0], ending);
    if (const tHoldingScenario* scenario = FindHoldingScenario(mode))
        return scenario->run(cameras[0]);
    return RunCaptureScenario(mode, 1);
}
