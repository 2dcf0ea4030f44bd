/*
 * Stands in front of the C library's __register_atfork: it passes each registration on, then runs
 * the function that was set, if any, on the registering thread.
 */
#define _GNU_SOURCE
#include "ForkRegistrationHook.h"

#include <dlfcn.h>
#include <stddef.h>

typedef int (*RegisterFunction)(void (*)(void), void (*)(void), void (*)(void), void*);
typedef void (*AfterFunction)(void);

static AfterFunction gAfter;

void SetAfterForkRegistration(void (*after)(void))
{
    __atomic_store_n(&gAfter, after, __ATOMIC_RELEASE);
}

int __register_atfork(void (*prepare)(void), void (*parent)(void), void (*child)(void), void* module)
{
    RegisterFunction next = (RegisterFunction)dlsym(RTLD_NEXT, "__register_atfork");
    const int registered = next(prepare, parent, child, module);
    /* Pairs with the release store, so the function sees what its setter wrote before. */
    const AfterFunction after = __atomic_load_n(&gAfter, __ATOMIC_ACQUIRE);
    if (after != NULL)
        after();
    return registered;
}
