/*
 * Puts its own __cxa_atexit in front of the C library's to keep a count of handlers that are
 * registered and have not yet run. Register wraps each handler in a heap record and passes
 * RunCounted on to the next definition; RunCounted later lowers the count, calls the real handler
 * and frees the record. Once SetDuringExitRegistration has set a function, registrations also take
 * a lock and call it first.
 */
#define _GNU_SOURCE
#include "ExitHandlerCount.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

typedef void (*Handler)(void*);
typedef int (*RegisterFunction)(Handler, void*, void*);

/* A sanitizer's own registration, which the program's definition below hides: its runtime is
 * linked into the program (thread) or loaded before everything else (address). */
extern int __interceptor___cxa_atexit(Handler, void*, void*) __attribute__((weak));

typedef struct
{
    Handler handler;
    void* argument;
} Registration;

static long gLive;

static void RunCounted(void* data)
{
    Registration* registration = (Registration*)data;
    /* Lowered before the call, so a handler that reads the count no longer finds itself in it. */
    __atomic_sub_fetch(&gLive, 1, __ATOMIC_RELAXED);
    registration->handler(registration->argument);
    free(registration);
}

typedef void (*DuringFunction)(void*);

static DuringFunction gDuring;
static pthread_mutex_t gExitHandlerLock = PTHREAD_MUTEX_INITIALIZER;

void SetDuringExitRegistration(void (*during)(void* module))
{
    __atomic_store_n(&gDuring, during, __ATOMIC_RELEASE);
}

void TakeExitHandlerLock(void)
{
    pthread_mutex_lock(&gExitHandlerLock);
    pthread_mutex_unlock(&gExitHandlerLock);
}

static int Register(Handler handler, void* argument, void* module);

int __cxa_atexit(Handler handler, void* argument, void* module)
{
    /* Untouched until the program sets its function: registrations begin before main. */
    const DuringFunction during = __atomic_load_n(&gDuring, __ATOMIC_ACQUIRE);
    if (during == NULL)
        return Register(handler, argument, module);
    pthread_mutex_lock(&gExitHandlerLock);
    /* Runs with the lock held, and the lock is not recursive: a function that registers an exit
       handler or calls TakeExitHandlerLock on this thread would block itself. */
    during(module);
    const int registered = Register(handler, argument, module);
    pthread_mutex_unlock(&gExitHandlerLock);
    return registered;
}

static int Register(Handler handler, void* argument, void* module)
{
    /* The weak symbol is null without a sanitizer; RTLD_NEXT then finds the definition after this
       one, where a plain lookup could return this function again. */
    RegisterFunction next = __interceptor___cxa_atexit
                                ? __interceptor___cxa_atexit
                                : (RegisterFunction)dlsym(RTLD_NEXT, "__cxa_atexit");
    Registration* registration = (Registration*)malloc(sizeof *registration);
    /* Without memory for the record the handler is still registered, only uncounted. */
    if (!registration)
        return next(handler, argument, module);
    registration->handler = handler;
    registration->argument = argument;
    /* Under the same key: an unload (or a finalize of that key) still runs and removes it. */
    const int registered = next(RunCounted, registration, module);
    if (registered == 0)
        __atomic_add_fetch(&gLive, 1, __ATOMIC_RELAXED);
    else
        free(registration);
    return registered;
}

long LiveExitHandlers(void)
{
    return __atomic_load_n(&gLive, __ATOMIC_RELAXED);
}

int ExitHandlersHoldOverRestarts(int (*restart)(void), int warmUp, int restarts)
{
    long warm = 0;
    for (int i = 0; i < warmUp + restarts; ++i) {
        /* Read before the first restart that counts: with warmUp 2 and restarts 3, i runs from 0
           to 4 and this happens at 2. It needs restarts of at least 1, or warm stays 0. */
        if (i == warmUp)
            warm = LiveExitHandlers();
        const int code = restart();
        if (code != 0)
            return code;
    }
    const long live = LiveExitHandlers();
    if (live <= warm)
        return 0;
    fprintf(stderr, "%ld exit handlers after the warm-up, %ld after %d more restarts\n", warm, live, restarts);
    return kExitHandlersGrew;
}
