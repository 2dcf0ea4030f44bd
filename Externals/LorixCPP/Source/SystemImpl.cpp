#include "SystemImpl.h"

#include "CameraImpl.h"
#include "ExitRegistration.h"
#include "ForkedChild.h"
#include "Guarded.h"

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>

namespace KPX {
namespace LrxAPI {

namespace {

std::atomic<bool> g_InheritedByChild{false};
// The system object, for the fork handler: LorixSystem::GetInstance may still be making it on a
// thread the child does not have, and the child would wait for that for ever.
std::atomic<SystemImpl*> g_System{nullptr};

void ShutdownAtExit()
{
    // A forked child has none of the API's threads: nothing to stop, nothing to wait for.
    if (InheritedByForkedChild())
        return;
    // An observer that calls exit never returns: from here on nothing waits for it (a close of
    // its camera, its unregistration, a shutdown on another thread).
    SystemImpl::Instance().GetNotifier().LeaveJobOnThisThread();
    SystemImpl::Instance().EndAtExit();
}

// The API's threads, the observers' calls and libLorixC.so's callbacks into the API run in this
// library's code, and its exit handler and system object last as long as the process: from its
// first start-up the library stays loaded for good, or a plug-in's dlclose would unmap it under
// them. Linked into the program itself, it has nothing to keep. Called by a claimed start-up.
bool KeepApiLoaded()
{
    static bool kept = false;
    if (kept)
        return true;
    Dl_info info;
    link_map* module = nullptr;
    if (dladdr1(reinterpret_cast<const void*>(&ShutdownAtExit), &info, reinterpret_cast<void**>(&module),
                RTLD_DL_LINKMAP) == 0 ||
        module == nullptr || module->l_name == nullptr)
        return false;
    if (module->l_name[0] != '\0') {
        // Marks the module never to be unloaded; the reference taken for that goes at once.
        void* self = dlopen(module->l_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
        if (self == nullptr)
            return false;
        dlclose(self);
    }
    kept = true;
    return true;
}

} // namespace

// Ends the claimed step however the start-up or shutdown leaves.
class SystemImpl::LifeStepScope
{
public:
    explicit LifeStepScope(SystemImpl& system) : m_System(system) {}
    ~LifeStepScope()
    {
        std::lock_guard<std::mutex> lock(m_System.m_Mutex);
        m_System.EndLifeStep();
    }
    LifeStepScope(const LifeStepScope&) = delete;
    LifeStepScope& operator=(const LifeStepScope&) = delete;

private:
    SystemImpl& m_System;
};

LrxErrorType SystemImpl::BeginLifeStep(std::unique_lock<std::mutex>& lock, LifeStep step)
{
    m_LifeStepEnded.wait(lock, [&] { return m_LifeStep != LifeStep::Starting; });
    if (m_LifeStep == LifeStep::Stopping)
        return LrxErrorInvalidCall;
    m_LifeStep = step;
    return LrxErrorSuccess;
}

void SystemImpl::EndLifeStep()
{
    m_LifeStep = LifeStep::None;
    m_LifeStepEnded.notify_all();
}

bool InheritedByForkedChild()
{
    return g_InheritedByChild.load(std::memory_order_relaxed);
}

SystemImpl::SystemImpl()
{
    // One system object per load of the library; the handler goes with the library's unload.
    g_System = this;
    pthread_atfork(nullptr, nullptr, MarkInheritedAtFork);
}

void SystemImpl::MarkInheritedAtFork()
{
    SystemImpl* system = g_System.load();
    if (system == nullptr)
        return;
    // A mutex held here was held by a thread the child does not have: the state is not known.
    if (!system->m_Mutex.try_lock()) {
        g_InheritedByChild = true;
        return;
    }
    if (system->m_bStarted || system->m_LifeStep != LifeStep::None)
        g_InheritedByChild = true;
    system->m_Mutex.unlock();
}

SystemImpl& SystemImpl::Instance()
{
    return LorixSystem::GetInstance().Impl();
}

LrxErrorType SystemImpl::Startup(const std::shared_ptr<SystemBackend>& backend, bool anyBackend)
{
    if (!backend)
        return LrxErrorInvalidParameter;
    if (m_Notifier.OnThread())
        return LrxErrorInvalidCall;
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (m_bEnded)
            return LrxErrorNotStarted;
        const LrxErrorType claimed = BeginLifeStep(lock, LifeStep::Starting);
        if (claimed != LrxErrorSuccess)
            return claimed;
        if (m_bStarted) {
            EndLifeStep();
            return anyBackend || m_Backend == backend ? LrxErrorSuccess : LrxErrorInvalidCall;
        }
    }
    LifeStepScope scope(*this);
    if (!KeepApiLoaded())
        return LrxErrorResources;
    std::lock_guard<std::mutex> backendLock(m_BackendMutex);
    const LrxErrorType code = backend->Startup([this] { Kick(); });
    if (code != LrxErrorSuccess)
        return code;
    m_Notifier.Start();
    // The cameras present at start-up are the baseline: no one hears of them.
    std::vector<CameraDescription> listed;
    if (backend->ListCameras(listed) != LrxErrorSuccess)
        listed.clear();
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The process's exit began meanwhile: no thread of the API starts now.
    if (m_bEnded)
        return LrxErrorNotStarted;
    m_Backend = backend;
    m_bStarted = true;
    m_bStopping = false;
    m_bKicked = false;
    for (const CameraDescription& description : listed) {
        std::shared_ptr<CameraBackend> camera;
        if (backend->CreateCamera(description, camera) == LrxErrorSuccess && camera)
            m_Cameras.emplace_back(description.id, CameraPtr(new Camera(new CameraImpl(description, camera, m_Notifier))));
    }
    m_Watcher = std::thread(&SystemImpl::Watch, this);
    // Once: the C library keeps every registration until the process's exit, so one per start-up
    // would grow without end in an application that starts and shuts down over and over. The
    // first start-up registers it after the backend's, so that it runs before the exit handlers
    // that start-up left (libLorixC.so's stop, the producers' finalisers); after a later start-up
    // libLorixC.so's stop runs first, which waits for nothing of the API (its threads and
    // observers then find the library ended), and the API ends its own after it. A fork meanwhile
    // waits for the registration.
    if (!m_bExitHandled)
        m_bExitHandled = RegisterExitHandler(ShutdownAtExit);
    return LrxErrorSuccess;
}

LrxErrorType SystemImpl::Shutdown()
{
    if (m_Notifier.OnThread())
        return LrxErrorInvalidCall;
    std::thread watcher;
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (m_bEnded)
            return LrxErrorSuccess;
        const LrxErrorType claimed = BeginLifeStep(lock, LifeStep::Stopping);
        if (claimed != LrxErrorSuccess)
            return claimed;
        if (!m_bStarted) {
            EndLifeStep();
            return LrxErrorSuccess;
        }
        m_bStarted = false;
        m_bStopping = true;
        watcher.swap(m_Watcher);
    }
    // Claimed to the end: a Startup or Shutdown that a callback of libLorixC.so calls while this
    // thread waits for that callback is refused instead of waiting.
    LifeStepScope scope(*this);
    m_Wake.notify_all();
    if (watcher.joinable())
        watcher.join();
    // Before the backend's lock: an observer still running may list the cameras, which takes
    // that lock (and answers LrxErrorNotStarted now).
    m_Notifier.Stop();

    std::vector<std::pair<std::string, CameraPtr>> cameras;
    std::vector<ICameraListObserverPtr> observers;
    std::shared_ptr<SystemBackend> backend;
    {
        // A listing under way ends first; any later one finds the API stopped.
        std::lock_guard<std::mutex> backendLock(m_BackendMutex);
        std::lock_guard<std::mutex> lock(m_Mutex);
        cameras.swap(m_Cameras);
        observers.swap(m_Observers);
        backend.swap(m_Backend);
    }
    // Without the backend's lock: the cameras' close and the backend's stop wait for the C
    // library's callbacks, and a frame callback of the application may list the cameras (which
    // takes that lock, to answer LrxErrorNotStarted). The claimed shutdown keeps a start-up out.
    for (auto& entry : cameras)
        entry.second->Impl().Close();
    cameras.clear();
    observers.clear();
    backend->Shutdown();
    return LrxErrorSuccess;
}

void SystemImpl::EndAtExit()
{
    std::thread watcher;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bEnded = true;
        m_bStarted = false;
        m_bStopping = true;
        watcher.swap(m_Watcher);
    }
    m_Wake.notify_all();
    // The watcher may be in a listing that waits in the C library (for a stop elsewhere that
    // waits for a callback): it ends when it comes back, on the system object, which stays.
    if (watcher.joinable())
        watcher.detach();
    m_Notifier.EndAtExit();
}

bool SystemImpl::IsStarted() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_bStarted;
}

LrxErrorType SystemImpl::Refresh(std::vector<CameraPtr>* cameras)
{
    std::lock_guard<std::mutex> backendLock(m_BackendMutex);
    std::shared_ptr<SystemBackend> backend;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_bStarted)
            return LrxErrorNotStarted;
        backend = m_Backend;
    }
    std::vector<CameraDescription> listed;
    const LrxErrorType code = backend->ListCameras(listed);
    if (code != LrxErrorSuccess)
        return code;

    std::vector<CameraPtr> arrived;
    std::vector<CameraPtr> gone;
    std::vector<ICameraListObserverPtr> observers;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::vector<std::pair<std::string, CameraPtr>> current;
        for (const CameraDescription& description : listed) {
            bool known = false;
            for (auto& entry : m_Cameras) {
                if (entry.first == description.id && entry.second) {
                    current.emplace_back(entry.first, entry.second);
                    entry.second.reset();
                    known = true;
                    break;
                }
            }
            if (known)
                continue;
            bool listedTwice = false;
            for (const auto& entry : current)
                listedTwice = listedTwice || entry.first == description.id;
            std::shared_ptr<CameraBackend> camera;
            if (listedTwice || backend->CreateCamera(description, camera) != LrxErrorSuccess || !camera)
                continue;
            CameraPtr made(new Camera(new CameraImpl(description, camera, m_Notifier)));
            current.emplace_back(description.id, made);
            arrived.push_back(made);
        }
        for (auto& entry : m_Cameras) {
            if (entry.second)
                gone.push_back(entry.second);
        }
        m_Cameras.swap(current);
        observers = m_Observers;
        if (cameras) {
            cameras->clear();
            for (const auto& entry : m_Cameras)
                cameras->push_back(entry.second);
        }
    }
    for (const ICameraListObserverPtr& observer : observers) {
        for (const CameraPtr& camera : gone)
            m_Notifier.Post(observer.get(), camera.get(),
                            [observer, camera] { observer->CameraListChanged(camera, UpdateTriggerPluggedOut); });
        for (const CameraPtr& camera : arrived)
            m_Notifier.Post(observer.get(), camera.get(),
                            [observer, camera] { observer->CameraListChanged(camera, UpdateTriggerPluggedIn); });
    }
    return LrxErrorSuccess;
}

LrxErrorType SystemImpl::Find(const std::string& id, CameraPtr& camera)
{
    for (int pass = 0; pass < 2; ++pass) {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (!m_bStarted)
                return LrxErrorNotStarted;
            for (const auto& entry : m_Cameras) {
                if (entry.first == id) {
                    camera = entry.second;
                    return LrxErrorSuccess;
                }
            }
        }
        // Not among the known cameras: list once more, it may just have come.
        if (pass == 0) {
            const LrxErrorType code = Refresh(nullptr);
            if (code != LrxErrorSuccess)
                return code;
        }
    }
    return LrxErrorNotFound;
}

LrxErrorType SystemImpl::AddObserver(const ICameraListObserverPtr& observer)
{
    if (!observer)
        return LrxErrorInvalidParameter;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const ICameraListObserverPtr& known : m_Observers) {
            if (known == observer)
                return LrxErrorInvalidCall;
        }
        m_Observers.push_back(observer);
    }
    m_Wake.notify_all();
    return LrxErrorSuccess;
}

LrxErrorType SystemImpl::RemoveObserver(const ICameraListObserverPtr& observer)
{
    if (!observer)
        return LrxErrorInvalidParameter;
    ICameraListObserverPtr removed;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (auto it = m_Observers.begin(); it != m_Observers.end(); ++it) {
            if (*it == observer) {
                removed = *it;
                m_Observers.erase(it);
                break;
            }
        }
    }
    if (!removed)
        return LrxErrorNotFound;
    // After the process's exit ended the API, an observer that runs is not waited for.
    return m_Notifier.Cancel(observer.get(), nullptr) ? LrxErrorSuccess : LrxErrorNotStarted;
}

void SystemImpl::Kick()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bKicked = true;
    }
    m_Wake.notify_all();
}

void SystemImpl::Watch()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    const std::chrono::milliseconds period(m_Backend ? m_Backend->ListPollPeriod() : 1000);
    while (!m_bStopping) {
        m_Wake.wait_for(lock, period, [&] { return m_bStopping || m_bKicked; });
        if (m_bStopping)
            break;
        const bool due = m_bKicked || !m_Observers.empty();
        m_bKicked = false;
        if (!due)
            continue;
        lock.unlock();
        Guarded([&] { return Refresh(nullptr); });
        lock.lock();
    }
}

} // namespace LrxAPI
} // namespace KPX
