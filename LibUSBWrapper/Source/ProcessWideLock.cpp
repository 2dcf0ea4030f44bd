#include "ProcessWideLock.h"

#include <new>

#include <pthread.h>

namespace KPX {
namespace USBTools {
namespace LibUSB {

namespace {

// Never destroyed: a thread may list devices while the process ends.
std::mutex& ProcessWideMutex()
{
    alignas(std::mutex) static unsigned char storage[sizeof(std::mutex)];
    static std::mutex* mutex = new (storage) std::mutex;
    return *mutex;
}

void LockForFork()
{
    ProcessWideMutex().lock();
}

// In the parent, and in the child on its one thread (the forking thread took it).
void UnlockAfterFork()
{
    ProcessWideMutex().unlock();
}

// Registered as the module loads; the handlers go with its unload.
const bool g_forksGuarded = (ProcessWideMutex(), ::pthread_atfork(LockForFork, UnlockAfterFork, UnlockAfterFork), true);

} // namespace

std::unique_lock<std::mutex> LockProcessWideState()
{
    return std::unique_lock<std::mutex>(ProcessWideMutex());
}

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
