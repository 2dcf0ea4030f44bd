#include "llk/Runtime.h"

#include "RecursiveMutex.h"
#include "RuntimeRecord.h"
#include "llk/Memory.h"
#include "llk/Result.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/times.h>

extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* dso);
extern "C" void __cxa_finalize(void* dso);
extern "C" void* __dso_handle;

namespace llk {
namespace {

struct tRuntimeRecord
{
    std::atomic<bool> setUp{false};
    pthread_key_t key1{};
    pthread_key_t key2{};
    pthread_mutex_t lock{}; // protects: standard output while a console line is written
    std::atomic<uint64_t> startTicks{0};
    std::chrono::steady_clock::time_point start{};
};

tRuntimeRecord gRuntime;
tStaticRecord gRuntimeStatic;
// Set by a library's exit-time stop (or by KeepModulesLoaded).
std::atomic<bool> gKeepModules{false};

uint64_t ClockTicks()
{
    struct tms unused;
    return static_cast<uint64_t>(times(&unused));
}

void SetUpRuntime(void*)
{
    tRuntimeRecord& r = gRuntime;
    if (pthread_key_create(&r.key1, nullptr) != 0)
        return;
    if (pthread_key_create(&r.key2, nullptr) != 0) {
        pthread_key_delete(r.key1);
        return;
    }
    InitRecursiveMutex(&r.lock);
    r.startTicks = ClockTicks();
    r.start = std::chrono::steady_clock::now();
    r.setUp = true;
}

// The keys of the library stops, one per start-up in turn: each start-up removes those of the one
// before, which the process would otherwise keep until its exit, once its own are in place; the
// module's unload removes those left.
char gExitStopKeys[2];
std::atomic<unsigned> gExitStopTurn{0};

enum class eExitStopRun
{
    kExit,   // the process's exit
    kForget, // a start-up removing those of earlier start-ups, or the module's unload
};
// The run the library makes itself, one at a time (a start-up under its lock, or the module's
// unload), and its thread: a handler another thread runs meanwhile is run by the process's exit.
// Not a thread value: every module linking this kit would take more of the static thread storage
// at its dlopen, which the C library keeps small (a process that loads several copies of a
// producer with initial-exec thread values runs out of it).
std::atomic<eExitStopRun> gOwnExitStopRun{eExitStopRun::kExit};
std::atomic<pthread_t> gOwnExitStopThread{};

eExitStopRun ExitStopRunOnThisThread()
{
    const eExitStopRun run = gOwnExitStopRun.load();
    if (run != eExitStopRun::kExit && pthread_equal(gOwnExitStopThread.load(), pthread_self()))
        return run;
    return eExitStopRun::kExit;
}

// Held around the kit's calls that register or remove exit handlers, and by every fork from its
// prepare handler until it has returned in the parent and the child: a child inherits the C
// library's lock of its exit handlers held when it is forked in the middle of one. A leaf: nothing
// is taken under it, and the handlers a removal runs under it do nothing.
pthread_mutex_t gRegistrationLock = PTHREAD_MUTEX_INITIALIZER;

void LockRegistrations()
{
    pthread_mutex_lock(&gRegistrationLock);
}

void UnlockRegistrations()
{
    pthread_mutex_unlock(&gRegistrationLock);
}

class tRegistrationGuard
{
public:
    tRegistrationGuard() { LockRegistrations(); }
    ~tRegistrationGuard() { UnlockRegistrations(); }
    tRegistrationGuard(const tRegistrationGuard&) = delete;
    tRegistrationGuard& operator=(const tRegistrationGuard&) = delete;
};

// Runs (and so removes) every handler registered under the key, on this thread, as that kind of
// run. An exit on another thread meanwhile runs each of them there at most once, as an exit.
void RunExitStops(char* key, eExitStopRun run)
{
    const tRegistrationGuard guard;
    gOwnExitStopThread.store(pthread_self());
    gOwnExitStopRun.store(run);
    __cxa_finalize(key);
    gOwnExitStopRun.store(eExitStopRun::kExit);
}

void RunAllExitStops(eExitStopRun run)
{
    const unsigned turn = gExitStopTurn.load();
    RunExitStops(&gExitStopKeys[turn], run);
    RunExitStops(&gExitStopKeys[turn ^ 1u], run);
}

void TearDownRuntime(void*)
{
    // Their code goes with the module; they do nothing here, since a started library holds its
    // module (at the exit they have run).
    RunAllExitStops(eExitStopRun::kForget);
    tRuntimeRecord& r = gRuntime;
    // After a library's exit-time stop a thread it did not wait for (a callback, a call in
    // progress) may still log or read its thread values: the record stays with the process.
    if (gKeepModules.load() || !r.setUp.exchange(false))
        return;
    pthread_key_delete(r.key1);
    pthread_key_delete(r.key2);
    pthread_mutex_destroy(&r.lock);
}

// Made when the module holding the kit is loaded, before any of its objects can exist: a
// prioritised constructor runs before the module's other statics, so the tear-down, registered
// first, runs after their unload clean-ups, which still use the kit.
__attribute__((constructor(101))) void MakeRuntimeAtLoad()
{
    // Once per mapping; the handlers go with the module's unload.
    pthread_atfork(LockRegistrations, UnlockRegistrations, UnlockRegistrations);
    StaticInit(&gRuntimeStatic, SetUpRuntime, TearDownRuntime, nullptr);
}

} // namespace

void StaticInit(tStaticRecord* record, tStaticFunction setup, tStaticFunction cleanup, void* data)
{
    if (!record)
        return;
    record->cleanup = cleanup;
    record->data = data;
    if (setup)
        setup(data);
    if (cleanup)
        AtModuleExit(cleanup, data);
}

void AtModuleExit(tStaticFunction function, void* data)
{
    // The module's own handle: the handler goes when the module is unloaded, never later.
    const tRegistrationGuard guard;
    __cxa_atexit(function, data, &__dso_handle);
}

void CloseModule(void* handle)
{
    if (handle && !gKeepModules.load())
        dlclose(handle);
}

void KeepModulesLoaded()
{
    gKeepModules.store(true);
}

namespace {

void StopIfStarted(void* data)
{
    const tExitStop* library = static_cast<const tExitStop*>(data);
    // Run by the library itself: a start-up's removal of the earlier ones, or the module's unload,
    // where the library is stopped (a started library holds its module).
    if (ExitStopRunOnThisThread() == eExitStopRun::kForget)
        return;
    if (!library->started())
        return;
    KeepModulesLoaded();
    library->stop();
}

} // namespace

namespace {

std::atomic<const tExitStop*> gExitStop{nullptr};

bool RegisterExitStop(const tExitStop* library, char* key)
{
    gExitStop.store(library);
    const tRegistrationGuard guard;
    return __cxa_atexit(StopIfStarted, const_cast<tExitStop*>(library), key) == 0;
}

} // namespace

bool StopAtModuleExit(const tExitStop* library)
{
    return RegisterExitStop(library, &gExitStopKeys[gExitStopTurn.load()]);
}

bool StopAtModuleExitAnew(const tExitStop* library)
{
    // The new ones first: an exit under way that has not reached the earlier ones yet meets them
    // (it looks again from the newest after each handler), and one past them has run those.
    const unsigned earlier = gExitStopTurn.load();
    const bool registered = RegisterExitStop(library, &gExitStopKeys[earlier ^ 1u]);
    gExitStopTurn.store(earlier ^ 1u);
    RunExitStops(&gExitStopKeys[earlier], eExitStopRun::kForget);
    return registered;
}

void RenewExitStop()
{
    if (const tExitStop* library = gExitStop.load())
        StopAtModuleExit(library);
}

namespace {

std::atomic<bool (*)()> gInUseAtFork{nullptr};
std::atomic<bool> gForkWatched{false};
std::atomic<bool> gInherited{false};

void MarkInheritedInChild()
{
    bool (*inUse)() = gInUseAtFork.load();
    if (inUse && inUse())
        gInherited.store(true);
}

} // namespace

void WatchForkedChildren(bool (*inUse)())
{
    gInUseAtFork.store(inUse);
    // Unregistered with the module's unload (the handler is the module's own).
    if (!gForkWatched.exchange(true))
        pthread_atfork(nullptr, nullptr, MarkInheritedInChild);
}

bool InheritedByForkedChild()
{
    return gInherited.load(std::memory_order_relaxed);
}

bool RuntimeIsSetUp()
{
    return gRuntime.setUp.load(std::memory_order_acquire);
}

void LockRuntime()
{
    if (RuntimeIsSetUp())
        pthread_mutex_lock(&gRuntime.lock);
}

void UnlockRuntime()
{
    if (RuntimeIsSetUp())
        pthread_mutex_unlock(&gRuntime.lock);
}

void RenewRuntimeLockInChild()
{
    if (RuntimeIsSetUp())
        InitRecursiveMutex(&gRuntime.lock);
}

double Seconds()
{
    const auto elapsed = std::chrono::steady_clock::now() - gRuntime.start;
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) / 1e6;
}

uint64_t TickMilliseconds()
{
    const uint64_t now = ClockTicks();
    uint64_t start = gRuntime.startTicks.load(std::memory_order_relaxed);
    if (now < start) {
        gRuntime.startTicks.store(now, std::memory_order_relaxed);
        return 0;
    }
    return (now - start) * 10;
}

void Sleep(uint32_t milliseconds)
{
    struct timespec left;
    left.tv_sec = milliseconds / 1000;
    left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void Yield()
{
    sched_yield();
}

pthread_t ThreadId()
{
    return pthread_self();
}

void SetThreadValue(void* value)
{
    if (RuntimeIsSetUp())
        pthread_setspecific(gRuntime.key1, value);
}

void* GetThreadValue()
{
    return RuntimeIsSetUp() ? pthread_getspecific(gRuntime.key1) : nullptr;
}

void SetThreadValue2(void* value)
{
    if (RuntimeIsSetUp())
        pthread_setspecific(gRuntime.key2, value);
}

void* GetThreadValue2()
{
    return RuntimeIsSetUp() ? pthread_getspecific(gRuntime.key2) : nullptr;
}

uint32_t SetProcessPriority(uint32_t level)
{
    static const int kNice[] = {19, 15, 10, 0, -10, -15, -20};
    const int nice = level <= 6 ? kNice[level] : 0;
    if (setpriority(PRIO_PROCESS, 0, nice) != 0)
        return LastErrorCode();
    return kOK;
}

namespace {
char* HeapCopy(const char* text)
{
    if (!text)
        return nullptr;
    const std::size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(Allocate(size, false));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}
} // namespace

char* GetEnvironment(const char* name)
{
    return name ? HeapCopy(std::getenv(name)) : nullptr;
}

char* ModulePath(const void* address)
{
    Dl_info info;
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname)
        return nullptr;
    return HeapCopy(info.dli_fname);
}

char* TempDirectory()
{
    return HeapCopy("/tmp/");
}

bool FileExists(const char* path)
{
    struct stat status;
    return path && stat(path, &status) == 0;
}

uint64_t Random(uint64_t low, uint64_t high)
{
    const uint64_t width = high - low + 1;
    const uint64_t r = static_cast<uint64_t>(random());
    return width == 0 ? low + r : low + r % width;
}

void SeedRandom(uint32_t seed)
{
    srandom(seed != 0 ? seed : static_cast<unsigned>(ClockTicks()));
}

uint32_t ErrorCode(int error)
{
    switch (error) {
    case 0:
        return kOK;
    case ENOENT:
        return kNotFound;
    case EIO:
    case EBUSY:
        return kBusy;
    case ENOMEM:
        return kNoMemory;
    case ETIMEDOUT:
        return kTimedOut;
    default:
        return kFailed;
    }
}

uint32_t LastErrorCode()
{
    return ErrorCode(errno);
}

void Raise(uint32_t code)
{
    if (code != 0)
        throw code;
}

} // namespace llk
