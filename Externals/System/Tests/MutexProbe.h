// Helpers that look at a KPX::System::Mutex from other threads.
#pragma once

#include "KPX/System/Mutex.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace KpxTest {

// Whether another thread could take the mutex right now (it lets go at once).
inline bool OtherThreadCanLock(KPX::System::Mutex& mutex)
{
    bool taken = false;
    std::thread([&] {
        taken = mutex.TryLock();
        if (taken)
            mutex.Unlock();
    }).join();
    return taken;
}

// Holds a mutex on a live thread of its own until destroyed. (A thread that
// ended while holding it would leave an owner id the system may hand out again.)
class Holder
{
public:
    explicit Holder(KPX::System::Mutex& mutex)
        : m_thread([this, &mutex] {
              mutex.Lock();
              std::unique_lock<std::mutex> lock(m_gate);
              m_holding = true;
              m_changed.notify_all();
              m_changed.wait(lock, [this] { return m_release; });
              mutex.Unlock();
          })
    {
        std::unique_lock<std::mutex> lock(m_gate);
        m_changed.wait(lock, [this] { return m_holding; });
    }
    ~Holder()
    {
        {
            std::lock_guard<std::mutex> lock(m_gate);
            m_release = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_gate;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_release = false;
    std::thread m_thread;
};

} // namespace KpxTest
