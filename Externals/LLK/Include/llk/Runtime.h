// Runtime services of the kit: static set-up, per-thread values, time, sleeping, process
// priority, environment and file probes, random numbers and the mapping of operating-system
// error numbers onto the kit's result codes (llk/Result.h).
//
// Thread safety: every function may be called from any thread. The per-thread values are the
// calling thread's own; TickMilliseconds' start reset and the C library's random generator are
// the only shared state.
#pragma once

#include <cstdint>
#include <pthread.h>

namespace llk {

using tStaticFunction = void (*)(void* data);

// Static record used with StaticInit; zero-initialise it (a namespace-scope variable).
struct tStaticRecord
{
    tStaticFunction cleanup;
    void* data;
};

// Stores the clean-up function and the data in the record, runs the set-up function with the
// data at once (when there is one) and registers the clean-up with the exit handlers of the
// module that holds the kit, so that it runs with the same data when that module is unloaded or
// the process ends.
void StaticInit(tStaticRecord* record, tStaticFunction setup, tStaticFunction cleanup, void* data);

// Registers the function with the exit handlers of the module that holds the kit: it runs with
// the data when that module is unloaded or the process ends, before every exit handler
// registered earlier (static objects made earlier included) and after those registered later.
void AtModuleExit(tStaticFunction function, void* data);

// Unloads a module loaded with dlopen, unless KeepModulesLoaded was called in this module: at
// the process's exit a thread of the module's may still be on its way out after the module was
// closed, and the process's end takes the module anyway.
void CloseModule(void* handle);
// From now on CloseModule leaves every module loaded, and the module's exit keeps the runtime
// record (a thread the shutdown did not wait for may still use it); for a shutdown at the
// process's exit.
void KeepModulesLoaded();

// A library that loads producers at its start-up and must stop before their finalisers run at
// the process's exit: whether it is still started, and its stop. A started library holds its
// module (llk/ModuleHold.h), so the module's unload never meets one.
struct tExitStop
{
    bool (*started)();
    void (*stop)();
};

// Registers a handler that stops the library when it is still started at the process's exit
// (stop, leaving every module loaded from then on: a producer's thread may still be ending after
// its GCCloseLib); at the module's unload it does nothing. The producers a start-up loaded
// registered their finalisers after the library's own, so a handler registered by that start-up
// runs before them. A start-up registers one as it begins (StopAtModuleExitAnew) and one as it
// ends. False when the C library refuses them: the process's exit has run its handlers.
//
// The C library keeps its lock of the exit handlers held in a child forked while another thread
// registers or removes handlers, and the child's exit waits for it for ever. The kit's
// registrations and removals run under a lock of its own that every fork takes first and lets go
// of in the parent and the child, so that no child is forked in the middle of one; a dlopen or
// dlclose elsewhere (the producers' loads and unloads among them) may still leave a child so.
bool StopAtModuleExit(const tExitStop* library);
// The same, as a start-up begins, and then the handlers of the start-up before go (the library has
// stopped since, and the process would keep them all until its exit). Call it with the library
// stopped, under the lock its start-up and stops take. False as StopAtModuleExit: the start-up
// must not go on.
bool StopAtModuleExitAnew(const tExitStop* library);
// The exit of a process while another thread is in the library's start-up: the producers it loads
// register their finalisers as it goes, and the C library runs the newest handler first. Each load
// of a producer registers the stop that the start-up registered last once more, right after its
// dlopen has returned and again after its initialisation, so that it runs before that producer's
// finalisers: the stop waits for the start-up and ends what it made. What stays open is an exit
// whose handlers run while the dlopen or the initialisation is under way, and finalisers that a
// producer or the library registers later in the start-up.
void RenewExitStop();

// A forked child has only the thread that forked: a library in use at the fork (started, or a
// start-up or stop under way) has none of its threads there, and its locks may be held by threads
// that are gone. Registers once per mapping of the module that holds the kit a fork handler that
// asks `inUse` in the child (on its one thread, before anything else runs there) and marks the
// library inherited when it answers true.
void WatchForkedChildren(bool (*inUse)());
// True in a forked child whose library was in use at the fork: its exit handler does nothing and
// every export answers at once, taking no lock. Lock-free.
bool InheritedByForkedChild();

// Seconds elapsed since the runtime was set up (microsecond resolution; steady clock).
double Seconds();
// Milliseconds since set-up from the process clock-tick counter (10 ms per tick); when the
// counter is found below the stored start, the start is reset and 0 is returned.
uint64_t TickMilliseconds();
// Sleeps; an interruption by a signal resumes the sleep for the time left.
void Sleep(uint32_t milliseconds);
// Gives up the processor.
void Yield();
pthread_t ThreadId();

// The calling thread's two value slots. Before set-up (and after tear-down) a set does nothing
// and a get returns null. The C API core keeps its callback-thread markers in the first slot.
void SetThreadValue(void* value);
void* GetThreadValue();
void SetThreadValue2(void* value);
void* GetThreadValue2();

// Sets the process's nice value from the level: 0 -> 19, 1 -> 15, 2 -> 10, 3 -> 0, 4 -> -10,
// 5 -> -15, 6 -> -20, above 6 -> 0. Returns a result code (errors mapped by ErrorCode).
uint32_t SetProcessPriority(uint32_t level);

// Heap copies that the caller frees (llk::Free or free); null when unset or unknown.
char* GetEnvironment(const char* name);
char* ModulePath(const void* address);
char* TempDirectory();
bool FileExists(const char* path);

// low + random() mod (high - low + 1); a range spanning all 64 bits takes random() as it is.
uint64_t Random(uint64_t low, uint64_t high);
// Seeds random(); seed 0 seeds with the process clock-tick counter.
void SeedRandom(uint32_t seed);

// 0 -> 0, ENOENT -> 5, EIO -> 4, EBUSY -> 4, ENOMEM -> 2, ETIMEDOUT -> 6, anything else -> 1.
uint32_t ErrorCode(int error);
// The same mapping applied to the calling thread's errno.
uint32_t LastErrorCode();
// Throws the code as an exception of type uint32_t; does nothing for 0.
void Raise(uint32_t code);

// Whether the runtime record (thread-value keys, console lock) is set up.
bool RuntimeIsSetUp();

} // namespace llk
