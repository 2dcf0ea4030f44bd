// The API's mutex: recursive, so the thread that holds it may lock it again.
// Thread-safe; not copyable.
#pragma once

#include <mutex>

namespace KPX {
namespace LrxAPI {

class Mutex
{
public:
    // bLock: lock the new mutex for the constructing thread at once.
    explicit Mutex(bool bLock = false)
    {
        if (bLock)
            m_Mutex.lock();
    }
    ~Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock() { m_Mutex.lock(); }
    void Unlock() { m_Mutex.unlock(); }

private:
    std::recursive_mutex m_Mutex;
};

} // namespace LrxAPI
} // namespace KPX
