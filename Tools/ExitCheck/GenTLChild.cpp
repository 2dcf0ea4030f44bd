// A GenTL consumer that ends without GCCloseLib: it loads the producer named by its argument,
// opens the system and every interface, lists their devices, leaves two threads waiting in turn
// for the system's interface-list events, and returns from main.
//
// The producer's finalisers run first at the end (it was loaded after this program's statics).
// A static object made before the load ends after them: it waits, bounded, until each thread has
// come back from the producer twice more, so that both a call that was inside during the
// finalisers and a call made after them have run, and then ends the threads. 0 when it got that
// far; the process's status tells how its end went.
#include <GenTL.h>

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <thread>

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

// Declared after the threads: ends them before their objects go. A thread left running would
// outlive this program's last exit handler, where the leak checker's stop of the threads stumbles
// over the producer's thread-local storage.
struct tAfterTheProducer
{
    ~tAfterTheProducer()
    {
        AwaitReturns(2);
        gStop = true;
        for (std::thread& thread : gThreads)
            if (thread.joinable())
                thread.join();
    }
} gAfterTheProducer;

template <class T> T Function(void* library, const char* name)
{
    return reinterpret_cast<T>(dlsym(library, name));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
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
