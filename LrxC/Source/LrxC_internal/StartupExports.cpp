// LrxStartup, LrxShutdown and LrxVersionQuery.
#include "Aggregate.h"
#include "CallFrame.h"
#include "CallTrace.h"
#include "CameraInfoList.h"
#include "ExitingThread.h"
#include "ChunkAccessHandleRegistry.h"
#include "FrameRegistry.h"
#include "HandleEncoding.h"
#include "Helper.h"
#include "KeptFrameThreads.h"
#include "Global.h"
#include "OpenCameraTable.h"
#include "ProducerGate.h"
#include "StreamActor.h"
#include "StreamProxy.h"
#include "SupervisorModule.h"
#include "SystemModule.h"
#include "TlLoadingSettings.h"

#include "llk/ActiveOffloader.h"
#include "llk/Junction.h"
#include "llk/LogFile.h"
#include "llk/Mutex.h"
#include "llk/ObjectList.h"
#include "llk/ModuleHold.h"
#include "llk/Runtime.h"
#include "llk/String.h"
#include "llk/XMLBundle.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace lrx;

namespace {

bool IsConfigurationEntry(const std::string& entry)
{
    return entry.size() > 4 && entry.compare(entry.size() - 4, 4, ".xml") == 0;
}

// -7 for an empty argument or one of ":" and blanks only.
bool IsBlankList(const char* list)
{
    for (const char* c = list; *c; ++c)
        if (*c != ':' && *c != ' ')
            return false;
    return true;
}

// 0 and the ".xml" entry of the argument (empty without one), or -7 for a second one.
int32_t ConfigurationEntry(const char* list, std::string* entry)
{
    entry->clear();
    const std::string text = list ? list : "";
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(':', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(start, end - start);
        start = end + 1;
        if (!IsConfigurationEntry(part))
            continue;
        if (!entry->empty())
            return LrxErrorInvalidParameter;
        *entry = part;
    }
    return 0;
}

// The context with the configuration of this start-up, and the canonical path of that file.
int32_t PrepareContext(const char* list, std::string* configurationPath)
{
    std::string entry;
    int32_t code = ConfigurationEntry(list, &entry);
    if (code != 0)
        return code;
    cGlobal* global = GetGlobal();
    if (!entry.empty()) {
        char* canonical = realpath(entry.c_str(), nullptr);
        if (!canonical)
            return errno == ENOMEM ? 2 : LrxErrorXml;
        *configurationPath = canonical;
        std::free(canonical);
        if (global)
            return global->LoadSettings(configurationPath->c_str());
        global = cGlobal::Create(configurationPath->c_str(), &code);
    } else {
        // An address no other object can interpose: an exported name may resolve to another
        // copy of the library loaded earlier in the process.
        const void* address = reinterpret_cast<const void*>(&IsConfigurationEntry);
        if (global)
            return global->InitFromLibraryPath(address, configurationPath);
        global = cGlobal::CreateForLibrary(address, configurationPath, &code);
    }
    // The start-up keeps the one reference that stays until the library is unloaded.
    ApiState().context = llk::Retained(global);
    return code;
}

// Replaces the call trace by the configuration's Settings/LogFileName (none without it); `emptied`
// tells whether the file was opened without appending.
int32_t OpenTrace(cGlobal* global, bool* emptied)
{
    ReplaceTraceLog(nullptr);
    llk::cXMLBundle* settings = global->Settings();
    llk::cString* name = nullptr;
    if (!settings || !settings->GetString("Settings/LogFileName", &name))
        return 0;
    bool append = false;
    settings->GetBool("Settings/AppendLog", &append);
    *emptied = !append;
    llk::cLogFile* log = llk::cLogFile::New(name->Text(), append);
    ReplaceTraceLog(log);
    return log ? 0 : LrxErrorIO;
}

// A transport layer's first interface enumeration may still run when start-up fails, and the
// interface modules it makes hold its module beyond the registry: its actor must be done before
// the context it registers in can go.
void CloseSystemModules(cGlobal* global)
{
    llk::cObjectList* systems = llk::cObjectList::New(4, true);
    if (!systems || global->ListByClass(kClassSystemProxy, systems) != 0)
        return;
    for (uint32_t i = 0; i < systems->Count(); ++i)
        static_cast<cSystemProxy*>(systems->ObjectAt(i))->Close();
}

int32_t StartupImpl(const char* list, bool callLineWritten)
{
    std::string configurationPath;
    int32_t code = PrepareContext(list, &configurationPath);
    if (code != 0)
        return code;
    tApiState& s = ApiState();
    cGlobal* global = GetGlobal();
    bool emptied = false;
    code = OpenTrace(global, &emptied);
    if (code != 0)
        return code;
    // A fresh trace always begins with the start-up call, also when the line written before went
    // into the same file and was emptied away with it.
    const tHeldTraceLog trace(HeldTraceLog());
    if (trace.Log() && (!callLineWritten || emptied))
        trace.Log()->Print("LrxStartup called");

    TlLoadingSettings* settings = nullptr;
    code = TlLoadingSettings::Create(global, configurationPath, list, &settings);
    if (code != 0)
        return code;
    global->SetShuttingDown(false);
    cAggregate* supervisor = cAggregate::CreateWithoutProducer(global);
    cSupervisorProxy* proxy = supervisor ? cSupervisorProxy::Create(supervisor, settings) : nullptr;
    code = proxy ? global->AddProxy(proxy, nullptr) : 2;
    if (code == 0)
        code = proxy->Startup();
    settings->Release();
    if (code != 0) {
        // Modules still running answer 11 to registrations from now on.
        global->SetShuttingDown(true);
        CloseSystemModules(global);
        global->RemoveAll();
        if (proxy)
            proxy->Teardown();
        return code;
    }
    llk::ReleaseField(s.supervisorAggregate);
    llk::ReleaseField(s.supervisorProxy);
    s.supervisorAggregate = llk::Retained(supervisor);
    s.supervisorProxy = llk::Retained(proxy);
    s.started = true;
    return 0;
}

void* Shutdown(bool atExit);

// At the process's exit: whether the library is still started. A stopped one stays stopped: a
// start-up on another thread would build the library again while the exit destroys what it uses.
// A start-up under way ends first, and its stop follows.
bool StartedAtExit()
{
    // A forked child has none of the library's threads: nothing to stop, nothing to wait for.
    if (llk::InheritedByForkedChild())
        return false;
    tApiState& s = ApiState();
    llk::cMutexGuard guard(s.apiMutex);
    if (s.started)
        return true;
    s.ended = true;
    s.shuttingDown = true;
    return false;
}

void ShutdownAtExit()
{
    Shutdown(true);
}

constexpr uint32_t kShutdownPollMs = 10;
constexpr uint32_t kSystemsReserve = 4;

const llk::tExitStop kExitShutdown{StartedAtExit, ShutdownAtExit};

// Drops the start-up's reference to a context this start-up made.
void ReleaseNewContext(bool existed)
{
    if (!existed)
        llk::ReleaseField(ApiState().context);
}

} // namespace

LrxErrorType LrxStartup(const char* pathConfiguration)
{
    // A forked child may not start what its parent had started: the threads are not there.
    if (llk::InheritedByForkedChild())
        return LrxErrorInvalidCall;
    llk::cAutoreleasePool pool;
    tApiState& s = ApiState();
    bool callLine = false;
    {
        const tHeldTraceLog trace(HeldTraceLog());
        callLine = trace.Log() != nullptr;
        if (callLine)
            trace.Log()->Print("LrxStartup called");
    }
    int32_t result = 0;
    if (s.loadError != 0) {
        result = ToApiCode(static_cast<int32_t>(s.loadError));
    } else if (Refuses(kRefuseInvalidation | kRefuseFrame | kRefuseChunk)) {
        result = LrxErrorInvalidCall;
    } else {
        llk::cMutexGuard guard(s.apiMutex);
        if (s.shuttingDown)
            result = LrxErrorInvalidCall;
        else if (s.started)
            result = LrxErrorAlready;
        else if (pathConfiguration && IsBlankList(pathConfiguration))
            result = LrxErrorInvalidParameter;
        // Loaded until its shutdown, whatever the application's dlclose: an unload would have to
        // shut it down under the loader's lock, waiting for callbacks that may wait for that lock.
        else if (!llk::HoldModule())
            result = LrxErrorResources;
        // Before anything is made or loaded: an exit from now on stops what this start-up makes,
        // once it has ended, before the finalisers of what it loads.
        else if (!llk::StopAtModuleExitAnew(&kExitShutdown)) {
            llk::DropModuleHold();
            result = LrxErrorInvalidCall;
        } else {
            const bool existed = GetGlobal() != nullptr;
            {
                // A failed start-up's modules are autoreleased: their actors must be gone before
                // the context they register in.
                llk::cAutoreleasePool startupPool;
                result = ToApiCode(StartupImpl(pathConfiguration, callLine));
            }
            if (result != 0) {
                ReleaseNewContext(existed);
                llk::DropModuleHold();
            } else {
                llk::StopAtModuleExit(&kExitShutdown);
            }
        }
    }
    // Into the trace log the start-up left.
    const tHeldTraceLog trace(HeldTraceLog());
    if (trace.Log())
        trace.Log()->Print("  LrxStartup returned Int32 %d (0x%08X)", result, static_cast<uint32_t>(result));
    return result;
}

LLK_EXPORT_LETTING_GO(LrxShutdown, LrxShutdownLettingGo);

// LrxShutdown, which drops the hold it answers on its way out: after the application's dlclose
// that is the last reference, and the library is unloaded then.
void* LrxShutdownLettingGo(void)
{
    return Shutdown(false);
}

namespace {

// A callback thread never shuts the library down, except at the process's exit: that callback
// counts as returned from then on, so nothing the stop waits for waits for it.
bool MayShutDown(bool atExit)
{
    return !OnCallbackThread() || atExit;
}

// The callback that runs the process's exit counts as returned: the waits for it (a capture end,
// a close, a shutdown elsewhere, the feature writes held for its run, the chunk access that runs
// it and the requests queued behind that on its actor) end now.
void LeaveCallbackAtExit()
{
    MarkExitingThread();
    Stream::StreamActorProxyInterface::BufferProducer::CountCallbackAsReturned();
    pActor::LeaveInvalidationRunAtExit();
    llk::cActiveOffloader::LeaveJobOnThisThread();
    pActor::LeaveChunkCallbackAtExit();
}

// A shutdown clears the started flag when it is done; the shutting-down flag stays set once the
// library has ended at the exit.
bool ShutdownUnderWay()
{
    tApiState& s = ApiState();
    llk::cMutexGuard guard(s.apiMutex);
    return s.shuttingDown && s.started;
}

// A second shutdown returns once the first is over: its caller may then free its frames, which a
// callback of the first one's cameras may still be using.
void AwaitShutdownElsewhere()
{
    while (ShutdownUnderWay())
        llk::Sleep(kShutdownPollMs);
}

// Once every camera has ended nothing needs the producers' events: their listener threads leave
// the producers before the shutdown waits for any callback. The joins wait for no callback (a
// listener thread only posts).
void EndListenerThreads()
{
    llk::cAutoreleasePool pool;
    cGlobal* global = GetGlobal();
    llk::cObjectList* systems = llk::cObjectList::New(kSystemsReserve, true);
    if (!global || !systems || global->ListByClass(kClassSystemProxy, systems) != 0)
        return;
    for (uint32_t i = 0; i < systems->Count(); ++i) {
        auto* system = static_cast<cSystemProxy*>(systems->ObjectAt(i));
        if (auto* aggregate = static_cast<cAggregate*>(system->Host()))
            aggregate->Helper()->EndListenerThreads();
    }
}

// The end of every camera, before anything waits: each stream the registry holds is disabled
// (producer acquisition stopped, waits ended, callbacks not started dropped), then each camera
// whose capture runs is stopped, then the listener threads end. A camera whose close is in
// progress has left the open camera table, but its streams stay registered until that close has
// ended their capture: the exit-time stop, which does not wait for the close, ends them too. With
// `wait`, the running frame callbacks of every stream are waited for then, before any producer
// call: such a callback may be ending the process. Each stream's close joins its thread later.
void EndCameras(bool wait)
{
    llk::cAutoreleasePool pool;
    cGlobal* global = GetGlobal();
    llk::cObjectList* streams = llk::cObjectList::New(kSystemsReserve, true);
    if (global && streams && global->ListByClass(kClassStreamProxy, streams) == 0) {
        for (uint32_t i = 0; i < streams->Count(); ++i)
            static_cast<EnableableProxy*>(streams->ObjectAt(i))->Disable();
        // A camera left acquiring would keep its old stream destination for the next session.
        for (uint32_t i = 0; i < streams->Count(); ++i)
            Stream::StopCameraIfCapturing(static_cast<EnableableProxy*>(streams->ObjectAt(i)));
    }
    EndListenerThreads();
    for (uint32_t i = 0; wait && streams && i < streams->Count(); ++i)
        Stream::AwaitCallbacks(static_cast<EnableableProxy*>(streams->ObjectAt(i)));
}

// The module's hold when this shutdown ended the library (none at the exit: the process keeps it, nor
// in a forked child, where the library stays loaded).
void* Shutdown(bool atExit)
{
    if (llk::InheritedByForkedChild())
        return nullptr;
    tApiState& s = ApiState();
    cCallTrace trace("LrxShutdown");
    // Once the exit-time stop has begun a shutdown answers at once: a stop that it did not wait for
    // may never end.
    if (!MayShutDown(atExit) || s.loadError != 0 || (!atExit && ExitBegun())) {
        trace.Result(0);
        return nullptr;
    }
    if (atExit) {
        BeginExitStop();
        if (OnCallbackThread())
            LeaveCallbackAtExit();
    }
    // The producers' finalisers come next: from then on no thread of the library enters one.
    struct tProducersClosed
    {
        bool atExit;
        ~tProducersClosed()
        {
            if (atExit)
                llk::CloseProducers();
        }
    } producersClosed{atExit};
    llk::cAutoreleasePool pool;
    bool elsewhere = false;
    {
        llk::cMutexGuard guard(s.apiMutex);
        elsewhere = s.shuttingDown;
        // The library ends with the process: a thread still running may call in until the
        // process's end, and is refused from now on, a start-up included.
        if (atExit)
            s.ended = true;
        if (!elsewhere && !s.started) {
            s.shuttingDown = s.ended;
            trace.Result(0);
            return nullptr;
        }
        s.shuttingDown = true;
    }
    // A shutdown under way on another thread finishes the work. At the exit it is not waited for:
    // it may wait for a callback that waits for what the exiting thread holds. It is left to finish
    // beside the process's end, the producer gate keeping it out of the finalised producers once
    // the listener threads have left them; the cameras end here too (the same ends, done once),
    // since it may not get so far before the producers' finalisers run.
    if (elsewhere) {
        if (atExit)
            EndCameras(false);
        else
            AwaitShutdownElsewhere();
        return nullptr;
    }
    // First, without a wait, every camera's frame waits end (each would hold the shutdown up to
    // its time-out) and its callbacks not started are dropped; only then are the callbacks
    // running waited for, when the streams close. Calls inside finish; a callback blocked on the
    // API mutex is never waited for under it, since new calls are refused by the shutting-down
    // flag before they take the mutex.
    // Then, before anything else reaches a producer, the callbacks that run are waited for; one that
    // calls exit meanwhile counts as returned from the start of its exit-time stop. Not on a
    // callback thread, nor in the exit-time stop: a callback may wait for what the exiting thread
    // holds.
    EndCameras(MayWaitForCallbacks());
    // A call in progress may wait for a callback: the exit-time stop lets no call in and waits for
    // none. What such a call still reaches stays alive (it holds its modules), and the producer
    // gate refuses its producer calls.
    if (atExit)
        s.gate->SetOpen(false);
    else
        s.gate->Close(0);
    // A stream ended on a callback thread left its running callback behind; the calls that could
    // end one so are over now. One that calls exit meanwhile is left to the exit.
    if (MayWaitForCallbacks())
        KeptFrameThreads::Instance().JoinAll();
    // The gate is closed and the flag is set: no call comes in any more (at the exit one may still
    // be in progress, holding what it reaches), so the teardown, whose module threads may still
    // call in, runs without the API mutex.
    if (auto* supervisor = static_cast<cSupervisorProxy*>(s.supervisorProxy))
        supervisor->Teardown();
    // The open cameras' modules go before the registry's, which they hold as parents.
    OpenCameras().Clear();
    Cameras().Clear();
    cGlobal* global = GetGlobal();
    if (global) {
        global->SetShuttingDown(true);
        global->RemoveAll();
        global->WipeInternedData();
    }
    llk::ReleaseField(s.supervisorProxy);
    ChunkAccessHandles().Clear();
    FrameRegistry::Instance().Clear();
    pool.Drain();
    // Outside the API mutex: the supervisor scheduler's threads end here.
    llk::ReleaseField(s.supervisorAggregate);
    void* hold = nullptr;
    {
        llk::cMutexGuard guard(s.apiMutex);
        s.started = false;
        s.gate->SetOpen(true);
        s.shuttingDown = s.ended;
        // Under the mutex: a start-up after it takes a hold of its own.
        if (!atExit)
            hold = llk::LetGoOfModule();
    }
    trace.Result(0);
    return hold;
}

} // namespace

LrxErrorType LrxVersionQuery(LrxVersionInfo* versionInfo, uint32_t sizeofVersionInfo)
{
    cCallTrace trace("LrxVersionQuery");
    trace.InUInt32("sizeofVersionInfo", sizeofVersionInfo);
    int32_t result = 0;
    if (Refuses(kRefuseChunk))
        result = LrxErrorInvalidCall;
    else if (sizeofVersionInfo != sizeof(LrxVersionInfo))
        result = LrxErrorInvalidStructSize;
    else if (!versionInfo)
        result = LrxErrorInvalidParameter;
    else
        *versionInfo = LrxVersionInfo{1, 0, 2};
    trace.Result(result);
    trace.OutPointer("versionInfo", versionInfo);
    return result;
}
