/*
 * Scoped ownership of one lock level on a Mutex held by raw pointer, so the mutex must outlive the
 * guard's hold. The three protecting methods share Prepare and record the mutex only once it is
 * locked.
 */
#include "KPX/System/MutexGuard.h"

#include "KPX/System/Mutex.h"

#include "FixedText.h"

namespace KPX {
namespace System {

MutexGuard::MutexGuard()
    : m_pMutex(nullptr)
{
}

MutexGuard::MutexGuard(Mutex* mutex)
    : m_pMutex(nullptr)
{
    Protect(mutex);
}

MutexGuard::~MutexGuard()
{
    try {
        Release();
    } catch (...) {
    }
}

bool MutexGuard::Prepare(Mutex* mutex)
{
    if (mutex == nullptr)
        KPX_SYSTEM_FAIL("No mutex passed.");
    if (mutex == m_pMutex)
        return true;
    // The old mutex is let go before the new one is tried, so a failed or timed-out attempt leaves
    // the guard empty.
    Release();
    return false;
}

void MutexGuard::Protect(Mutex* mutex)
{
    if (Prepare(mutex))
        return;
    mutex->Lock();
    m_pMutex = mutex;
}

bool MutexGuard::TryProtect(Mutex* mutex)
{
    if (Prepare(mutex))
        return true;
    if (!mutex->TryLock())
        return false;
    m_pMutex = mutex;
    return true;
}

bool MutexGuard::TimedProtect(Mutex* mutex, const boost::posix_time::ptime& deadline)
{
    if (Prepare(mutex))
        return true;
    if (!mutex->TimedLock(deadline))
        return false;
    m_pMutex = mutex;
    return true;
}

void MutexGuard::Release()
{
    if (m_pMutex == nullptr)
        return;
    Mutex* mutex = m_pMutex;
    // Cleared before Unlock, so that if Unlock throws, the destructor does not try again.
    m_pMutex = nullptr;
    mutex->Unlock();
}

bool MutexGuard::IsProtecting() const
{
    return m_pMutex != nullptr;
}

} // namespace System
} // namespace KPX
