#pragma once
// Objects that own a delivery thread (the library, devices, endpoints) wait
// for that thread when they are destroyed. When the last holder lets go on
// that very thread (a queued notification or a callback held the last
// reference), the destruction is handed to a short-lived thread of its own,
// so that no object ever waits for, or joins, the thread it runs on.
#include <boost/thread/thread.hpp>

namespace KPX {
namespace USBTools {
namespace LibUSB {

// Marks the calling thread as the delivery thread of owner (kept for the
// thread's life: a delivery thread serves one owner only).
void MarkWorkerThread(const void* owner);
bool IsWorkerThread(const void* owner);

template <class T>
void ReleaseOffWorker(T* object)
{
    if (object != nullptr && object->IsOwnWorkerThread())
        boost::thread([object] { delete object; }).detach();
    else
        delete object;
}

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
