#include "ApiState.h"

#include "Aggregate.h"
#include "AnnouncedFrameList.h"
#include "CallbackMarker.h"
#include "ExitingThread.h"
#include "CameraInfoList.h"
#include "CameraLookup.h"
#include "ChunkAccessHandleRegistry.h"
#include "FrameRegistry.h"
#include "KeptFrameThreads.h"
#include "Registrant.h"
#include "StringPool.h"
#include "Global.h"
#include "OpenCameraTable.h"
#include "LrxC.h"
#include "llk/ObjectList.h"
#include "llk/AutoreleasePool.h"
#include "llk/Junction.h"
#include "llk/LogFile.h"
#include "llk/Mutex.h"
#include "llk/Result.h"
#include "llk/Runtime.h"

namespace lrx {

tApiState& ApiState()
{
    // Never destroyed: a thread that the exit-time stop does not wait for may still call in.
    static tApiState* state = new tApiState;
    return *state;
}

namespace {

// In the forked child, on its one thread: a mutex held there was held by a thread the child does
// not have, and the library's state is then not known. The trace's lock is taken outside the API
// mutex (the trace lines of a start-up and a shutdown), and the child's exit takes it to close the
// file.
bool InUseAtFork()
{
    tApiState& s = ApiState();
    if (!s.initialised || !s.apiMutex)
        return false;
    if (!s.traceMutex.try_lock())
        return true;
    s.traceMutex.unlock();
    if (s.apiMutex->TryLock(0) != llk::kOK)
        return true;
    const bool inUse = s.started || s.shuttingDown;
    s.apiMutex->Unlock();
    return inUse;
}

} // namespace

void SetUpApiState()
{
    tApiState& s = ApiState();
    // What a shutdown reaches is made now, and never destroyed.
    Cameras();
    OpenCameras();
    FrameRegistry::Instance();
    AnnouncedFrameList::Instance();
    KeptFrameThreads::Instance();
    ChunkAccessHandles();
    CameraRefreshMutex();
    // And what a start-up reaches: the exit may come while one runs on another thread.
    StringPool::Intern(std::string());
    llk::cAutoreleasePool pool;
    // What a tear-down kept (below) serves again.
    if (!s.apiMutex)
        s.apiMutex = llk::Retained(llk::cMutex::New());
    if (!s.gate)
        s.gate = llk::Retained(llk::cJunction::New());
    s.started = false;
    s.ended = false;
    s.shuttingDown = false;
    ReplaceTraceLog(nullptr);
    if (!s.apiMutex || !s.gate) {
        s.loadError = 2;
        return;
    }
    s.loadError = 0;
    s.initialised = true;
    llk::WatchForkedChildren(InUseAtFork);
}

void TearDownApiState()
{
    tApiState& s = ApiState();
    // A forked child has none of the threads, and may not have the locks: it leaves all as it is.
    if (!s.initialised || llk::InheritedByForkedChild())
        return;
    {
        llk::cMutexGuard guard(s.apiMutex);
        // Still started: the exit-time shutdown could not run (exit on a callback thread), or a
        // start-up on another thread ended while this waited for the mutex (its exit-time
        // shutdown runs after this). The modules' threads still run, and the producers they call
        // may be finalised already: nothing is released.
        if (s.started)
            return;
        s.ended = true;
        s.shuttingDown = true;
    }
    // After the exit-time stop, what it did not wait for (a callback, a call that waits for one, a
    // shutdown elsewhere) may still reach anything here: nothing is released, no thread joined;
    // the kept frame threads end with the process.
    if (ExitBegun())
        KeptFrameThreads::Instance().DetachAll();
    else {
        // The unmapping follows: no frame-callback thread may still be on its way out. At an exit
        // on a callback thread the process ends them instead.
        if (!OnCallbackThread())
            KeptFrameThreads::Instance().JoinAll();
        llk::cAutoreleasePool pool;
        llk::ReleaseField(s.supervisorProxy);
        llk::ReleaseField(s.supervisorAggregate);
        llk::ReleaseField(s.context);
    }
    // The API mutex, the gate and the trace log stay: another thread of the application may come
    // into an export at a process's exit, which reads them without a hold to be refused. The trace
    // file is closed: a process that loads and unloads the library again and again (a plug-in
    // host) would otherwise keep one descriptor per load.
    {
        std::lock_guard<std::mutex> guard(s.traceMutex);
        if (s.traceLog)
            s.traceLog->Close();
    }
}

llk::cLogFile* HeldTraceLog()
{
    // A forked child writes no trace: the lock may be held by a thread it does not have.
    if (llk::InheritedByForkedChild())
        return nullptr;
    tApiState& s = ApiState();
    std::lock_guard<std::mutex> guard(s.traceMutex);
    return llk::Retained(s.traceLog);
}

void ReplaceTraceLog(llk::cLogFile* log)
{
    tApiState& s = ApiState();
    llk::cLogFile* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.traceMutex);
        old = s.traceLog;
        s.traceLog = llk::Retained(log);
    }
    if (old)
        old->Release();
}

int32_t EnterApiCall()
{
    tApiState& s = ApiState();
    if (llk::InheritedByForkedChild())
        return LrxErrorInvalidCall;
    if (s.loadError != 0)
        return static_cast<int32_t>(s.loadError);
    if (!s.initialised)
        return LrxErrorNotStarted;
    if (s.shuttingDown)
        return LrxErrorInvalidCall;
    llk::cMutexGuard guard(s.apiMutex);
    if (s.shuttingDown)
        return LrxErrorInvalidCall;
    if (!s.started || s.gate->Enter(0) != 0)
        return LrxErrorNotStarted;
    return 0;
}

void LeaveApiCall()
{
    ApiState().gate->Leave();
}

} // namespace lrx
