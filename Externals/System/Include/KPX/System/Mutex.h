// Recursive timed mutex of the class library.
#pragma once

#include "KPX/System/Object.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <cstdint>

namespace KPX {
namespace System {

class Condition;

// Recursive for its owner; only the owner may unlock. While the depth is above
// 0 the owner holds the underlying lock exactly once, so that a Condition can
// give the whole nesting up with one release. Thread-safe.
class Mutex : public virtual Object
{
public:
    // boost::thread_resource_error when the underlying mutex cannot be made.
    Mutex();
    // The mutex must be free.
    ~Mutex() override;

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock();
    // Never waits; the owner always succeeds and nests.
    bool TryLock();
    // Absolute UTC deadline on the wall clock; the wait itself runs on the
    // monotonic clock, so a clock step does not stretch or cut it. A deadline
    // already past still takes a free or own mutex.
    bool TimedLock(const boost::posix_time::ptime& deadline);
    // Exception "Mutex is not locked by this thread." when the caller is not
    // the owner; the mutex is then unchanged.
    void Unlock();

private:
    friend class Condition;

    // Takes the lock once more for a caller that now holds the underlying lock.
    void Nest();

    boost::recursive_timed_mutex m_mutex;
    // protects: nothing of its own; read and written only by the holder of m_mutex.
    std::uint64_t m_count;
};

} // namespace System
} // namespace KPX
