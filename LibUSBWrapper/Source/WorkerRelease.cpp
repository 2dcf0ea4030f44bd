#include "WorkerRelease.h"

namespace KPX {
namespace USBTools {
namespace LibUSB {

namespace {
// Static TLS: modules holding it are loaded with dlopen and closed again, and a closed module's
// dynamic TLS entry is what the leak checker misreads at exit.
[[gnu::tls_model("initial-exec")]] thread_local const void* t_workerOwner = nullptr;
}

void MarkWorkerThread(const void* owner)
{
    t_workerOwner = owner;
}

bool IsWorkerThread(const void* owner)
{
    return owner != nullptr && t_workerOwner == owner;
}

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
