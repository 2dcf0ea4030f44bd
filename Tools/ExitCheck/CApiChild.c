/* An application of one C library (libLrxC.so with USE_LRXC, libLorixC.so without) that ends
 * without LrxShutdown. Without an argument it starts the library over the producers of
 * GENICAM_GENTL64_PATH (both Lorix producers), lists the cameras a few times and returns from
 * main. With "callers" (libLrxC.so) it does the same while other threads call in without end,
 * through the whole exit. With a capture scenario's mode as argument (CaptureScenario.h) it
 * starts over the test producer there (libLrxC.so with the folder's LrxC.xml, which admits its
 * vendor) and leaves the scenario running; an exit scenario's mode (ExitScenarios.def) runs the
 * same way. With "exit-during-restart" the main thread calls exit while another thread, which has
 * shut the library down, starts it again; with "exit-during-startup" (or "…-in-producer") while
 * another thread is in the library's first start-up. With "exit-after-restarts" it starts and shuts
 * the library down over the test producer many times, then runs the capture scenario its second
 * argument names ("capture" when none). With a fork scenario's mode (ForkScenario.h) it starts over
 * the test producer and forks. With "fork-beside-restarts" another thread starts the library
 * without a producer and shuts it down without pause while the main thread forks children that call
 * exit at once. 0 when it got that far; the process's status tells how its end went. */
#include "CApi.h"
#include "CaptureScenario.h"
#include "ExitHandlerCount.h"
#include "ForkScenario.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static LrxErrorType Start(int withTestProducer)
{
#ifdef USE_LRXC
    if (!withTestProducer)
        return LrxStartup(NULL);
    const char* folder = getenv("GENICAM_GENTL64_PATH");
    char list[4096];
    if (!folder || snprintf(list, sizeof list, "%s/LrxC.xml:%s", folder, folder) >= (int)sizeof list)
        return LrxErrorInvalidParameter;
    return LrxStartup(list);
#else
    (void)withTestProducer;
    return LrxStartup();
#endif
}

#ifdef USE_LRXC
enum { kCallers = 3, kCallsBeforeEnd = 1, kWrongAnswer = 30 };

static atomic_int gCalls[kCallers];

/* A thread of the application that calls in until the process ends: each answer is that of a
 * started library or of one stopped at the exit (not started, or shutting down), never a crash,
 * a wait or a new start. */
static void Answered(int caller, LrxErrorType answer, LrxErrorType started)
{
    if (answer != started && answer != LrxErrorNotStarted && answer != LrxErrorInvalidCall) {
        fprintf(stderr, "caller %d was answered %d\n", caller, (int)answer);
        _exit(kWrongAnswer + caller);
    }
    atomic_fetch_add(&gCalls[caller], 1);
}

static void* CallWithoutEnd(void* argument)
{
    const int caller = (int)(intptr_t)argument;
    /* A temporary feature-access handle: no chunk access callback runs, so none is valid. */
    const LrxHandle temporary = 0x8000000000000001ULL;
    for (;;) {
        uint32_t found = 0;
        int64_t value = 0;
        switch (caller) {
        case 0:
            Answered(caller, LrxCamerasList(NULL, 0, &found, sizeof(LrxCameraInfo)), LrxErrorSuccess);
            break;
        case 1:
            Answered(caller, LrxFeatureIntGet(temporary, "Width", &value), LrxErrorInvalidHandle);
            break;
        default: Answered(caller, LrxStartup(NULL), LrxErrorAlready); break;
        }
    }
    return NULL;
}

/* Returns once every caller has been answered a few times. */
static int LeaveCallers(void)
{
    for (int i = 0; i < kCallers; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, NULL, CallWithoutEnd, (void*)(intptr_t)i) != 0)
            return 5;
        pthread_detach(thread);
    }
    for (int round = 0; round < 6000; ++round) {
        int answered = 1;
        for (int i = 0; i < kCallers; ++i)
            answered = answered && atomic_load(&gCalls[i]) >= kCallsBeforeEnd;
        if (answered)
            return 0;
        const struct timespec pause = {0, 10000000L};
        nanosleep(&pause, NULL);
    }
    return 6;
}
#endif

static int StartWithTestProducer(void)
{
    return Start(1);
}

static atomic_int gStarting;

static void* StartOnOtherThread(void* unused)
{
    (void)unused;
    atomic_store(&gStarting, 1);
    Start(1);
    return NULL;
}

/* "exit-during-startup": the library's first start-up runs on another thread while the main thread
 * ends the process. Outside the exit's promise (THREADING.md): a measure of what is left, run by
 * hand, no test row. */
static int ExitDuringStartup(void)
{
    pthread_t thread;
    if (pthread_create(&thread, NULL, StartOnOtherThread, NULL) != 0)
        return 5;
    pthread_detach(thread);
    while (!atomic_load(&gStarting))
        sched_yield();
    /* Runs spread over the start-up's first 40 ms. */
    const struct timespec pause = {0, (long)(getpid() % 40) * 1000000L};
    nanosleep(&pause, NULL);
    exit(0);
}

enum { kHeldListMs = 2000, kNoHeldList = 7 };

/* Whether the test producer that the start-up loaded holds an interface list update. */
static int ProducerHoldsInterfaceList(void)
{
    const char* folder = getenv("GENICAM_GENTL64_PATH");
    char path[4096];
    if (!folder || snprintf(path, sizeof path, "%s/TestProducerU3V.cti", folder) >= (int)sizeof path)
        return 0;
    void* producer = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (!producer)
        return 0;
    int (*held)(void) = (int (*)(void))dlsym(producer, "TestProducerInterfaceListHeld");
    const int holds = held && held();
    dlclose(producer);
    return holds;
}

/* "exit-during-startup-in-producer": the main thread ends the process while another thread's first
 * start-up is inside the producer it loaded (its first interface list update, held 2 s): the
 * library stops once that start-up has ended, before the producer's finalisers run. */
static int ExitDuringStartupInProducer(void)
{
    char hold[16];
    snprintf(hold, sizeof hold, "%d", kHeldListMs);
    setenv("TEST_PRODUCER_HOLD_INTERFACE_LIST_MS", hold, 1);
    pthread_t thread;
    if (pthread_create(&thread, NULL, StartOnOtherThread, NULL) != 0)
        return 5;
    pthread_detach(thread);
    for (int i = 0; i < 30000 && !ProducerHoldsInterfaceList(); ++i) {
        const struct timespec pause = {0, 1000000L};
        nanosleep(&pause, NULL);
    }
    if (!ProducerHoldsInterfaceList())
        return kNoHeldList;
    exit(0);
}

static atomic_int gStopped;
static atomic_int gExiting;

static void* RestartAsExitBegins(void* unused)
{
    (void)unused;
    LrxShutdown();
    atomic_store(&gStopped, 1);
    while (!atomic_load(&gExiting))
        sched_yield();
    /* Until the process has ended, bounded. */
    for (int i = 0; i < 1000000; ++i)
        Start(1);
    return NULL;
}

/* "exit-during-restart": another thread shuts the library down, and starts it again without end
 * from the moment the main thread ends the process. */
static int ExitDuringRestart(void)
{
    if (Start(1) != LrxErrorSuccess)
        return 2;
    pthread_t thread;
    if (pthread_create(&thread, NULL, RestartAsExitBegins, NULL) != 0)
        return 5;
    pthread_detach(thread);
    for (int i = 0; i < 30000 && !atomic_load(&gStopped); ++i) {
        const struct timespec pause = {0, 1000000L};
        nanosleep(&pause, NULL);
    }
    atomic_store(&gExiting, 1);
    exit(0);
}

/* A restart that keeps its exit handlers keeps two or more each time: twenty restarts show the
 * growth as surely as hundreds, and keep the child far inside the exit's bound under a sanitizer
 * on two loaded cores (each restart loads the producer anew). */
enum { kWarmUpRestarts = 10, kRestarts = 20 };

static int Restart(void)
{
    if (Start(1) != LrxErrorSuccess)
        return 2;
    LrxShutdown();
    return 0;
}

/* "exit-after-restarts": the process's exit handlers are as many after the restarts as after the
 * warm-up (statics made at a first use), and the exit that follows, on the thread the capture
 * scenario ends on, still stops the library before the producer's finalisers run. */
static int ExitAfterRestarts(const char* scenario)
{
    PrepareCaptureExit();
    const int code = ExitHandlersHoldOverRestarts(Restart, kWarmUpRestarts, kRestarts);
    if (code != 0)
        return code;
    if (Start(1) != LrxErrorSuccess)
        return 2;
    return RunCaptureScenario(scenario, 0);
}

enum { kForksBesideRestarts = 150, kRestartsPerFork = 50, kNoEmptyFolder = 8 };

static atomic_int gRestarting;
static atomic_int gRestarts;
static atomic_int gForks;

/* Every start-up registers the library's exit handlers and removes those of the one before; without
 * a producer it loads nothing (no other module's handlers come or go) and fails. At most
 * kRestartsPerFork ahead of the forks: each registration leaves an entry that the C library walks
 * at every removal and exit, and a start-up without a producer is short. */
static void* RestartWithoutPause(void* unused)
{
    (void)unused;
    while (atomic_load(&gRestarting)) {
        if (atomic_load(&gRestarts) >= (atomic_load(&gForks) + 1) * kRestartsPerFork) {
            sched_yield();
            continue;
        }
        Start(0);
        LrxShutdown();
        atomic_fetch_add(&gRestarts, 1);
    }
    return NULL;
}

static int ChildExits(void)
{
    return 0;
}

/* Under the thread sanitizer every exit pauses a second for threads to report (the children would
 * take minutes): the program runs itself again without that pause. Elsewhere the option is unread. */
static void WithoutPauseAtExit(char** argv)
{
    static const char kMarker[] = "LORIX_FORK_ROW_NO_EXIT_PAUSE";
    if (getenv(kMarker))
        return;
    const char* options = getenv("TSAN_OPTIONS");
    char merged[1024];
    snprintf(merged, sizeof merged, "%s%satexit_sleep_ms=0", options ? options : "", options && *options ? ":" : "");
    setenv("TSAN_OPTIONS", merged, 1);
    setenv(kMarker, "1", 1);
    execv("/proc/self/exe", argv);
}

/* "fork-beside-restarts": each child, forked while another thread registers and removes the
 * library's exit handlers, must end its exit; the program waits for each without a limit. */
static int ForkBesideRestarts(void)
{
    char folder[] = "/tmp/lorix-no-producers-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0 || setenv("GENICAM_GENTL64_PATH", folder, 1) != 0)
        return kNoEmptyFolder;
    atomic_store(&gRestarting, 1);
    pthread_t thread;
    if (pthread_create(&thread, NULL, RestartWithoutPause, NULL) != 0)
        return 5;
    int code = 0;
    for (int i = 0; i < 30000 && atomic_load(&gRestarts) == 0; ++i) {
        const struct timespec pause = {0, 1000000L};
        nanosleep(&pause, NULL);
    }
    for (int i = 0; code == 0 && i < kForksBesideRestarts; ++i) {
        code = ForkAndAwait(ChildExits, NULL);
        atomic_fetch_add(&gForks, 1);
    }
    atomic_store(&gRestarting, 0);
    pthread_join(thread, NULL);
    rmdir(folder);
    return code;
}

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : NULL;
    if (mode && strcmp(mode, "exit-during-restart") == 0)
        return ExitDuringRestart();
    if (mode && strcmp(mode, "exit-during-startup") == 0)
        return ExitDuringStartup();
    if (mode && strcmp(mode, "exit-during-startup-in-producer") == 0)
        return ExitDuringStartupInProducer();
    if (mode && strcmp(mode, "exit-after-restarts") == 0)
        return ExitAfterRestarts(argc > 2 ? argv[2] : "capture");
    if (mode && strcmp(mode, "fork-beside-restarts") == 0) {
        WithoutPauseAtExit(argv);
        return ForkBesideRestarts();
    }
    ForkAction forkAction;
    int forkCamera = 0;
    if (IsForkScenario(mode, &forkAction, &forkCamera))
        return Start(strcmp(mode, FORK_OVER_LORIX_PRODUCERS) != 0) != LrxErrorSuccess
                   ? 2
                   : RunForkScenario(mode, StartWithTestProducer);
#ifdef USE_LRXC
    const int callers = mode && strcmp(mode, "callers") == 0;
    if (callers)
        mode = NULL;
#endif
    if (mode)
        PrepareCaptureExit();
    if (Start(mode != NULL) != LrxErrorSuccess)
        return 2;
    if (mode)
        return RunCaptureScenario(mode, 0);
#ifdef USE_LRXC
    if (callers && LeaveCallers() != 0)
        return 5;
#endif
    uint32_t interfaces = 0;
    /* An interface of each producer: both are loaded. */
    if (LrxInterfacesList(NULL, 0, &interfaces, sizeof(LrxInterfaceInfo)) != LrxErrorSuccess || interfaces < 2)
        return 3;
    for (int i = 0; i < 5; ++i) {
        uint32_t found = 0;
        if (LrxCamerasList(NULL, 0, &found, sizeof(LrxCameraInfo)) != LrxErrorSuccess)
            return 4;
    }
    return 0;
}
