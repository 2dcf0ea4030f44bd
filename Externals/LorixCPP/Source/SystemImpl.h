// The state behind LorixSystem: the backend, the listed cameras (one object per
// ID), the camera-list observers, the notification thread and the thread that
// watches the camera list. Thread-safe.
#pragma once

#include "LorixCPP/Backend.h"
#include "LorixCPP/LorixSystem.h"
#include "Notifier.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace KPX {
namespace LrxAPI {

class SystemImpl
{
public:
    SystemImpl();
    static SystemImpl& Instance();

    // While started: LrxErrorSuccess for the same backend, or for any with anyBackend (the
    // default start-up, whose backend each caller makes anew), else LrxErrorInvalidCall.
    LrxErrorType Startup(const std::shared_ptr<SystemBackend>& backend, bool anyBackend = false);
    LrxErrorType Shutdown();
    // The process's exit: the API ends without waiting for anything that may wait for the exiting
    // thread (an observer, a listing inside the C library, a start-up or shutdown elsewhere). Its
    // threads are told to end and left; the cameras and the backend are left to their own end at
    // the exit (libLorixC.so's exit-time stop, which runs next). Every later Startup and Shutdown
    // answers at once.
    void EndAtExit();
    bool IsStarted() const;
    Notifier& GetNotifier() { return m_Notifier; }

    // Lists the cameras again, tells the observers what changed and gives the
    // current cameras in the backend's order.
    LrxErrorType Refresh(std::vector<CameraPtr>* cameras);
    LrxErrorType Find(const std::string& id, CameraPtr& camera);

    LrxErrorType AddObserver(const ICameraListObserverPtr& observer);
    LrxErrorType RemoveObserver(const ICameraListObserverPtr& observer);

private:
    // A start-up or a shutdown under way, one at a time.
    enum class LifeStep { None, Starting, Stopping };

    // Claims the start-up or shutdown for this thread (lock holds m_Mutex): LrxErrorSuccess once no
    // start-up runs elsewhere (it waits for no callback), LrxErrorInvalidCall at once while a
    // shutdown runs elsewhere: that one may be waiting in libLorixC.so for the callback this
    // thread runs, and the API cannot tell a thread of libLorixC.so's.
    LrxErrorType BeginLifeStep(std::unique_lock<std::mutex>& lock, LifeStep step);
    // With m_Mutex held.
    void EndLifeStep();
    class LifeStepScope;
    // In a forked child, on its one thread.
    static void MarkInheritedAtFork();
    void Watch();
    void Kick();

    mutable std::mutex m_Mutex;  // protects: m_Backend, m_bStarted, m_Cameras, m_Observers, m_bKicked, m_bStopping, m_LifeStep, m_bExitHandled
    std::condition_variable m_Wake;
    // Never claimed on the notification thread (start-up and shutdown refuse there), so a shutdown
    // may wait for that thread.
    LifeStep m_LifeStep = LifeStep::None;
    std::condition_variable m_LifeStepEnded;
    // Serialises the backend's start-up and listings, and a shutdown's taking of the state; never
    // held while the backend waits for the C library's callbacks.
    std::mutex m_BackendMutex;
    std::shared_ptr<SystemBackend> m_Backend;
    bool m_bStarted = false;
    bool m_bKicked = false;
    bool m_bStopping = false;
    bool m_bEnded = false; // by the process's exit, for good
    bool m_bExitHandled = false; // the exit handler is registered (once, by the first start-up)
    std::vector<std::pair<std::string, CameraPtr>> m_Cameras;
    std::vector<ICameraListObserverPtr> m_Observers;
    Notifier m_Notifier;
    std::thread m_Watcher;
};

} // namespace LrxAPI
} // namespace KPX
