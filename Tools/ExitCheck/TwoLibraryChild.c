/* The two-library child (TwoLibraryChild.h): runs the row of TwoLibraryScenarios.def that its
 * argument names. Its status is 0 when a callback ended the process as the row says, or when it
 * outlived an unload row's unload. */
#define _GNU_SOURCE
#include "TwoLibraryChild.h"

#include "ScenarioSteps.h"

#include <dlfcn.h>
#include <link.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

enum {
    kFramesBeforeExit = 6,
    kUnknownScenario = 90,
    kNoWaiter = 91,
    kNoExit = 92,
    kNoLibrary = 93,
    kNoHeldCallback = 94,
    kNoUnload = 95,
    kCallbackThreadLeft = 96,
    kUnloadedWhileStarted = 97,
    kNoLoaderCall = 98,
    kMappedAfterShutdown = 99
};

typedef struct TwoLibraryScenario
{
    const char* mode;
    int lrxcFirst;
    int chunks;
    int unloads;
} TwoLibraryScenario;

static const TwoLibraryScenario kScenarios[] = {
#define TWO_LIBRARY_SCENARIO(name, mode, lrxcFirst, chunks, unloads) {mode, lrxcFirst, chunks, unloads},
#include "TwoLibraryScenarios.def"
#undef TWO_LIBRARY_SCENARIO
};

static const TwoLibraryScenario* gScenario;
static atomic_int gLrxFrames;
static atomic_int gKept;
static atomic_int gActing;
/* libLrxC.so's callback that calls exit has begun; libLorixC.so's callback that waits for it. */
static atomic_int gExiting;
static atomic_int gWaiting;
static atomic_int gWaiterTid;
/* The unload rows: main's thread, the callback held across the unload, the unload's return and the
 * callback's calls of the dynamic loader. */
static int gMainTid;
static atomic_int gHeldTid;
static atomic_int gUnloaded;
static atomic_int gLoaderCalled;

int BindLibrary(const char* library, const char* const* names, void** const* slots, int count)
{
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    for (int i = 0; handle != NULL && i < count; ++i)
        if ((*slots[i] = dlsym(handle, names[i])) == NULL)
            return kNoLibrary;
    return handle != NULL ? 0 : kNoLibrary;
}

static int CountObject(struct dl_phdr_info* info, size_t size, void* count)
{
    (void)info;
    (void)size;
    ++*(int*)count;
    return 0;
}

/* What a logger that symbolises a stack, or a plug-in lookup, asks of the dynamic loader. */
static void CallLoader(void)
{
    Dl_info info;
    int objects = 0;
    const int found = dladdr((void*)&CallLoader, &info) != 0;
    dl_iterate_phdr(CountObject, &objects);
    if (found && objects > 0 && dlsym(RTLD_DEFAULT, "exit") != NULL)
        atomic_store(&gLoaderCalled, 1);
}

/* The first call on a callback thread of the library that a row unloads: once main waits in the
 * unload (ten looks in a row) or the unload has returned (at most 30 s), it calls the dynamic
 * loader, and returns. */
static int HeldAcrossUnload(int library)
{
    if (gScenario->unloads != library || atomic_load(&gHeldTid) != 0)
        return 0;
    atomic_store(&gHeldTid, (int)syscall(SYS_gettid));
    for (int i = 0, sleeping = 0; i < 3000 && sleeping < 10 && !atomic_load(&gUnloaded); ++i) {
        sleeping = Sleeping(gMainTid) ? sleeping + 1 : 0;
        SleepMs(10);
    }
    CallLoader();
    return 1;
}

int OnLrxFrame(void)
{
    if (gScenario->unloads)
        return HeldAcrossUnload(kUnloadLrxC) ? kKeepFrame : kRequeueFrame;
    if (atomic_fetch_add(&gLrxFrames, 1) + 1 < kFramesBeforeExit)
        return kRequeueFrame;
    if (gScenario->chunks && !atomic_exchange(&gKept, 1))
        return kKeepFrame;
    if (atomic_exchange(&gActing, 1))
        return kRequeueFrame;
    return gScenario->chunks ? kExitInChunks : kExitInFrame;
}

void ExitOnceWaitedFor(void)
{
    atomic_store(&gExiting, 1);
    if (!WaitFor(&gWaiterTid) || !HoldsSleeping(atomic_load(&gWaiterTid)))
        _exit(kNoWaiter);
    exit(0);
}

int OnLorixFrame(void)
{
    if (gScenario->unloads)
        return HeldAcrossUnload(kUnloadLorixC) ? kKeepFrame : kRequeueFrame;
    if (!atomic_load(&gExiting) || atomic_exchange(&gWaiting, 1))
        return kRequeueFrame;
    atomic_store(&gWaiterTid, (int)syscall(SYS_gettid));
    if (gScenario->chunks)
        LrxSideAccessKeptFrame();
    else
        LrxSideEndCapture();
    return kRequeueFrame;
}

static int Mapped(const char* library)
{
    void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != NULL;
}

/* Unloads the library, still started, once its frame callback is held: the unload returns and the
 * library stays loaded, its callback calls the dynamic loader, and the library's LrxShutdown, its
 * last reference, unloads it and leaves no thread in its code. */
static int UnloadDuringCallback(const char* library)
{
    if (!WaitFor(&gHeldTid))
        return kNoHeldCallback;
    void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    void (*shutdown)(void) = handle ? (void (*)(void))dlsym(handle, "LrxShutdown") : NULL;
    /* The reference of the load, then this one. */
    if (shutdown == NULL || dlclose(handle) != 0 || dlclose(handle) != 0)
        return kNoUnload;
    atomic_store(&gUnloaded, 1);
    if (!Mapped(library))
        return kUnloadedWhileStarted;
    if (!WaitFor(&gLoaderCalled))
        return kNoLoaderCall;
    shutdown();
    if (Mapped(library))
        return kMappedAfterShutdown;
    return Ends(atomic_load(&gHeldTid)) ? 0 : kCallbackThreadLeft;
}

static int Start(void)
{
    int code = 0;
    for (int side = 0; side < 2 && code == 0; ++side) {
        if ((side == 0) == (gScenario->lrxcFirst != 0))
            code = LrxSideStart(LRXC_LIBRARY, LRXC_TEST_PRODUCER);
        else
            code = LorixSideStart(LORIXC_LIBRARY);
    }
    return code;
}

int main(int argc, char** argv)
{
    for (size_t i = 0; argc > 1 && i < sizeof kScenarios / sizeof kScenarios[0]; ++i)
        if (strcmp(argv[1], kScenarios[i].mode) == 0)
            gScenario = &kScenarios[i];
    if (gScenario == NULL)
        return kUnknownScenario;
    gMainTid = (int)syscall(SYS_gettid);
    int code = Start();
    if (code == 0)
        code = LorixSideCapture();
    if (code == 0)
        code = LrxSideCapture();
    if (code != 0)
        return code;
    if (gScenario->unloads)
        return UnloadDuringCallback(gScenario->unloads == kUnloadLrxC ? LRXC_LIBRARY : LORIXC_LIBRARY);
    /* A callback ends the process; this thread only waits for that, bounded. */
    SleepMs(60000);
    return kNoExit;
}
