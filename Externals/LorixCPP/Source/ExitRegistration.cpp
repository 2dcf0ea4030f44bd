#include "ExitRegistration.h"

#include <cstdlib>
#include <pthread.h>

namespace KPX {
namespace LrxAPI {

namespace {

// A leaf: its holder waits for nothing but the C library's registration (its lock of the exit
// handlers and memory), and takes nothing else under it.
pthread_mutex_t g_RegistrationLock = PTHREAD_MUTEX_INITIALIZER;

void LockRegistration()
{
    pthread_mutex_lock(&g_RegistrationLock);
}

void UnlockRegistration()
{
    pthread_mutex_unlock(&g_RegistrationLock);
}

// At the load, before the module registers anything; the handlers go with its unload. Held by the
// fork from its prepare handler until it has returned in the parent and the child.
__attribute__((constructor)) void GuardRegistrationAtFork()
{
    pthread_atfork(LockRegistration, UnlockRegistration, UnlockRegistration);
}

} // namespace

bool RegisterExitHandler(void (*handler)())
{
    LockRegistration();
    const bool registered = std::atexit(handler) == 0;
    UnlockRegistration();
    return registered;
}

} // namespace LrxAPI
} // namespace KPX
