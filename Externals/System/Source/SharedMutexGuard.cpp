/*
 * Scoped lock like MutexGuard, but sharing ownership of the mutex, which therefore cannot vanish
 * while it is held. A guard can be released and protected again, as the message worker does around
 * each message.
 */
#include "KPX/System/SharedMutexGuard.h"

#include "KPX/System/Lockable.h"
#include "KPX/System/Mutex.h"

#include "FixedText.h"

namespace KPX {
namespace System {

SharedMutexGuard::SharedMutexGuard() = default;

SharedMutexGuard::SharedMutexGuard(const boost::shared_ptr<Mutex>& mutex)
{
    Protect(mutex);
}

SharedMutexGuard::SharedMutexGuard(const boost::shared_ptr<const Lockable>& object)
{
    if (!object)
        KPX_SYSTEM_FAIL("No lockable object passed.");
    // Only the mutex is kept, not the object: the guard does not prolong the object's life.
    Protect(object->GetMutex());
}

SharedMutexGuard::~SharedMutexGuard()
{
    try {
        Release();
    } catch (...) {
    }
}

void SharedMutexGuard::Protect(const boost::shared_ptr<Mutex>& mutex)
{
    if (!mutex)
        KPX_SYSTEM_FAIL("No mutex passed.");
    // Protecting the same mutex again adds no nesting level, so one Release suffices.
    if (mutex == m_pMutex)
        return;
    Release();
    mutex->Lock();
    m_pMutex = mutex;
}

void SharedMutexGuard::Release()
{
    if (!m_pMutex)
        return;
    // The local copy keeps the mutex alive through its Unlock.
    const boost::shared_ptr<Mutex> mutex = m_pMutex;
    m_pMutex.reset();
    mutex->Unlock();
}

bool SharedMutexGuard::IsProtecting() const
{
    return static_cast<bool>(m_pMutex);
}

} // namespace System
} // namespace KPX
