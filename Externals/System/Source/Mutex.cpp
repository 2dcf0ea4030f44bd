/*
 * A recursive mutex that counts its owner's nesting itself. However deep the nesting, the owner
 * has one hold on the underlying lock, and m_count is touched only while that lock is held.
 * Condition relies on this, because its wait gives up a single hold.
 */
#include "KPX/System/Mutex.h"

#include "FixedText.h"

#include <boost/chrono/duration.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace KPX {
namespace System {

Mutex::Mutex()
    : m_count(0)
{
}

Mutex::~Mutex() = default;

void Mutex::Nest()
{
    ++m_count;
    // The owner keeps exactly one hold on the underlying mutex.
    if (m_count > 1)
        m_mutex.unlock();
}

void Mutex::Lock()
{
    m_mutex.lock();
    Nest();
}

bool Mutex::TryLock()
{
    if (!m_mutex.try_lock())
        return false;
    Nest();
    return true;
}

bool Mutex::TimedLock(const boost::posix_time::ptime& deadline)
{
    bool locked = false;
    if (deadline.is_pos_infinity()) {
        m_mutex.lock();
        locked = true;
    } else if (deadline.is_special()) {
        locked = m_mutex.try_lock();
    } else {
        // Read the wall clock once and wait the rest on the monotonic clock.
        const boost::posix_time::time_duration left =
            deadline - boost::posix_time::microsec_clock::universal_time();
        if (left.is_negative() || left.total_microseconds() == 0)
            locked = m_mutex.try_lock();
        else
            locked = m_mutex.try_lock_for(boost::chrono::microseconds(left.total_microseconds()));
    }
    if (locked)
        Nest();
    return locked;
}

void Mutex::Unlock()
{
    // The owner's try_lock succeeds and adds a temporary second hold; another thread's fails while
    // the mutex is owned.
    if (!m_mutex.try_lock())
        KPX_SYSTEM_FAIL("Mutex is not locked by this thread.");
    // A count of 0 means the mutex was free and has just been taken here, so it is given back
    // before failing.
    if (m_count == 0) {
        m_mutex.unlock();
        KPX_SYSTEM_FAIL("Mutex is not locked by this thread.");
    }
    --m_count;
    // After two Locks, the first Unlock drops only the temporary hold (count 1); the second drops
    // both (count 0) and frees the mutex.
    if (m_count == 0)
        m_mutex.unlock();
    m_mutex.unlock();
}

} // namespace System
} // namespace KPX
