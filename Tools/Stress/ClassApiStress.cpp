// The stress program of the class API over libLorixC.so and a copy of the test producer. Worker
// threads list, find, open and close cameras, read and write features and register and
// unregister feature observers; a life thread shuts the API down and starts it again from two
// threads at once, registers camera-list observers that call the API back (Shutdown and Startup
// included, refused there) and plugs and unplugs a camera of the producer. Every return is
// checked against the rules of StressKit.h; at the end a thread still calls, with an observer
// that shuts down registered, while main returns. The class API has no frames of its own: a
// capture thread captures through libLorixC.so, as the API's applications do, on cameras the API
// does not hold, and its frame callbacks call the API back. Checks that can be left out (--skip):
// observer-stop (camera-list observers call Shutdown and Startup), observer-close (feature
// observers close their camera), capture (the capture thread), exit-call (the thread still
// calling at main's return), shutdown-bound (StressKit.h).
#include "LorixC.h"
#include "LorixCPP/LorixCPP.h"
#include "StressKit.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace KPX::LrxAPI;

const int kWorkers = 3;
const double kCallBound = STRESS_CALL_BOUND;
// What the run did, printed at its end.
std::atomic<unsigned> g_ListCalls{0};
std::atomic<unsigned> g_FeatureCalls{0};
std::atomic<unsigned> g_Shutdowns{0};
std::atomic<unsigned> g_Opens{0};
std::atomic<unsigned> g_Frames{0};
std::atomic<unsigned> g_Captures{0};
std::string g_Folder;
// Shutdowns of the API that have returned: a libLorixC.so handle of an earlier start is not used.
std::atomic<unsigned> g_Epoch{0};

LorixSystem& Api()
{
    return LorixSystem::GetInstance();
}

// A call bounded by the watchdog under the rule.
template <class Call> LrxErrorType Bounded(int rule, double bound, const char* what, Call call)
{
    const int slot = StressWatchBegin(what, rule, bound);
    const LrxErrorType code = call();
    StressWatchEnd(slot);
    return code;
}

template <class Call> LrxErrorType Checked(const char* what, Call call)
{
    return Bounded(1, kCallBound, what, call);
}

// Set once its unregistration (or the shutdown that drops it) has returned: from then on no call
// of it may start or still run.
class Sealable
{
public:
    void Seal(const char* by)
    {
        m_By = by;
        m_Sealed = true;
    }
    void Check(const char* what, const char* when) const
    {
        if (m_Sealed)
            StressFail(4, "%s %s after %s returned", what, when, m_By.load());
    }
    bool IsSealed() const { return m_Sealed; }

private:
    std::atomic<bool> m_Sealed{false};
    std::atomic<const char*> m_By{""};
};

// Reads the feature; now and then closes its camera, while the worker may be closing it too.
class ValueObserver : public IFeatureObserver, public Sealable
{
public:
    explicit ValueObserver(CameraPtr camera) : m_Camera(std::move(camera)) {}
    void FeatureChanged(const FeaturePtr& feature) override
    {
        Check("a feature observer", "started");
        const unsigned calls = ++g_FeatureCalls;
        long long value = 0;
        if (feature)
            feature->GetValue(value);
        if (calls % 4 == 0 && !StressSkipped("observer-close"))
            Checked("Close in a feature observer", [&] { return m_Camera->Close(); });
        Check("a feature observer", "still ran");
    }

private:
    CameraPtr m_Camera;
};

// Calls the API back from the notification thread.
class ListObserver : public ICameraListObserver, public Sealable
{
public:
    explicit ListObserver(uint64_t stream) { StressRandomInit(&m_Random, stream); }
    void CameraListChanged(CameraPtr camera, UpdateTriggerType) override
    {
        Check("a camera-list observer", "started");
        ++g_ListCalls;
        const bool stops = !StressSkipped("observer-stop");
        switch (StressRandomBelow(&m_Random, stops ? 4 : 2)) {
        case 0: {
            unsigned int count = 0;
            Checked("GetCameras in an observer", [&] { return Api().GetCameras(nullptr, count); });
            break;
        }
        case 1:
            if (camera && Checked("Open in an observer", [&] { return camera->Open(LrxAccessModeFull); }) ==
                              LrxErrorSuccess)
                Checked("Close in an observer", [&] { return camera->Close(); });
            break;
        case 2: {
            // Refused on the notification thread, also while a shutdown stops that thread: half
            // the time it waits (bounded) until a shutdown has begun.
            if (StressRandomBelow(&m_Random, 2))
                AwaitShutdown();
            const LrxErrorType code =
                Bounded(3, kCallBound, "Shutdown in an observer", [] { return Api().Shutdown(); });
            if (code != LrxErrorInvalidCall)
                StressFail(3, "Shutdown in a camera-list observer answered %d", code);
            break;
        }
        default: {
            if (StressRandomBelow(&m_Random, 2))
                AwaitShutdown();
            const LrxErrorType code =
                Bounded(3, kCallBound, "Startup in an observer", [] { return Api().Startup(); });
            if (code != LrxErrorSuccess && code != LrxErrorInvalidCall)
                StressFail(1, "Startup in a camera-list observer answered %d", code);
            break;
        }
        }
        Check("a camera-list observer", "still ran");
    }

private:
    static void AwaitShutdown()
    {
        for (int i = 0; i < 100; ++i) {
            unsigned int count = 0;
            if (Api().GetCameras(nullptr, count) == LrxErrorNotStarted)
                break;
            StressSleepMs(5);
        }
        StressSleepMs(20);
    }

    StressRandom m_Random;
};

std::string IdOf(const CameraPtr& camera)
{
    char id[128] = {0};
    unsigned int size = sizeof id;
    return camera && camera->GetID(id, size) == LrxErrorSuccess ? id : "";
}

// One camera of the list, opened for a while: features read and written, observed.
void UseCamera(StressRandom& random)
{
    std::vector<CameraPtr> cameras(4);
    unsigned int count = 4;
    if (Checked("GetCameras", [&] { return Api().GetCameras(cameras.data(), count); }) != LrxErrorSuccess ||
        count == 0)
        return;
    CameraPtr camera = cameras[StressRandomBelow(&random, count)];
    CameraPtr found;
    if (StressRandomBelow(&random, 2)) {
        const std::string id = IdOf(camera);
        Checked("GetCameraByID", [&] { return Api().GetCameraByID(id.c_str(), found); });
    }
    if (Checked("Open", [&] { return camera->Open(LrxAccessModeFull); }) != LrxErrorSuccess)
        return;
    ++g_Opens;
    FeaturePtr width;
    if (Checked("GetFeatureByName", [&] { return camera->GetFeatureByName("Width", width); }) ==
            LrxErrorSuccess &&
        width) {
        auto* observer = new ValueObserver(camera);
        IFeatureObserverPtr pointer(observer);
        const bool observed =
            Checked("RegisterObserver", [&] { return width->RegisterObserver(pointer); }) == LrxErrorSuccess;
        const int writes = static_cast<int>(StressRandomBelow(&random, 5));
        for (int i = 0; i < writes; ++i) {
            long long value = 0;
            Checked("GetValue", [&] { return width->GetValue(value); });
            Checked("SetValue", [&] {
                return width->SetValue(static_cast<long long>(64 + 8 * StressRandomBelow(&random, 8)));
            });
        }
        // Unregistered, or left to the close (which drops it, also while it runs).
        if (observed && StressRandomBelow(&random, 2) == 0 &&
            Checked("UnregisterObserver", [&] { return width->UnregisterObserver(pointer); }) == LrxErrorSuccess)
            observer->Seal("UnregisterObserver");
        StressSleepMs(StressRandomBelow(&random, 30));
        // A feature observer may have closed it: then the close answers LrxErrorDeviceNotOpen, and
        // that observer may still run.
        if (Checked("Close", [&] { return camera->Close(); }) == LrxErrorSuccess && observed)
            observer->Seal("Close");
        return;
    }
    StressSleepMs(StressRandomBelow(&random, 30));
    Checked("Close", [&] { return camera->Close(); });
}

// ---- Frames through libLorixC.so, under the API's start ----------------------------------------

const int kCaptureFrames = 3;

// One camera captured through the C library; its frame callbacks call the API.
struct CaptureSession
{
    LrxHandle camera = nullptr;
    unsigned epoch = 0;
    LrxFrame frame[kCaptureFrames] = {};
    Sealable sealed[kCaptureFrames];
    std::atomic<bool> noRequeue{false};
};

std::mutex g_CapturesMutex;  // protects: g_Live, g_KeptCaptures
std::vector<CaptureSession*> g_Live;
// Never released: a late callback (rule 4) reads its session, and is caught by the seal.
std::vector<CaptureSession*>* g_KeptCaptures = new std::vector<CaptureSession*>;

void OnCaptured(const LrxHandle camera, LrxFrame* frame)
{
    auto* session = static_cast<CaptureSession*>(frame->context[0]);
    Sealable& sealed = session->sealed[reinterpret_cast<uintptr_t>(frame->context[1])];
    sealed.Check("a frame callback", "started");
    const unsigned count = ++g_Frames;
    // The API from the frame-callback thread: a shutdown of the API that waits for this callback
    // must not hold what these calls take, nor make a start-up here wait for it.
    switch (count % 4) {
    case 0: {
        unsigned int cameras = 0;
        Checked("GetCameras in a frame callback", [&] { return Api().GetCameras(nullptr, cameras); });
        break;
    }
    case 1: {
        CameraPtr found;
        Checked("GetCameraByID in a frame callback", [&] { return Api().GetCameraByID("no such camera", found); });
        break;
    }
    case 2: {
        // Started already, or refused: libLorixC.so does not start on its callback thread, and a
        // shutdown of the API under way refuses it.
        const LrxErrorType code = Checked("Startup in a frame callback", [] { return Api().Startup(); });
        if (code != LrxErrorSuccess && code != LrxErrorInvalidCall)
            StressFail(1, "Startup in a frame callback answered %d", code);
        break;
    }
    default:
        break;
    }
    if (!session->noRequeue)
        LrxCaptureFrameQueue(camera, frame, OnCaptured);
    sealed.Check("a frame callback", "still ran");
}

void SealCapture(CaptureSession& session, const char* by)
{
    for (Sealable& sealed : session.sealed)
        sealed.Seal(by);
}

// The API's shutdown has returned: it shut libLorixC.so down, and no frame callback runs.
void SealCaptures()
{
    std::lock_guard<std::mutex> lock(g_CapturesMutex);
    for (CaptureSession* session : g_Live)
        SealCapture(*session, "Shutdown");
}

// A call with the session's handle, unless a shutdown of the API ended it.
template <class Call> LrxErrorType CaptureCall(const CaptureSession& session, const char* what, Call call)
{
    return g_Epoch.load() == session.epoch ? Checked(what, call) : LrxErrorNotStarted;
}

void CaptureOnce(StressRandom& random, const std::string& id)
{
    auto* session = new CaptureSession;
    session->epoch = g_Epoch.load();
    if (Checked("LrxCameraOpen", [&] { return LrxCameraOpen(id.c_str(), LrxAccessModeFull, &session->camera); }) !=
        LrxErrorSuccess) {
        delete session;
        StressSleepMs(5 + StressRandomBelow(&random, 20));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_CapturesMutex);
        g_Live.push_back(session);
    }
    ++g_Captures;
    int64_t payload = 0;
    bool started = CaptureCall(*session, "LrxFeatureIntGet",
                               [&] { return LrxFeatureIntGet(session->camera, "PayloadSize", &payload); }) ==
                       LrxErrorSuccess &&
                   payload > 0;
    for (int i = 0; started && i < kCaptureFrames; ++i) {
        LrxFrame& frame = session->frame[i];
        frame.bufferSize = static_cast<uint32_t>(payload);
        frame.context[0] = session;
        frame.context[1] = reinterpret_cast<void*>(static_cast<uintptr_t>(i));
        started = CaptureCall(*session, "LrxFrameAnnounce",
                              [&] { return LrxFrameAnnounce(session->camera, &frame, sizeof frame); }) ==
                  LrxErrorSuccess;
    }
    started = started && CaptureCall(*session, "LrxCaptureStart", [&] { return LrxCaptureStart(session->camera); }) ==
                             LrxErrorSuccess;
    if (started) {
        for (LrxFrame& frame : session->frame)
            CaptureCall(*session, "LrxCaptureFrameQueue",
                        [&] { return LrxCaptureFrameQueue(session->camera, &frame, OnCaptured); });
        CaptureCall(*session, "LrxFeatureCommandRun",
                    [&] { return LrxFeatureCommandRun(session->camera, "AcquisitionStart"); });
        StressSleepMs(20 + StressRandomBelow(&random, 300));
    }
    session->noRequeue = true;
    // Closed while it captures, or after the capture's end; else the API's shutdown closes it.
    if (StressRandomBelow(&random, 2) &&
        CaptureCall(*session, "LrxCaptureEnd", [&] { return LrxCaptureEnd(session->camera); }) == LrxErrorSuccess)
        SealCapture(*session, "LrxCaptureEnd");
    if (CaptureCall(*session, "LrxCameraClose", [&] { return LrxCameraClose(session->camera); }) == LrxErrorSuccess)
        SealCapture(*session, "LrxCameraClose");
    // Ended by the close or by a shutdown of the API (then no later than the next one).
    for (int i = 0; i < 1000 && g_Epoch.load() == session->epoch; ++i) {
        bool closed = true;
        for (const Sealable& sealed : session->sealed)
            closed = closed && sealed.IsSealed();
        if (closed)
            break;
        StressSleepMs(10);
    }
    std::lock_guard<std::mutex> lock(g_CapturesMutex);
    for (auto it = g_Live.begin(); it != g_Live.end(); ++it) {
        if (*it == session) {
            g_Live.erase(it);
            break;
        }
    }
    g_KeptCaptures->push_back(session);
}

// Captures from the cameras one after the other; a camera the API holds open refuses.
void Capture()
{
    StressRandom random;
    StressRandomInit(&random, 5000);
    while (StressRunning()) {
        LrxCameraInfo cameras[8];
        uint32_t found = 0;
        if (Checked("LrxCamerasList", [&] { return LrxCamerasList(cameras, 8, &found, sizeof(LrxCameraInfo)); }) !=
                LrxErrorSuccess ||
            found == 0) {
            StressSleepMs(20);
            continue;
        }
        const std::string id = cameras[StressRandomBelow(&random, found < 8 ? found : 8)].cameraId;
        CaptureOnce(random, id);
    }
}

// The producer's test control: which of its cameras it lists. Resolved anew each time, since a
// shutdown unloads the producer (the look-up holds it loaded meanwhile).
void SetPresence(uint32_t listed)
{
    const std::string path = g_Folder + "/" + StressProducer() + ".cti";
    void* producer = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!producer)
        return;
    using SetDevicePresence = void (*)(uint32_t listed, uint32_t busy);
    auto set = reinterpret_cast<SetDevicePresence>(dlsym(producer, "TestProducerSetDevicePresence"));
    if (set)
        set(listed, 0);
    dlclose(producer);
}

// Held for good: observers stay allocated after their shutdown so that a late call is caught.
std::vector<ICameraListObserverPtr>* g_Kept = new std::vector<ICameraListObserverPtr>;

void StartTwice()
{
    // Two threads start at once; both must hear success.
    std::atomic<int> ready{0};
    LrxErrorType answers[2] = {LrxErrorSuccess, LrxErrorSuccess};
    std::vector<std::thread> threads;
    for (LrxErrorType& answer : answers) {
        threads.emplace_back([&] {
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
            answer = Checked("Startup", [] { return Api().Startup(); });
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (LrxErrorType answer : answers) {
        if (answer != LrxErrorSuccess)
            StressFail(1, "Startup from one of two threads at once answered %d", answer);
    }
}

void Live()
{
    StressRandom random;
    StressRandomInit(&random, 1000);
    std::vector<ListObserver*> observers;
    uint64_t made = 0;
    while (StressRunning()) {
        ICameraListObserverPtr observer(new ListObserver(2000 + made++));
        g_Kept->push_back(observer);
        if (Api().RegisterCameraListObserver(observer) == LrxErrorSuccess)
            observers.push_back(static_cast<ListObserver*>(observer.get()));
        const int plugs = static_cast<int>(StressRandomBelow(&random, 6));
        for (int i = 0; i < plugs; ++i) {
            SetPresence(i % 2 ? ~0u : ~4u);
            StressSleepMs(50 + StressRandomBelow(&random, 200));
        }
        SetPresence(~0u);
        const LrxErrorType code =
            Bounded(3, StressShutdownBound(), "Shutdown", [] { return Api().Shutdown(); });
        if (code != LrxErrorSuccess)
            StressFail(1, "Shutdown answered %d", code);
        ++g_Shutdowns;
        SealCaptures();
        ++g_Epoch;
        // The shutdown dropped the observers: none is called again.
        for (ListObserver* dropped : observers)
            dropped->Seal("Shutdown");
        observers.clear();
        StressSleepMs(StressRandomBelow(&random, 50));
        StartTwice();
    }
}

void Work(uint64_t stream)
{
    StressRandom random;
    StressRandomInit(&random, stream);
    while (StressRunning()) {
        if (StressRandomBelow(&random, 3) == 0) {
            unsigned int count = 0;
            Checked("GetCameras", [&] { return Api().GetCameras(nullptr, count); });
        } else {
            UseCamera(random);
        }
    }
}

void CallForEver()
{
    StressRandom random;
    StressRandomInit(&random, 3000);
    for (;;)
        UseCamera(random);
}

} // namespace

int main(int argc, char** argv)
{
    StressBegin("ClassApiStress", argc, argv);
    const std::string producer = std::string(TEST_PRODUCER_DIR) + "/" + StressProducer() + ".cti";
    const char* files[] = {producer.c_str(), TEST_PRODUCER_DIR "/TestCamera.xml", nullptr};
    const char* folder = StressProducerFolder(files, 0);
    if (!folder)
        StressFail(1, "no folder with the test producer");
    g_Folder = folder;
    setenv("GENICAM_GENTL64_PATH", folder, 1);
    const LrxErrorType started = Api().Startup();
    if (started != LrxErrorSuccess)
        StressFail(1, "Startup answered %d", started);

    std::vector<std::thread> threads;
    for (int i = 0; i < kWorkers; ++i)
        threads.emplace_back(Work, static_cast<uint64_t>(i + 1));
    threads.emplace_back(Live);
    if (!StressSkipped("capture"))
        threads.emplace_back(Capture);
    for (std::thread& thread : threads)
        thread.join();
    std::printf("ClassApiStress: %u opens, %u shutdowns, %u camera-list and %u feature observer calls, %u captures "
                "through libLorixC.so with %u frames\n",
                g_Opens.load(), g_Shutdowns.load(), g_ListCalls.load(), g_FeatureCalls.load(), g_Captures.load(),
                g_Frames.load());

    if (StressSkipped("exit-call")) {
        Bounded(3, StressShutdownBound(), "Shutdown", [] { return Api().Shutdown(); });
        std::printf("ClassApiStress: seed %llu: every check held\n",
                    static_cast<unsigned long long>(StressSeed()));
        StressPassed();
        return 0;
    }
    // The API's exit-time shutdown ends what runs, with an observer that shuts down on its thread
    // and a thread that still calls; the exit must end, bounded.
    std::atexit(StressWatchExit);
    ICameraListObserverPtr observer(new ListObserver(4000));
    g_Kept->push_back(observer);
    Api().RegisterCameraListObserver(observer);
    SetPresence(~4u);
    std::thread(CallForEver).detach();
    StressSleepMs(100);
    std::printf("ClassApiStress: seed %llu: every check held; returning from main while a thread calls\n",
                static_cast<unsigned long long>(StressSeed()));
    std::fflush(stdout);
    StressPassed();
    return 0;
}
