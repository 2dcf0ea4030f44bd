#include "WorkerRelease.h"

namespace KPX {
namespace USBTools {
namespace LibUSB {

namespace {
thread_local const void* t_workerOwner = nullptr;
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
