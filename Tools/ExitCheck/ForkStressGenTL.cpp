// The fork stress program's GenTL front end (ForkStress.h): a consumer of the producer named by
// --producer, through its exports. The parent's threads open, read and close the camera, update
// the interface and device lists, and wait for the system's events. A child must find every call
// on what the parent opened answered GC_ERR_NOT_INITIALIZED at once, GCInitLib GC_ERR_RESOURCE_IN_USE
// until its GCCloseLib has ended the inherited copy, and then start the library anew.
#include "ForkStress.h"
#include "ProcessWatch.h"

#include <GenTL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The interface-list change event of both Lorix producers.
constexpr EVENT_TYPE kInterfaceListChanged = EVENT_TYPE(1000);
// How often discovery is asked before a camera counts as missing, and the time of each.
constexpr int kDiscoveryRounds = 60;
constexpr uint64_t kDiscoveryMs = 500;
// A camera register both producers' cameras have: the first of the bootstrap or ABRM block.
constexpr uint64_t kFirstRegister = 0;

#define GENTL_CALLS(X)                                                                                       \
    X(GCInitLib)                                                                                             \
    X(GCCloseLib)                                                                                            \
    X(GCGetInfo)                                                                                             \
    X(TLOpen)                                                                                                \
    X(TLClose)                                                                                               \
    X(TLUpdateInterfaceList)                                                                                 \
    X(TLGetNumInterfaces)                                                                                    \
    X(TLGetInterfaceID)                                                                                      \
    X(TLOpenInterface)                                                                                       \
    X(IFUpdateDeviceList)                                                                                    \
    X(IFGetNumDevices)                                                                                       \
    X(IFGetDeviceID)                                                                                         \
    X(IFOpenDevice)                                                                                          \
    X(DevGetPort)                                                                                            \
    X(DevClose)                                                                                              \
    X(GCReadPort)                                                                                            \
    X(GCRegisterEvent)                                                                                       \
    X(EventGetData)

struct tGenTL
{
#define GENTL_SLOT(name) P##name name = nullptr;
    GENTL_CALLS(GENTL_SLOT)
#undef GENTL_SLOT
};

void* gLibrary = nullptr;
tGenTL gApi;

// What a session of the library opened: the system, and the interface that lists the camera.
struct tSession
{
    TL_HANDLE system = nullptr;
    IF_HANDLE interface = nullptr;
    std::string device;
};
tSession gParent;
EVENT_HANDLE gEvent = nullptr;
// The device and its port while the parent's first thread has them open (a child may find either).
std::atomic<DEV_HANDLE> gDevice{nullptr};
std::atomic<PORT_HANDLE> gPort{nullptr};

// Failure statuses of the steps (ForkStress.h: 1 to 59).
enum { kNoLibrary = 1, kNoInit = 2, kNoSystem = 3, kNoCamera = 4, kNoOpen = 5, kNoRead = 6, kNoEvent = 7 };

bool Bind(const char* producer)
{
    gLibrary = dlopen(producer, RTLD_NOW | RTLD_LOCAL);
    if (!gLibrary)
        return false;
#define GENTL_BIND(name) gApi.name = reinterpret_cast<P##name>(dlsym(gLibrary, #name));
    GENTL_CALLS(GENTL_BIND)
#undef GENTL_BIND
#define GENTL_BOUND(name) &&gApi.name != nullptr
    return true GENTL_CALLS(GENTL_BOUND);
#undef GENTL_BOUND
}

// The id of the first device one of the system's interfaces lists; each interface is opened once.
bool FirstDevice(tSession* session)
{
    uint32_t interfaces = 0;
    if (gApi.TLUpdateInterfaceList(session->system, nullptr, kDiscoveryMs) != GC_ERR_SUCCESS ||
        gApi.TLGetNumInterfaces(session->system, &interfaces) != GC_ERR_SUCCESS)
        return false;
    for (uint32_t i = 0; i < interfaces; ++i) {
        char id[512];
        size_t size = sizeof id;
        IF_HANDLE interface = nullptr;
        if (gApi.TLGetInterfaceID(session->system, i, id, &size) != GC_ERR_SUCCESS)
            continue;
        const GC_ERROR opened = gApi.TLOpenInterface(session->system, id, &interface);
        if (opened != GC_ERR_SUCCESS && opened != GC_ERR_RESOURCE_IN_USE)
            continue;
        uint32_t devices = 0;
        char device[512];
        size = sizeof device;
        if (!interface || gApi.IFUpdateDeviceList(interface, nullptr, kDiscoveryMs) != GC_ERR_SUCCESS ||
            gApi.IFGetNumDevices(interface, &devices) != GC_ERR_SUCCESS || devices == 0 ||
            gApi.IFGetDeviceID(interface, 0, device, &size) != GC_ERR_SUCCESS)
            continue;
        session->interface = interface;
        session->device = device;
        return true;
    }
    return false;
}

// Opens the system and waits, bounded, until an interface lists a camera.
int FindCamera(tSession* session)
{
    if (gApi.TLOpen(&session->system) != GC_ERR_SUCCESS)
        return kNoSystem;
    for (int round = 0; round < kDiscoveryRounds; ++round)
        if (FirstDevice(session))
            return 0;
    return kNoCamera;
}

// Opens the camera with control where the producer offers it, else exclusively. Another process
// that reads the camera meanwhile (a parent's enumeration) holds it for a moment: the open is asked
// again, bounded.
DEV_HANDLE OpenCamera(const tSession& session)
{
    GC_ERROR answer = GC_ERR_SUCCESS;
    for (int round = 0; round < kDiscoveryRounds; ++round) {
        for (const DEVICE_ACCESS_FLAGS access : {DEVICE_ACCESS_CONTROL, DEVICE_ACCESS_EXCLUSIVE}) {
            DEV_HANDLE device = nullptr;
            answer = gApi.IFOpenDevice(session.interface, session.device.c_str(), access, &device);
            if (answer == GC_ERR_SUCCESS)
                return device;
        }
        ForkStressPause(long(kDiscoveryMs));
    }
    std::fprintf(stderr, "the open answered %d\n", int(answer));
    return nullptr;
}

// Opens the camera, reads its first register and closes it.
int ReadCamera(const tSession& session, bool publish)
{
    DEV_HANDLE device = OpenCamera(session);
    if (!device)
        return kNoOpen;
    PORT_HANDLE port = nullptr;
    uint32_t value = 0;
    size_t size = sizeof value;
    const bool read = gApi.DevGetPort(device, &port) == GC_ERR_SUCCESS &&
                      (!publish || (gPort = port, gDevice = device, true)) &&
                      gApi.GCReadPort(port, kFirstRegister, &value, &size) == GC_ERR_SUCCESS;
    if (publish) {
        gDevice = nullptr;
        gPort = nullptr;
    }
    const bool closed = gApi.DevClose(device) == GC_ERR_SUCCESS;
    return read && closed ? 0 : kNoRead;
}

int Start(const char* producer)
{
    if (!Bind(producer))
        return kNoLibrary;
    if (gApi.GCInitLib() != GC_ERR_SUCCESS)
        return kNoInit;
    if (const int failed = FindCamera(&gParent))
        return failed;
    if (gApi.GCRegisterEvent(gParent.system, kInterfaceListChanged, &gEvent) != GC_ERR_SUCCESS)
        return kNoEvent;
    return ReadCamera(gParent, false);
}

int Work(int worker)
{
    switch (worker) {
    case 0:
        return ReadCamera(gParent, true);
    case 1: {
        INFO_DATATYPE type = 0;
        char id[256];
        size_t size = sizeof id;
        const bool listed = gApi.TLUpdateInterfaceList(gParent.system, nullptr, 100) == GC_ERR_SUCCESS &&
                            gApi.IFUpdateDeviceList(gParent.interface, nullptr, 100) == GC_ERR_SUCCESS &&
                            gApi.GCGetInfo(TL_INFO_ID, &type, id, &size) == GC_ERR_SUCCESS;
        return listed ? 0 : kNoCamera;
    }
    default: {
        char data[512];
        size_t size = sizeof data;
        const GC_ERROR waited = gApi.EventGetData(gEvent, data, &size, 50);
        return waited == GC_ERR_SUCCESS || waited == GC_ERR_TIMEOUT ? 0 : kNoEvent;
    }
    }
}

// A call's answer in the child: 0 when it is the one expected, else the status of the check.
int Expect(int check, const char* call, GC_ERROR answer, GC_ERROR expected)
{
    if (answer == expected)
        return 0;
    std::fprintf(stderr, "in the child %s answered %d, not %d\n", call, int(answer), int(expected));
    return 10 + check;
}

int ChildCalls()
{
    // Read before any call: what the parent's first thread had open at the fork.
    DEV_HANDLE device = gDevice;
    PORT_HANDLE port = gPort;
    INFO_DATATYPE type = 0;
    char buffer[512];
    size_t size = sizeof buffer;
    uint32_t count = 0;
    int failed = Expect(0, "GCGetInfo", gApi.GCGetInfo(TL_INFO_ID, &type, buffer, &size), GC_ERR_NOT_INITIALIZED);
    if (!failed)
        failed = Expect(1, "TLGetNumInterfaces", gApi.TLGetNumInterfaces(gParent.system, &count),
                        GC_ERR_NOT_INITIALIZED);
    if (!failed)
        failed = Expect(2, "IFUpdateDeviceList", gApi.IFUpdateDeviceList(gParent.interface, nullptr, 100),
                        GC_ERR_NOT_INITIALIZED);
    size = sizeof buffer;
    if (!failed)
        failed = Expect(3, "EventGetData", gApi.EventGetData(gEvent, buffer, &size, GENTL_INFINITE),
                        GC_ERR_NOT_INITIALIZED);
    size = sizeof count;
    if (!failed && port)
        failed = Expect(4, "GCReadPort", gApi.GCReadPort(port, kFirstRegister, &count, &size), GC_ERR_NOT_INITIALIZED);
    if (!failed && device)
        failed = Expect(5, "DevClose", gApi.DevClose(device), GC_ERR_NOT_INITIALIZED);
    if (!failed)
        failed = Expect(6, "GCInitLib", gApi.GCInitLib(), GC_ERR_RESOURCE_IN_USE);
    if (!failed)
        failed = Expect(7, "GCCloseLib", gApi.GCCloseLib(), GC_ERR_SUCCESS);
    TL_HANDLE system = nullptr;
    if (!failed)
        failed = Expect(8, "TLOpen", gApi.TLOpen(&system), GC_ERR_NOT_INITIALIZED);
    if (!failed)
        failed = Expect(9, "GCInitLib", gApi.GCInitLib(), GC_ERR_SUCCESS);
    if (!failed)
        failed = Expect(10, "GCCloseLib", gApi.GCCloseLib(), GC_ERR_SUCCESS);
    return failed;
}

// A child's own child: answered as the child's library stood at that fork, initialised or not.
int GrandchildAnswer(bool initialised)
{
    const int check = initialised ? 20 : 22;
    int failed = Expect(check, "GCInitLib in the child's child", gApi.GCInitLib(),
                        initialised ? GC_ERR_RESOURCE_IN_USE : GC_ERR_SUCCESS);
    if (!failed)
        failed = Expect(check + 1, "GCCloseLib in the child's child", gApi.GCCloseLib(), GC_ERR_SUCCESS);
    return failed;
}

// Forks a child of the child, bounded like the child: 0 when it was answered as it should be.
int ForkGrandchild(bool initialised)
{
    std::fflush(nullptr);
    const pid_t grandchild = fork();
    if (grandchild == 0)
        _exit(GrandchildAnswer(initialised));
    int status = 0;
    if (grandchild < 0 || !lorix::exitcheck::AwaitEnd(grandchild, std::chrono::seconds(20), &status))
        return 30;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 31;
}

int ChildRestarts()
{
    int failed = Expect(0, "GCCloseLib", gApi.GCCloseLib(), GC_ERR_SUCCESS);
    if (!failed)
        failed = Expect(1, "GCInitLib", gApi.GCInitLib(), GC_ERR_SUCCESS);
    tSession own;
    if (!failed && (failed = FindCamera(&own)) != 0)
        std::fprintf(stderr, "the child found no camera (%d)\n", failed);
    if (!failed && (failed = ReadCamera(own, false)) != 0)
        std::fprintf(stderr, "the child could not open and read the camera (%d)\n", failed);
    if (!failed)
        failed = ForkGrandchild(true);
    if (!failed)
        failed = Expect(2, "TLClose", gApi.TLClose(own.system), GC_ERR_SUCCESS);
    if (!failed)
        failed = Expect(3, "GCCloseLib", gApi.GCCloseLib(), GC_ERR_SUCCESS);
    // Ended in the child: its own child starts the library as its own.
    if (!failed)
        failed = ForkGrandchild(false);
    return failed;
}

void End()
{
    if (!gLibrary)
        return;
    if (gParent.system)
        gApi.TLClose(gParent.system);
    gApi.GCCloseLib();
    dlclose(gLibrary);
}

const ForkFrontEnd kGenTL = {"GenTL", Start, Work, 3, ChildCalls, ChildRestarts, End};

} // namespace

int main(int argc, char** argv)
{
    return RunForkStress(argc, argv, &kGenTL);
}
