// Condition variable that waits with a recursive KPX::System::Mutex however
// deeply the caller holds it.
#pragma once

#include "KPX/System/Object.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/thread/condition_variable.hpp>

namespace KPX {
namespace System {

class Mutex;

// Thread-safe. Callers hold the mutex, wait, and check their own state again
// in a loop after every return.
class Condition : public virtual Object
{
public:
    Condition();
    ~Condition() override;

    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    // Gives the caller's whole nesting up while waiting and restores it before
    // returning. "Mutex is not locked by this thread." when the caller does not
    // hold the mutex; the mutex is then as it was. An interruption point.
    void Wait(Mutex& mutex);
    // As Wait, until an absolute UTC deadline; the wait runs on the monotonic
    // clock. True when woken before the deadline.
    bool TimedWait(Mutex& mutex, const boost::posix_time::ptime& deadline);
    void NotifyAll();

private:
    boost::condition_variable_any m_condition;
};

} // namespace System
} // namespace KPX
