/* A stress program whose child, and then the program itself, end the process while a thread of
 * their own is ending with its dlerror buffer still held, as a thread of a library does when the
 * exit stops the library without waiting for it. Both must end with status 0: a leak checker's
 * report there fails the run for nothing the exit promises. Under the address sanitizer the check
 * first starts the child with the leak checker on, which must fail it: the fixture still holds
 * what the checker reports. */
#define _GNU_SOURCE
#include "StressKit.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define CHECK_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CHECK_LEAK_CHECKER 1
#endif
#endif

enum { kThreadNotEnding = 3, kRounds = 4 };

static pthread_key_t gKey;
static atomic_int gEnding;
static int gRounds;

/* A thread's values are destroyed in up to four rounds; the sanitizer's own goes in the last, and
 * so does this one, after it: from here on the checker no longer counts the thread, whose
 * dlerror buffer the C library frees only after this. */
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

/* Ends the process once the thread is ending. */
static int ExitWhileAThreadEnds(void)
{
    pthread_t thread;
    if (pthread_key_create(&gKey, StayInLastRound) != 0 ||
        pthread_create(&thread, NULL, EndHoldingDlerrorBuffer, NULL) != 0)
        return kThreadNotEnding;
    pthread_detach(thread);
    for (int i = 0; i < 30000 && !atomic_load(&gEnding); ++i)
        StressSleepMs(1);
    if (!atomic_load(&gEnding))
        return kThreadNotEnding;
    exit(0);
}

static const char kChildName[] = "the child that ends while a thread of its own ends";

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
#ifdef CHECK_LEAK_CHECKER
    const char* options = getenv("ASAN_OPTIONS");
    char* kept = strdup(options ? options : "");
    char withLeaks[2048];
    snprintf(withLeaks, sizeof withLeaks, "%s%sdetect_leaks=1", kept, *kept ? ":" : "");
    setenv("ASAN_OPTIONS", withLeaks, 1);
    const int checked = RunChild(self);
    setenv("ASAN_OPTIONS", kept, 1);
    free(kept);
    if (checked == 0)
        StressFail(0, "%s ended with status 0 under the leak checker: the fixture no longer shows what it reports",
                   kChildName);
#endif
    const int status = RunChild(self);
    if (status != 0)
        StressFail(1, "%s ended with status %d", kChildName, status);
    printf("ExitOptionsCheck: the child ended with status 0; the program ends the same way\n");
    fflush(stdout);
    StressPassed();
    return ExitWhileAThreadEnds();
}
