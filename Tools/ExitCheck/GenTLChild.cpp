// A GenTL consumer that ends without GCCloseLib: it loads the producer named by its argument,
// opens the system and every interface, lists their devices, leaves two threads waiting in turn
// for the system's interface-list events, and returns from main.
//
// The producer's finalisers run first at the end (it was loaded after this program's statics).
// A static object made before the load ends after them: it waits, bounded, until each thread has
// come back from the producer twice more, so that both a call that was inside during the
// finalisers and a call made after them have run, and then ends the threads. 0 when it got that
// far; the process's status tells how its end went.
//
// With the second argument "unlimited" one thread waits instead in a single EventGetData without
// a time limit, and, where the producer has the vendor's unions, another in UnionWait with the
// longest time it takes; nothing but the producer's end can finish them. The static object then
// waits (bounded, generously) for both calls to come back and answers kWaiterStuck when one does
// not.
//
// With the second argument "reload" (the GigE producer) it unloads, round after round, a fresh
// copy of the producer with dlclose and without GCCloseLib while a thread waits in EventGetData
// without a time limit on a user event of that copy. The waiter runs at idle priority on the same
// processor, so that it is slow to get on once something wakes it: a woken call still running in
// the copy's code when dlclose unmaps it ends the process with SIGSEGV. The waiters count as the
// unlimited ones at the end.
#include <GenTL.h>
#include <LorixGigETLExtensions.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The interface-list change event of both Lorix producers.
constexpr EVENT_TYPE kInterfaceListChanged = EVENT_TYPE(1000);
constexpr int kThreads = 2;

std::atomic<unsigned> gReturns[kThreads];

// Waits, bounded, until each thread has come back from the producer `more` times from now on.
void AwaitReturns(unsigned more)
{
    unsigned before[kThreads];
    for (int i = 0; i < kThreads; ++i)
        before[i] = gReturns[i].load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < kThreads; ++i)
        while (gReturns[i].load() < before[i] + more && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::atomic<bool> gStop{false};
std::thread gThreads[kThreads];

// The unlimited waits: their threads, how many came back, and the status when one did not.
constexpr int kWaiterStuck = 9;
std::vector<std::thread> gWaiters;
std::atomic<size_t> gWaitersBack{0};

// Declared after the threads: ends them before their objects go. A thread left running would
// outlive this program's last exit handler, where the leak checker's stop of the threads stumbles
// over the producer's thread-local storage.
struct tAfterTheProducer
{
    ~tAfterTheProducer()
    {
        if (!gWaiters.empty()) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (gWaitersBack < gWaiters.size() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (gWaitersBack < gWaiters.size())
                _exit(kWaiterStuck);
            for (std::thread& waiter : gWaiters)
                waiter.join();
            return;
        }
        AwaitReturns(2);
        gStop = true;
        for (std::thread& thread : gThreads)
            if (thread.joinable())
                thread.join();
    }
} gAfterTheProducer;

// Whether the thread sleeps in the kernel (in the producer's wait, once it has called in).
bool Sleeping(pid_t thread)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", int(thread));
    std::FILE* f = std::fopen(path, "r");
    if (!f)
        return false;
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    const char* end = read ? std::strrchr(line, ')') : nullptr;
    return end && end[1] == ' ' && end[2] == 'S';
}

template <class T> T Function(void* library, const char* name)
{
    return reinterpret_cast<T>(dlsym(library, name));
}

// Starts a thread that makes one call and counts its return; answers once the thread sleeps in the
// call (bounded).
void StartWaiter(const std::function<void()>& call)
{
    auto id = std::make_shared<std::atomic<pid_t>>(0);
    gWaiters.emplace_back([id, call] {
        *id = pid_t(syscall(SYS_gettid));
        call();
        gWaitersBack.fetch_add(1);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((*id == 0 || !Sleeping(*id)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Loads a private copy of the producer (its file removed at once, the mapping stays), starts a
// waiter on a user event of it and unloads it. 0, or the status for a failed step.
int UnloadWithAWaiter(const char* producer, int round)
{
    char folder[] = "/tmp/gentl-exit-XXXXXX";
    if (!mkdtemp(folder))
        return 10;
    const std::string copy = std::string(folder) + "/copy" + std::to_string(round) + ".cti";
    {
        std::ifstream in(producer, std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    void* library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    unlink(copy.c_str());
    rmdir(folder);
    if (!library)
        return 11;
    auto initLib = Function<PGCInitLib>(library, "GCInitLib");
    auto eventCreate = Function<PEventCreate>(library, "EventCreate");
    auto eventData = Function<PEventGetData>(library, "EventGetData");
    EVENT_HANDLE event = nullptr;
    if (!initLib || !eventCreate || !eventData || initLib() != GC_ERR_SUCCESS ||
        eventCreate(1, &event, 0) != GC_ERR_SUCCESS)
        return 12;
    StartWaiter([event, eventData] {
        // Slow to get on once woken: every other thread of the process goes first.
        sched_param idle{};
        sched_setscheduler(0, SCHED_IDLE, &idle);
        char data[512];
        size_t size = sizeof data;
        eventData(event, data, &size, GENTL_INFINITE);
    });
    dlclose(library);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool unlimited = argc == 3 && std::strcmp(argv[2], "unlimited") == 0;
    const bool reload = argc == 3 && std::strcmp(argv[2], "reload") == 0;
    if (argc != 2 && !unlimited && !reload)
        return 2;
    if (reload) {
        // One processor for all threads, so that the idle waiter only runs when the rest waits.
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
        constexpr int kRounds = 4;
        gWaiters.reserve(kRounds);
        for (int round = 0; round < kRounds; ++round)
            if (int r = UnloadWithAWaiter(argv[1], round))
                return r;
        return 0;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return 3;
    auto initLib = Function<PGCInitLib>(library, "GCInitLib");
    auto tlOpen = Function<PTLOpen>(library, "TLOpen");
    auto updateInterfaces = Function<PTLUpdateInterfaceList>(library, "TLUpdateInterfaceList");
    auto interfaceCount = Function<PTLGetNumInterfaces>(library, "TLGetNumInterfaces");
    auto interfaceId = Function<PTLGetInterfaceID>(library, "TLGetInterfaceID");
    auto openInterface = Function<PTLOpenInterface>(library, "TLOpenInterface");
    auto updateDevices = Function<PIFUpdateDeviceList>(library, "IFUpdateDeviceList");
    auto registerEvent = Function<PGCRegisterEvent>(library, "GCRegisterEvent");
    auto eventData = Function<PEventGetData>(library, "EventGetData");
    if (!initLib || !tlOpen || !updateInterfaces || !interfaceCount || !interfaceId || !openInterface ||
        !updateDevices || !registerEvent || !eventData)
        return 4;

    TL_HANDLE system = nullptr;
    bool8_t changed = 0;
    uint32_t interfaces = 0;
    if (initLib() != GC_ERR_SUCCESS || tlOpen(&system) != GC_ERR_SUCCESS ||
        updateInterfaces(system, &changed, 1000) != GC_ERR_SUCCESS ||
        interfaceCount(system, &interfaces) != GC_ERR_SUCCESS || interfaces == 0)
        return 5;
    for (uint32_t i = 0; i < interfaces; ++i) {
        char id[256];
        size_t size = sizeof id;
        IF_HANDLE interface = nullptr;
        if (interfaceId(system, i, id, &size) != GC_ERR_SUCCESS ||
            openInterface(system, id, &interface) != GC_ERR_SUCCESS ||
            updateDevices(interface, &changed, 200) != GC_ERR_SUCCESS)
            return 6;
    }
    EVENT_HANDLE event = nullptr;
    if (registerEvent(system, kInterfaceListChanged, &event) != GC_ERR_SUCCESS)
        return 7;
    if (unlimited) {
        gWaiters.reserve(2);
        StartWaiter([event, eventData] {
            char data[512];
            size_t size = sizeof data;
            eventData(event, data, &size, GENTL_INFINITE);
        });
        auto eventCreate = Function<PEventCreate>(library, "EventCreate");
        auto unionCreate = Function<PUnionCreate>(library, "UnionCreate");
        auto unionLinkup = Function<PUnionLinkup>(library, "UnionLinkup");
        auto unionWait = Function<PUnionWait>(library, "UnionWait");
        EVENT_HANDLE member = nullptr;
        UNION_HANDLE both = nullptr;
        if (eventCreate && unionCreate && unionLinkup && unionWait) {
            if (eventCreate(1, &member, 0) != GC_ERR_SUCCESS || unionCreate(&both) != GC_ERR_SUCCESS ||
                unionLinkup(both, member) != GC_ERR_SUCCESS)
                return 8;
            StartWaiter([both, unionWait] {
                EVENT_HANDLE from = nullptr;
                unionWait(both, &from, UINT32_MAX);
            });
        }
        return 0;
    }
    for (int i = 0; i < kThreads; ++i)
        gThreads[i] = std::thread([=] {
            while (!gStop) {
                char data[512];
                size_t size = sizeof data;
                // Whatever it answers (no change, or refused once the producer is finalised).
                eventData(event, data, &size, 20);
                gReturns[i].fetch_add(1);
            }
        });
    AwaitReturns(1);
    return 0;
}
