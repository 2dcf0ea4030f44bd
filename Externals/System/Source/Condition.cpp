#include "KPX/System/Condition.h"

#include "KPX/System/Mutex.h"

#include "FixedText.h"

#include <boost/chrono/system_clocks.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>

namespace KPX {
namespace System {

namespace {

// Restores the caller's nesting depth when the wait returns, also when the
// wait is interrupted: the condition variable has taken the lock back by then.
class DepthRestorer
{
public:
    DepthRestorer(std::uint64_t& count, std::uint64_t saved) : m_count(count), m_saved(saved) {}
    ~DepthRestorer() { m_count = m_saved; }

private:
    std::uint64_t& m_count;
    std::uint64_t m_saved;
};

} // namespace

Condition::Condition() = default;
Condition::~Condition() = default;

// Mutex keeps one hold of its underlying lock for its owner; these two steps
// reduce the caller to exactly that one hold with a count of 0, so that the
// condition variable's single unlock frees the mutex for other threads.
#define KPX_CONDITION_ENTER(mutex, saved)                        \
    if (!(mutex).m_mutex.try_lock())                              \
        KPX_SYSTEM_FAIL("Mutex is not locked by this thread.");   \
    const std::uint64_t saved = (mutex).m_count;                  \
    if (saved == 0) {                                             \
        (mutex).m_mutex.unlock();                                 \
        KPX_SYSTEM_FAIL("Mutex is not locked by this thread.");   \
    }                                                             \
    (mutex).m_count = 0;                                          \
    (mutex).m_mutex.unlock()

void Condition::Wait(Mutex& mutex)
{
    KPX_CONDITION_ENTER(mutex, saved);
    DepthRestorer restorer(mutex.m_count, saved);
    m_condition.wait(mutex.m_mutex);
}

bool Condition::TimedWait(Mutex& mutex, const boost::posix_time::ptime& deadline)
{
    KPX_CONDITION_ENTER(mutex, saved);
    DepthRestorer restorer(mutex.m_count, saved);
    if (deadline.is_pos_infinity()) {
        m_condition.wait(mutex.m_mutex);
        return true;
    }
    if (deadline.is_special())
        return false;
    // The wall clock is read once; the rest of the wait is on the monotonic clock.
    const boost::posix_time::time_duration left =
        deadline - boost::posix_time::microsec_clock::universal_time();
    if (left.is_negative() || left.total_microseconds() == 0)
        return false;
    const boost::chrono::steady_clock::time_point until =
        boost::chrono::steady_clock::now() + boost::chrono::microseconds(left.total_microseconds());
    m_condition.wait_until(mutex.m_mutex, until);
    return boost::chrono::steady_clock::now() < until;
}

#undef KPX_CONDITION_ENTER

void Condition::NotifyAll()
{
    m_condition.notify_all();
}

} // namespace System
} // namespace KPX
