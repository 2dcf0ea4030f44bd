/* A stress program whose child, and then the program itself, end the process while threads of
 * their own are left as the exit leaves a library's threads: one ending with its dlerror buffer
 * still held, one ended and never joined. Both must end with status 0: a leak checker's report or
 * the thread sanitizer's report of threads left fails the run there for nothing the exit
 * promises. Under a sanitizer the check first starts the child with that report on, which must
 * fail it: the fixture still holds what the report is about. */
#define _GNU_SOURCE
#include "StressKit.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define CHECK_ADDRESS_SANITIZER 1
#elif defined(__SANITIZE_THREAD__)
#define CHECK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CHECK_ADDRESS_SANITIZER 1
#elif __has_feature(thread_sanitizer)
#define CHECK_THREAD_SANITIZER 1
#endif
#endif

enum { kThreadNotEnding = 3 };

/* A thread's values are destroyed in up to four rounds; the address sanitizer's own goes in the
 * last, and this one after it: from then on the leak checker no longer counts the thread, whose
 * dlerror buffer the C library frees only after this. The thread sanitizer's own goes in the last
 * round too, and code run after it faults: there the thread stays in the first. */
#ifdef CHECK_THREAD_SANITIZER
enum { kRounds = 1 };
#else
enum { kRounds = 4 };
#endif

static pthread_key_t gKey;
static atomic_int gEnding;
static int gRounds;
static atomic_int gEndedThread;

static void StayInLastRound(void* value)
{
    if (++gRounds < kRounds) {
        pthread_setspecific(gKey, value);
        return;
    }
    atomic_store(&gEnding, 1);
    for (;;)
        pause();
}

static void* EndHoldingDlerrorBuffer(void* unused)
{
    (void)unused;
    /* A failed look-up: its message goes into the thread's dlerror buffer. */
    if (dlopen("/nonexistent/libLorixExitOptions.so", RTLD_NOW) != NULL)
        return NULL;
    pthread_setspecific(gKey, (void*)1);
    return NULL;
}

static void* EndAtOnce(void* unused)
{
    (void)unused;
    atomic_store(&gEndedThread, (int)syscall(SYS_gettid));
    return NULL;
}

/* Whether the thread of that id has ended (its entry in /proc is gone). */
static int Ended(int thread)
{
    char path[64];
    struct stat entry;
    snprintf(path, sizeof path, "/proc/self/task/%d", thread);
    return thread != 0 && stat(path, &entry) != 0;
}

/* Ends the process once one thread is ending and another has ended, never joined. */
static int ExitWhileAThreadEnds(void)
{
    pthread_t ending;
    pthread_t ended;
    if (pthread_key_create(&gKey, StayInLastRound) != 0 ||
        pthread_create(&ending, NULL, EndHoldingDlerrorBuffer, NULL) != 0 ||
        pthread_create(&ended, NULL, EndAtOnce, NULL) != 0)
        return kThreadNotEnding;
    pthread_detach(ending);
    for (int i = 0; i < 30000 && !(atomic_load(&gEnding) && Ended(atomic_load(&gEndedThread))); ++i)
        StressSleepMs(1);
    if (!atomic_load(&gEnding) || !Ended(atomic_load(&gEndedThread)))
        return kThreadNotEnding;
    exit(0);
}

static const char kChildName[] = "the child that ends while threads of its own end";

static int RunChild(char* self)
{
    char child[] = "--child";
    char* argv[] = {self, child, NULL};
    const int pid = StressSpawn(argv);
    if (pid <= 0)
        StressFail(1, "no child");
    return StressReap(pid, kChildName, 1, 60.0);
}

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "--child") == 0)
        return ExitWhileAThreadEnds();
    StressBegin("ExitOptionsCheck", argc, argv);
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        StressFail(1, "the program's own path is not known");
    self[length] = 0;
#if defined(CHECK_ADDRESS_SANITIZER) || defined(CHECK_THREAD_SANITIZER)
#ifdef CHECK_ADDRESS_SANITIZER
    const char* variable = "ASAN_OPTIONS";
    const char* report = "detect_leaks=1";
#else
    const char* variable = "TSAN_OPTIONS";
    const char* report = "report_thread_leaks=1";
#endif
    const char* options = getenv(variable);
    char* kept = strdup(options ? options : "");
    char withReport[2048];
    snprintf(withReport, sizeof withReport, "%s%s%s", kept, *kept ? ":" : "", report);
    setenv(variable, withReport, 1);
    const int checked = RunChild(self);
    setenv(variable, kept, 1);
    free(kept);
    if (checked == 0)
        StressFail(0, "%s ended with status 0 with %s: the fixture no longer shows what it reports", kChildName,
                   report);
#endif
    const int status = RunChild(self);
    if (status != 0)
        StressFail(1, "%s ended with status %d", kChildName, status);
    printf("ExitOptionsCheck: the child ended with status 0; the program ends the same way\n");
    fflush(stdout);
    StressPassed();
    return ExitWhileAThreadEnds();
}
