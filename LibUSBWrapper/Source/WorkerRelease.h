#pragma once
// Objects that own a delivery thread (the library, devices, endpoints) wait
// for that thread when they are destroyed. When the last holder lets go on
// that very thread (a queued notification or a callback held the last
// reference), the destruction is handed to a short-lived thread of its own,
// so that no object ever waits for, or joins, the thread it runs on.
#include <boost/function.hpp>

namespace KPX {
namespace USBTools {
namespace LibUSB {

// Marks the calling thread as the delivery thread of owner (kept for the
// thread's life: a delivery thread serves one owner only).
void MarkWorkerThread(const void* owner);
bool IsWorkerThread(const void* owner);

// Runs the release on a thread of its own. The module's unload joins those still running: none
// outlives the code it runs.
void ReleaseOnOwnThread(const boost::function<void()>& release);

template <class T>
void ReleaseOffWorker(T* object)
{
    if (object != nullptr && object->IsOwnWorkerThread())
        ReleaseOnOwnThread([object] { delete object; });
    else
        delete object;
}

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
