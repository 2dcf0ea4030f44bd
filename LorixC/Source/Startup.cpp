#include "Startup.h"

#include "Actor.h"
#include "Aggregate.h"
#include "CallFrame.h"
#include "CameraProxy.h"
#include "GenTLRecord.h"
#include "Global.h"
#include "Helper.h"
#include "Listener.h"
#include "LibraryGlobals.h"
#include "Modules.h"
#include "llk/ProducerGate.h"
#include "ProducerSearch.h"
#include "StreamBuffer.h"
#include "llk/ActiveOffloader.h"
#include "llk/AutoreleasePool.h"
#include "llk/Data.h"
#include "llk/Junction.h"
#include "llk/Mutex.h"
#include "llk/ObjectList.h"
#include "llk/ObjectMap.h"
#include "llk/ModuleHold.h"
#include "llk/Runtime.h"
#include "llk/String.h"
#include "llk/Thread.h"

#include <cstdlib>
#include <cstring>

namespace lrx {

namespace {

constexpr uint32_t kReadyPollMs = 50;
constexpr uint32_t kListReserve = 16;
constexpr uint32_t kStopPollMs = 10;

// The supervisor's scheduler; guarded by the API mutex like the supervisor proxy.
cAggregate* gSupervisorAggregate = nullptr;

cGenTL* EntryAt(llk::cObjectMap* producers, uint32_t index)
{
    return static_cast<cGenTL*>(producers->ObjectAt(index));
}

bool LoadTransportLayers(tLibraryGlobals& g)
{
    bool any = false;
    for (uint32_t i = 0; i < g.producers->Count(); ++i) {
        cGenTL* entry = EntryAt(g.producers, i);
        cAggregate* aggregate = cAggregate::New(entry->Path()->Text(), g.global);
        entry->SetAggregate(aggregate);
        any = any || aggregate != nullptr;
    }
    return any;
}

void CreateSystemProxies(tLibraryGlobals& g)
{
    for (uint32_t i = 0; i < g.producers->Count(); ++i) {
        cGenTL* entry = EntryAt(g.producers, i);
        if (entry->Aggregate() == nullptr)
            continue;
        cSystemProxy* proxy = cSystemProxy::New(g.global, entry->Aggregate());
        uint64_t handle = 0;
        if (proxy != nullptr && g.global->AddProxy(proxy, &handle) == 0)
            entry->SetSystemProxy(proxy);
    }
}

// Bounded: a system that never reports its interfaces does not hold start-up for ever.
void WaitForSystemsReady(tLibraryGlobals& g)
{
    const double deadline = llk::Seconds() + kSystemsReadyLimitMs / 1000.0;
    for (uint32_t i = 0; i < g.producers->Count(); ++i) {
        auto* proxy = static_cast<cSystemProxy*>(EntryAt(g.producers, i)->SystemProxy());
        if (proxy == nullptr)
            continue;
        bool done = false;
        while (proxy->IsEnumerated(&done) == 0 && !done && llk::Seconds() < deadline)
            llk::Sleep(kReadyPollMs);
    }
}

void ReleaseSupervisor(tLibraryGlobals& g)
{
    llk::ReleaseField(g.supervisor);
    llk::ReleaseField(gSupervisorAggregate);
}

void UndoStartup(tLibraryGlobals& g)
{
    if (g.supervisor != nullptr)
        g.global->RemoveProxy(g.supervisor);
    for (uint32_t i = 0; i < g.producers->Count(); ++i) {
        cGenTL* entry = EntryAt(g.producers, i);
        if (entry->SystemProxy() != nullptr)
            g.global->RemoveProxy(entry->SystemProxy());
        entry->SetSystemProxy(nullptr);
    }
    ReleaseSupervisor(g);
    for (uint32_t i = 0; i < g.producers->Count(); ++i)
        EntryAt(g.producers, i)->SetAggregate(nullptr);
}

int32_t RunStartup(tLibraryGlobals& g)
{
    char* path = llk::GetEnvironment(kProducerPathVariable);
    g.global->SetShuttingDown(false);
    AddTransportLayersOfSearchPath(g.producers, path);
    std::free(path);
    if (!LoadTransportLayers(g))
        return LrxErrorNoTransportLayers;
    gSupervisorAggregate = llk::Retained(cAggregate::NewSupervisor(g.global));
    g.supervisor = gSupervisorAggregate != nullptr
                       ? llk::Retained(cSupervisorProxy::New(gSupervisorAggregate))
                       : nullptr;
    uint64_t handle = 0;
    int32_t code =
        g.supervisor != nullptr ? static_cast<int32_t>(g.global->AddProxy(g.supervisor, &handle)) : 2;
    if (code == 0) {
        CreateSystemProxies(g);
        code = static_cast<cSupervisorProxy*>(g.supervisor)->LoadDescription();
    }
    if (code == 0)
        WaitForSystemsReady(g);
    else
        UndoStartup(g);
    g.listenersEnded = false;
    return code;
}

// The producers' listeners stop waiting in them: once every camera has ended, nothing needs
// their events, and a frame callback that ends the process while this stop waits for it lets the
// producers' finalisers run next, with no thread of this library left inside a producer. The
// joins wait for no callback: a listener thread only posts, or hands a new buffer to its camera
// under the camera's frame locks.
void EndListenerThreads(tLibraryGlobals& g)
{
    llk::cAutoreleasePool pool;
    llk::cObjectList* listeners = llk::cObjectList::New(kListReserve, true);
    if (listeners == nullptr)
        return;
    {
        llk::cMutexGuard guard(g.apiMutex);
        for (uint32_t i = 0; i < g.producers->Count(); ++i) {
            cAggregate* aggregate = EntryAt(g.producers, i)->Aggregate();
            pListener* listener = aggregate != nullptr ? aggregate->Helper()->Listener() : nullptr;
            if (listener != nullptr)
                listeners->Add(listener);
        }
    }
    for (uint32_t i = 0; i < listeners->Count(); ++i)
        static_cast<pListener*>(listeners->ObjectAt(i))->EndThreads();
    g.listenersEnded = true;
}

// The exit-time stop beside a stop under way elsewhere, which it does not wait for: that stop may
// hold the API mutex for good (its removal of the modules waits under it for an invalidation
// callback), but only once it has ended the listener threads itself.
void EndListenerThreadsBesideStop(tLibraryGlobals& g)
{
    llk::cAutoreleasePool pool;
    llk::cObjectList* listeners = llk::cObjectList::New(kListReserve, true);
    if (listeners == nullptr)
        return;
    while (g.apiMutex->TryLock(kStopPollMs) != llk::kOK) {
        if (g.listenersEnded.load())
            return;
    }
    for (uint32_t i = 0; i < g.producers->Count(); ++i) {
        cAggregate* aggregate = EntryAt(g.producers, i)->Aggregate();
        pListener* listener = aggregate != nullptr ? aggregate->Helper()->Listener() : nullptr;
        if (listener != nullptr)
            listeners->Add(listener);
    }
    g.apiMutex->Unlock();
    for (uint32_t i = 0; i < listeners->Count(); ++i)
        static_cast<pListener*>(listeners->ObjectAt(i))->EndThreads();
}

// A thread waiting for a frame would hold the stop in the call junction for as long as nothing
// delivers that frame: the open cameras end their captures and their frame waits first. Every
// camera ends before the stop waits for any callback: a callback of one camera may wait for a
// frame of another, and only that camera's end lets it return. The exit-time stop does so beside a
// stop under way elsewhere too (besideStop): that stop may not get so far before the producers'
// finalisers run, and the ends are the same.
void EndCameraFrames(tLibraryGlobals& g, bool besideStop)
{
    llk::cAutoreleasePool pool;
    llk::cObjectList* cameras = llk::cObjectList::New(kListReserve, true);
    if (cameras != nullptr)
        g.global->ListByClass(kClassCameraProxy, cameras);
    const uint32_t count = cameras != nullptr ? cameras->Count() : 0;
    for (uint32_t i = 0; i < count; ++i)
        static_cast<cCameraProxy*>(cameras->ObjectAt(i))->EndFramesNow();
    if (besideStop)
        EndListenerThreadsBesideStop(g);
    else
        EndListenerThreads(g);
    for (uint32_t i = 0; i < count; ++i)
        static_cast<cCameraProxy*>(cameras->ObjectAt(i))->WaitForCallbacks();
    // The cameras closed on a callback thread left their running callbacks behind them.
    if (MayWaitForCallbacks())
        JoinKeptFrameThreads();
}

void* Stop(bool atExit);

// The exit begins on this thread. A callback that calls exit counts as returned from here on,
// before anything else, a lock included: a call in progress, or another thread's stop, may wait
// for it (a capture end or a close of its camera, the offloader's drop of its job, a join of its
// thread) under a lock this stop needs, and it never returns. The invalidation runs queued behind
// an exiting one on the offloader never run either: they are dropped, and the feature writes that
// wait for them go on.
bool StartedAtExit()
{
    // A forked child has none of the library's threads: nothing to stop, nothing to wait for.
    if (llk::InheritedByForkedChild())
        return false;
    FrameCallbackExits();
    llk::pThread::ExitsOnThisThread();
    llk::cActiveOffloader::LeaveJobOnThisThread();
    tLibraryGlobals& g = LibraryGlobals();
    // A stop under way elsewhere may hold the API mutex for as long as a callback it waits for
    // runs: the library is still started, and that stop is not waited for.
    bool started = true;
    if (LockApiMutex(false)) {
        started = g.started;
        // Stopped, by a shutdown on another thread that may start the library again: a start-up
        // from now on would load the producers while their finalisers run. Nothing is inside a
        // producer while the library is stopped and the mutex held.
        if (!started)
            llk::CloseProducers();
        g.apiMutex->Unlock();
    }
    if (started) {
        g.exiting = true;
        RunExitStopOnThisThread();
    }
    return started;
}

void StopAtExit()
{
    Stop(true);
}

const llk::tExitStop kExitStop{StartedAtExit, StopAtExit};

} // namespace

int32_t StartLibrary()
{
    tLibraryGlobals& g = LibraryGlobals();
    if (llk::InheritedByForkedChild())
        return LrxErrorInvalidCall;
    if (g.loadFailure != 0)
        return static_cast<int32_t>(g.loadFailure);
    if (Refused(eRefusal::kAnyCallbackThread))
        return LrxErrorInvalidCall;
    if (g.apiMutex == nullptr || g.exiting.load())
        return LrxErrorNotStarted;
    llk::cMutexGuard guard(g.apiMutex);
    if (g.shuttingDown)
        return LrxErrorInvalidCall;
    if (g.started)
        return 0;
    // Unloaded at the process's exit (the library context is gone), or the exit-time stop has
    // left the producers to their finalisers.
    if (!g.loaded || llk::ProducersClosed())
        return LrxErrorNotStarted;
    // Loaded until its stop, whatever the application's dlclose: an unload would have to stop it
    // under the loader's lock, waiting for callbacks that may wait for that lock.
    if (!llk::HoldModule())
        return LrxErrorResources;
    // Before anything is made or loaded: an exit from now on stops what this start-up makes, once it
    // has ended, before the finalisers of what it loads.
    if (!llk::StopAtModuleExitAnew(&kExitStop)) {
        llk::DropModuleHold();
        return LrxErrorNotStarted;
    }
    int32_t code;
    {
        llk::cAutoreleasePool pool;
        code = RunStartup(g);
    }
    if (code == 0) {
        g.started = true;
        llk::StopAtModuleExit(&kExitStop);
    } else {
        llk::DropModuleHold();
    }
    return code;
}

void* StopLibrary()
{
    return Stop(false);
}

namespace {

bool StopUnderWay(tLibraryGlobals& g)
{
    llk::cMutexGuard guard(g.apiMutex);
    return g.shuttingDown;
}

// A second stop returns once the first is over: its caller may free its frames then.
void WaitForStopElsewhere(tLibraryGlobals& g)
{
    while (StopUnderWay(g))
        llk::Sleep(kStopPollMs);
}

// Claims the stop: false when the library is not started, or when a stop is under way elsewhere
// (`elsewhere`). The exit-time stop does not wait for the API mutex that such a stop may hold.
bool ClaimStop(tLibraryGlobals& g, bool atExit, bool* elsewhere)
{
    *elsewhere = !LockApiMutex(!atExit);
    if (*elsewhere)
        return false;
    const bool started = g.started;
    *elsewhere = started && g.shuttingDown;
    const bool claimed = started && !*elsewhere;
    if (claimed)
        g.shuttingDown = true;
    g.apiMutex->Unlock();
    return claimed;
}

// The module's hold when this stop ended the library (none at the exit: the process keeps it).
void* RunStop(tLibraryGlobals& g, bool atExit)
{
    bool elsewhere = false;
    if (!ClaimStop(g, atExit, &elsewhere)) {
        // At the exit that stop may wait for a callback that never returns: it is left to finish
        // beside the process's end, the producer gate keeping it out of the finalised producers.
        if (elsewhere && atExit)
            EndCameraFrames(g, true);
        else if (elsewhere)
            WaitForStopElsewhere(g);
        return nullptr;
    }
    EndCameraFrames(g, false);
    // A call in progress may wait for a callback, which at the exit may wait for what the exiting
    // thread holds: the exit-time stop lets no call in and waits for none. What such a call still
    // reaches stays alive (it holds its module), and the gate refuses its producer calls.
    if (atExit)
        g.calls->SetOpen(false);
    else
        g.calls->Close(0);
    llk::cObjectMap* old = nullptr;
    {
        llk::cMutexGuard guard(g.apiMutex);
        llk::cAutoreleasePool pool;
        g.global->SetShuttingDown(true);
        for (uint32_t i = 0; i < g.producers->Count(); ++i) {
            cGenTL* entry = EntryAt(g.producers, i);
            if (entry->Aggregate() == nullptr)
                continue;
            if (entry->SystemProxy() != nullptr)
                g.global->RemoveProxy(entry->SystemProxy());
            entry->SetSystemProxy(nullptr);
        }
        // Cameras close before their interfaces: a device outliving its interface may take its
        // event handles with it, and the listener could no longer end their waits.
        g.global->RemoveAllOfClass(kClassCameraProxy);
        g.global->RemoveAll();
        {
            llk::cMutexGuard cameras(g.cameraMutex);
            g.cameras->RemoveAll();
        }
        llk::ReleaseField(g.supervisor);
        old = llk::Retained(llk::cObjectMap::New(4, llk::eMapMode::Key, 0.5f));
        if (old != nullptr)
            old->Swap(g.producers);
    }
    {
        llk::cAutoreleasePool pool;
        for (uint32_t i = 0; old != nullptr && i < old->Count(); ++i)
            EntryAt(old, i)->SetAggregate(nullptr);
        llk::ReleaseField(old);
        llk::ReleaseField(gSupervisorAggregate);
    }
    llk::cMutexGuard guard(g.apiMutex);
    g.started = false;
    g.calls->SetOpen(true);
    g.shuttingDown = false;
    // Under the mutex: a start-up after it takes a hold of its own.
    return atExit ? nullptr : llk::LetGoOfModule();
}

// LrxShutdown does nothing on a callback thread; the exit-time stop runs on any thread, since the
// producers' finalisers come next. At the exit no thread of the library enters a producer after it.
// A forked child keeps the module's hold it inherited: the library stays loaded there.
void* Stop(bool atExit)
{
    tLibraryGlobals& g = LibraryGlobals();
    if (llk::InheritedByForkedChild() || (!atExit && (Refused(eRefusal::kAnyCallbackThread) || g.exiting.load())) ||
        g.loadFailure != 0 || g.apiMutex == nullptr)
        return nullptr;
    void* hold = RunStop(g, atExit);
    if (atExit)
        llk::CloseProducers();
    return hold;
}

bool AllowsOpen(const LrxCameraInfo& info)
{
    return (info.allowedAccess & 0x6u) != 0;
}

llk::cObjectList* InterfaceProxies(cGlobal* global)
{
    llk::cObjectList* list = llk::cObjectList::New(kListReserve, true);
    if (list != nullptr)
        global->ListByClass(kClassInterfaceProxy, list);
    return list;
}

// The interface's record of the id, when any interface answers (the first that allows access
// wins); false when none does.
bool AskInterfaces(llk::cObjectList* interfaces, const char* id, LrxCameraInfo* info, cInterfaceProxy** which,
                   IF_HANDLE* handle)
{
    bool found = false;
    for (uint32_t i = 0; i < interfaces->Count(); ++i) {
        auto* proxy = static_cast<cInterfaceProxy*>(interfaces->ObjectAt(i));
        LrxCameraInfo record{};
        IF_HANDLE h = nullptr;
        if (proxy->UpdateDeviceList() != 0 || proxy->GetCameraInfo(id, &record, &h) != 0)
            continue;
        found = true;
        if (info != nullptr)
            *info = record;
        if (which != nullptr)
            *which = proxy;
        if (handle != nullptr)
            *handle = h;
        if (AllowsOpen(record))
            break;
    }
    return found;
}

} // namespace

int32_t CollectCameraInfos(llk::cObjectList** interfaces)
{
    tLibraryGlobals& g = LibraryGlobals();
    llk::cObjectList* list = InterfaceProxies(g.global);
    if (list == nullptr)
        return 2;
    {
        llk::cMutexGuard guard(g.cameraMutex);
        g.cameras->RemoveAll();
    }
    int32_t code = 0;
    for (uint32_t i = 0; code == 0 && i < list->Count(); ++i) {
        auto* proxy = static_cast<cInterfaceProxy*>(list->ObjectAt(i));
        uint32_t count = 0;
        if (proxy->UpdateDeviceList() != 0 || proxy->GetDeviceCount(&count) != 0)
            continue;
        for (uint32_t index = 0; code == 0 && index < count; ++index) {
            LrxCameraInfo record{};
            uint32_t filled = 1;
            if (proxy->ListCameras(&record, index, &filled) != 0 || filled == 0 || record.cameraId == nullptr)
                continue;
            llk::cMutexGuard guard(g.cameraMutex);
            auto* stored = static_cast<llk::cData*>(g.cameras->FindByName(record.cameraId));
            if (stored == nullptr) {
                llk::cData* data = llk::cData::NewWithBytes(&record, sizeof record);
                if (data == nullptr || g.cameras->SetByName(record.cameraId, data) != 0)
                    code = 2;
            } else if (!AllowsOpen(*reinterpret_cast<LrxCameraInfo*>(stored->Bytes())) &&
                       AllowsOpen(record)) {
                std::memcpy(stored->Bytes(), &record, sizeof record);
            }
        }
    }
    if (interfaces != nullptr)
        *interfaces = list;
    return code;
}

int32_t CamerasList(LrxCameraInfo* records, uint32_t listLength, uint32_t* found)
{
    if (const int32_t code = CollectCameraInfos(nullptr))
        return code;
    tLibraryGlobals& g = LibraryGlobals();
    llk::cMutexGuard guard(g.cameraMutex);
    const uint32_t n = g.cameras->Count();
    for (uint32_t i = 0; records != nullptr && i < n && i < listLength; ++i)
        std::memcpy(&records[i], static_cast<llk::cData*>(g.cameras->ObjectAt(i))->Bytes(),
                    sizeof(LrxCameraInfo));
    *found = n;
    return records != nullptr && listLength < n ? LrxErrorMoreData : 0;
}

int32_t CameraInfoQuery(const char* id, LrxCameraInfo* info)
{
    llk::cObjectList* interfaces = nullptr;
    if (const int32_t code = CollectCameraInfos(&interfaces))
        return code;
    tLibraryGlobals& g = LibraryGlobals();
    llk::cMutexGuard guard(g.cameraMutex);
    if (auto* stored = static_cast<llk::cData*>(g.cameras->FindByName(id))) {
        if (info != nullptr)
            std::memcpy(info, stored->Bytes(), sizeof *info);
        return 0;
    }
    if (interfaces->Count() == 0)
        return LrxErrorNotFound;
    return AskInterfaces(interfaces, id, info, nullptr, nullptr) ? 0 : LrxErrorNotFound;
}

int32_t CameraOpen(const char* id, uint32_t accessMode, LrxHandle* handle)
{
    llk::cObjectList* interfaces = nullptr;
    if (const int32_t code = CollectCameraInfos(&interfaces))
        return code;
    tLibraryGlobals& g = LibraryGlobals();
    LrxCameraInfo record{};
    cInterfaceProxy* iface = nullptr;
    IF_HANDLE ifHandle = nullptr;
    bool found = false;
    bool listed = false;
    {
        llk::cMutexGuard guard(g.cameraMutex);
        if (auto* stored = static_cast<llk::cData*>(g.cameras->FindByName(id))) {
            listed = true;
            const auto* known = reinterpret_cast<const LrxCameraInfo*>(stored->Bytes());
            iface = static_cast<cInterfaceProxy*>(
                g.global->FindByClassAndId(kClassInterfaceProxy, known->interfaceId, nullptr));
            if (iface != nullptr) {
                iface->Autorelease();
                found = iface->GetCameraInfo(id, &record, &ifHandle) == 0;
            }
        }
    }
    if (!listed)
        found = AskInterfaces(interfaces, id, &record, &iface, &ifHandle);
    *handle = nullptr;
    auto enter = [&](cCameraProxy* camera) -> int32_t {
        uint64_t value = 0;
        const int32_t code = static_cast<int32_t>(g.global->AddProxy(camera, &value));
        if (code != 0)
            return code;
        if (const int32_t built = camera->MarkOpen(); built != 0) {
            g.global->RemoveProxy(camera);
            camera->Close();
            return built;
        }
        *handle = reinterpret_cast<LrxHandle>(value);
        return 0;
    };
    if (found) {
        int32_t code = 0;
        cCameraProxy* camera = cCameraProxy::New(iface, g.global->Intern(record.cameraId), iface->Aggregate(),
                                                 ifHandle, accessMode, &code);
        return camera != nullptr ? enter(camera) : code;
    }
    // A GigE Vision camera may be opened by an id no interface listed.
    for (uint32_t i = 0; i < interfaces->Count(); ++i) {
        auto* proxy = static_cast<cInterfaceProxy*>(interfaces->ObjectAt(i));
        if (proxy->Aggregate()->InterfaceKind() != kInterfaceGEV)
            continue;
        int32_t code = 0;
        cCameraProxy* camera = cCameraProxy::New(proxy, g.global->Intern(id), proxy->Aggregate(),
                                                 proxy->InterfaceHandle(), accessMode, &code);
        if (camera != nullptr)
            return enter(camera);
    }
    return LrxErrorNotFound;
}

int32_t CameraClose(pProxy* proxy)
{
    tLibraryGlobals& g = LibraryGlobals();
    auto* camera = static_cast<cCameraProxy*>(proxy);
    // The camera leaves the registry only once its acquisition has stopped: the exit-time stop,
    // which waits for no close in progress, stops every registered camera's, and one left
    // acquiring when the producers' finalisers run would outlive them.
    camera->EndFramesNow();
    if (const uint32_t code = g.global->RemoveProxy(camera))
        return static_cast<int32_t>(code);
    return camera->Close();
}

int32_t InterfacesList(LrxInterfaceInfo* records, uint32_t listLength, uint32_t* found)
{
    tLibraryGlobals& g = LibraryGlobals();
    llk::cObjectList* list = InterfaceProxies(g.global);
    if (list == nullptr)
        return 2;
    if (records == nullptr) {
        *found = list->Count();
        return 0;
    }
    uint32_t filled = 0;
    for (uint32_t i = 0; i < list->Count() && filled < listLength; ++i) {
        LrxInterfaceInfo info{};
        if (static_cast<cInterfaceProxy*>(list->ObjectAt(i))->GetInfo(&info) == 0)
            records[filled++] = info;
    }
    *found = filled;
    return listLength < list->Count() ? LrxErrorMoreData : 0;
}

int32_t InterfaceOpen(const char* id, LrxHandle* handle)
{
    tLibraryGlobals& g = LibraryGlobals();
    uint64_t value = 0;
    auto* proxy = static_cast<cInterfaceProxy*>(g.global->FindByClassAndId(kClassInterfaceProxy, id, &value));
    if (proxy == nullptr)
        return LrxErrorNotFound;
    proxy->Autorelease();
    const int32_t code = proxy->OpenFeatures();
    if (code == 0)
        *handle = reinterpret_cast<LrxHandle>(value);
    return code;
}

int32_t InterfaceClose(pProxy* proxy)
{
    return static_cast<cInterfaceProxy*>(proxy)->CloseFeatures();
}

} // namespace lrx
