#include "LibraryGlobals.h"

#include "Actor.h"
#include "Global.h"
#include "llk/ProducerGate.h"
#include "Proxy.h"
#include "llk/AutoreleasePool.h"
#include "llk/Junction.h"
#include "llk/LibraryConfiguration.h"
#include "llk/LogFile.h"
#include "llk/Mutex.h"
#include "llk/Result.h"
#include "llk/ObjectList.h"
#include "llk/ObjectMap.h"
#include "llk/Runtime.h"
#include "llk/String.h"
#include "llk/Thread.h"

namespace lrx {

namespace {

constexpr uint32_t kCameraReserve = 16;
constexpr uint32_t kKeptFrameThreadReserve = 4;
constexpr uint32_t kProducerReserve = 4;
constexpr uint32_t kLockLookMs = 10;

tLibraryGlobals gGlobals;
llk::tStaticRecord gStaticRecord;

// keepUnheld: what an export reads before it knows whether the library runs (the gate, the
// trace log) stays for as long as the code is mapped.
void ReleaseAll(tLibraryGlobals& g, bool keepUnheld = false)
{
    llk::ReleaseField(g.supervisor);
    if (!keepUnheld) {
        llk::ReleaseField(g.apiMutex);
        llk::ReleaseField(g.calls);
        llk::ReleaseField(g.trace);
    }
    llk::ReleaseField(g.global);
    llk::ReleaseField(g.cameraMutex);
    llk::ReleaseField(g.cameras);
    llk::ReleaseField(g.keptFrameThreads);
    llk::ReleaseField(g.producers);
}

// The trace log of the configuration, or null.
llk::cLogFile* OpenTrace(llk::cXMLBundle* configuration)
{
    llk::tLibraryConfiguration values;
    llk::ReadLibraryConfiguration(configuration, &values);
    if (values.logFileName)
        return llk::cLogFile::New(values.logFileName->Text(), values.appendLog);
    if (values.hasLog && values.logEnable && values.logFile)
        return llk::cLogFile::New(values.logFile->Text(), values.logAppend);
    return nullptr;
}

void Load(void* moduleAddress)
{
    OnLibraryLoad(moduleAddress);
}

// In the forked child, on its one thread: a mutex held there was held by a thread the child does
// not have, and the library's state is then not known.
bool InUseAtFork()
{
    tLibraryGlobals& g = gGlobals;
    if (!g.loaded || g.apiMutex == nullptr)
        return false;
    if (g.apiMutex->TryLock(0) != llk::kOK)
        return true;
    const bool inUse = g.started || g.shuttingDown;
    g.apiMutex->Unlock();
    return inUse;
}

void Unload(void*)
{
    OnLibraryUnload();
}

} // namespace

tLibraryGlobals& LibraryGlobals()
{
    return gGlobals;
}

bool LockApiMutex(bool mayWaitForStop)
{
    tLibraryGlobals& g = gGlobals;
    if (mayWaitForStop)
        return g.apiMutex->Lock() == llk::kOK;
    while (g.apiMutex->TryLock(kLockLookMs) != llk::kOK) {
        if (g.shuttingDown.load())
            return false;
    }
    return true;
}

void RegisterLibraryCallbacks(const void* moduleAddress)
{
    llk::StaticInit(&gStaticRecord, Load, Unload, const_cast<void*>(moduleAddress));
}

void OnLibraryLoad(const void* moduleAddress)
{
    tLibraryGlobals& g = gGlobals;
    if (g.loaded)
        return;
    llk::cAutoreleasePool pool;
    // The gate outlives an unload (below): a load after it takes it again.
    if (!g.apiMutex)
        g.apiMutex = llk::Retained(llk::cMutex::New());
    if (!g.calls)
        g.calls = llk::Retained(llk::cJunction::New());
    g.global = llk::Retained(cGlobal::New(moduleAddress));
    g.cameraMutex = llk::Retained(llk::cMutex::New());
    g.cameras = llk::Retained(llk::cObjectMap::New(kCameraReserve, llk::eMapMode::Key, 0.0f));
    g.producers = llk::Retained(llk::cObjectMap::New(kProducerReserve, llk::eMapMode::Key, 0.5f));
    g.keptFrameThreads = llk::Retained(llk::cObjectList::New(kKeptFrameThreadReserve, true));
    if (!g.apiMutex || !g.calls || !g.global || !g.cameraMutex || !g.cameras || !g.producers ||
        !g.keptFrameThreads) {
        g.loadFailure = llk::kNoMemory;
        ReleaseAll(g, true);
        return;
    }
    // A trace log kept, closed, by an earlier unload of this mapping gives way to the one of this
    // load: no export runs before the load is done.
    llk::ReleaseField(g.trace);
    if (llk::cXMLBundle* configuration = g.global->Bundle(); configuration != nullptr)
        g.trace = llk::Retained(OpenTrace(configuration));
    llk::OpenProducers();
    llk::WatchForkedChildren(InUseAtFork);
    llk::cMutexGuard guard(g.apiMutex);
    g.loadFailure = 0;
    g.loaded = true;
    g.shuttingDown = false;
}

void KeepFrameThreadForStop(llk::pThread* thread)
{
    tLibraryGlobals& g = gGlobals;
    if (thread == nullptr || g.cameraMutex == nullptr)
        return;
    llk::cMutexGuard guard(g.cameraMutex);
    // Without memory the thread still ends after its callback, unjoined.
    if (g.keptFrameThreads != nullptr)
        g.keptFrameThreads->Add(thread);
}

void JoinKeptFrameThreads()
{
    tLibraryGlobals& g = gGlobals;
    if (g.cameraMutex == nullptr)
        return;
    for (;;) {
        llk::pThread* thread = nullptr;
        {
            llk::cMutexGuard guard(g.cameraMutex);
            if (g.keptFrameThreads == nullptr || g.keptFrameThreads->Count() == 0)
                return;
            thread = llk::Retained(static_cast<llk::pThread*>(g.keptFrameThreads->First()));
            g.keptFrameThreads->RemoveFirst();
        }
        // Its camera is gone and no callback starts there any more: the thread ends once the one
        // running has returned. No library code runs on it after the join.
        thread->Stop(0);
        thread->Release();
    }
}

namespace {

// With `atExit` the camera mutex is only tried: a call in progress that the exit-time stop did not
// wait for may hold it for good, and the threads then end with the process.
void JoinEnded(tLibraryGlobals& g, bool atExit)
{
    if (g.cameraMutex == nullptr)
        return;
    llk::cAutoreleasePool pool;
    llk::cObjectList* ended = llk::cObjectList::New(kKeptFrameThreadReserve, true);
    if (ended == nullptr)
        return;
    if (atExit) {
        if (g.cameraMutex->TryLock(0) != llk::kOK)
            return;
    } else {
        g.cameraMutex->Lock();
    }
    if (g.keptFrameThreads != nullptr)
        g.keptFrameThreads->RemoveIf(
            [](llk::pObject* object, void* context) {
                auto* thread = static_cast<llk::pThread*>(object);
                return thread->HasEnded() && static_cast<llk::cObjectList*>(context)->Add(thread) == 0;
            },
            ended);
    g.cameraMutex->Unlock();
    // Their callbacks have returned and their bodies with them: each join waits only for the
    // thread's exit.
    for (uint32_t i = 0; i < ended->Count(); ++i)
        static_cast<llk::pThread*>(ended->ObjectAt(i))->Join(0);
}

} // namespace

void JoinEndedFrameThreads()
{
    if (!OnCallbackThread())
        JoinEnded(gGlobals, false);
}

void OnLibraryUnload()
{
    tLibraryGlobals& g = gGlobals;
    // A forked child has none of the threads, and may not have the locks: it leaves all as it is.
    if (!g.loaded || llk::InheritedByForkedChild())
        return;
    // Ended at the process's exit: a callback, a call or a stop that the exit-time stop did not
    // wait for may still reach anything here, and a stop elsewhere may hold the API mutex for good.
    // Only the kept frame-callback threads that have ended are joined, on any thread: they wait
    // for nothing.
    if (g.exiting.load()) {
        JoinEnded(g, true);
        return;
    }
    llk::cAutoreleasePool pool;
    // The gate and the trace log stay: at a process's exit another thread of the application may
    // still come into an export, which reads them without a hold to find the library stopped. A
    // start-up coming in now finds it unloaded.
    llk::cMutexGuard guard(g.apiMutex);
    // Still started: the exit-time stop did not run, or a start-up on another thread ended while
    // this waited for the mutex (its exit-time stop runs after this). The modules' threads still
    // run, and the producers they call may be finalised already: nothing is released.
    if (g.started)
        return;
    g.loaded = false;
    ReleaseAll(g, true);
    // Its file is closed all the same: a process that loads and unloads the library again and
    // again (a plug-in host) would otherwise keep one descriptor per load.
    if (g.trace)
        g.trace->Close();
}

} // namespace lrx
