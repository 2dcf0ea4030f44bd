// The library-wide state behind every export: the API mutex, the call gate, the started and
// shutting-down flags and the call trace.
//
// Threads: any. The API mutex guards the flags and the gate's tests only; a call's body runs
// without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace llk {
class cObjectList;
class cJunction;
class cLogFile;
class cMutex;
} // namespace llk

namespace lrx {

class cAggregate;
class cChunkAccessHandleRegistry;
class cGlobal;
class pRegistrant;

struct tApiState
{
    llk::cMutex* apiMutex = nullptr; // recursive
    llk::cJunction* gate = nullptr;
    bool started = false;            // guarded by apiMutex
    // Read without the API mutex: a callback that calls in while LrxShutdown holds the mutex
    // and waits for that callback must be turned away, not blocked. Written under the mutex.
    std::atomic<bool> shuttingDown{false};
    // Set for good at a process's exit (guarded by apiMutex): the shutting-down flag stays set, so
    // that a thread still calling in is refused, a start-up included.
    bool ended = false;
    bool initialised = false;
    uint32_t loadError = 0;          // 2 when the mutex or the gate could not be made
    // Replaced by a start-up while calls on other threads may still write to the old one: read
    // and replaced under traceMutex (HeldTraceLog, ReplaceTraceLog).
    llk::cLogFile* traceLog = nullptr;
    std::mutex traceMutex;
    // The library context: the first successful LrxStartup keeps it until the library unloads.
    cGlobal* context = nullptr;
    // Made by LrxStartup, released by LrxShutdown; the proxy serves LRXC_SUPERVISOR_HANDLE.
    cAggregate* supervisorAggregate = nullptr;
    pRegistrant* supervisorProxy = nullptr;
};

// The temporary feature-access handles of chunk-access callbacks, for the process's life.
cChunkAccessHandleRegistry& ChunkAccessHandles();

tApiState& ApiState();
// Load-time set-up and unload-time tear-down of the state above. The tear-down releases nothing
// while the library is still started (a start-up arms an exit handler that shuts it down first),
// and never what a call reads without a hold (the API mutex, the gate, the trace log): at a
// process's exit another thread of the application may still come in.
void SetUpApiState();
void TearDownApiState();

// The trace log, retained for the caller (who releases it), or null.
llk::cLogFile* HeldTraceLog();
// Makes the log (retained here) the trace log; the old one goes once no call holds it.
void ReplaceTraceLog(llk::cLogFile* log);

// The gate at the start of a call: 0 when counted in (then LeaveApiCall), else the load error,
// -15 while shutting down or -2 when not started. The shutting-down test comes before the API
// mutex is taken, and leaving needs only the gate's own lock, so a shutdown that holds the mutex
// while it drains the gate is never waiting on a caller that waits for the mutex.
int32_t EnterApiCall();
void LeaveApiCall();

} // namespace lrx
