// The globals of the loaded library: the API mutex and the call junction every export passes,
// the library context (lrx::cGlobal), the camera list and its mutex, the producer map and the
// call trace log. OnLibraryLoad makes them when the library is mapped, OnLibraryUnload
// releases them when it is unloaded or the process ends (nothing while still started: a
// start-up arms an exit handler that stops the library first), except the API mutex, the call
// junction and the trace log, which exports read without a hold; RegisterLibraryCallbacks (run by the
// shared library's static initialiser) ties the two to the library's own life.
//
// The trace log is named by "./LorixC.xml": "Settings/LogFileName" (with "Settings/AppendLog"),
// or else "Settings/Log" with "Enable", "Append" and "FileName". It is opened without following
// a symbolic link, a file that is not regular is never truncated, and a new file gets mode 0644
// less the umask.
//
// Threads: load and unload run on the dynamic loader's thread, before the first and after the
// last export. The accessors return borrowed pointers (null while not loaded).
#pragma once

#include <atomic>
#include <cstdint>

namespace llk {
class cJunction;
class cLogFile;
class cMutex;
class cObjectList;
class cObjectMap;
class pThread;
} // namespace llk

namespace lrx {

class cGlobal;
class pProxy;

struct tLibraryGlobals
{
    llk::cMutex* apiMutex = nullptr; // protects: the flags below, start-up and shut-down
    llk::cJunction* calls = nullptr;
    cGlobal* global = nullptr;
    llk::cMutex* cameraMutex = nullptr; // protects: cameras, keptFrameThreads
    llk::cObjectMap* cameras = nullptr; // camera id -> cData holding one LrxCameraInfo
    // The frame-callback threads of cameras closed while their callback ran (retained).
    llk::cObjectList* keptFrameThreads = nullptr;
    llk::cObjectMap* producers = nullptr; // ".cti" file name -> cGenTL; guarded by apiMutex
    llk::cLogFile* trace = nullptr;
    pProxy* supervisor = nullptr; // handle 1 while started; retained; guarded by apiMutex
    uint32_t loadFailure = 0;     // 0, or 2 when the globals could not be made
    bool loaded = false;
    bool started = false;
    // Written under apiMutex; read without it too: a call made in a callback that a stop waits for
    // under that mutex (an invalidation callback, in the removal of its camera) must not wait for it.
    std::atomic<bool> shuttingDown{false};
    // Set for good when the exit-time stop of a started library begins; read without a lock.
    // Every export answers at once from then on, and the unload releases nothing: what the stop
    // does not wait for (a callback, a call that waits for one, a stop elsewhere) may still reach
    // any of it.
    std::atomic<bool> exiting{false};
    // A stop has ended the producers' listener threads (cleared by a start-up). The exit-time stop
    // beside a stop elsewhere that holds the API mutex for good relies on it.
    std::atomic<bool> listenersEnded{false};
};

// The one set of the process.
tLibraryGlobals& LibraryGlobals();

// Takes the API mutex: true. Without mayWaitForStop (a callback thread, which a stop may wait for
// under that mutex; the exit-time stop, which waits for no other stop) it looks at the stop between
// tries instead, and gives up (false, not taken) once it finds one under way.
bool LockApiMutex(bool mayWaitForStop);

// A camera whose last reference goes on a callback thread while its frame callback runs leaves
// its frame-callback thread to end after the callback: the next ending call joins it once it has
// ended, the next stop at the latest.
void KeepFrameThreadForStop(llk::pThread* thread);
// Off any callback thread: ends every kept frame-callback thread and joins it, without a limit
// (each waits for its running callback to return).
void JoinKeptFrameThreads();
// Joins the kept frame-callback threads that have ended and leaves the others, without a wait;
// does nothing on a callback thread. An ending call runs it, so that the threads are joined also
// where the library is never stopped.
void JoinEndedFrameThreads();

// moduleAddress: any address inside the library (the library passes LrxVersionQuery's).
void RegisterLibraryCallbacks(const void* moduleAddress);
void OnLibraryLoad(const void* moduleAddress);
void OnLibraryUnload();

} // namespace lrx
